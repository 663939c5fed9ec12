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

// How the web engine runtime reaches the machine. No backend reads it: the
// installed runtime is always used.
struct FixedRuntimeFolder {
    std::string path;  // relative to the program's resource folder
};
struct EvergreenBootstrapper {
    bool silent = true;
};
using WebEngineProvisioning = std::variant<EvergreenBootstrapper, FixedRuntimeFolder>;

// The compiled-in configuration. Both backends honour productName, version
// and identifier (through the application's identity, profile folder and
// commands), windows and security. No backend reads trayIcon,
// webEngineProvisioning or plugins, and the build fails when the compiled-in
// configuration changes one of them from its default; devServerUrl,
// frontendDist and bundleIcons record the build's development server, packaged
// folder and icon files, and the running program never reads them.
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
