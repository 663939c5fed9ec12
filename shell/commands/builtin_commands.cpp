/*
 * Routes a call in two lookups, area then command, and runs the handler with a CommandArgs that
 * reads from that same call. A true result means only that a handler ran: handlers send their own
 * errors through the call, so failure looks the same here.
 */
#include "shell/commands/builtin_commands.h"

#include "shell/base/ui_thread.h"
#include "shell/commands/area.h"

namespace perch {

bool run_builtin_command(CommandHost& app, std::string_view area, std::string_view command, Invoke& call) {
    PERCH_ASSERT_UI_THREAD();
    static const std::map<std::string_view, const Area*, std::less<>> areas = {
        {"app", &app_area()},     {"event", &event_area()},         {"image", &image_area()},
        {"menu", &menu_area()},   {"path", &path_area()},           {"resources", &resources_area()},
        {"tray", &tray_area()},   {"webview", &webview_area()},     {"window", &window_area()},
    };
    const auto found_area = areas.find(area);
    if (found_area == areas.end()) return false;
    const auto found = found_area->second->find(command);
    if (found == found_area->second->end()) return false;
    const CommandArgs args(call, command);
    found->second(app, call, args);
    return true;
}

}  // namespace perch
