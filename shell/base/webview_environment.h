#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/base/window_spec.h"

namespace perch {

// The web engine's command line for a window (WebView2): `additionalBrowserArgs`
// when given, else the shell's feature switches with autoplay allowed, and the
// proxy when one is configured.
std::string engine_arguments(const WindowSpec& spec);

// Where the engine keeps the window's profile: `dataDirectory` when given,
// else the user's local application-data folder followed by the identifier;
// nothing when that folder is unknown (the engine then picks its own).
std::optional<std::string> user_data_folder(const WindowSpec& spec, std::string_view identifier,
                                            const std::optional<std::string>& local_app_data,
                                            std::string_view separator);

}  // namespace perch
