#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

// A private Xvfb server for one test, 1920 × 1080 at 24 bits, gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }
    // Kills the server at once, as a crash would; the test's own connection is closed first.
    void kill_server();
    const std::string& name() const { return name_; }  // ":N"
    Display* x() const { return display_; }

private:
    pid_t server_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

struct WindowGeometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

struct SizeHints {
    std::optional<std::pair<int, int>> min;
    std::optional<std::pair<int, int>> max;
};

// Top-level, mapped windows whose title (_NET_WM_NAME or WM_NAME) is `title`.
std::vector<Window> windows_titled(Display* display, const std::string& title);
// Waits for exactly one such window.
std::optional<Window> wait_for_window(Display* display, const std::string& title, std::chrono::milliseconds timeout);
WindowGeometry geometry(Display* display, Window window);
SizeHints size_hints(Display* display, Window window);
// _NET_WM_ICON: every icon the window carries, as (width, height, RGBA bytes).
struct WindowIcon {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
std::vector<WindowIcon> icons(Display* display, Window window);
// Mapped override-redirect windows on the screen: menus and other pop-ups.
std::vector<Window> mapped_popups(Display* display);
// Waits for a mapped pop-up that is not one of `before`.
std::optional<Window> wait_for_new_popup(Display* display, const std::vector<Window>& before,
                                         std::chrono::milliseconds timeout);
// Asks the window to close, as a window manager does (WM_DELETE_WINDOW).
void request_close(Display* display, Window window);
// The text its owner gives for `selection` ("PRIMARY", "CLIPBOARD") as UTF-8;
// nothing when no one owns it or no answer comes within `timeout`.
std::optional<std::string> selection_text(Display* display, const std::string& selection,
                                          std::chrono::milliseconds timeout);

}  // namespace kestro::testing
