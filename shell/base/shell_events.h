#pragma once

#include <string_view>

namespace perch {

// Events the shell itself emits to page listeners. Window events go to the
// listeners of the window they happened to.
namespace shell_event {
inline constexpr std::string_view resized = "perch://resize";            // {width, height}
inline constexpr std::string_view moved = "perch://move";                // {x, y}
inline constexpr std::string_view focused = "perch://focus";             // null
inline constexpr std::string_view blurred = "perch://blur";              // null
inline constexpr std::string_view close_requested = "perch://close-requested";  // null
inline constexpr std::string_view theme_changed = "perch://theme-changed";      // "light" | "dark"
inline constexpr std::string_view scale_changed = "perch://scale-change";       // {scaleFactor, size}
inline constexpr std::string_view drag_enter = "perch://drag-enter";  // {position, paths?}
inline constexpr std::string_view drag_over = "perch://drag-over";
inline constexpr std::string_view drag_drop = "perch://drag-drop";
inline constexpr std::string_view drag_leave = "perch://drag-leave";
// To every listener, whichever window's menu it was.
inline constexpr std::string_view menu_event = "perch://menu-event";  // the chosen item's id
inline constexpr std::string_view tray_event = "perch://tray-event";  // tray_event_payload.h
}  // namespace shell_event

// Application-wide events a page subscribes to with the app area's
// register_listener, and the bus names they travel under.
namespace app_event {
inline constexpr std::string_view theme_changed = "theme-changed";  // "light" | "dark"
inline constexpr std::string_view bus_prefix = "perch://app/";
}  // namespace app_event

}  // namespace perch
