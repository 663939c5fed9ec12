#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/image.h"
#include "shell/base/menu_view.h"
#include "shell/base/origins.h"
#include "shell/base/protocol.h"
#include "shell/base/result.h"
#include "shell/base/window_spec.h"
#include "shell/recovery/recovery_page.h"

#ifdef PERCH_BODIES_IN_PARTS
#include "bridge/body_gate.h"
#endif

namespace perch {

using WindowId = std::uint64_t;

// Answers one protocol request; call exactly once, on the UI thread.
using ProtocolResponder = std::function<void(ProtocolResponse)>;

// Answers one message-channel call with its reply text; at most once, on the
// UI thread. A call whose reply is dropped unanswered gets none.
using ChannelReply = std::function<void(std::string)>;

// A file drag from outside the window, as the shell reports it to pages.
struct DragEvent {
    enum class Kind { enter, over, drop, leave };
    Kind kind;
    double x = 0;  // pointer position in the web view, logical pixels
    double y = 0;
    std::vector<std::string> paths;  // the dragged files, when the event has them
};

// Positions and sizes the shell reports are physical pixels (logical × scale factor).
struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

// A window's geometry and state, read from the window system when asked.
struct WindowState {
    PhysicalPosition inner_position;  // the client area's top-left corner on the screen
    PhysicalPosition outer_position;  // the frame's top-left corner, decorations included
    PhysicalSize inner_size;
    PhysicalSize outer_size;
    double scale_factor = 1;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool enabled = true;
    bool always_on_top = false;
    Theme theme = Theme::light;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;  // the part not taken by panels and task bars
    PhysicalSize work_area_size;
    double scale_factor = 1;
    bool primary = false;
};

// The web view's rectangle inside its window's client area.
struct WebviewBounds {
    PhysicalPosition position;
    PhysicalSize size;
};

// Something that happened to a window, as the window system told the backend.
struct WindowEvent {
    enum class Kind { resized, moved, focused, blurred, close_requested, theme_changed, scale_changed };
    Kind kind;
    PhysicalPosition position;  // moved
    PhysicalSize size;          // resized, scale_changed
    Theme theme = Theme::light;  // theme_changed
    double scale_factor = 1;     // scale_changed
};

// The engine's editing commands, run on the focused element of a web view.
enum class EditCommand { undo, redo, cut, copy, paste, select_all };

// What the backend reports to the portable shell core. Every call arrives on the UI thread.
class BackendEvents {
public:
    virtual ~BackendEvents() = default;
#ifdef PERCH_BODIES_IN_PARTS
    // Asked, by a backend that reads request bodies itself, before the body of
    // a request on one of the shell's protocols is read, from the request's
    // method, address and headers alone: whether to read it, and how, or how
    // to answer without it.
    virtual BodyPlan plan_request_body(std::string_view protocol, const ProtocolRequest& head) = 0;
#endif
    virtual void on_protocol_request(std::string_view protocol, ProtocolRequest request,
                                     ProtocolResponder respond) = 0;
    // A call sent on the message channel (the ipc protocol's fallback).
    // `document_url` is the address of the document that the window last
    // committed (not one still loading); empty when the backend cannot tell,
    // and then the call counts as remote. `reply` answers on the channel's own
    // reply form; it is empty where the channel has none, and replies are then
    // evaluated as scripts in the window's document.
    virtual void on_ipc_message(WindowId window, std::string document_url, ChannelMessage message,
                                ChannelReply reply) = 0;
    // Asked before a window's web view starts a navigation (its own, a
    // redirect, or one a page starts): true lets it go ahead. `committed_url`
    // is the address of the document the window shows now, empty before its
    // first document.
    virtual bool on_navigation_requested(WindowId window, std::string_view committed_url,
                                         std::string_view target_url) = 0;
    virtual void on_page_load_finished(WindowId window, std::string url) = 0;
    virtual void on_window_destroyed(WindowId window) = 0;
    // A drag from outside the window: it never reaches the page itself.
    virtual void on_external_drag(WindowId window, DragEvent event) = 0;
    // The page asked to close (window.close()): its web view is gone, its window stays.
    virtual void on_webview_closed(WindowId window) = 0;
    // Resized, moved, focus, close requested (the window closes after this
    // returns), theme or scale changes.
    virtual void on_window_event(WindowId window, WindowEvent event) = 0;
    // A window's web view now shows a new document (committed, scripts not yet
    // run): what the previous document held by id is released.
    virtual void on_document_committed(WindowId window) = 0;
    // The user chose a menu entry: `key` is its MenuEntry::key. `window` is the
    // window whose menu or pop-up menu it was, 0 for a notification-area menu.
    virtual void on_menu_item_activated(WindowId window, std::uint32_t key) = 0;
    // A click on the notification-area icon shown under `tray`.
    virtual void on_tray_event(std::uint32_t tray, TrayEvent event) = 0;
    // The product's name and icon, for the shell's own pages (recovery_page.h).
    virtual ProductMark product_mark() const = 0;
    // The waits of the windows' recovery (recovery.h).
    virtual RecoveryTimings recovery_timings() const = 0;
};

// Where the web engine keeps its profile.
struct ProfileLocation {
    std::string identifier;  // the application identifier, one folder under the user's data folder
};

// The operating-system side of the shell: windows, web views, custom protocols
// and the event loop. It moves bytes and reports events; it decides nothing.
class Backend {
public:
    virtual ~Backend() = default;

    // Connects to the display and registers the custom protocols. Fails when
    // no display can be opened.
    virtual Result<void> initialize(BackendEvents& events, std::span<const std::string_view> protocols,
                                    const ProfileLocation& profile) = 0;
    virtual ProtocolUrlForm url_form() const = 0;
    // Whether the message channel answers calls through a reply of its own
    // (on_ipc_message gets a ChannelReply) and carries bytes beside a call's text.
    virtual bool channel_replies() const = 0;

    // UI thread: creates a window and its web view, gives it `icon`, injects
    // `scripts` (in order) into every document before its own scripts run, and
    // starts loading `start_url`.
    virtual Result<WindowId> create_window_on_ui_thread(const WindowSpec& spec, const Image* icon,
                                                       const std::string& start_url,
                                                       const std::vector<std::string>& scripts) = 0;
    // UI thread: runs a script in the window's current document.
    virtual void evaluate_script_on_ui_thread(WindowId window, const std::string& script) = 0;
    // UI thread: the window's current title.
    virtual std::string window_title_on_ui_thread(WindowId window) = 0;
    // UI thread: the window's geometry and state; nothing once the window is gone.
    virtual std::optional<WindowState> window_state_on_ui_thread(WindowId window) = 0;
    // UI thread: the monitors of the display, the primary one marked.
    virtual std::vector<Monitor> monitors_on_ui_thread() = 0;
    // UI thread: the monitor that holds most of the window.
    virtual std::optional<Monitor> window_monitor_on_ui_thread(WindowId window) = 0;
    // UI thread: the pointer's position on the screen.
    virtual std::optional<PhysicalPosition> cursor_position_on_ui_thread() = 0;
    // UI thread: maximises a window that is not maximised, restores one that is.
    virtual void toggle_maximize_on_ui_thread(WindowId window) = 0;
    // UI thread: where the window's web view sits; nothing when it has none.
    virtual std::optional<WebviewBounds> webview_bounds_on_ui_thread(WindowId window) = 0;
    // Any thread: runs `task` on the UI thread soon.
    virtual void post_to_ui_thread(std::function<void()> task) = 0;
    // UI thread: replaces a window's icon.
    virtual Result<void> set_window_icon_on_ui_thread(WindowId window, const Image& icon) = 0;

    // UI thread: runs an editing command in the window's web view.
    virtual void run_edit_command_on_ui_thread(WindowId window, EditCommand command) = 0;
    // Any thread: whether run_edit_command_on_ui_thread can make `command` take
    // effect; a menu item for one it cannot is refused when a page makes it.
    virtual bool runs_edit_command(EditCommand command) const = 0;
    // UI thread: minimises the window.
    virtual void minimize_on_ui_thread(WindowId window) = 0;
    // UI thread: asks the window to close, as its close button does.
    virtual void request_close_on_ui_thread(WindowId window) = 0;
    // UI thread: shows `menu` as the window's menu bar, or removes it (null).
    // The window's client area keeps its size where the platform allows.
    virtual Result<void> set_window_menu_on_ui_thread(WindowId window, const MenuView* menu) = 0;
    // UI thread: opens `menu` as a context menu of the window, at `at` (logical
    // pixels in the client area) or at the pointer. Returns once it is open or
    // queued to open; the choice arrives through on_menu_item_activated.
    virtual Result<void> popup_menu_on_ui_thread(WindowId window, const MenuView& menu,
                                                 std::optional<Position> at) = 0;
    // UI thread: shows or updates the notification-area icon `tray` (any
    // number the shell chooses, stable for the icon's life). Fails with a clear
    // error when the desktop has no notification area to show it in.
    virtual Result<void> show_tray_on_ui_thread(std::uint32_t tray, const TrayView& view) = 0;
    // UI thread: removes the icon `tray`; nothing when there is none.
    virtual void remove_tray_on_ui_thread(std::uint32_t tray) = 0;

    // Runs the event loop on the calling thread; `at_start` runs once when the loop starts.
    // Returns the loop's exit code.
    virtual int run_event_loop(std::function<void()> at_start) = 0;
    // UI thread: ends the event loop with `exit_code`.
    virtual void quit_on_ui_thread(int exit_code) = 0;
    // UI thread: the operating system is ending the session, and the program
    // with it; what fails to start from now on fails for that, not for a fault.
    virtual bool session_ending() const { return false; }
};

// The backend of the platform this program was built for.
std::unique_ptr<Backend> make_platform_backend();

// Checks that an RGBA image can become a window icon: non-zero size and exactly
// width × height × 4 bytes.
Result<void> validate_icon(const Image& icon);

}  // namespace perch
