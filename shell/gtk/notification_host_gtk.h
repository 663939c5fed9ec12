#pragma once

#include <gio/gio.h>

#include "shell/base/result.h"
#include "shell/gtk/gobject_ptr_gtk.h"

namespace perch::gtk {

// The session bus, or an error naming why it cannot be reached.
Result<GObjectPtr<GDBusConnection>> session_bus();

// Whether the desktop runs a notification area that shows StatusNotifierItems:
// something owns org.kde.StatusNotifierWatcher on `bus`. The error names what is missing.
Result<void> notification_area_running(GDBusConnection* bus);

}  // namespace perch::gtk
