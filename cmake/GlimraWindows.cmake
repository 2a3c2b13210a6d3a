# The Windows programs, cross-compiled with mingw-w64 (see
# cmake/mingw-w64-x86_64.cmake and scripts/build-windows.sh). JPEG, PNG and
# TIFF are decoded by the Windows Imaging Component, everything else by our
# own readers, the same sources as on Linux.
enable_language(RC)
add_compile_definitions(UNICODE _UNICODE WINVER=0x0A00 _WIN32_WINNT=0x0A00)

file(GLOB CORE_SOURCES CONFIGURE_DEPENDS core/*.cpp formats/*.cpp formats/windows/*.cpp)
# The Linux build's decoders through libjpeg, libpng, libtiff, OpenJPEG,
# libwebp, libheif and libjxl, and its FreeType text, have Windows
# counterparts.
list(REMOVE_ITEM CORE_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/jpeg.cpp ${CMAKE_CURRENT_SOURCE_DIR}/formats/png.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/tiff.cpp ${CMAKE_CURRENT_SOURCE_DIR}/formats/jpeg2000.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/webp.cpp ${CMAKE_CURRENT_SOURCE_DIR}/formats/heif.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/formats/jxl.cpp ${CMAKE_CURRENT_SOURCE_DIR}/core/text_renderer.cpp)
add_library(glimra_core STATIC ${CORE_SOURCES} platform/platform.cpp
            platform/win32/gdi_text.cpp platform/win32/wide_text.cpp
            platform/win32/win32_files.cpp)
target_include_directories(glimra_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(glimra_core PUBLIC windowscodecs ole32 uuid gdi32 user32)
target_compile_definitions(glimra_core PUBLIC GLIMRA_VERSION="${PROJECT_VERSION}")

# File names inside the programs are UTF-8: the manifest makes UTF-8 the
# process's ANSI code page, so the C runtime's file calls take UTF-8 names.
set(GLIMRA_MANIFEST_RC ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/manifest.rc)

add_library(glimra_writers STATIC app/png_writer.cpp app/png_writer_wic.cpp)
target_link_libraries(glimra_writers PUBLIC glimra_core)
add_executable(glimra-convert app/convert_main.cpp ${GLIMRA_MANIFEST_RC})
target_link_libraries(glimra-convert PRIVATE glimra_writers)

# The viewer: the shell over the Win32 platform.
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS shell/*.cpp)
add_library(glimra_shell STATIC ${SHELL_SOURCES})
target_link_libraries(glimra_shell PUBLIC glimra_core)
# Movies: DirectShow (quartz.dll, through COM) and Media Foundation (its
# DLLs opened at the first movie that needs them); only their interface
# identifiers are linked in, from mingw-w64's static strmiids and mfuuid.
add_library(glimra_win32 STATIC platform/win32/win32_platform.cpp platform/win32/frame_window.cpp
            platform/win32/gif_movie.cpp platform/win32/direct_show_movie.cpp
            platform/win32/source_reader_movie.cpp platform/win32/nv12.cpp platform/event_queue.cpp)
target_link_libraries(glimra_win32 PUBLIC glimra_core comdlg32 shell32 user32 gdi32 ole32 oleaut32 windowscodecs
                      strmiids mfuuid)
add_executable(glimra-view WIN32 app/view_main_win32.cpp ${GLIMRA_MANIFEST_RC})
target_link_libraries(glimra-view PRIVATE glimra_shell glimra_win32)
target_link_options(glimra-view PRIVATE -municode)

# The zip for people who do not install software: the two programs, nothing
# else needed beside them.
set(GLIMRA_ZIP glimra-view-${PROJECT_VERSION}-windows-x64.zip)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${GLIMRA_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E rm -f ${GLIMRA_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E tar cf ${GLIMRA_ZIP} --format=zip glimra-view.exe glimra-convert.exe
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                   DEPENDS glimra-view glimra-convert)
add_custom_target(windows_zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${GLIMRA_ZIP})
