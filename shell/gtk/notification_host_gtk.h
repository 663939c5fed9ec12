#pragma once

#include "shell/core/result.h"

namespace perch::gtk {

// Whether the desktop runs a notification area that shows StatusNotifierItems:
// something owns org.kde.StatusNotifierWatcher on the session bus. The error
// names what is missing.
Result<void> notification_area_running();

}  // namespace perch::gtk
