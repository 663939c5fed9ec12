#include "shell/commands/builtin_commands.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "shell/commands/command_args.h"
#include "shell/commands/path_commands.h"
#include "shell/core/app.h"

namespace perch {
namespace {

using Command = std::function<void(App&, Invoke&, const CommandArgs&)>;
using Area = std::map<std::string_view, Command, std::less<>>;

void answer(Invoke& call, Result<nlohmann::json> result) {
    if (result) {
        call.responder.resolve(std::move(result).value());
    } else {
        call.responder.reject(nlohmann::json(result.error().message));
    }
}

// Event names: letters, digits, "-", "/", ":" and "_".
Result<std::string> event_name(const CommandArgs& args) {
    Result<std::string> name = args.required<std::string>("event");
    if (!name) return name;
    const bool valid = !name.value().empty() &&
                       std::all_of(name.value().begin(), name.value().end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
                       });
    if (!valid) {
        return args.invalid("event", "event names hold only letters, digits, `-`, `/`, `:` and `_`");
    }
    return name;
}

const Area kApp = {
    {"version", [](App& app, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(app.context().identity.version.to_string())); }},
    {"name", [](App& app, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(app.context().identity.name)); }},
    {"identifier", [](App& app, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(app.context().config.identifier)); }},
    {"perch_version", [](App&, Invoke& call, const CommandArgs&) { answer(call, nlohmann::json(std::string(kPerchVersion))); }},
};

const Area kWindow = {
    {"title",
     [](App& app, Invoke& call, const CommandArgs& args) {
         const Result<std::string> label = args.required<std::string>("label");
         if (!label) return answer(call, label.error());
         const std::optional<std::string> title = app.window_title(label.value());
         if (!title) return answer(call, Error{"window not found: " + label.value()});
         answer(call, nlohmann::json(*title));
     }},
};

const Area kEvent = {
    {"listen",
     [](App& app, Invoke& call, const CommandArgs& args) {
         const Result<std::string> event = event_name(args);
         if (!event) return answer(call, event.error());
         const Result<std::optional<std::string>> target = args.optional<std::string>("target");
         if (!target) return answer(call, target.error());
         const Result<std::uint32_t> handler = args.required<std::uint32_t>("handler");
         if (!handler) return answer(call, handler.error());
         const std::optional<WindowId> window = app.window_id(call.window_label);
         if (!window) return answer(call, Error{"window not found: " + call.window_label});
         answer(call, nlohmann::json(app.listen(event.value(), target.value(), *window, handler.value())));
     }},
    {"unlisten",
     [](App& app, Invoke& call, const CommandArgs& args) {
         const Result<std::string> event = event_name(args);
         if (!event) return answer(call, event.error());
         const Result<std::uint32_t> id = args.required<std::uint32_t>("eventId");
         if (!id) return answer(call, id.error());
         app.unlisten(event.value(), id.value());
         answer(call, nlohmann::json(nullptr));
     }},
    {"emit",
     [](App& app, Invoke& call, const CommandArgs& args) {
         const Result<std::string> event = event_name(args);
         if (!event) return answer(call, event.error());
         const Result<std::optional<nlohmann::json>> payload = args.optional<nlohmann::json>("payload");
         if (!payload) return answer(call, payload.error());
         app.emit(event.value(), payload.value().value_or(nullptr), std::nullopt);
         answer(call, nlohmann::json(nullptr));
     }},
    {"emit_to",
     [](App& app, Invoke& call, const CommandArgs& args) {
         const Result<std::string> target = args.required<std::string>("target");
         if (!target) return answer(call, target.error());
         const Result<std::string> event = event_name(args);
         if (!event) return answer(call, event.error());
         const Result<std::optional<nlohmann::json>> payload = args.optional<nlohmann::json>("payload");
         if (!payload) return answer(call, payload.error());
         app.emit(event.value(), payload.value().value_or(nullptr), target.value());
         answer(call, nlohmann::json(nullptr));
     }},
};

// Runs `work` on the named string argument and answers with its text result.
template <typename Work>
void on_path(Invoke& call, const CommandArgs& args, Work work) {
    const Result<std::string> path = args.required<std::string>("path");
    if (!path) return answer(call, path.error());
    Result<std::string> result = work(path.value());
    if (!result) return answer(call, result.error());
    answer(call, nlohmann::json(std::move(result).value()));
}

const Area kPath = {
    {"resolve_directory",
     [](App& app, Invoke& call, const CommandArgs& args) {
         const Result<std::string> directory = args.required<std::string>("directory");
         if (!directory) return answer(call, directory.error());
         const Result<std::optional<std::string>> path = args.optional<std::string>("path");
         if (!path) return answer(call, path.error());
         Result<std::string> resolved = resolve_directory(directory.value(), app.context().config.identifier, path.value());
         if (!resolved) return answer(call, resolved.error());
         answer(call, nlohmann::json(std::move(resolved).value()));
     }},
    {"resolve",
     [](App&, Invoke& call, const CommandArgs& args) {
         const Result<std::vector<std::string>> paths = args.required<std::vector<std::string>>("paths");
         if (!paths) return answer(call, paths.error());
         answer(call, nlohmann::json(resolve_paths(paths.value())));
     }},
    {"normalize",
     [](App&, Invoke& call, const CommandArgs& args) {
         on_path(call, args, [](const std::string& path) -> Result<std::string> { return normalize_path(path); });
     }},
    {"join",
     [](App&, Invoke& call, const CommandArgs& args) {
         const Result<std::vector<std::string>> paths = args.required<std::vector<std::string>>("paths");
         if (!paths) return answer(call, paths.error());
         answer(call, nlohmann::json(join_paths(paths.value())));
     }},
    {"dirname", [](App&, Invoke& call, const CommandArgs& args) { on_path(call, args, &path_dirname); }},
    {"extname", [](App&, Invoke& call, const CommandArgs& args) { on_path(call, args, &path_extname); }},
    {"basename",
     [](App&, Invoke& call, const CommandArgs& args) {
         const Result<std::optional<std::string>> ext = args.optional<std::string>("ext");
         if (!ext) return answer(call, ext.error());
         on_path(call, args, [&](const std::string& path) { return path_basename(path, ext.value()); });
     }},
    {"is_absolute",
     [](App&, Invoke& call, const CommandArgs& args) {
         const Result<std::string> path = args.required<std::string>("path");
         if (!path) return answer(call, path.error());
         answer(call, nlohmann::json(path_is_absolute(path.value())));
     }},
};

const std::map<std::string_view, const Area*, std::less<>> kAreas = {
    {"app", &kApp},
    {"event", &kEvent},
    {"path", &kPath},
    {"window", &kWindow},
};

}  // namespace

bool run_builtin_command(App& app, std::string_view area, std::string_view command, Invoke& call) {
    const auto found_area = kAreas.find(area);
    if (found_area == kAreas.end()) return false;
    const auto found = found_area->second->find(command);
    if (found == found_area->second->end()) return false;
    const CommandArgs args(call, command);
    found->second(app, call, args);
    return true;
}

}  // namespace perch
