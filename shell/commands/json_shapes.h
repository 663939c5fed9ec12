/*
 * Converts window-system values to the JSON that pages receive, building the larger shapes from
 * the smaller ones.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "shell/platform/backend.h"

namespace perch {

// How window-system values look to a page: physical pixels, camelCase keys.
inline nlohmann::json to_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

inline nlohmann::json to_json(const PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

inline nlohmann::json to_json(const Monitor& monitor) {
    return {{"name", monitor.name},
            {"position", to_json(monitor.position)},
            {"size", to_json(monitor.size)},
            {"workArea", {{"position", to_json(monitor.work_area_position)}, {"size", to_json(monitor.work_area_size)}}},
            {"scaleFactor", monitor.scale_factor}};
}

// This overload has to stay below the Monitor one: declared first, its inner call would turn the
// Monitor back into an optional and call itself without end.
inline nlohmann::json to_json(const std::optional<Monitor>& monitor) {
    return monitor ? to_json(*monitor) : nlohmann::json(nullptr);
}

inline nlohmann::json to_json(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

}  // namespace perch
