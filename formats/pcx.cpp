#include "formats/pcx.h"
namespace glimra {
// Not decoded yet: behaves as a decoder that recognises nothing.
std::int64_t LoadPcxPicture(const std::string&) { return 0; }
}  // namespace glimra
