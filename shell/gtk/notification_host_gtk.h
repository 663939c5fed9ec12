#pragma once

#include <gio/gio.h>

#include "shell/base/result.h"

namespace perch::gtk {

// The session bus (the caller's reference), or an error naming why it cannot be reached.
Result<GDBusConnection*> session_bus();

// Whether the desktop runs a notification area that shows StatusNotifierItems:
// something owns org.kde.StatusNotifierWatcher on `bus`. The error names what is missing.
Result<void> notification_area_running(GDBusConnection* bus);

}  // namespace perch::gtk
