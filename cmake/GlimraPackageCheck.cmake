# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The Debian
# package carries programs linked against Debian's shared libraries, so that
# the libraries' security updates reach the decoders, which read untrusted
# files: it is made from a build configured with -DGLIMRA_STATIC_VIEW=OFF
# -DGLIMRA_STATIC_CONVERT=OFF, not from the start-up-tuned default build.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_GLIMRA_STATIC_PROGRAMS)
  message(FATAL_ERROR "${CPACK_GLIMRA_STATIC_PROGRAMS} linked statically: configure the package's build "
                      "with -DGLIMRA_STATIC_VIEW=OFF -DGLIMRA_STATIC_CONVERT=OFF")
endif()
