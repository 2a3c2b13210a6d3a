// Libraries that are opened the first time they are needed rather than when
// the program starts: the HEIF and JPEG XL decoders and the movie player pull
// in whole codec stacks whose loading and relocation would otherwise be paid
// by every start of the viewer and of glimra-convert, whatever the file.
#pragma once

#include <dlfcn.h>

namespace glimra {

inline void* OpenLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Sets function to the library's symbol; false when the library lacks it.
template <class Function>
bool Bind(void* library, const char* symbol, Function& function) {
    function = library ? reinterpret_cast<Function>(dlsym(library, symbol)) : nullptr;
    return function != nullptr;
}

}  // namespace glimra
