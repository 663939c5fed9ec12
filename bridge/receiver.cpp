#include "bridge/receiver.h"

#include "bridge/invoke_key.h"
#include "os/rate_limited_lines.h"

namespace perch {
namespace {

constexpr std::string_view kBuiltinPrefix = "plugin:";

}  // namespace

bool Receiver::receive(IpcCall call, const CallSite& site, InvokeResponder responder) const {
    if (!same_invoke_key(call.invoke_key, invoke_key_)) {
        write_page_diagnostic(kWrongKeyDiagnostic);
        return false;
    }
    if (site.received != nullptr && !site.received->first_time(call.callback, call.error)) {
        responder.reject(nlohmann::json("Command " + call.command + " was already received and is not run twice"));
        return true;
    }
    if (call.refusal) {
        responder.reject(nlohmann::json(std::move(*call.refusal)));
        return true;
    }

    const bool local = own_.is_local(site.page_url);
    const std::optional<Grants> grants =
        access_.decide(call.command, Caller{local, site.page_url, site.window_label, site.webview_label});
    if (!grants) {
        responder.reject(nlohmann::json("Command " + call.command + " not allowed by ACL"));
        return true;
    }

    Invoke invoke{call.command, std::move(call.payload), site.page_url, site.window_label, site.webview_label,
                  *grants, std::move(responder)};
    // A command that fails by throwing (a bug, or memory running out) answers
    // with the cause; nothing it throws reaches the engine's callback.
    try {
        dispatch(invoke);
    } catch (const std::exception& failure) {
        invoke.responder.reject(nlohmann::json("Command " + invoke.command + " failed: " + failure.what()));
    } catch (...) {
        invoke.responder.reject(nlohmann::json("Command " + invoke.command + " failed"));
    }
    return true;
}

void Receiver::dispatch(Invoke& invoke) const {
    if (std::string_view name = invoke.command; name.starts_with(kBuiltinPrefix)) {
        name.remove_prefix(kBuiltinPrefix.size());
        const std::size_t bar = name.find('|');
        const std::string_view area = name.substr(0, bar);
        const std::string_view command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
        if (!builtins_ || !builtins_(area, command, invoke)) {
            invoke.responder.reject(nlohmann::json("Command " + std::string(command) + " not found"));
        }
        return;
    }
    if (!handler_ || !handler_(invoke)) {
        invoke.responder.reject(nlohmann::json("Command " + invoke.command + " not found"));
    }
}

}  // namespace perch
