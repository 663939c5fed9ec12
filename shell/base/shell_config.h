#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/base/security_policy.h"
#include "shell/base/url.h"
#include "shell/base/window_spec.h"

namespace perch {

struct TrayIconConfig {
    std::string id;
    std::string iconPath;
    std::optional<std::string> tooltip;
};

// How the web engine runtime reaches the machine. Only a fixed runtime folder
// changes what the program does at run time: the engine is pointed at it.
struct FixedRuntimeFolder {
    std::string path;  // relative to the program's resource folder
};
struct EvergreenBootstrapper {
    bool silent = true;
};
using WebEngineProvisioning = std::variant<EvergreenBootstrapper, FixedRuntimeFolder>;

struct ShellConfig {
    std::string productName;
    std::string version;
    std::string identifier;
    std::vector<WindowSpec> windows;
    SecurityPolicy security;
    std::optional<TrayIconConfig> trayIcon;
    std::optional<Url> devServerUrl;
    std::optional<std::string> frontendDist;
    std::vector<std::string> bundleIcons;
    WebEngineProvisioning webEngineProvisioning = EvergreenBootstrapper{};
    std::map<std::string, nlohmann::json> plugins;
};

}  // namespace perch
