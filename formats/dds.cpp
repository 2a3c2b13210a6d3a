#include "formats/dds.h"
namespace glimra {
// Not decoded yet: behaves as a decoder that recognises nothing.
std::int64_t LoadDdsPicture(ImageNumber, const std::string&) { return 0; }
}  // namespace glimra
