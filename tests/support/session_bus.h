#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kestro::testing {

// A private D-Bus session bus for one test (dbus-daemon), with a
// StatusNotifierWatcher on it when asked: a notification area without a panel.
// The test talks to it through a connection of its own. Gone with the object.
class SessionBus {
public:
    SessionBus(const std::filesystem::path& folder, bool with_notification_watcher);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return connection_ != nullptr; }
    const std::string& address() const { return address_; }

    // The items the watcher holds: a bus name, followed by an object path when the item gave one.
    std::vector<std::string> registered_items();
    // The first object of `service` (depth first from "/") that implements `interface`.
    std::optional<std::string> find_object(const std::string& service, const std::string& interface,
                                           const std::string& path = "/");
    // A string or object-path property of an object on the bus.
    std::optional<std::string> property(const std::string& service, const std::string& path,
                                        const std::string& interface, const std::string& name);
    // A top-level entry of a com.canonical.dbusmenu menu, as the menu exports it.
    struct MenuEntry {
        int id = 0;
        std::string label;
        bool enabled = true;
        bool visible = true;
        int toggle_state = -1;  // check entries: 0 or 1
    };
    std::vector<MenuEntry> menu_entries(const std::string& service, const std::string& menu_path);
    // Tells a com.canonical.dbusmenu menu that its entry `id` was clicked.
    bool click_menu_entry(const std::string& service, const std::string& menu_path, int id);
    // A middle click on a StatusNotifierItem.
    bool secondary_activate(const std::string& service, const std::string& item_path);

private:
    bool name_has_owner(const std::string& name);

    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> watcher_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace kestro::testing
