#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/base/menu_view.h"

namespace perch {

// What a page's listener of tray events receives:
//   {id, type: "Click" | "DoubleClick" | "Enter" | "Move" | "Leave",
//    button: "Left" | "Right" | "Middle", buttonState: "Up" | "Down",
//    position: {x, y}}  (button and buttonState only for clicks)
nlohmann::json tray_event_payload(const std::string& id, const TrayEvent& event);

}  // namespace perch
