# The Windows programs, cross-compiled with mingw-w64 (see
# cmake/mingw-w64-x86_64.cmake and scripts/build-windows.sh): the same
# readers and PNG writer as on Linux, over the same libraries, cross-compiled.
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE WINVER=0x0A00 _WIN32_WINNT=0x0A00)
# The released programs carry no symbol tables (most of them the static
# libraries'): about 4.7 MB less each to download.
add_link_options($<$<CONFIG:Release>:-s>)

# The readers' libraries: Debian ships no mingw-w64 build of them (but
# zlib's), so scripts/build-windows-deps.sh cross-compiles their Debian
# source packages, the Linux build's versions with Debian's patches, as
# static libraries into prefixes of a cache outside the clone, and names the
# prefixes in the file read here. The same libraries as on Linux give the
# same pixels, and the programs need no DLL beside them.
set(GLIMRA_WINDOWS_DEPS_FILE ${CMAKE_BINARY_DIR}/windows-deps.cmake CACHE FILEPATH
    "The prefixes of the cross-compiled libraries, written by scripts/build-windows-deps.sh")
if(NOT EXISTS ${GLIMRA_WINDOWS_DEPS_FILE})
  message(FATAL_ERROR "No ${GLIMRA_WINDOWS_DEPS_FILE}: build with scripts/build-windows.sh")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GLIMRA_WINDOWS_DEPS_FILE})
include(${GLIMRA_WINDOWS_DEPS_FILE})

# glimra_windows_library(TARGET PACKAGE ARCHIVE [INCLUDE dir] [DEFINES ...]
#                        [LINKS ...]): a static archive of a built prefix.
function(glimra_windows_library target package archive)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "INCLUDE" "DEFINES;LINKS")
  set(prefix ${GLIMRA_PREFIX_${package}})
  if(NOT prefix OR NOT EXISTS ${prefix}/lib/${archive})
    message(FATAL_ERROR "${package}: no ${archive} in '${prefix}': build with scripts/build-windows.sh")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include${arg_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${arg_LINKS}")
endfunction()

# Debian's own mingw-w64 zlib (libz-mingw-w64-dev), its static archive.
find_library(GLIMRA_ZLIB NAMES libz.a REQUIRED)
glimra_windows_library(glimra_jpeg libjpeg-turbo libjpeg.a)
glimra_windows_library(glimra_png libpng1.6 libpng.a LINKS ${GLIMRA_ZLIB})
glimra_windows_library(glimra_deflate libdeflate libdeflate.a)
glimra_windows_library(glimra_tiff tiff libtiff.a LINKS glimra_jpeg glimra_deflate ${GLIMRA_ZLIB})
glimra_windows_library(glimra_webp libwebp libwebp.a)
glimra_windows_library(glimra_webpdemux libwebp libwebpdemux.a LINKS glimra_webp)
glimra_windows_library(glimra_lcms2 lcms2 liblcms2.a)
# The static library's declarations, not a DLL's imports.
glimra_windows_library(glimra_openjpeg openjpeg2 libopenjp2.a INCLUDE /openjpeg-2.5 DEFINES OPJ_STATIC)
glimra_windows_library(glimra_de265 libde265 libde265.a DEFINES LIBDE265_STATIC_BUILD)
glimra_windows_library(glimra_dav1d dav1d libdav1d.a)
glimra_windows_library(glimra_heif libheif libheif.a DEFINES LIBHEIF_STATIC_BUILD
                       LINKS glimra_de265 glimra_dav1d)
glimra_windows_library(glimra_hwy highway libhwy.a)
glimra_windows_library(glimra_brotlicommon brotli libbrotlicommon.a)
glimra_windows_library(glimra_brotlidec brotli libbrotlidec.a LINKS glimra_brotlicommon)
glimra_windows_library(glimra_jxl jpeg-xl libjxl_dec.a DEFINES JXL_STATIC_DEFINE
                       LINKS glimra_brotlidec glimra_hwy glimra_lcms2)
glimra_windows_library(glimra_jxl_threads jpeg-xl libjxl_threads.a DEFINES JXL_THREADS_STATIC_DEFINE)

file(GLOB CORE_SOURCES CONFIGURE_DEPENDS core/*.cpp formats/*.cpp)
# The Linux build's FreeType text has a Windows counterpart (GDI).
list(REMOVE_ITEM CORE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/core/text_renderer.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/core/file_access_posix.cpp)
add_library(glimra_core STATIC ${CORE_SOURCES} platform/platform.cpp
            platform/win32/gdi_text.cpp platform/win32/wide_text.cpp
            platform/win32/win32_memory.cpp)
target_include_directories(glimra_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(glimra_core PUBLIC glimra_jpeg glimra_png glimra_tiff glimra_webpdemux glimra_openjpeg
                      glimra_heif glimra_jxl glimra_jxl_threads glimra_lcms2 ole32 uuid gdi32 user32)
# Colour profiles through Little CMS as on Linux.
target_compile_definitions(glimra_core PUBLIC GLIMRA_VERSION="${PROJECT_VERSION}" GLIMRA_COLOUR)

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

add_library(glimra_writers STATIC app/png_writer.cpp)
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
