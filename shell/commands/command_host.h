#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/base/app_identity.h"
#include "shell/base/resource_table.h"
#include "shell/base/shell_config.h"
#include "shell/menus/menu_host.h"
#include "shell/platform/backend.h"

namespace perch {

// A web view as the built-in commands see it.
struct WebviewRef {
    std::string label;
    std::string window_label;
    WindowId window;
};

// What the built-in commands need of the running shell; the app provides it.
// Every member is for the UI thread.
class CommandHost {
public:
    virtual const AppIdentity& identity() const = 0;
    virtual const ShellConfig& config() const = 0;

    virtual std::optional<std::string> window_title(std::string_view label) const = 0;
    // Registers a page listener: `handler` is the page's callback id, called in
    // `window` with {event, id, payload}. Returns the listener's id.
    virtual std::uint32_t listen(std::string event, std::optional<std::string> target, WindowId window,
                                 std::uint32_t handler) = 0;
    virtual void unlisten(std::string_view event, std::uint32_t id) = 0;
    // Delivers an event to its listeners; with `target`, only to those in the
    // window or web view with that label.
    virtual void emit(const std::string& event, const nlohmann::json& payload,
                      const std::optional<std::string>& target) = 0;
    virtual std::optional<WindowId> window_id(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual std::vector<WebviewRef> webviews() const = 0;
    // The window queries and toggles, answered by the platform.
    virtual Backend& backend() = 0;
    // Images and other native objects that pages hold by id.
    virtual ResourceTable& resources() = 0;
    // The window menus, pop-up menus and tray icons on show.
    virtual MenuHost& menus() = 0;
    // Runs `task` off the UI thread; it answers its call through the call's responder.
    virtual void run_in_background(std::function<void()> task) = 0;

protected:
    ~CommandHost() = default;
};

// Who owns the resources a call makes: the id of the window it came from, or 0
// (owned by no window) once that window is gone.
inline ResourceTable::Owner resource_owner(const CommandHost& app, std::string_view window_label) {
    return app.window_id(window_label).value_or(0);
}

}  // namespace perch
