// The movie object playing real files on a private virtual display: colours
// are read back from the X server's screen, so what is checked is what a user
// would see. Fixtures are made by ffmpeg at start.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/fltk/mpv_movie.h"

namespace fs = std::filesystem;
using glimra::MpvMovie;

namespace {

pid_t g_xvfb = -1;
fs::path g_media;

// Starts Xvfb on a display number it picks itself and points DISPLAY at it.
bool StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    g_xvfb = fork();
    if (g_xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 15000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void StopXvfb() {
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Solid-colour clips in the formats the viewer hands to the player.
bool MakeMedia(const fs::path& dir) {
    const std::string ff = "ffmpeg -nostdin -loglevel error -y ";
    const std::string d = dir.string() + "/";
    return Run(ff + "-f lavfi -i color=c=red:s=320x240:r=25:d=3 -c:v mpeg4 -q:v 2 " + d + "red.avi") &&
           Run(ff + "-f lavfi -i color=c=lime:s=320x240:r=25:d=3 -f lavfi -i sine=d=3 "
                    "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + d + "green.mp4") &&
           Run(ff + "-f lavfi -i color=c=yellow:s=64x48:r=10:d=3 " + d + "yellow.gif") &&
           Run(ff + "-f lavfi -i color=c=blue:s=160x120:r=25:d=3 -c:v wmv2 " + d + "blue.wmv");
}

struct Rgb {
    int r, g, b;
};

// Where the main window's client area starts on the screen: points in the
// checks are client coordinates.
int g_originX = 0, g_originY = 0;

Rgb ScreenPixel(int x, int y) {
    XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), g_originX + x,
                              g_originY + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}

bool Near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 40 && std::abs(a.g - b.g) <= 40 && std::abs(a.b - b.b) <= 40;
}

std::string Show(Rgb c) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
    return text;
}

// Runs the event loop until cond holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& cond, double seconds = 8.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Fl::wait(0.02);
        XSync(fl_display, False);
        if (cond()) return true;
    }
    return false;
}

void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
}

// The whole screen check: every listed point shows its colour at once.
struct Expect {
    int x, y;
    Rgb colour;
};

::testing::AssertionResult ScreenShows(std::initializer_list<Expect> points, double seconds = 8.0) {
    const bool ok = PumpUntil([&] {
        for (const auto& e : points)
            if (!Near(ScreenPixel(e.x, e.y), e.colour)) return false;
        return true;
    }, seconds);
    if (ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& e : points)
        failure << "at " << e.x << "," << e.y << " want " << Show(e.colour) << " got "
                << Show(ScreenPixel(e.x, e.y)) << "; ";
    return failure;
}

const Rgb RED{255, 0, 0}, LIME{0, 255, 0}, YELLOW{255, 255, 0}, BLUE{0, 0, 255};
const Rgb BLACK{0, 0, 0}, GREY{128, 128, 128}, NAVY{0, 0, 96};

// Main window 400 x 300, navy; the host gadget, grey, at 20, 55.
class MainWindow : public Fl_Window {
public:
    MainWindow() : Fl_Window(0, 0, 400, 300, "movie test") {
        box(FL_FLAT_BOX);
        color(fl_rgb_color(0, 0, 96));
        gadget = new Fl_Box(FL_FLAT_BOX, 20, 55, 160, 120, nullptr);
        gadget->color(fl_rgb_color(128, 128, 128));
        end();
        resizable(nullptr);
    }
    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == 'r') {
            ++keys;
            return 1;
        }
        return Fl_Window::handle(event);
    }
    Fl_Box* gadget;
    int keys = 0;
};

class MovieX11 : public ::testing::Test {
protected:
    void SetUp() override {
        window = new MainWindow;
        window->show();
        Pump(0.1);
        Window child;
        XTranslateCoordinates(fl_display, fl_xid(window), RootWindow(fl_display, fl_screen), 0, 0,
                              &g_originX, &g_originY, &child);
        ASSERT_TRUE(ScreenShows({{5, 5, NAVY}, {100, 100, GREY}}, 5.0));
    }
    void TearDown() override {
        movie.Shutdown();
        delete window;
        Pump(0.05);
    }
    // Quiet and quick on a virtual display; the default output list is
    // covered by the first test.
    MpvMovie movie{MpvMovie::Options{"x11", "", "null"}};
    MainWindow* window = nullptr;
    std::string Media(const char* name) { return (g_media / name).string(); }
};

TEST_F(MovieX11, PlayerComesWithTheFirstPlayAndStretchesTheVideoToTheArea) {
    // The program's video outputs (x11 here: Xvfb offers no hardware GL, so
    // the gpu output is not even tried). Audio stays
    // off: without a device mpv's default output tries SDL, ALSA and
    // PipeWire, plays silently, and those libraries leak at exit, which the
    // sanitizer build would report.
    MpvMovie standard{MpvMovie::Options{.audioOutput = "null"}};
    EXPECT_FALSE(standard.Load(Media("missing.avi")));
    EXPECT_FALSE(standard.IsLoaded());
    ASSERT_TRUE(standard.Load(Media("red.avi")));
    EXPECT_TRUE(standard.IsLoaded());
    EXPECT_FALSE(standard.PlayerCreated()) << "loading alone must not start mpv";
    standard.SetVideoArea(10, 10, 60, 40);
    standard.PlayInHost(window->gadget);
    EXPECT_TRUE(standard.PlayerCreated());
    // Gadget 20,55 160x120; video 30,65 60x40: red inside, black around it in
    // the gadget, the window's own colour outside the gadget.
    EXPECT_TRUE(ScreenShows({{60, 85, RED}, {31, 66, RED}, {88, 103, RED}, {25, 60, BLACK},
                             {150, 150, BLACK}, {95, 85, BLACK}, {10, 100, NAVY}, {190, 100, NAVY}}));
    // The second file reuses the player: a movie replacing a movie does not
    // wait for a new one.
    ASSERT_TRUE(standard.Load(Media("green.mp4")));
    standard.SetVideoArea(0, 0, 160, 120);
    standard.PlayInHost(window->gadget);
    EXPECT_TRUE(standard.PlayerCreated());
    EXPECT_TRUE(ScreenShows({{60, 85, LIME}, {150, 150, LIME}}));
    standard.Shutdown();
    EXPECT_TRUE(ScreenShows({{60, 85, GREY}}, 3.0)) << "video must go with the player";
}

TEST_F(MovieX11, AreaLargerThanTheGadgetIsCutAtTheGadgetEdges) {
    ASSERT_TRUE(movie.Load(Media("green.mp4")));
    movie.SetVideoArea(0, 0, 400, 300);
    movie.PlayInHost(window->gadget);
    EXPECT_TRUE(ScreenShows({{21, 56, LIME}, {178, 173, LIME}, {190, 100, NAVY}, {100, 185, NAVY}}));
    // Resizing while playing follows at once, without a restart.
    movie.SetVideoArea(40, 20, 40, 30);
    EXPECT_TRUE(ScreenShows({{80, 90, LIME}, {30, 65, BLACK}, {150, 150, BLACK}}));
}

TEST_F(MovieX11, GifPlaysAtItsOwnSizeFromTheTopLeftCorner) {
    ASSERT_TRUE(movie.Load(Media("yellow.gif")));
    movie.PlayInHost(window->gadget);
    // 64 x 48 from 20, 55: yellow up to 83, 102; black beyond, inside 160 x 120.
    EXPECT_TRUE(ScreenShows({{21, 56, YELLOW}, {82, 101, YELLOW}, {86, 70, BLACK}, {40, 106, BLACK},
                             {170, 165, BLACK}, {10, 60, NAVY}}));
    // A window resize stretches it like any other movie.
    movie.SetVideoArea(0, 0, 160, 120);
    EXPECT_TRUE(ScreenShows({{170, 165, YELLOW}, {21, 56, YELLOW}}));
}

TEST_F(MovieX11, GadgetMovesTakeTheVideoAlong) {
    ASSERT_TRUE(movie.Load(Media("blue.wmv")));
    movie.SetVideoArea(0, 0, 100, 100);
    movie.PlayInHost(window->gadget);
    ASSERT_TRUE(ScreenShows({{50, 100, BLUE}}));
    window->gadget->resize(200, 100, 80, 80);
    movie.HostMoved();
    window->redraw();
    EXPECT_TRUE(ScreenShows({{240, 140, BLUE}, {279, 179, BLUE}, {50, 100, NAVY}, {285, 140, NAVY}}));
}

TEST_F(MovieX11, ReplacingAndFreeing) {
    ASSERT_TRUE(movie.Load(Media("red.avi")));
    movie.SetVideoArea(0, 0, 160, 120);
    movie.PlayInHost(window->gadget);
    ASSERT_TRUE(ScreenShows({{100, 115, RED}}));

    // The next movie replaces the first with nothing in between.
    ASSERT_TRUE(movie.Load(Media("green.mp4")));
    movie.SetVideoArea(0, 0, 160, 120);
    movie.PlayInHost(window->gadget);
    EXPECT_TRUE(ScreenShows({{100, 115, LIME}, {25, 60, LIME}}));

    // A load that fails stops the one before: the gadget shows again.
    EXPECT_FALSE(movie.Load(Media("missing.mp4")));
    EXPECT_FALSE(movie.IsLoaded());
    EXPECT_FALSE(movie.PlayerCreated());
    movie.PlayInHost(window->gadget);  // nothing loaded: nothing happens
    EXPECT_TRUE(ScreenShows({{100, 115, GREY}}, 3.0));
    Pump(0.5);
    EXPECT_TRUE(Near(ScreenPixel(100, 115), GREY));

    ASSERT_TRUE(movie.Load(Media("red.avi")));
    movie.PlayInHost(window->gadget);
    ASSERT_TRUE(ScreenShows({{40, 70, RED}}));
    movie.Free();
    EXPECT_FALSE(movie.IsLoaded());
    // Freeing ends the player with its memory; the next play starts another.
    EXPECT_FALSE(movie.PlayerCreated());
    Pump(0.3);
    EXPECT_TRUE(Near(ScreenPixel(40, 70), GREY)) << Show(ScreenPixel(40, 70));
    ASSERT_TRUE(movie.Load(Media("green.mp4")));
    movie.SetVideoArea(0, 0, 160, 120);
    movie.PlayInHost(window->gadget);
    EXPECT_TRUE(ScreenShows({{100, 115, LIME}, {25, 60, LIME}}));
}

TEST_F(MovieX11, FileThePlayerCannotReadUnloadsQuietly) {
    const std::string broken = (g_media / "broken.avi").string();
    std::ofstream(broken) << "RIFF this is no movie at all";
    ASSERT_TRUE(movie.Load(broken));  // it exists and opens
    movie.SetVideoArea(0, 0, 160, 120);
    movie.PlayInHost(window->gadget);
    EXPECT_TRUE(PumpUntil([&] { return !movie.IsLoaded(); })) << "mpv's failure must unload it";
    EXPECT_FALSE(movie.PlayerCreated()) << "a player without a movie keeps its memory";
    EXPECT_TRUE(ScreenShows({{100, 115, GREY}}, 3.0));
    // And the object still plays the next file.
    ASSERT_TRUE(movie.Load(Media("red.avi")));
    movie.PlayInHost(window->gadget);
    EXPECT_TRUE(ScreenShows({{21, 56, RED}}));
}

TEST_F(MovieX11, KeysReachTheMainWindowWithThePointerOverTheVideo) {
    ASSERT_TRUE(movie.Load(Media("red.avi")));
    movie.SetVideoArea(0, 0, 160, 120);
    movie.PlayInHost(window->gadget);
    ASSERT_TRUE(ScreenShows({{100, 115, RED}}));
    XTestFakeMotionEvent(fl_display, fl_screen, 100, 115, CurrentTime);
    XSetInputFocus(fl_display, fl_xid(window), RevertToPointerRoot, CurrentTime);
    const KeyCode r = XKeysymToKeycode(fl_display, XK_r);
    for (int i = 0; i < 3; ++i) {
        XTestFakeKeyEvent(fl_display, r, True, CurrentTime);
        XTestFakeKeyEvent(fl_display, r, False, CurrentTime);
    }
    XFlush(fl_display);
    EXPECT_TRUE(PumpUntil([&] { return window->keys >= 3; }, 3.0)) << "keys seen: " << window->keys;
    EXPECT_TRUE(Near(ScreenPixel(100, 115), RED)) << "a key must not stop the movie";
}

}  // namespace

// mpv's GL probe loads Mesa's software driver and unloads it again, which
// would leave the leak checker unable to name the driver's own leaks.
static void KeepGlDriversLoaded() {
    for (const char* name : {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(name, RTLD_NOW | RTLD_NODELETE);
}

int main(int argc, char** argv) {
    KeepGlDriversLoaded();
    ::testing::InitGoogleTest(&argc, argv);
    if (std::system("command -v Xvfb >/dev/null && command -v ffmpeg >/dev/null") != 0) {
        std::fprintf(stderr, "mpv_movie_x11_test: needs Xvfb and ffmpeg (scripts/install-deps.sh test)\n");
        return 1;
    }
    char pattern[] = "/tmp/glimra-movie-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_media = pattern;
    int status = 1;
    if (!MakeMedia(g_media)) {
        std::fprintf(stderr, "mpv_movie_x11_test: ffmpeg could not make the fixtures\n");
    } else if (!StartXvfb()) {
        std::fprintf(stderr, "mpv_movie_x11_test: Xvfb did not start\n");
    } else {
        fl_open_display();
        status = RUN_ALL_TESTS();
        XCloseDisplay(fl_display);
        fl_display = nullptr;
    }
    StopXvfb();
    std::error_code ec;
    fs::remove_all(g_media, ec);
    return status;
}
