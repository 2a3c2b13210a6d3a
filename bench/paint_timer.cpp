// Times a picture viewer by what the screen shows, for bench/window_bench.sh:
//   paint_timer start R G B -- COMMAND...   start COMMAND, print the ms until
//       the centre pixel of its top-level window shows R G B (within 24)
//   paint_timer next R G B [R G B]...       with one viewer window open,
//       press Right (XTest) once per colour and print the ms until the
//       centre pixel shows that colour
//   paint_timer press KEY PAUSE_MS X Y R G B [KEY PAUSE_MS X Y R G B]...
//       the same with any key (an X keysym name: Right, KP_Add...) and any
//       window pixel (-1 -1: the centre), waiting PAUSE_MS after each paint
// No window manager: the viewers' windows are children of the root.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Colour {
    int r, g, b;
};

// A window pixel; x or y below 0 stands for the window's centre.
struct Spot {
    int x = -1, y = -1;
};

bool PixelIs(Display* d, Window w, const Colour& want, Spot spot = {}) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 4 || a.height < 4) return false;
    const int x = spot.x < 0 ? a.width / 2 : spot.x, y = spot.y < 0 ? a.height / 2 : spot.y;
    if (x >= a.width || y >= a.height) return false;
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const int r = static_cast<int>(p >> 16 & 255), g = static_cast<int>(p >> 8 & 255), b = static_cast<int>(p & 255);
    return std::abs(r - want.r) <= 24 && std::abs(g - want.g) <= 24 && std::abs(b - want.b) <= 24;
}

// The viewable top-level windows (no window manager: children of the root).
std::vector<Window> TopLevels(Display* d) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width > 50)
                found.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    return found;
}

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Milliseconds from start until some top-level window's centre shows want,
// polling every pollUs; -1 when limitMs passes first.
double WaitForCentre(Display* d, const Colour& want, Clock::time_point start, double limitMs, useconds_t pollUs,
                     Spot spot = {}) {
    while (Ms(start) < limitMs) {
        for (Window w : TopLevels(d))
            if (PixelIs(d, w, want, spot)) return Ms(start);
        usleep(pollUs);
    }
    return -1;
}

int XErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go

// SIGTERM, then SIGKILL after a second: feh now and then lets a SIGTERM
// that arrives while it starts go unheeded, which would hang the run.
void StopChild(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetErrorHandler(XErrors);
    if (argc >= 6 && std::strcmp(argv[1], "start") == 0 && std::strcmp(argv[5], "--") == 0) {
        const Colour want{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execvp(argv[6], argv + 6);
            _exit(127);
        }
        const double ms = WaitForCentre(d, want, start, 30000, 1000);
        StopChild(child);
        std::printf("%.1f\n", ms);
        return ms < 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "next") == 0 && (argc - 2) % 3 == 0) {
        const KeyCode right = XKeysymToKeycode(d, XK_Right);
        for (int i = 2; i + 2 < argc; i += 3) {
            const Colour want{std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atoi(argv[i + 2])};
            const auto start = Clock::now();
            XTestFakeKeyEvent(d, right, True, 0);
            XTestFakeKeyEvent(d, right, False, 0);
            XFlush(d);
            const double ms = WaitForCentre(d, want, start, 10000, 500);
            std::printf("%.1f\n", ms);
            if (ms < 0) return 1;
            usleep(300000);  // let the viewer settle (our 100 ms pause after a step)
        }
        return 0;
    }
    if (argc >= 9 && std::strcmp(argv[1], "press") == 0 && (argc - 2) % 7 == 0) {
        for (int i = 2; i + 6 < argc; i += 7) {
            const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(argv[i]));
            const int pauseMs = std::atoi(argv[i + 1]);
            const Spot spot{std::atoi(argv[i + 2]), std::atoi(argv[i + 3])};
            const Colour want{std::atoi(argv[i + 4]), std::atoi(argv[i + 5]), std::atoi(argv[i + 6])};
            if (key == 0) return 2;
            const auto start = Clock::now();
            XTestFakeKeyEvent(d, key, True, 0);
            XTestFakeKeyEvent(d, key, False, 0);
            XFlush(d);
            const double ms = WaitForCentre(d, want, start, 20000, 500, spot);
            std::printf("%.1f\n", ms);
            std::fflush(stdout);
            if (ms < 0) return 1;
            usleep(static_cast<useconds_t>(pauseMs) * 1000);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: paint_timer start R G B -- COMMAND... | next R G B... | press KEY PAUSE X Y R G B...\n");
    return 2;
}
