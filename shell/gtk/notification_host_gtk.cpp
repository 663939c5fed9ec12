/*
 * Finds out whether the desktop can show notification-area icons: one function connects to the
 * session bus, the other asks the bus itself whether the watcher's name has an owner. Both block
 * the calling thread, and a failure comes back as an Error that says why.
 */
#include "shell/gtk/notification_host_gtk.h"

#include <string>

namespace perch::gtk {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr int kTimeoutMs = 2000;

std::string message_of(const OwnedError& error) { return error ? error.message() : "unknown error"; }

}  // namespace

Result<GObjectPtr<GDBusConnection>> session_bus() {
    OwnedError error;
    // The call returns a reference the caller owns, hence adopt; the connection itself is shared
    // within the process.
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return Error{ErrorKind::os,
                     "no notification area is running: the session bus cannot be reached (" + message_of(error) + ")"};
    }
    return bus;
}

Result<void> notification_area_running(GDBusConnection* bus) {
    OwnedError error;
    // Naming "(b)" as the expected type turns any other reply into an error, so the unpacking
    // below can rely on it.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, error.out());
    if (reply == nullptr) {
        return Error{ErrorKind::os,
                     "no notification area is running: the session bus did not answer (" + message_of(error) + ")"};
    }
    // "(b)" writes a gboolean, which is wider than a C++ bool.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) {
        return Error{ErrorKind::not_found,
                     std::string("no notification area is running: nothing owns ") + kWatcher + " on the session bus"};
    }
    return {};
}

}  // namespace perch::gtk
