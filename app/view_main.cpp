// glimra-view [PICTURE]: the viewer window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/view_help.h"
#include "core/colour_profile.h"
#include "core/picture_cache.h"
#include "core/read_ahead.h"
#include "platform/fltk/fltk_platform.h"
#include "shell/settings.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(glimra::VIEWER_HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("glimra-view %s\n", GLIMRA_VERSION);
        return 0;
    }
    // The picture is decoded while the display, the settings, the fonts and
    // the window come up; the first load waits for it and takes it.
    if (argc >= 2 && argv[1][0]) glimra::ReadAheadStartFile(argv[1]);
    if (!glimra::FltkPlatform::OpenDisplay()) {
        std::fprintf(stderr, "glimra-view: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    // The display's own colour profile, when it has one, became the target
    // colours as the display opened: the first picture, begun before that,
    // is decoded again for it.
    if (!glimra::TargetIsSrgb() && argc >= 2 && argv[1][0]) {
        glimra::StopReadAhead();
        glimra::DecodedPictures().Clear();
        glimra::ReadAheadStartFile(argv[1]);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    glimra::FltkPlatform platform;
    return glimra::RunViewer(platform, args);
}
