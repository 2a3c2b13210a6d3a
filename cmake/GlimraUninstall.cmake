# Removes the files listed in an install manifest, refreshes the MIME and
# desktop caches of the prefix they were installed into, then removes the
# folders the install made (install_folders.txt beside the manifest) that are
# empty now: never one that was there before, never one holding other files.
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

get_filename_component(build "${MANIFEST}" DIRECTORY)
set(record "${build}/install_folders.txt")
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
  # Deepest first: a folder sorts after the folders it is in.
  list(SORT made)
  list(REVERSE made)
  foreach(folder IN LISTS made)
    if(NOT IS_DIRECTORY "${folder}")
      continue()
    endif()
    # The caches the install rebuilt in a folder it made are its own: the
    # MIME database of a share/mime that holds no package any more, and the
    # desktop entries' cache of an applications folder without entries.
    file(GLOB children LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(folder MATCHES "/mime$" AND NOT EXISTS "${folder}/packages")
      message(STATUS "Removing ${folder} (the MIME database of our types alone)")
      file(REMOVE_RECURSE "${folder}")
      continue()
    endif()
    if(folder MATCHES "/applications$" AND children STREQUAL "${folder}/mimeinfo.cache")
      file(REMOVE "${folder}/mimeinfo.cache")
      set(children)
    endif()
    if(NOT children)
      message(STATUS "Removing ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endforeach()
  file(REMOVE "${record}")
endif()
