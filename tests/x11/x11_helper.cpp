// What a user does to a window, done for the window tests through X itself:
//   x11-helper keys CODE...            press and release raw X key codes
//                                      (XTest), so that keypad keys arrive
//                                      with Num Lock as it really is;
//   x11-helper drop WINDOW X Y TEXT    an XDND drag source dropping TEXT
//                                      (offered as text/uri-list and
//                                      text/plain) at root position X, Y
//                                      on WINDOW (the XdndAware top level).
//   x11-helper hold WINDOW CODE MS AFTER
//                                      holds the raw key CODE down for MS
//                                      milliseconds (the server's auto-repeat
//                                      running) while counting WINDOW's title
//                                      changes, then watches AFTER more ms:
//                                      prints "held N after M last L", L the
//                                      ms from the release to the last change
//                                      (-1: none).
//   x11-helper colours X Y MAX STILL R G B
//                                      watches the root pixel at X, Y
//                                      (every few ms) and prints a line
//                                      "MS R G B" at the start and at each
//                                      change, MS from the start; ends once
//                                      the pixel, after it has been another
//                                      colour, has stayed within 40 of
//                                      R G B for STILL ms (status 0), or
//                                      after MAX ms (status 2).
//   x11-helper maximise WINDOW         asks the window manager, as a pager
//                                      or a double click on the title would,
//                                      to maximise WINDOW (_NET_WM_STATE).
//   x11-helper cover X Y W H SECONDS   lays a grey window (no window manager
//                                      frame) over the root rectangle for
//                                      SECONDS, then takes it away: what lay
//                                      under it is exposed again.
//   x11-helper root-profile FILE       publishes FILE as the display's colour
//                                      profile: the _ICC_PROFILE property of
//                                      the root window (8-bit CARDINAL), as
//                                      colour-managed desktops set it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Keys(Display* display, int count, char** codes) {
    for (int i = 0; i < count; ++i) {
        const unsigned code = static_cast<unsigned>(std::atoi(codes[i]));
        XTestFakeKeyEvent(display, code, True, 0);
        XSync(display, False);
        usleep(30000);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
        usleep(60000);
    }
    return 0;
}

void SendClient(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

int Drop(Display* display, Window target, int x, int y, const std::string& text) {
    const Atom aware = XInternAtom(display, "XdndAware", False);
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    const Atom enter = XInternAtom(display, "XdndEnter", False);
    const Atom position = XInternAtom(display, "XdndPosition", False);
    const Atom status = XInternAtom(display, "XdndStatus", False);
    const Atom drop = XInternAtom(display, "XdndDrop", False);
    const Atom finished = XInternAtom(display, "XdndFinished", False);
    const Atom leave = XInternAtom(display, "XdndLeave", False);
    const Atom copy = XInternAtom(display, "XdndActionCopy", False);
    const Atom uriList = XInternAtom(display, "text/uri-list", False);
    const Atom plain = XInternAtom(display, "text/plain", False);

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success || count == 0) {
        std::fprintf(stderr, "x11-helper: window 0x%lx is not XdndAware\n", target);
        return 2;
    }
    const long version = std::min(5L, static_cast<long>(*reinterpret_cast<Atom*>(data)));
    XFree(data);

    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, source, CurrentTime);
    SendClient(display, target, enter, static_cast<long>(source), version << 24, static_cast<long>(uriList),
               static_cast<long>(plain), None);
    SendClient(display, target, position, static_cast<long>(source), 0, (x << 16) | y, CurrentTime,
               static_cast<long>(copy));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            usleep(10000);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            if (!(event.xclient.data.l[1] & 1)) {
                SendClient(display, target, leave, static_cast<long>(source), 0, 0, 0, 0);
                std::fprintf(stderr, "x11-helper: the target refused the drop\n");
                return 3;
            }
            SendClient(display, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.target == uriList || request.target == plain) {
                const Atom property = request.property ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
                reply.xselection.property = property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            return 0;
        }
    }
    std::fprintf(stderr, "x11-helper: no XdndFinished within 5 s%s\n", dropped ? "" : " (no XdndStatus)");
    return dropped ? 0 : 4;
}

int Maximise(Display* display, Window window) {
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 2;  // from a pager: the user's own request
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
    return 0;
}

int Hold(Display* display, Window window, unsigned code, long holdMs, long afterMs) {
    using Clock = std::chrono::steady_clock;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    XSelectInput(display, window, PropertyChangeMask);
    XSync(display, False);
    int held = 0, after = 0;
    long last = -1;
    bool released = false;
    const auto start = Clock::now();
    Clock::time_point releasedAt;
    XTestFakeKeyEvent(display, code, True, 0);
    XSync(display, False);
    for (;;) {
        const auto now = Clock::now();
        if (!released && now - start >= std::chrono::milliseconds(holdMs)) {
            XTestFakeKeyEvent(display, code, False, 0);
            XSync(display, False);
            released = true;
            releasedAt = Clock::now();
        }
        if (released && now - releasedAt >= std::chrono::milliseconds(afterMs)) break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != PropertyNotify || event.xproperty.atom != name) continue;
            if (!released) {
                ++held;
            } else {
                ++after;
                last = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - releasedAt).count());
            }
        }
        usleep(2000);
    }
    std::printf("held %d after %d last %ld\n", held, after, last);
    return 0;
}

int Colours(Display* display, int x, int y, long maxMs, long stillMs, const long (&wanted)[3]) {
    using Clock = std::chrono::steady_clock;
    const Window root = DefaultRootWindow(display);
    const auto start = Clock::now();
    auto since = [](Clock::time_point from) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
    };
    unsigned long last = 0;
    bool any = false, wasNear = false, away = false;
    Clock::time_point nearSince = start;
    while (since(start) < maxMs) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 1;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        const long channels[3] = {static_cast<long>(pixel >> 16 & 0xFF), static_cast<long>(pixel >> 8 & 0xFF),
                                  static_cast<long>(pixel & 0xFF)};
        if (!any || pixel != last) {
            std::printf("%ld %ld %ld %ld\n", since(start), channels[0], channels[1], channels[2]);
            std::fflush(stdout);
            any = true;
            last = pixel;
        }
        bool near = true;
        for (int i = 0; i < 3; ++i) near = near && std::labs(channels[i] - wanted[i]) <= 40;
        // Small changes within the wanted colour (a video's noise) count as
        // staying; a change away from it starts the count again.
        if (near && !wasNear) nearSince = Clock::now();
        wasNear = near;
        away = away || !near;
        if (away && near && since(nearSince) >= stillMs) return 0;
        usleep(5000);
    }
    return 2;
}

int Cover(Display* display, int x, int y, int width, int height, double seconds) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x808080;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    XDestroyWindow(display, cover);
    XSync(display, False);
    return 0;
}

int RootProfile(Display* display, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 1;
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_ICC_PROFILE", False), XA_CARDINAL, 8,
                    PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11-helper: cannot open the display\n");
        return 1;
    }
    int status = 1;
    if (argc >= 3 && std::strcmp(argv[1], "keys") == 0) {
        status = Keys(display, argc - 2, argv + 2);
    } else if (argc == 6 && std::strcmp(argv[1], "drop") == 0) {
        status = Drop(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]),
                      std::atoi(argv[4]), argv[5]);
    } else if (argc == 3 && std::strcmp(argv[1], "maximise") == 0) {
        status = Maximise(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    } else if (argc == 6 && std::strcmp(argv[1], "hold") == 0) {
        status = Hold(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)),
                      static_cast<unsigned>(std::atoi(argv[3])), std::atol(argv[4]), std::atol(argv[5]));
    } else if (argc == 9 && std::strcmp(argv[1], "colours") == 0) {
        const long wanted[3] = {std::atol(argv[6]), std::atol(argv[7]), std::atol(argv[8])};
        status = Colours(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]), std::atol(argv[5]),
                         wanted);
    } else if (argc == 7 && std::strcmp(argv[1], "cover") == 0) {
        status = Cover(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                       std::atof(argv[6]));
    } else if (argc == 3 && std::strcmp(argv[1], "root-profile") == 0) {
        status = RootProfile(display, argv[2]);
    } else {
        std::fprintf(stderr,
                     "usage: x11-helper keys CODE... | drop WINDOW X Y TEXT | hold WINDOW CODE MS AFTER | "
                     "colours X Y MAX STILL R G B | maximise WINDOW | cover X Y W H SECONDS | root-profile FILE\n");
    }
    XCloseDisplay(display);
    return status;
}
