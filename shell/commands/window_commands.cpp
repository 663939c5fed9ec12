/*
 * Answers questions about windows, monitors and the pointer, and toggles maximising. Most handlers
 * start with named_window, which turns the `label` argument into a window id or an error.
 * state_query builds a whole command from a small function that picks one value out of the
 * window's state, which is why most table entries need no handler of their own. Window state,
 * monitors and the pointer's position are asked of the backend anew for each call.
 */
#include <algorithm>

#include "shell/commands/area.h"
#include "shell/commands/command_host.h"
#include "shell/commands/json_shapes.h"

namespace perch {
namespace {

// Shared by the lookup by label and the later backend queries, so a window missing at either stage
// gives the same error.
Error window_not_found(const std::string& label) { return Error{ErrorKind::not_found, "window not found: " + label}; }

// Keeps the label next to the id, so that a later failure can still name the window in its
// message.
struct NamedWindow {
    WindowId id;
    std::string label;
};

// The window named by the call's `label` argument.
Result<NamedWindow> named_window(CommandHost& app, const CommandArgs& args) {
    std::string label = PERCH_TRY(args.required<std::string>("label"));
    const std::optional<WindowId> id = app.window_id(label);
    if (!id) return window_not_found(label);
    // The label is moved only now, after the lookup and the error path have used it.
    return NamedWindow{*id, std::move(label)};
}

// A command that answers one value read from the named window's state.
template <typename Read>
Command state_query(Read read) {
    // read is captured by value, because the command is stored in the table and runs long after
    // state_query has returned.
    return [read](CommandHost& app, Invoke& call, const CommandArgs& args) {
        const Result<NamedWindow> window = named_window(app, args);
        if (!window) return answer(call, window.error());
        // A label that resolved to an id does not guarantee a state: the backend can still answer
        // with none, and that is reported as a missing window.
        const std::optional<WindowState> state = app.backend().window_state_on_ui_thread(window.value().id);
        if (!state) return answer(call, window_not_found(window.value().label));
        // read may give a flag, a number or what to_json returns; the conversion lets one template
        // serve them all.
        answer(call, nlohmann::json(read(*state)));
    };
}

void get_all_windows(CommandHost& app, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(app.window_labels())); }

// Asks app by label instead of going through named_window, since no window id is needed. A missing
// title means the window was not found, while an empty title is a valid answer.
void title(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> label = args.required<std::string>("label");
    if (!label) return answer(call, label.error());
    const std::optional<std::string> text = app.window_title(label.value());
    if (!text) return answer(call, window_not_found(label.value()));
    answer(call, nlohmann::json(*text));
}

void current_monitor(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<NamedWindow> window = named_window(app, args);
    if (!window) return answer(call, window.error());
    answer(call, to_json(app.backend().window_monitor_on_ui_thread(window.value().id)));
}

void primary_monitor(CommandHost& app, Invoke& call, const CommandArgs& args) {
    // The window only has to exist: an unknown label is an error, but the window plays no part in
    // choosing the monitor.
    if (const Result<NamedWindow> window = named_window(app, args); !window) return answer(call, window.error());
    const std::vector<Monitor> monitors = app.backend().monitors_on_ui_thread();
    const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    // When no monitor is marked as primary the answer is null, not an error.
    answer(call, primary == monitors.end() ? nlohmann::json(nullptr) : to_json(*primary));
}

void available_monitors(CommandHost& app, Invoke& call, const CommandArgs& args) {
    if (const Result<NamedWindow> window = named_window(app, args); !window) return answer(call, window.error());
    // Starts as an array, so that with no monitors the answer is an empty list and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const Monitor& monitor : app.backend().monitors_on_ui_thread()) list.push_back(to_json(monitor));
    answer(call, list);
}

// The monitor whose area holds the point (physical pixels), or null.
void monitor_from_point(CommandHost& app, Invoke& call, const CommandArgs& args) {
    if (const Result<NamedWindow> window = named_window(app, args); !window) return answer(call, window.error());
    // The label is checked first, then x, then y, so the first bad argument decides the error.
    const Result<double> x = args.required<double>("x");
    if (!x) return answer(call, x.error());
    const Result<double> y = args.required<double>("y");
    if (!y) return answer(call, y.error());
    for (const Monitor& monitor : app.backend().monitors_on_ui_thread()) {
        // The left and top edges belong to a monitor, the right and bottom edges do not. For one
        // at x 0 with width 1920, x 1919.5 is inside and 1920 is not, so a point on the border of
        // two adjoining monitors matches only one.
        const bool inside = x.value() >= monitor.position.x && x.value() < monitor.position.x + monitor.size.width &&
                            y.value() >= monitor.position.y && y.value() < monitor.position.y + monitor.size.height;
        // The first match ends the search, so if areas overlap, as with mirrored screens, the
        // backend's order decides.
        if (inside) return answer(call, to_json(monitor));
    }
    answer(call, nlohmann::json(nullptr));
}

void cursor_position(CommandHost& app, Invoke& call, const CommandArgs& args) {
    if (const Result<NamedWindow> window = named_window(app, args); !window) return answer(call, window.error());
    const std::optional<PhysicalPosition> position = app.backend().cursor_position_on_ui_thread();
    // Unlike a missing monitor, a missing pointer position is an error, so on success callers can
    // count on a position.
    if (!position) return answer(call, Error{ErrorKind::not_found, "the pointer's position is not available"});
    answer(call, to_json(*position));
}

// Android activities and iOS scenes: a desktop window has neither.
void no_mobile_identity(CommandHost& app, Invoke& call, const CommandArgs& args) {
    // One handler serves both commands in the table: null for a known window, an error for an
    // unknown label.
    if (const Result<NamedWindow> window = named_window(app, args); !window) return answer(call, window.error());
    answer(call, nlohmann::json(nullptr));
}

// What a double click on a page's drag region does: maximise or restore.
void internal_toggle_maximize(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<NamedWindow> window = named_window(app, args);
    if (!window) return answer(call, window.error());
    // The backend decides the direction. The answer is null either way, so a caller that needs the
    // new state has to ask is_maximized.
    app.backend().toggle_maximize_on_ui_thread(window.value().id);
    answer(call, nlohmann::json(nullptr));
}

}  // namespace

// The table is built on the first call and then reused. Entries made with state_query keep their
// reading function inside, so they need nothing else to stay alive.
const Area& window_area() {
    static const Area area = {
        {"get_all_windows", &get_all_windows},
        {"scale_factor", state_query([](const WindowState& s) { return s.scale_factor; })},
        {"inner_position", state_query([](const WindowState& s) { return to_json(s.inner_position); })},
        {"outer_position", state_query([](const WindowState& s) { return to_json(s.outer_position); })},
        {"inner_size", state_query([](const WindowState& s) { return to_json(s.inner_size); })},
        {"outer_size", state_query([](const WindowState& s) { return to_json(s.outer_size); })},
        {"is_fullscreen", state_query([](const WindowState& s) { return s.fullscreen; })},
        {"is_minimized", state_query([](const WindowState& s) { return s.minimized; })},
        {"is_maximized", state_query([](const WindowState& s) { return s.maximized; })},
        {"is_focused", state_query([](const WindowState& s) { return s.focused; })},
        {"is_decorated", state_query([](const WindowState& s) { return s.decorated; })},
        {"is_resizable", state_query([](const WindowState& s) { return s.resizable; })},
        {"is_maximizable", state_query([](const WindowState& s) { return s.maximizable; })},
        {"is_minimizable", state_query([](const WindowState& s) { return s.minimizable; })},
        {"is_closable", state_query([](const WindowState& s) { return s.closable; })},
        {"is_visible", state_query([](const WindowState& s) { return s.visible; })},
        {"is_enabled", state_query([](const WindowState& s) { return s.enabled; })},
        {"is_always_on_top", state_query([](const WindowState& s) { return s.always_on_top; })},
        {"theme", state_query([](const WindowState& s) { return to_json(s.theme); })},
        {"title", &title},
        {"current_monitor", &current_monitor},
        {"primary_monitor", &primary_monitor},
        {"monitor_from_point", &monitor_from_point},
        {"available_monitors", &available_monitors},
        {"cursor_position", &cursor_position},
        {"activity_name", &no_mobile_identity},
        {"scene_identifier", &no_mobile_identity},
        {"internal_toggle_maximize", &internal_toggle_maximize},
    };
    return area;
}

}  // namespace perch
