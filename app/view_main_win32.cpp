// glimra-view.exe [PICTURE]: the viewer window on Windows. The command line
// arrives as UTF-16 and goes on as UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "app/view_help.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_platform.h"
#include "shell/settings.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// A window program has no console of its own: its answers go to the console
// it was started from (cmd, PowerShell), unless its output was redirected to
// a file or a pipe, which it already has.
void ReachTheCaller() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(glimra::Utf8(argv[i]));
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
        ReachTheCaller();
        if (args[0] == "--help") {
            std::fputs(glimra::VIEWER_HELP, stdout);
        } else {
            std::printf("glimra-view %s\n", GLIMRA_VERSION);
        }
        std::fflush(stdout);
        return 0;
    }
    glimra::Win32Platform::UseMonitorColourProfile();
    glimra::Win32Platform platform;
    return glimra::RunViewer(platform, args);
}
