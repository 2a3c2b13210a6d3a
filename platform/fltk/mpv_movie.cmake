# The movie object: libmpv rendering into FLTK child windows.
# (find_package(FLTK) needs the separate fluid package on Debian.)
find_library(FLTK_LIB fltk REQUIRED)
find_path(FLTK_INC FL/Fl.H REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
# libmpv itself is opened on the first movie (mpv_on_demand.cpp), not linked.
add_library(glimra_mpv_movie STATIC ${CMAKE_CURRENT_LIST_DIR}/mpv_movie.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mpv_on_demand.cpp)
target_include_directories(glimra_mpv_movie PUBLIC ${PROJECT_SOURCE_DIR} ${FLTK_INC} ${MPV_INCLUDE_DIRS})
target_link_libraries(glimra_mpv_movie PUBLIC glimra_core ${FLTK_LIB} X11::X11 ${CMAKE_DL_LIBS})

if(GLIMRA_TESTS)
  # Real playback on a private Xvfb, fixtures made by ffmpeg.
  find_package(GTest REQUIRED)
  add_executable(mpv_movie_x11_test ${PROJECT_SOURCE_DIR}/tests/x11/mpv_movie_x11_test.cpp)
  target_link_libraries(mpv_movie_x11_test PRIVATE glimra_mpv_movie X11::Xtst GTest::gtest)
  if(GLIMRA_SANITIZE)  # the leak list the programs over glimra_core get
    target_sources(mpv_movie_x11_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan_suppressions.cpp)
  endif()
  add_test(NAME mpv_movie_x11_test COMMAND mpv_movie_x11_test)
endif()
