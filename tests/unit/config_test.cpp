#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "shell/base/webview_environment.h"

namespace {

using perch::WindowSpec;

perch::StartupContext context() {
    perch::Result<perch::StartupContext> built = kestro::build_startup_context(kestro::packaged_files());
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
    return std::move(built).value();
}

struct DefaultCase {
    const char* key;
    std::function<bool(const WindowSpec&)> holds;
};

// What a WindowSpec holds when only its label is given.
const DefaultCase kDefaults[] = {
    {"label", [](const WindowSpec& s) { return s.label == "popup"; }},
    {"create", [](const WindowSpec& s) { return s.create; }},
    {"url", [](const WindowSpec& s) { return s.url == perch::WindowUrl{perch::PackagedPath{"index.html"}}; }},
    {"userAgent", [](const WindowSpec& s) { return !s.userAgent; }},
    {"dragDropEnabled", [](const WindowSpec& s) { return s.dragDropEnabled; }},
    {"center", [](const WindowSpec& s) { return !s.center; }},
    {"x, y", [](const WindowSpec& s) { return !s.x && !s.y; }},
    {"width", [](const WindowSpec& s) { return s.width == 800.0; }},
    {"height", [](const WindowSpec& s) { return s.height == 600.0; }},
    {"minWidth, minHeight", [](const WindowSpec& s) { return !s.minWidth && !s.minHeight; }},
    {"maxWidth, maxHeight", [](const WindowSpec& s) { return !s.maxWidth && !s.maxHeight; }},
    {"preventOverflow", [](const WindowSpec& s) { return !s.preventOverflow; }},
    {"resizable, maximizable, minimizable, closable",
     [](const WindowSpec& s) { return s.resizable && s.maximizable && s.minimizable && s.closable; }},
    {"title", [](const WindowSpec& s) { return s.title == perch::kDefaultWindowTitle && !s.title.empty(); }},
    {"fullscreen, maximized, transparent", [](const WindowSpec& s) { return !s.fullscreen && !s.maximized && !s.transparent; }},
    {"focus, focusable, visible, decorations, shadow",
     [](const WindowSpec& s) { return s.focus && s.focusable && s.visible && s.decorations && s.shadow; }},
    {"alwaysOnBottom, alwaysOnTop, visibleOnAllWorkspaces",
     [](const WindowSpec& s) { return !s.alwaysOnBottom && !s.alwaysOnTop && !s.visibleOnAllWorkspaces; }},
    {"contentProtected, skipTaskbar", [](const WindowSpec& s) { return !s.contentProtected && !s.skipTaskbar; }},
    {"theme, titleBarStyle",
     [](const WindowSpec& s) { return !s.theme && s.titleBarStyle == perch::TitleBarStyle::visible; }},
    {"additionalBrowserArgs, proxyUrl", [](const WindowSpec& s) { return !s.additionalBrowserArgs && !s.proxyUrl; }},
    {"incognito, zoomHotkeysEnabled, browserExtensionsEnabled, useHttpsScheme",
     [](const WindowSpec& s) {
         return !s.incognito && !s.zoomHotkeysEnabled && !s.browserExtensionsEnabled && !s.useHttpsScheme;
     }},
    {"devtools", [](const WindowSpec& s) { return !s.devtools; }},
    {"javascriptDisabled", [](const WindowSpec& s) { return !s.javascriptDisabled; }},
    {"allowLinkPreview, generalAutofillEnabled", [](const WindowSpec& s) { return s.allowLinkPreview && s.generalAutofillEnabled; }},
    {"dataDirectory, dataStoreIdentifier", [](const WindowSpec& s) { return !s.dataDirectory && !s.dataStoreIdentifier; }},
    {"scrollBarStyle", [](const WindowSpec& s) { return s.scrollBarStyle == perch::ScrollBarStyle::standard; }},
    {"windowClassname, parent, windowEffects, backgroundColor, backgroundThrottling",
     [](const WindowSpec& s) {
         return !s.windowClassname && !s.parent && !s.windowEffects && !s.backgroundColor && !s.backgroundThrottling;
     }},
};

TEST(WindowSpecDefaults, LabelOnlySpecHoldsEveryDefault) {
    const WindowSpec spec = WindowSpec::with_label("popup");
    for (const DefaultCase& c : kDefaults) EXPECT_TRUE(c.holds(spec)) << c.key;
}

TEST(MainWindow, DiffersFromTheDefaultInExactlySevenKeys) {
    const WindowSpec main = kestro::main_window_spec().value();

    WindowSpec expected = WindowSpec::with_label("main");
    expected.url = perch::ExternalUrl{perch::Url::parse("https://app.kestro.pk/store/login").value()};
    expected.title = "Kestro POS";
    expected.width = 1366.0;
    expected.height = 900.0;
    expected.minWidth = 1024.0;
    expected.minHeight = 700.0;
    expected.center = true;
    EXPECT_EQ(main, expected);
}

TEST(MainWindow, OpensTheStoreLoginPage) {
    const WindowSpec main = kestro::main_window_spec().value();
    const auto& url = std::get<perch::ExternalUrl>(main.url).url;
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.host, "app.kestro.pk");
    EXPECT_EQ(url.path, "/store/login");
    EXPECT_EQ(url.href(), "https://app.kestro.pk/store/login");
}

TEST(StartupContext, CarriesTheCompiledInConfiguration) {
    const perch::StartupContext ctx = context();
    const perch::ShellConfig& config = ctx.config;
    EXPECT_EQ(config.productName, "Kestro POS");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.identifier, "pk.kestro.pos");
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(config.windows[0].label, "main");
    EXPECT_FALSE(config.trayIcon);
    ASSERT_TRUE(config.devServerUrl);
    EXPECT_EQ(config.devServerUrl->href(), "http://localhost:3000/");
    EXPECT_EQ(config.devServerUrl->port, 3000);
    EXPECT_EQ(config.frontendDist, "../out");
    EXPECT_EQ(config.bundleIcons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
    const auto* provisioning = std::get_if<perch::EvergreenBootstrapper>(&config.webEngineProvisioning);
    ASSERT_NE(provisioning, nullptr);
    EXPECT_TRUE(provisioning->silent);
    EXPECT_TRUE(config.plugins.empty());
    EXPECT_TRUE(config.security.contentSecurityPolicy);
    EXPECT_FALSE(config.security.freezeObjectPrototype);
    EXPECT_EQ(ctx.pattern, perch::PageAccessPattern::brownfield);
}

TEST(StartupContext, IdentityComesFromTheConfiguration) {
    const perch::AppIdentity identity = context().identity;
    EXPECT_EQ(identity.name, "Kestro POS");
    EXPECT_EQ(identity.version, (perch::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(identity.authors, "Kestro");
    EXPECT_TRUE(identity.description.starts_with("Kestro POS \u2014 ")) << identity.description;
    EXPECT_EQ(identity.description.find('\n'), std::string::npos);
    EXPECT_EQ(identity.packageName, "kestro-pos");
}

TEST(StartupContext, HoldsThe32PixelIconInPlace) {
    const perch::StartupContext ctx = context();
    ASSERT_TRUE(ctx.default_window_icon);
    EXPECT_EQ(ctx.default_window_icon->width(), 32u);
    EXPECT_EQ(ctx.default_window_icon->height(), 32u);
    EXPECT_EQ(ctx.default_window_icon->rgba().size(), 4096u);
    // Referenced, not copied: two contexts point at the same program data.
    EXPECT_TRUE(ctx.default_window_icon->shares_pixels_with(*context().default_window_icon));
}

TEST(StartupContext, EveryTextIsFreshlyAllocated) {
    const perch::StartupContext first = context();
    const perch::StartupContext second = context();
    EXPECT_NE(first.config.productName.data(), second.config.productName.data());
    EXPECT_EQ(first.config.windows, second.config.windows);
}

}  // namespace

// The web engine's environment (WebView2) ---------------------------------------

namespace {

struct EngineArgumentsCase {
    const char* name;
    std::optional<std::string> additional;
    std::optional<const char*> proxy;
    const char* expected;
};

class EngineArguments : public testing::TestWithParam<EngineArgumentsCase> {};

TEST_P(EngineArguments, FollowTheWindowsSettings) {
    perch::WindowSpec spec = kestro::main_window_spec().value();
    spec.additionalBrowserArgs = GetParam().additional;
    if (GetParam().proxy) spec.proxyUrl = perch::Url::parse(*GetParam().proxy).value();
    EXPECT_EQ(perch::engine_arguments(spec), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EngineArguments,
    testing::Values(
        EngineArgumentsCase{"this_build", std::nullopt, std::nullopt,
                            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                            "--autoplay-policy=no-user-gesture-required"},
        EngineArgumentsCase{"configured_text_only", "--lang=ur", "http://proxy.example:3128", "--lang=ur"},
        EngineArgumentsCase{"http_proxy", std::nullopt, "http://proxy.example:3128",
                            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                            "--autoplay-policy=no-user-gesture-required --proxy-server=http://proxy.example:3128"},
        EngineArgumentsCase{"socks_proxy_default_port", std::nullopt, "socks5://10.0.0.1",
                            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                            "--autoplay-policy=no-user-gesture-required --proxy-server=socks5://10.0.0.1:1080"}),
    [](const testing::TestParamInfo<EngineArgumentsCase>& param) { return std::string(param.param.name); });

TEST(UserDataFolder, IsTheIdentifierUnderLocalAppDataUnlessConfigured) {
    perch::WindowSpec spec = kestro::main_window_spec().value();
    const std::optional<std::string> local = "C:\\Users\\cashier\\AppData\\Local";
    EXPECT_EQ(perch::user_data_folder(spec, "pk.kestro.pos", local, "\\"),
              "C:\\Users\\cashier\\AppData\\Local\\pk.kestro.pos");
    EXPECT_EQ(perch::user_data_folder(spec, "pk.kestro.pos", std::string("C:\\"), "\\"), "C:\\pk.kestro.pos");
    EXPECT_EQ(perch::user_data_folder(spec, "pk.kestro.pos", std::nullopt, "\\"), std::nullopt);  // engine's default
    spec.dataDirectory = "D:\\profiles\\till-2";
    EXPECT_EQ(perch::user_data_folder(spec, "pk.kestro.pos", local, "\\"), "D:\\profiles\\till-2");
}

}  // namespace
