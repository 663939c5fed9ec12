#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/base/url.h"

namespace perch {

// Where a window's web view goes first: an external address (or one of the
// shell's own protocols), or a path inside the packaged files.
struct ExternalUrl {
    Url url;
    bool operator==(const ExternalUrl&) const = default;
};
struct PackagedPath {
    std::string path;
    bool operator==(const PackagedPath&) const = default;
};
using WindowUrl = std::variant<PackagedPath, ExternalUrl>;

struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
};

struct OverflowMargin {
    double width = 0;
    double height = 0;
    bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Color&) const = default;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluent_overlay };

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
    bool operator==(const WindowEffects&) const = default;
};

inline constexpr const char* kDefaultWindowTitle = "Perch";

// The settings of one window and its web view. Member initialisers are the
// values a window gets when a key is not given.
//
// Who honours which setting:
// - both backends: label, create, url, userAgent, dragDropEnabled, center, x,
//   y, width, height, the minimum and maximum sizes, resizable, maximizable,
//   minimizable, closable, title, focus, maximized, visible, decorations,
//   alwaysOnTop, skipTaskbar, useHttpsScheme and javascriptDisabled;
// - GTK only: fullscreen, focusable, transparent, alwaysOnBottom,
//   visibleOnAllWorkspaces and windowClassname;
// - Win32 only: additionalBrowserArgs, proxyUrl and dataDirectory (the web
//   engine's environment), devtools, zoomHotkeysEnabled and
//   generalAutofillEnabled;
// - no backend: every other setting. The build fails when the compiled-in
//   configuration gives one of them a value other than its default
//   (tools/check_honoured_settings.cpp).
struct WindowSpec {
    std::string label = "main";
    bool create = true;
    WindowUrl url = PackagedPath{"index.html"};
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800.0;
    double height = 600.0;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = kDefaultWindowTitle;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::visible;
    std::optional<Position> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    std::optional<WindowEffects> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<Url> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    std::optional<Color> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::string> dataDirectory;
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::standard;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool generalAutofillEnabled = true;

    static WindowSpec with_label(std::string label) {
        WindowSpec spec;
        spec.label = std::move(label);
        return spec;
    }

    bool operator==(const WindowSpec&) const = default;
};

}  // namespace perch
