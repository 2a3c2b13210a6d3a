# Installation into a prefix (cmake --install), its removal (the uninstall
# target) and the Debian package (cpack). In the package the MIME and desktop
# caches are rebuilt by the triggers of shared-mime-info and desktop-file-utils;
# a prefix install rebuilds them itself.
include(GNUInstallDirs)

# Reverse-DNS name under which software centres know the application. The
# project owns no domain yet, so it sits under the reserved .invalid top-level
# domain, the same as the developers' address; set it to a real one when the
# project gets one.
set(GLIMRA_APP_ID "invalid.glimra.GlimraView" CACHE STRING "AppStream component id")
set(GLIMRA_CACHES_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GlimraDesktopCaches.cmake)
install(CODE "set(GLIMRA_CACHES_SCRIPT \"${GLIMRA_CACHES_SCRIPT}\")")

# The GdkPixbuf loader goes where gdk-pixbuf looks for loaders, taken relative
# to gdk-pixbuf's own prefix: under /usr (the package) that is the system's
# loader folder, whose cache Debian's trigger rebuilds.
if(TARGET pixbufloader-glimra)
  pkg_get_variable(GLIMRA_PIXBUF_MODULEDIR gdk-pixbuf-2.0 gdk_pixbuf_moduledir)
  pkg_get_variable(GLIMRA_PIXBUF_PREFIX gdk-pixbuf-2.0 prefix)
  pkg_get_variable(GLIMRA_PIXBUF_QUERY gdk-pixbuf-2.0 gdk_pixbuf_query_loaders)
  file(RELATIVE_PATH GLIMRA_PIXBUF_LOADERS "${GLIMRA_PIXBUF_PREFIX}" "${GLIMRA_PIXBUF_MODULEDIR}")
  install(CODE "set(GLIMRA_PIXBUF_LOADERS \"${GLIMRA_PIXBUF_LOADERS}\")
                set(GLIMRA_PIXBUF_MODULEDIR \"${GLIMRA_PIXBUF_MODULEDIR}\")
                set(GLIMRA_PIXBUF_QUERY \"${GLIMRA_PIXBUF_QUERY}\")")
endif()

# `cmake --build BUILD --target uninstall` removes what the last install of
# this build folder wrote (install_manifest.txt) and refreshes the caches.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DGLIMRA_CACHES_SCRIPT=${GLIMRA_CACHES_SCRIPT} -DGLIMRA_PIXBUF_LOADERS=${GLIMRA_PIXBUF_LOADERS}
          -DGLIMRA_PIXBUF_MODULEDIR=${GLIMRA_PIXBUF_MODULEDIR} -DGLIMRA_PIXBUF_QUERY=${GLIMRA_PIXBUF_QUERY} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GlimraUninstall.cmake
  VERBATIM)

# The folders an install into a prefix makes, recorded before it writes
# anything (beside install_manifest.txt), so that the uninstall can take them
# away again once they are empty. Not while staging a package.
set(GLIMRA_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/applications
    ${CMAKE_INSTALL_DATADIR}/mime/packages ${CMAKE_INSTALL_DATADIR}/thumbnailers ${CMAKE_INSTALL_DATADIR}/metainfo
    ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DATADIR}/doc/glimra-view ${GLIMRA_PIXBUF_LOADERS})
foreach(size 16 24 32 48 64 128 256)
  list(APPEND GLIMRA_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(CODE "set(GLIMRA_INSTALL_FOLDERS \"${GLIMRA_INSTALL_FOLDERS}\")
              set(GLIMRA_FOLDERS_RECORD \"${CMAKE_BINARY_DIR}/install_folders.txt\")")
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    set(made)
    if(EXISTS "${GLIMRA_FOLDERS_RECORD}")
      # An earlier install made some of them: they stay on the record.
      file(STRINGS "${GLIMRA_FOLDERS_RECORD}" made)
    endif()
    # The prefix, each folder and every folder on the way to it.
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(paths "${prefix}")
    foreach(folder IN LISTS GLIMRA_INSTALL_FOLDERS)
      string(REPLACE "/" ";" parts "${folder}")
      set(path "${prefix}")
      foreach(part IN LISTS parts)
        string(APPEND path "/${part}")
        list(APPEND paths "${path}")
      endforeach()
    endforeach()
    foreach(path IN LISTS paths)
      list(FIND made "${path}" known)
      if(NOT IS_DIRECTORY "${path}" AND known EQUAL -1)
        list(APPEND made "${path}")
      endif()
    endforeach()
    list(JOIN made "\n" lines)
    file(WRITE "${GLIMRA_FOLDERS_RECORD}" "${lines}\n")
  endif()
]])

install(TARGETS glimra-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET glimra-view)
  install(TARGETS glimra-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET pixbufloader-glimra)
  install(TARGETS pixbufloader-glimra LIBRARY DESTINATION ${GLIMRA_PIXBUF_LOADERS})
endif()
set(GLIMRA_DATA ${CMAKE_CURRENT_SOURCE_DIR}/data)
# The desktop entry and the AppStream metadata name the MIME types of the
# listed extensions (data/extensions.txt).
list(JOIN GLIMRA_MIME_TYPES ";" GLIMRA_DESKTOP_MIME_TYPES)
string(APPEND GLIMRA_DESKTOP_MIME_TYPES ";")
set(GLIMRA_METAINFO_MEDIATYPES)
foreach(mime_type IN LISTS GLIMRA_MIME_TYPES)
  string(APPEND GLIMRA_METAINFO_MEDIATYPES "    <mediatype>${mime_type}</mediatype>\n")
endforeach()
string(STRIP "${GLIMRA_METAINFO_MEDIATYPES}" GLIMRA_METAINFO_MEDIATYPES)
string(PREPEND GLIMRA_METAINFO_MEDIATYPES "    ")
configure_file(${GLIMRA_DATA}/glimra-view.desktop.in ${CMAKE_BINARY_DIR}/data/glimra-view.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/glimra-view.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GLIMRA_DATA}/glimra-view-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME glimra-view.xml)
# File managers (through tumbler or their own thumbnail code) run
# glimra-convert --thumbnail for the types only we read.
install(FILES ${GLIMRA_DATA}/glimra-view.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
configure_file(${GLIMRA_DATA}/glimra-view.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${GLIMRA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${GLIMRA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${GLIMRA_DATA}/icons/glimra-view.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(GLIMRA_ICON_SIZES 16 24 32 48 64 128 256)
foreach(size ${GLIMRA_ICON_SIZES})
  install(FILES ${GLIMRA_DATA}/icons/glimra-view-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME glimra-view.png)
endforeach()

# The copyright file and the changelog Debian's policy asks of a package.
set(GLIMRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/glimra-view)
configure_file(${GLIMRA_DATA}/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
install(FILES ${GLIMRA_DATA}/debian/copyright DESTINATION ${GLIMRA_DOC_DIR})

# Manual pages, compressed as Debian ships them (-n: no time stamp, so the
# package is the same from one build to the next).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(GLIMRA_MAN_PAGES)
foreach(page glimra-view.1 glimra-convert.1)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}
                             ${CMAKE_BINARY_DIR}/man/${page}
                     COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/man/${page}
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND GLIMRA_MAN_PAGES ${compressed})
endforeach()
add_custom_target(man ALL DEPENDS ${GLIMRA_MAN_PAGES})
install(FILES ${GLIMRA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_BINARY_DIR}/doc/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${GLIMRA_DOC_DIR})

# A file manager finds the Atari ST types and the "Open with" entry only
# through the caches of the prefix, so a direct install refreshes them. Not
# while staging (DESTDIR, or CPack's staging folder): a package must not ship
# caches that belong to the whole system.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    include("${GLIMRA_CACHES_SCRIPT}")
    glimra_refresh_desktop_caches("${CMAKE_INSTALL_PREFIX}")
  endif()
]])

# The Debian package: `cpack -G DEB` in the build folder. Its Depends come
# from dpkg-shlibdeps, library by library, so they follow whatever the
# programs really link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimra-view)
set(CPACK_PACKAGE_VENDOR "Glimra View developers")
set(CPACK_PACKAGE_CONTACT "Glimra View developers <dev@glimra.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "fast picture viewer that also reads DDS, Amiga IFF, PCX and Atari ST pictures")
# One line per control-file line; CPack indents them and turns the empty one
# into the paragraph mark.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Glimra View opens one picture and steps through every picture and video"
  "of its folder, turns and mirrors the picture, shows it full screen with"
  "zoom and pan and plays videos in the picture area (French interface)."
  ""
  "Besides JPEG, PNG, BMP, TGA, TIFF, JPEG 2000, WebP, AVIF, HEIC, JPEG XL and"
  "icons it reads, with its"
  "own decoders, DDS (DXT1/3/5 and ten raw formats), Amiga IFF (ILBM with"
  "HAM and extra-half-brite, PBM), 256-colour PCX and the Atari ST Degas,"
  "Degas Elite and NEOchrome screens. glimra-convert turns any of them into"
  "PNG, one file or a whole batch at a time.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The viewer opens libmpv only when the first movie is played, so the
# shared-library scan cannot see it; the computed list is appended to this.
# The same goes for libheif, dav1d and libjxl, opened at the first HEIF,
# AVIF or JPEG XL file, and Little CMS, opened at the first picture with a
# colour profile.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1, libdav1d6, libjxl0.7, liblcms2-2")
if(TARGET glimra-view)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libmpv2")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
get_property(CPACK_GLIMRA_STATIC_PROGRAMS GLOBAL PROPERTY GLIMRA_STATIC_PROGRAMS)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GlimraPackageCheck.cmake)
include(CPack)

# The installed files checked as a desktop sees them: validators, MIME and
# default-application look-ups in a private home, and the .deb's contents.
# It installs and packages the whole build, so it runs only in the normal
# build, not the sanitizer one.
if(GLIMRA_SANITIZE)
  set(glimra_install_tests_default OFF)
else()
  set(glimra_install_tests_default ON)
endif()
option(GLIMRA_INSTALL_TESTS "Test the installed files and the Debian package" ${glimra_install_tests_default})
if(GLIMRA_TESTS AND GLIMRA_INSTALL_TESTS)
  add_test(NAME install_test
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION} ${GLIMRA_APP_ID}
                   $<TARGET_EXISTS:glimra-view>)
endif()
