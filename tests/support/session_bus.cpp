#include "tests/support/session_bus.h"

#include <gio/gio.h>

#include <chrono>
#include <thread>

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kCallTimeoutMs = 5000;

// Runs a call and hands back its reply (the caller's reference), or null.
GVariant* call(GDBusConnection* connection, const std::string& service, const std::string& path,
               const std::string& interface, const std::string& method, GVariant* arguments,
               const GVariantType* reply_type) {
    if (connection == nullptr) return nullptr;
    return g_dbus_connection_call_sync(connection, service.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                       arguments, reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
}

template <typename Check>
bool wait_until(Check check, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

SessionBus::SessionBus(const std::filesystem::path& folder, bool with_notification_watcher) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path socket = folder / "bus";
    address_ = "unix:path=" + socket.string();
    LaunchOptions daemon;
    daemon.arguments = {"--session", "--nofork", "--nopidfile", "--address=" + address_};
    daemon_ = std::make_unique<ChildProcess>("/usr/bin/dbus-daemon", daemon);
    // The socket's file appears when the daemon binds it, a moment before it
    // listens: a connection made in between is refused, so it is tried again.
    const bool connected = wait_until(
        [&] {
            if (!std::filesystem::exists(socket)) return false;
            connection_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            return connection_ != nullptr;
        },
        10s);
    if (!connected || !with_notification_watcher) return;

    LaunchOptions watcher;
    watcher.env = {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    watcher_ = std::make_unique<ChildProcess>("/usr/bin/status-notifier-watcher", watcher);
    if (!wait_until([&] { return name_has_owner("org.kde.StatusNotifierWatcher"); }, 10s)) {
        g_object_unref(connection_);
        connection_ = nullptr;
    }
}

SessionBus::~SessionBus() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

bool SessionBus::name_has_owner(const std::string& name) {
    GVariant* reply = call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

std::vector<std::string> SessionBus::registered_items() {
    std::vector<std::string> items;
    GVariant* reply = call(connection_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
                           G_VARIANT_TYPE("(v)"));
    if (reply == nullptr) return items;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    GVariantIter iterator;
    g_variant_iter_init(&iterator, value);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&iterator, "&s", &item)) items.emplace_back(item);
    g_variant_unref(value);
    g_variant_unref(reply);
    return items;
}

std::optional<std::string> SessionBus::find_object(const std::string& service, const std::string& interface,
                                                   const std::string& path) {
    GVariant* reply = call(connection_, service, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                           G_VARIANT_TYPE("(s)"));
    if (reply == nullptr) return std::nullopt;
    const gchar* xml = nullptr;
    g_variant_get(reply, "(&s)", &xml);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    g_variant_unref(reply);
    if (node == nullptr) return std::nullopt;
    std::optional<std::string> found;
    if (g_dbus_node_info_lookup_interface(node, interface.c_str()) != nullptr) found = path;
    for (GDBusNodeInfo** child = node->nodes; !found && child != nullptr && *child != nullptr; ++child) {
        found = find_object(service, interface, (path == "/" ? "" : path) + "/" + (*child)->path);
    }
    g_dbus_node_info_unref(node);
    return found;
}

std::optional<std::string> SessionBus::property(const std::string& service, const std::string& path,
                                                const std::string& interface, const std::string& name) {
    GVariant* reply = call(connection_, service, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface.c_str(), name.c_str()), G_VARIANT_TYPE("(v)"));
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

std::vector<SessionBus::MenuEntry> SessionBus::menu_entries(const std::string& service, const std::string& menu_path) {
    std::vector<MenuEntry> entries;
    const gchar* wanted[] = {nullptr};  // all properties; those at their default values are left out
    GVariant* reply = call(connection_, service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, 1, wanted), G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (reply == nullptr) return entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        GVariant* properties = g_variant_get_child_value(child, 1);
        MenuEntry entry;
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        entry.id = id;
        const gchar* label = "";
        if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
        gboolean flag = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag != FALSE;
        if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag != FALSE;
        gint32 toggle_state = -1;
        if (g_variant_lookup(properties, "toggle-state", "i", &toggle_state)) entry.toggle_state = toggle_state;
        entries.push_back(std::move(entry));
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

bool SessionBus::click_menu_entry(const std::string& service, const std::string& menu_path, int id) {
    GVariant* reply = call(connection_, service, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

bool SessionBus::secondary_activate(const std::string& service, const std::string& item_path) {
    GVariant* reply = call(connection_, service, item_path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                           g_variant_new("(ii)", 0, 0), nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace kestro::testing
