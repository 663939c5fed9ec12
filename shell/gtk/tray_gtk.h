#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/tray_icon_file_gtk.h"
#include "shell/platform/backend.h"

namespace perch::gtk {

// The notification-area icons, each a StatusNotifierItem made with
// libayatana-appindicator, which is opened with the first icon. Their icon
// files live in the folder a TrayView names, or in a folder of the process's
// own; every file goes with its icon.
// UI thread only.
class NotificationArea {
public:
    // `identifier` names the icons on the bus and the icon folder.
    NotificationArea(BackendEvents& events, std::string identifier);
    ~NotificationArea();  // the icons go first, the bus connection last
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

    Result<void> show(std::uint32_t tray, const TrayView& view);
    void remove(std::uint32_t tray);

private:
    struct Icon;
    Result<void> show_picture(Icon& icon, const TrayView& view);
    void show_menu(std::uint32_t tray, Icon& icon, const TrayView& view);

    BackendEvents& events_;
    std::string identifier_;
    // Held from the first icon on: libayatana-appindicator misses the watcher
    // when the bus connection it shares comes up only after the watcher is found.
    GObjectPtr<GDBusConnection> bus_;
    IconFolder own_folder_;  // declared before the icons: it outlives their files
    std::map<std::uint32_t, std::unique_ptr<Icon>> icons_;
};

}  // namespace perch::gtk
