/*
 * Answers the event commands by checking their arguments one at a time and passing the result to
 * the CommandHost, which keeps the listeners. The first argument that fails answers the call and
 * ends the handler, so the host is reached only with a complete set and each call gets one answer.
 * Registering and removing listeners go through two shared functions that take the event name as
 * given, while the handlers here check it first.
 */
#include <algorithm>
#include <cctype>

#include "shell/commands/area.h"
#include "shell/commands/command_host.h"

namespace perch {
namespace {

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

void listen(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> event = event_name(args);
    if (!event) return answer(call, event.error());
    Result<std::optional<std::string>> target = args.optional<std::string>("target");
    if (!target) return answer(call, target.error());
    listen_for(app, call, args, event.value(), std::move(target).value());
}

void unlisten(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> event = event_name(args);
    if (!event) return answer(call, event.error());
    stop_listening(app, call, args, event.value(), "eventId");
}

// A missing payload and an explicit null look the same to the argument reader, so both reach the
// listeners as JSON null.
void emit(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> event = event_name(args);
    if (!event) return answer(call, event.error());
    const Result<std::optional<nlohmann::json>> payload = args.optional<nlohmann::json>("payload");
    if (!payload) return answer(call, payload.error());
    app.emit(event.value(), payload.value().value_or(nullptr), std::nullopt);
    answer(call, nlohmann::json(nullptr));
}

void emit_to(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> target = args.required<std::string>("target");
    if (!target) return answer(call, target.error());
    const Result<std::string> event = event_name(args);
    if (!event) return answer(call, event.error());
    const Result<std::optional<nlohmann::json>> payload = args.optional<nlohmann::json>("payload");
    if (!payload) return answer(call, payload.error());
    // An absent target would mean a broadcast, so this command requires one and always passes it
    // on.
    app.emit(event.value(), payload.value().value_or(nullptr), target.value());
    answer(call, nlohmann::json(nullptr));
}

}  // namespace

// The event name is used unchecked here, so callers must validate it or supply a fixed one. The
// handler id is a number in the calling page, which is why the listener is tied to the window the
// call came from and not to `target`.
void listen_for(CommandHost& app, Invoke& call, const CommandArgs& args, const std::string& event,
                std::optional<std::string> target) {
    const Result<std::uint32_t> handler = args.required<std::uint32_t>("handler");
    if (!handler) return answer(call, handler.error());
    const std::optional<WindowId> window = app.window_id(call.window_label);
    // A window can close while its call is still waiting, and a listener without a window would
    // have nowhere to run its handler.
    if (!window) return answer(call, Error{ErrorKind::not_found, "window not found: " + call.window_label});
    answer(call, nlohmann::json(app.listen(event, std::move(target), *window, handler.value())));
}

// The caller names the key that holds the listener id, and so the key that appears in the error.
// The host reports nothing back, so an id that was never registered is answered with null as well.
void stop_listening(CommandHost& app, Invoke& call, const CommandArgs& args, const std::string& event,
                    std::string_view id_key) {
    const Result<std::uint32_t> id = args.required<std::uint32_t>(id_key);
    if (!id) return answer(call, id.error());
    app.unlisten(event, id.value());
    answer(call, nlohmann::json(nullptr));
}

const Area& event_area() {
    static const Area area = {{"listen", &listen}, {"unlisten", &unlisten}, {"emit", &emit}, {"emit_to", &emit_to}};
    return area;
}

}  // namespace perch
