// A stand-in for a running product: one X11 window with the class and title a test
// gives it, which answers the polite close request the way the test asks.
//
//   fake_product_window --title TEXT [--class NAME] [--title-in both|net|wm-name]
//       [--hidden] [--on-close exit|withdraw|ignore] [--close-delay-ms N]
//       [--no-delete-protocol] [--marker PATH] [--ready PATH]
//
// --title-in: _NET_WM_NAME as UTF-8, WM_NAME as STRING or COMPOUND_TEXT (whichever
//   the title fits), or both (the default).
// --marker: written when the close request arrives, before the window answers it.
// --ready: receives the window id once the window is up (mapped, unless --hidden).
// A ClientMessage _FAKE_PRODUCT_PING is answered by setting the property
// _FAKE_PRODUCT_PONG to its first value: as X delivers one client's events in
// order, a test that sees its pong knows every earlier event has been handled.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Options {
    std::string title;
    std::string windowClass = "TApplication";
    std::string titleIn = "both";
    bool hidden = false;
    std::string onClose = "exit";
    int closeDelayMs = 0;
    bool deleteProtocol = true;
    std::string marker;
    std::string ready;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--hidden") options.hidden = true;
        else if (arg == "--no-delete-protocol") options.deleteProtocol = false;
        else if (!hasValue) return false;
        else if (arg == "--title") options.title = argv[++i];
        else if (arg == "--class") options.windowClass = argv[++i];
        else if (arg == "--title-in") options.titleIn = argv[++i];
        else if (arg == "--on-close") options.onClose = argv[++i];
        else if (arg == "--close-delay-ms") options.closeDelayMs = std::stoi(argv[++i]);
        else if (arg == "--marker") options.marker = argv[++i];
        else if (arg == "--ready") options.ready = argv[++i];
        else return false;
    }
    return true;
}

// Written under another name and renamed, so that a reader never sees half a file.
void WriteWhole(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    const std::string partial = path + ".partial";
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), path.c_str());
}

void SetTitle(Display* display, Window window, const Options& options) {
    if (options.titleIn == "both" || options.titleIn == "net") {
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.title.data()),
                        static_cast<int>(options.title.size()));
    }
    if (options.titleIn == "both" || options.titleIn == "wm-name") {
        char* list[] = {const_cast<char*>(options.title.c_str())};
        XTextProperty name{};
        if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) >= Success) {
            XSetWMName(display, window, &name);
            XFree(name.value);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options) || options.title.empty()) {
        std::fprintf(stderr, "usage: fake_product_window --title TEXT [options]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "fake_product_window: no display\n");
        return 3;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 120, 0, 0,
                                              WhitePixel(display, DefaultScreen(display)));
    XSelectInput(display, window, StructureNotifyMask);

    std::string resName = "fake_product";
    XClassHint hint{resName.data(), options.windowClass.data()};
    XSetClassHint(display, window, &hint);
    SetTitle(display, window, options);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (options.deleteProtocol) XSetWMProtocols(display, window, &deleteWindow, 1);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_FAKE_PRODUCT_PING", False);
    const Atom pong = XInternAtom(display, "_FAKE_PRODUCT_PONG", False);

    if (options.hidden) {
        XSync(display, False);
        WriteWhole(options.ready, std::to_string(window));
    } else {
        XMapWindow(display, window);
    }

    bool mapped = false;
    for (;;) {
        // A window manager still starting up may drop the map request: ask again
        // until the window is mapped.
        if (!options.hidden && !mapped && XPending(display) == 0) {
            pollfd input{ConnectionNumber(display), POLLIN, 0};
            if (poll(&input, 1, 250) == 0) {
                XMapWindow(display, window);
                XFlush(display);
                continue;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == window && !mapped) {
            mapped = true;
            WriteWhole(options.ready, std::to_string(window));
        } else if (event.type == ClientMessage && event.xclient.message_type == ping) {
            const long value = event.xclient.data.l[0];
            XChangeProperty(display, window, pong, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                   static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            WriteWhole(options.marker, "close requested\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(options.closeDelayMs));
            if (options.onClose == "exit") break;
            if (options.onClose == "withdraw") {
                XWithdrawWindow(display, window, DefaultScreen(display));
                XFlush(display);
            }
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
