#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/invoke.h"
#include "shell/base/result.h"
#include "shell/commands/command_args.h"

namespace perch {

class CommandHost;

// A built-in command runs on the UI thread and answers through the call's
// responder, at once or later from any thread.
using Command = std::function<void(CommandHost&, Invoke&, const CommandArgs&)>;
using Area = std::map<std::string_view, Command, std::less<>>;

// Resolves the call with the value, or rejects it with the error's text.
void answer(Invoke& call, Result<nlohmann::json> result);
// Rejects the call with the error's text.
void answer(Invoke& call, const Error& error);

// Registers the page callback named by the call's `handler` argument as a
// listener of `event` in the calling window, and answers with its id.
void listen_for(CommandHost& app, Invoke& call, const CommandArgs& args, const std::string& event,
                std::optional<std::string> target);
// Removes the listener of `event` whose id the argument `id_key` names, and answers null.
void stop_listening(CommandHost& app, Invoke& call, const CommandArgs& args, const std::string& event,
                    std::string_view id_key);

const Area& app_area();
const Area& event_area();
const Area& image_area();
const Area& menu_area();
const Area& path_area();
const Area& resources_area();
const Area& tray_area();
const Area& webview_area();
const Area& window_area();

}  // namespace perch
