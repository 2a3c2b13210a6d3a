#include "formats/atari_st.h"
namespace glimra {
// Not decoded yet: behaves as a decoder that recognises nothing.
std::int64_t LoadAtariPicture(const std::string&) { return 0; }
}  // namespace glimra
