# The Windows programs, cross-compiled with mingw-w64 (see
# cmake/mingw-w64-x86_64.cmake and scripts/build-windows.sh). JPEG, PNG and
# TIFF are decoded by the Windows Imaging Component, JPEG 2000 by OpenJPEG
# built here, everything else by our own readers, the same sources as on
# Linux.
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE WINVER=0x0A00 _WIN32_WINNT=0x0A00)

# OpenJPEG: Windows has no JPEG 2000 codec and Debian no mingw-w64 build of
# the library, so its Debian source package (upstream tarball and Debian's
# patches, fetched by scripts/fetch-windows-sources.sh) is cross-compiled
# here, the codec library alone, statically. The same version and patches as
# the Linux build's library give the same pixels.
include(ExternalProject)
set(GLIMRA_WINDOWS_DEPS ${CMAKE_CURRENT_SOURCE_DIR}/build/windows-deps CACHE PATH
    "Folder of the Debian source packages the Windows build compiles")
file(GLOB openjpeg_orig ${GLIMRA_WINDOWS_DEPS}/openjpeg2_*.orig.tar.*)
file(GLOB openjpeg_debian ${GLIMRA_WINDOWS_DEPS}/openjpeg2_*.debian.tar.*)
if(NOT openjpeg_orig OR NOT openjpeg_debian)
  message(FATAL_ERROR "No OpenJPEG source package in ${GLIMRA_WINDOWS_DEPS}: run scripts/fetch-windows-sources.sh")
endif()
# After an update of the package, the newest of those fetched.
list(SORT openjpeg_orig COMPARE NATURAL ORDER DESCENDING)
list(SORT openjpeg_debian COMPARE NATURAL ORDER DESCENDING)
list(GET openjpeg_orig 0 openjpeg_orig)
list(GET openjpeg_debian 0 openjpeg_debian)
set(openjpeg_prefix ${CMAKE_BINARY_DIR}/openjpeg)
set(openjpeg_library ${openjpeg_prefix}/lib/libopenjp2.a)
ExternalProject_Add(openjpeg
  URL ${openjpeg_orig}
  PREFIX ${openjpeg_prefix}
  INSTALL_DIR ${openjpeg_prefix}
  PATCH_COMMAND ${CMAKE_COMMAND} -DDEBIAN_TARBALL=${openjpeg_debian}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianPatches.cmake
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON
             -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF -DBUILD_DOC=OFF -DBUILD_JPIP=OFF -DBUILD_JAVA=OFF
             -DBUILD_PKGCONFIG_FILES=OFF
  BUILD_BYPRODUCTS ${openjpeg_library}
  DOWNLOAD_EXTRACT_TIMESTAMP ON)
string(REGEX MATCH "openjpeg2_([0-9]+\\.[0-9]+)" openjpeg_version ${openjpeg_orig})
set(openjpeg_include ${openjpeg_prefix}/include/openjpeg-${CMAKE_MATCH_1})
file(MAKE_DIRECTORY ${openjpeg_include})
add_library(glimra_openjpeg STATIC IMPORTED)
set_target_properties(glimra_openjpeg PROPERTIES
  IMPORTED_LOCATION ${openjpeg_library}
  INTERFACE_INCLUDE_DIRECTORIES ${openjpeg_include}
  # The static library's declarations, not a DLL's imports.
  INTERFACE_COMPILE_DEFINITIONS OPJ_STATIC)
add_dependencies(glimra_openjpeg openjpeg)

file(GLOB CORE_SOURCES CONFIGURE_DEPENDS core/*.cpp formats/*.cpp formats/windows/*.cpp)
# The Linux build's decoders through libjpeg, libpng, libtiff, libwebp,
# libheif and libjxl, and its FreeType text, have Windows counterparts.
# Colour management waits for a cross-built Little CMS: until then
# GLIMRA_COLOUR stays undefined here and pictures keep their decoded colours
# (core/colour_profile.h); with it, define GLIMRA_COLOUR and
# GLIMRA_COLOUR_LINKED (lcms2 linked, not opened at run time) and drop
# core/colour_profile.cpp from this list.
list(REMOVE_ITEM CORE_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/jpeg.cpp ${CMAKE_CURRENT_SOURCE_DIR}/formats/png.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/tiff.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/webp.cpp ${CMAKE_CURRENT_SOURCE_DIR}/formats/heif.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/jxl.cpp ${CMAKE_CURRENT_SOURCE_DIR}/core/text_renderer.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/core/file_access_posix.cpp ${CMAKE_CURRENT_SOURCE_DIR}/core/colour_profile.cpp)
add_library(glimra_core STATIC ${CORE_SOURCES} platform/platform.cpp
            platform/win32/gdi_text.cpp platform/win32/wide_text.cpp
            platform/win32/win32_memory.cpp)
target_include_directories(glimra_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(glimra_core PUBLIC glimra_openjpeg windowscodecs ole32 uuid gdi32 user32)
target_compile_definitions(glimra_core PUBLIC GLIMRA_VERSION="${PROJECT_VERSION}")

# The programs' icon, made from the one drawing every icon comes from:
# rsvg-convert (Debian package librsvg2-bin) renders its sizes, icotool
# (icoutils) gathers them, the largest as PNG as Windows takes it.
find_program(GLIMRA_RSVG_CONVERT rsvg-convert)
find_program(GLIMRA_ICOTOOL icotool)
if(NOT GLIMRA_RSVG_CONVERT OR NOT GLIMRA_ICOTOOL)
  message(FATAL_ERROR "rsvg-convert or icotool missing (Debian packages librsvg2-bin, icoutils): "
                      "run scripts/install-deps.sh windows")
endif()
set(icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/data/icons/glimra-view.svg)
set(icon_dir ${CMAKE_BINARY_DIR}/icon)
set(GLIMRA_ICON ${icon_dir}/glimra-view.ico)
set(icon_sizes 16 20 24 32 40 48 64 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs ${icon_dir}/glimra-view-${size}.png)
endforeach()
list(POP_BACK icon_pngs icon_largest)
set(icon_renders)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_renders COMMAND ${GLIMRA_RSVG_CONVERT} -w ${size} -h ${size} ${icon_svg}
                                   -o ${icon_dir}/glimra-view-${size}.png)
endforeach()
add_custom_command(OUTPUT ${GLIMRA_ICON}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
                   ${icon_renders}
                   COMMAND ${GLIMRA_ICOTOOL} -c -o ${GLIMRA_ICON} ${icon_pngs} -r ${icon_largest}
                   DEPENDS ${icon_svg}
                   VERBATIM)

# File names inside the programs are UTF-8: the manifest makes UTF-8 the
# process's ANSI code page, so the C runtime's file calls take UTF-8 names.
# The same resources give both programs the icon.
set(GLIMRA_MANIFEST_RC ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/manifest.rc)
set_source_files_properties(${GLIMRA_MANIFEST_RC} PROPERTIES OBJECT_DEPENDS ${GLIMRA_ICON})

add_library(glimra_writers STATIC app/png_writer.cpp app/png_writer_wic.cpp)
target_link_libraries(glimra_writers PUBLIC glimra_core)
add_executable(glimra-convert app/convert_main.cpp ${GLIMRA_MANIFEST_RC} ${GLIMRA_ICON})
target_link_libraries(glimra-convert PRIVATE glimra_writers)
target_include_directories(glimra-convert PRIVATE ${icon_dir})

# The viewer: the shell over the Win32 platform.
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS shell/*.cpp)
add_library(glimra_shell STATIC ${SHELL_SOURCES})
target_link_libraries(glimra_shell PUBLIC glimra_core)
# Movies: DirectShow (quartz.dll, through COM) and Media Foundation (its
# DLLs opened at the first movie that needs them); only their interface
# identifiers are linked in, from mingw-w64's static strmiids and mfuuid.
add_library(glimra_win32 STATIC platform/win32/win32_platform.cpp platform/win32/frame_window.cpp
            platform/win32/gif_movie.cpp platform/win32/gif_frame.cpp platform/win32/direct_show_movie.cpp
            platform/win32/source_reader_movie.cpp platform/win32/nv12.cpp platform/event_queue.cpp)
target_link_libraries(glimra_win32 PUBLIC glimra_core comdlg32 shell32 user32 gdi32 ole32 oleaut32 windowscodecs
                      strmiids mfuuid)
add_executable(glimra-view WIN32 app/view_main_win32.cpp ${GLIMRA_MANIFEST_RC} ${GLIMRA_ICON})
target_link_libraries(glimra-view PRIVATE glimra_shell glimra_win32)
target_include_directories(glimra-view PRIVATE ${icon_dir})
target_link_options(glimra-view PRIVATE -municode)

# The zip for people who do not install software: one "Glimra View" folder
# with the two programs, nothing else needed beside them, and a short
# README.txt (CR LF, for Notepad).
set(GLIMRA_ZIP glimra-view-${PROJECT_VERSION}-windows-x64.zip)
set(zip_stage ${CMAKE_BINARY_DIR}/zip)
set(zip_folder "Glimra View")
configure_file(installer/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${GLIMRA_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage} ${GLIMRA_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}/${zip_folder}
                   COMMAND ${CMAKE_COMMAND} -E copy glimra-view.exe glimra-convert.exe README.txt
                           ${zip_stage}/${zip_folder}
                   COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage}
                           ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${GLIMRA_ZIP} --format=zip ${zip_folder}
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                   DEPENDS glimra-view glimra-convert ${CMAKE_BINARY_DIR}/README.txt
                   VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${GLIMRA_ZIP})

# The installer (makensis, Debian package nsis). The extensions it offers the
# viewer for in "Open with" are the folder scan's (data/extensions.txt).
find_program(GLIMRA_MAKENSIS makensis)
set(extensions_nsh "!macro GLIMRA_EXTENSIONS DO\n")
foreach(extension IN LISTS GLIMRA_LISTED_EXTENSIONS)
  string(APPEND extensions_nsh "  !insertmacro \${DO} ${extension}\n")
endforeach()
string(APPEND extensions_nsh "!macroend\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/installer/extensions.nsh CONTENT "${extensions_nsh}" @ONLY)

if(GLIMRA_MAKENSIS)
  set(GLIMRA_SETUP glimra-view-setup-${PROJECT_VERSION}.exe)
  set(nsi ${CMAKE_CURRENT_SOURCE_DIR}/installer/glimra-view.nsi)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${GLIMRA_SETUP}
                     COMMAND ${GLIMRA_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
                             -DPROGRAMS=${CMAKE_BINARY_DIR} -DEXTENSIONS=${CMAKE_BINARY_DIR}/installer/extensions.nsh
                             -DOUTFILE=${CMAKE_BINARY_DIR}/${GLIMRA_SETUP} -DICON=${GLIMRA_ICON} ${nsi}
                     DEPENDS glimra-view glimra-convert ${nsi} ${CMAKE_BINARY_DIR}/installer/extensions.nsh
                             ${GLIMRA_ICON}
                     VERBATIM)
  add_custom_target(windows_installer ALL DEPENDS ${CMAKE_BINARY_DIR}/${GLIMRA_SETUP})
else()
  message(WARNING "makensis not found (Debian package nsis): the installer is not built")
endif()
