# Removes the files listed in an install manifest, then refreshes the MIME and
# desktop caches of the prefix they were installed into.
# cmake -DMANIFEST=... -DGLIMRA_CACHES_SCRIPT=... -P GlimraUninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (install from this build folder first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(prefix "")
foreach(file ${files})
  if(IS_SYMLINK "${file}" OR EXISTS "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  # The prefix is what precedes bin/ in the programs' paths.
  if(file MATCHES "^(.*)/bin/glimra-convert$")
    set(prefix "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(prefix)
  include("${GLIMRA_CACHES_SCRIPT}")
  glimra_refresh_desktop_caches("${prefix}")
endif()
