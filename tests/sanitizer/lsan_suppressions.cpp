// Leaks inside libraries that we cannot mend from here, built into every
// sanitizer and fuzzing program so that no environment variable is needed
// (one list: the leak checker takes a single one per program). Each entry
// names the library's own allocation, never a frame of ours, so a handle we
// forget to release is still reported.
//
// libheif 1.15 (Debian 12): when its dav1d decoder plugin cannot attach a
// plane to the image it has just created (a forged AVIF whose coded size
// disagrees with its header), it returns the error without releasing that
// image or the dav1d picture: about 50 KB per such file. The decode fails
// and no picture is shown, as it should be.
//
// fontconfig keeps its configuration until process exit (the text renderer
// never calls FcFini, since the toolkit may share it).
//
// x265 (the HEVC encoder the orientation test writes HEIF files with) keeps
// a few small buffers of its own after its encoder is closed.
//
// mpv's GL probe loads Mesa's software driver on a virtual display and
// unloads it again; the driver keeps a few small allocations for good (the
// movie test keeps the driver loaded so that the check can name it).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:heif_image_create\n"
           "leak:libdav1d.so\n"
           "leak:libfontconfig.so\n"
           "leak:libx265.so\n"
           "leak:swrast_dri.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libgallium\n";
}
