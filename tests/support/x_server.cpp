#include "tests/support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace kestro::testing {
namespace {

std::optional<std::string> utf8_property(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::string value(reinterpret_cast<char*>(data), count);
    XFree(data);
    return value;
}

void collect(Display* display, Window window, const std::string& title, std::vector<Window>& found) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        const auto name = utf8_property(display, window, "_NET_WM_NAME");
        const auto legacy = utf8_property(display, window, "WM_NAME");
        if (name == title || (!name && legacy == title)) found.push_back(window);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) collect(display, children[i], title, found);
        if (children != nullptr) XFree(children);
    }
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        close(fds[0]);
        // The server must not outlive the test, nor hold the test's output streams open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        close(null_fd);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    std::size_t got = 0;
    while (got < sizeof buffer - 1) {
        const ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (std::memchr(buffer, '\n', got) != nullptr) break;
    }
    close(fds[0]);
    if (got == 0) return;
    name_.assign(1, ':').append(buffer, std::strcspn(buffer, "\n"));
    display_ = XOpenDisplay(name_.c_str());
    // Windows come and go while a test walks the tree; a request about one that
    // just went away is not a failure of the test (Xlib's default handler exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

VirtualDisplay::~VirtualDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

void VirtualDisplay::kill_server() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    if (server_ > 0) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
    }
    server_ = -1;
}

std::vector<Window> windows_titled(Display* display, const std::string& title) {
    std::vector<Window> found;
    collect(display, DefaultRootWindow(display), title, found);
    return found;
}

std::optional<Window> wait_for_window(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto found = windows_titled(display, title);
        if (found.size() == 1) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

WindowGeometry geometry(Display* display, Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height)};
}

SizeHints size_hints(Display* display, Window window) {
    XSizeHints hints{};
    long supplied = 0;
    SizeHints result;
    if (!XGetWMNormalHints(display, window, &hints, &supplied)) return result;
    if (hints.flags & PMinSize) result.min = std::pair{hints.min_width, hints.min_height};
    if (hints.flags & PMaxSize) result.max = std::pair{hints.max_width, hints.max_height};
    return result;
}

std::vector<WindowIcon> icons(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<WindowIcon> result;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success ||
        data == nullptr) {
        return result;
    }
    // Format-32 properties arrive as an array of long, one ARGB pixel each.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= count;) {
        WindowIcon icon{static_cast<unsigned>(values[i]), static_cast<unsigned>(values[i + 1]), {}};
        i += 2;
        const unsigned long pixels = std::size_t{icon.width} * icon.height;
        if (i + pixels > count) break;
        for (unsigned long p = 0; p < pixels; ++p, ++i) {
            const unsigned long argb = values[i];
            icon.rgba.insert(icon.rgba.end(),
                             {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                              static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)});
        }
        result.push_back(std::move(icon));
    }
    XFree(data);
    return result;
}

std::vector<Window> mapped_popups(Display* display) {
    std::vector<Window> popups;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return popups;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // GTK keeps helper windows of its own off screen.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.override_redirect && attributes.x >= 0 && attributes.y >= 0) {
            popups.push_back(children[i]);
        }
    }
    if (children != nullptr) XFree(children);
    return popups;
}

std::optional<Window> wait_for_new_popup(Display* display, const std::vector<Window>& before,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const Window popup : mapped_popups(display)) {
            if (std::find(before.begin(), before.end(), popup) == before.end()) return popup;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void request_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::optional<std::string> selection_text(Display* display, const std::string& selection,
                                          std::chrono::milliseconds timeout) {
    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "KESTRO_SELECTION", False);
    XConvertSelection(display, XInternAtom(display, selection.c_str(), False),
                      XInternAtom(display, "UTF8_STRING", False), property, requestor, CurrentTime);
    XFlush(display);
    std::optional<std::string> text;
    XEvent answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool answered = false;
    while (!(answered = XCheckTypedWindowEvent(display, requestor, SelectionNotify, &answer)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (answered && answer.xselection.property != None) text = utf8_property(display, requestor, "KESTRO_SELECTION");
    XDestroyWindow(display, requestor);
    return text;
}

}  // namespace kestro::testing
