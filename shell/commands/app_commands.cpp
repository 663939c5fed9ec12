#include "shell/base/shell_events.h"
#include "shell/commands/area.h"
#include "shell/commands/builtin_commands.h"
#include "shell/commands/command_host.h"

namespace perch {
namespace {

void version(CommandHost& app, Invoke& call, const CommandArgs&) {
    answer(call, nlohmann::json(app.identity().version.to_string()));
}

void name(CommandHost& app, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(app.identity().name)); }

void identifier(CommandHost& app, Invoke& call, const CommandArgs&) {
    answer(call, nlohmann::json(app.config().identifier));
}

void perch_version(CommandHost&, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(std::string(kPerchVersion))); }

// The program runs as a plain executable: it does not know which package
// format, if any, put it on this computer.
void bundle_type(CommandHost&, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(nullptr)); }

// Both desktop backends can show several windows (this program opens one).
void supports_multiple_windows(CommandHost&, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(true)); }

Result<std::string> app_event_name(const CommandArgs& args) {
    Result<std::string> event = args.required<std::string>("event");
    if (!event) return event;
    if (event.value() != app_event::theme_changed) {
        return args.invalid("event", "unknown application event `" + event.value() + "`; the application emits `" +
                                         std::string(app_event::theme_changed) + "`");
    }
    return std::string(app_event::bus_prefix) + event.value();
}

void register_listener(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> event = app_event_name(args);
    if (!event) return answer(call, event.error());
    listen_for(app, call, args, event.value(), std::nullopt);
}

void remove_listener(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> event = app_event_name(args);
    if (!event) return answer(call, event.error());
    stop_listening(app, call, args, event.value(), "id");
}

}  // namespace

const Area& app_area() {
    static const Area area = {
        {"version", &version},
        {"name", &name},
        {"identifier", &identifier},
        {"perch_version", &perch_version},
        {"bundle_type", &bundle_type},
        {"supports_multiple_windows", &supports_multiple_windows},
        {"register_listener", &register_listener},
        {"remove_listener", &remove_listener},
    };
    return area;
}

}  // namespace perch
