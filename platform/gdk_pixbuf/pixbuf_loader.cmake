# libpixbufloader-glimra.so: the DDS, IFF, PCX and Atari ST readers as a
# gdk-pixbuf loader module. Built from the reader sources themselves, as
# position-independent code with only the module's two entry points
# exported; the viewer's loaders that live beside the readers in the same
# files (and reach the picture store) are dropped by the linker, so the
# module carries no store at all (--no-undefined proves it).
pkg_check_modules(GDK_PIXBUF IMPORTED_TARGET gdk-pixbuf-2.0)
if(NOT GDK_PIXBUF_FOUND)
  message(STATUS "gdk-pixbuf-2.0 not found: the GdkPixbuf loader is not built")
  return()
endif()
add_library(pixbufloader-glimra MODULE
  ${CMAKE_CURRENT_LIST_DIR}/glimra_pixbuf_loader.cpp
  ${CMAKE_SOURCE_DIR}/formats/dds.cpp ${CMAKE_SOURCE_DIR}/formats/dds_bptc.cpp
  ${CMAKE_SOURCE_DIR}/formats/iff.cpp ${CMAKE_SOURCE_DIR}/formats/pcx.cpp
  ${CMAKE_SOURCE_DIR}/formats/atari_st.cpp ${CMAKE_SOURCE_DIR}/core/picture.cpp
  ${CMAKE_SOURCE_DIR}/core/pixel_memory.cpp ${CMAKE_SOURCE_DIR}/core/file_bytes.cpp ${CMAKE_SOURCE_DIR}/core/file_access.cpp
  ${CMAKE_SOURCE_DIR}/core/file_access_posix.cpp
  ${CMAKE_SOURCE_DIR}/core/text.cpp
  ${CMAKE_SOURCE_DIR}/core/read_why.cpp)
set_target_properties(pixbufloader-glimra PROPERTIES PREFIX lib CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
target_include_directories(pixbufloader-glimra PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(pixbufloader-glimra PRIVATE -ffunction-sections -fdata-sections)
if(NOT GLIMRA_SANITIZE)
  target_link_options(pixbufloader-glimra PRIVATE -Wl,--gc-sections -Wl,--no-undefined)
else()
  target_link_options(pixbufloader-glimra PRIVATE -Wl,--gc-sections)
endif()
target_link_libraries(pixbufloader-glimra PRIVATE PkgConfig::GDK_PIXBUF)
