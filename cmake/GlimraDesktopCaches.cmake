# Rebuilds the shared MIME database and the desktop entries' MIME cache of one
# install prefix, as the Debian triggers do for /usr. Missing tools are only
# reported: the files work without the caches once the tools run later.
function(glimra_refresh_desktop_caches prefix)
  set(jobs "update-mime-database|${prefix}/share/mime"
           "update-desktop-database|${prefix}/share/applications")
  foreach(job ${jobs})
    string(REPLACE "|" ";" job "${job}")
    list(GET job 0 tool)
    list(GET job 1 folder)
    if(NOT IS_DIRECTORY "${folder}")
      continue()
    endif()
    find_program(tool_path ${tool})
    if(NOT tool_path)
      message(STATUS "${tool} not found: run it on ${folder} once it is installed")
    else()
      execute_process(COMMAND "${tool_path}" "${folder}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(NOT status EQUAL 0)
        message(WARNING "${tool} ${folder} failed (${status})")
      endif()
    endif()
    unset(tool_path CACHE)
    unset(tool_path)
  endforeach()

  # GdkPixbuf loaders. Installed into gdk-pixbuf's own folder, the system's
  # loader cache is rebuilt; anywhere else gdk-pixbuf does not look, so a
  # cache of the system's loaders and ours is written beside the module for
  # GDK_PIXBUF_MODULE_FILE, and removed again with the module.
  if(NOT GLIMRA_PIXBUF_LOADERS OR NOT EXISTS "${GLIMRA_PIXBUF_QUERY}")
    return()
  endif()
  get_filename_component(folder "${prefix}/${GLIMRA_PIXBUF_LOADERS}" ABSOLUTE)
  get_filename_component(cache "${folder}/../loaders.cache" ABSOLUTE)
  set(module "${folder}/libpixbufloader-glimra.so")
  if(folder STREQUAL GLIMRA_PIXBUF_MODULEDIR)
    execute_process(COMMAND "${GLIMRA_PIXBUF_QUERY}" --update-cache RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(WARNING "gdk-pixbuf-query-loaders --update-cache failed (${status})")
    endif()
  elseif(EXISTS "${module}")
    file(GLOB system_modules "${GLIMRA_PIXBUF_MODULEDIR}/*.so")
    execute_process(COMMAND "${GLIMRA_PIXBUF_QUERY}" "${module}" ${system_modules}
                    OUTPUT_FILE "${cache}" RESULT_VARIABLE status ERROR_QUIET)
    message(STATUS "GTK programs read DDS, IFF, PCX and Atari ST pictures with GDK_PIXBUF_MODULE_FILE=${cache}")
  else()
    file(REMOVE "${cache}")
  endif()
endfunction()
