// Fails the build when the compiled-in configuration sets a setting that no
// backend reads: such a value would compile, ship and silently do nothing. Each
// setting listed here must keep the value a record holds when it is not given.
// Writes STAMP when every one does.
//
//   check_honoured_settings STAMP
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/kestro_config.h"

namespace {

using perch::ShellConfig;
using perch::WindowSpec;

template <typename Record>
struct Unhonoured {
    const char* name;
    std::function<bool(const Record&)> is_default;
};

template <typename Record, typename Value>
Unhonoured<Record> field(const char* name, Value Record::*member) {
    return {name, [member](const Record& record) { return record.*member == Record{}.*member; }};
}

// Window settings of other platforms, or that neither the GTK nor the Win32
// backend applies.
const Unhonoured<WindowSpec> kWindowSettings[] = {
    field("preventOverflow", &WindowSpec::preventOverflow),
    field("contentProtected", &WindowSpec::contentProtected),
    field("theme", &WindowSpec::theme),
    field("titleBarStyle", &WindowSpec::titleBarStyle),
    field("trafficLightPosition", &WindowSpec::trafficLightPosition),
    field("hiddenTitle", &WindowSpec::hiddenTitle),
    field("acceptFirstMouse", &WindowSpec::acceptFirstMouse),
    field("tabbingIdentifier", &WindowSpec::tabbingIdentifier),
    field("shadow", &WindowSpec::shadow),
    field("windowEffects", &WindowSpec::windowEffects),
    field("incognito", &WindowSpec::incognito),
    field("parent", &WindowSpec::parent),
    field("browserExtensionsEnabled", &WindowSpec::browserExtensionsEnabled),
    field("backgroundColor", &WindowSpec::backgroundColor),
    field("backgroundThrottling", &WindowSpec::backgroundThrottling),
    field("allowLinkPreview", &WindowSpec::allowLinkPreview),
    field("disableInputAccessoryView", &WindowSpec::disableInputAccessoryView),
    field("dataStoreIdentifier", &WindowSpec::dataStoreIdentifier),
    field("scrollBarStyle", &WindowSpec::scrollBarStyle),
    field("activityName", &WindowSpec::activityName),
    field("createdByActivityName", &WindowSpec::createdByActivityName),
    field("requestedBySceneIdentifier", &WindowSpec::requestedBySceneIdentifier),
};

bool is_default_provisioning(const ShellConfig& config) {
    const auto* bootstrapper = std::get_if<perch::EvergreenBootstrapper>(&config.webEngineProvisioning);
    return bootstrapper != nullptr && bootstrapper->silent;
}

// devServerUrl, frontendDist and bundleIcons are not here: they record the
// build's own development server, packaged folder and icon files, and the
// running program never reads them.
const Unhonoured<ShellConfig> kShellSettings[] = {
    {"trayIcon", [](const ShellConfig& config) { return !config.trayIcon; }},
    {"webEngineProvisioning", is_default_provisioning},
    {"plugins", [](const ShellConfig& config) { return config.plugins.empty(); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_honoured_settings STAMP\n");
        return 2;
    }
    perch::Result<perch::StartupContext> context = kestro::build_startup_context(perch::EmbeddedAssets{});
    if (!context) {
        std::fprintf(stderr, "check_honoured_settings: %s\n", context.error().message.c_str());
        return 1;
    }
    std::vector<std::string> faults;
    const ShellConfig& config = context.value().config;
    for (const Unhonoured<ShellConfig>& setting : kShellSettings) {
        if (!setting.is_default(config))
            faults.push_back(std::string("config/startup_context.cpp sets ShellConfig::") + setting.name);
    }
    for (const WindowSpec& window : config.windows) {
        for (const Unhonoured<WindowSpec>& setting : kWindowSettings) {
            if (!setting.is_default(window))
                faults.push_back(std::string("config/main_window.cpp sets WindowSpec::") + setting.name);
        }
    }
    for (const std::string& fault : faults) std::fprintf(stderr, "%s, which no backend honours\n", fault.c_str());
    if (!faults.empty()) return 1;
    std::ofstream(argv[1]) << "every compiled-in setting is honoured\n";
    return 0;
}
