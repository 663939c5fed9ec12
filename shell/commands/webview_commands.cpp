/*
 * Lists the web views and reports the position and size of one of them. Both rectangle commands go
 * through named_webview_bounds, which finds the label in the list from app.webviews() and asks the
 * backend for the bounds by window. Nothing is kept between calls, so an answer reflects the
 * moment of its call.
 */
#include <algorithm>

#include "shell/commands/area.h"
#include "shell/commands/command_host.h"
#include "shell/commands/json_shapes.h"

namespace perch {
namespace {

void get_all_webviews(CommandHost& app, Invoke& call, const CommandArgs&) {
    nlohmann::json list = nlohmann::json::array();
    for (const WebviewRef& webview : app.webviews()) {
        list.push_back({{"label", webview.label}, {"windowLabel", webview.window_label}});
    }
    answer(call, list);
}

// The rectangle of the web view named by the call's `label` argument.
Result<WebviewBounds> named_webview_bounds(CommandHost& app, const CommandArgs& args) {
    const std::string label = PERCH_TRY(args.required<std::string>("label"));
    // `found` points into this local list, so the list must stay alive until the window has been
    // read from it.
    const std::vector<WebviewRef> webviews = app.webviews();
    const auto found = std::find_if(webviews.begin(), webviews.end(),
                                    [&](const WebviewRef& webview) { return webview.label == label; });
    if (found == webviews.end()) return Error{ErrorKind::not_found, "webview not found: " + label};
    // The backend may have no bounds even though the label was listed. That gets the same error as
    // an unknown label, so callers have one case to handle.
    const std::optional<WebviewBounds> bounds = app.backend().webview_bounds_on_ui_thread(found->window);
    if (!bounds) return Error{ErrorKind::not_found, "webview not found: " + label};
    return *bounds;
}

// Fetches the whole rectangle and answers only its position; webview_size does the same for the
// size.
void webview_position(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<WebviewBounds> bounds = named_webview_bounds(app, args);
    if (!bounds) return answer(call, bounds.error());
    answer(call, to_json(bounds.value().position));
}

void webview_size(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<WebviewBounds> bounds = named_webview_bounds(app, args);
    if (!bounds) return answer(call, bounds.error());
    answer(call, to_json(bounds.value().size));
}

// Developer tools are switched off in this shell: the toggle opens nothing.
void internal_toggle_devtools(CommandHost&, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(nullptr)); }

}  // namespace

const Area& webview_area() {
    static const Area area = {
        {"get_all_webviews", &get_all_webviews},
        {"webview_position", &webview_position},
        {"webview_size", &webview_size},
        {"internal_toggle_devtools", &internal_toggle_devtools},
    };
    return area;
}

}  // namespace perch
