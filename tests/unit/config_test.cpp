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

// What a WindowSpec holds when only its label is given, for the settings a
// backend honours (the build itself keeps the others at their defaults).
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
    {"resizable, maximizable, minimizable, closable",
     [](const WindowSpec& s) { return s.resizable && s.maximizable && s.minimizable && s.closable; }},
    {"title", [](const WindowSpec& s) { return s.title == perch::kDefaultWindowTitle && !s.title.empty(); }},
    {"fullscreen, maximized, transparent",
     [](const WindowSpec& s) { return !s.fullscreen && !s.maximized && !s.transparent; }},
    {"focus, focusable, visible, decorations",
     [](const WindowSpec& s) { return s.focus && s.focusable && s.visible && s.decorations; }},
    {"alwaysOnBottom, alwaysOnTop, visibleOnAllWorkspaces",
     [](const WindowSpec& s) { return !s.alwaysOnBottom && !s.alwaysOnTop && !s.visibleOnAllWorkspaces; }},
    {"skipTaskbar", [](const WindowSpec& s) { return !s.skipTaskbar; }},
    {"additionalBrowserArgs, proxyUrl", [](const WindowSpec& s) { return !s.additionalBrowserArgs && !s.proxyUrl; }},
    {"zoomHotkeysEnabled, useHttpsScheme",
     [](const WindowSpec& s) { return !s.zoomHotkeysEnabled && !s.useHttpsScheme; }},
    {"devtools", [](const WindowSpec& s) { return !s.devtools; }},
    {"javascriptDisabled", [](const WindowSpec& s) { return !s.javascriptDisabled; }},
    {"generalAutofillEnabled", [](const WindowSpec& s) { return s.generalAutofillEnabled; }},
    {"dataDirectory", [](const WindowSpec& s) { return !s.dataDirectory; }},
    {"windowClassname", [](const WindowSpec& s) { return !s.windowClassname; }},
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

struct ContextCase {
    const char* key;
    std::function<bool(const perch::StartupContext&)> holds;
};

// The compiled-in settings the shell reads at run time.
const ContextCase kContext[] = {
    {"productName", [](const perch::StartupContext& c) { return c.config.productName == "Kestro POS"; }},
    {"version", [](const perch::StartupContext& c) { return c.config.version == "0.1.0"; }},
    {"identifier", [](const perch::StartupContext& c) { return c.config.identifier == "pk.kestro.pos"; }},
    {"windows",
     [](const perch::StartupContext& c) {
         return c.config.windows.size() == 1 && c.config.windows[0].label == "main";
     }},
    {"security.contentSecurityPolicy",
     [](const perch::StartupContext& c) { return c.config.security.contentSecurityPolicy.has_value(); }},
    {"security.freezeObjectPrototype",
     [](const perch::StartupContext& c) { return !c.config.security.freezeObjectPrototype; }},
    {"pattern", [](const perch::StartupContext& c) { return c.pattern == perch::PageAccessPattern::brownfield; }},
};

TEST(StartupContext, CarriesTheCompiledInConfiguration) {
    const perch::StartupContext ctx = context();
    for (const ContextCase& c : kContext) EXPECT_TRUE(c.holds(ctx)) << c.key;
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
