// glimra-view.exe [PICTURE]: the viewer window on Windows. The command line
// arrives as UTF-16 and goes on as UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "shell/settings.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(glimra::Utf8(argv[i]));
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("glimra-view %s\n", GLIMRA_VERSION);
        return 0;
    }
    glimra::Win32Platform platform;
    return glimra::RunViewer(platform, args);
}
