// Libraries that are opened the first time they are needed rather than when
// the program starts: the HEIF and JPEG XL decoders and the movie player pull
// in whole codec stacks whose loading and relocation would otherwise be paid
// by every start of the viewer and of glimra-convert, whatever the file.
// The Windows programs link them statically instead (one file to ship, and
// no loader there to wait for): GLIMRA_BIND then takes the linked function.
#pragma once

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace glimra {

#ifdef _WIN32

inline void* OpenLibrary(const char*) { return nullptr; }

#define GLIMRA_BIND(library, symbol, function) (static_cast<void>(library), (function) = &::symbol, true)

#else

inline void* OpenLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Sets function to the library's symbol; false when the library lacks it.
template <class Function>
bool Bind(void* library, const char* symbol, Function& function) {
    function = library ? reinterpret_cast<Function>(dlsym(library, symbol)) : nullptr;
    return function != nullptr;
}

// GLIMRA_BIND(library, symbol, function): Bind by the symbol's own name.
#define GLIMRA_BIND(library, symbol, function) ::glimra::Bind(library, #symbol, function)

#endif

}  // namespace glimra
