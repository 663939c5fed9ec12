#include "capabilities/access_table.h"
#include "config/default_window_icon.h"
#include "config/kestro_config.h"
#include "config/product_icon.h"

namespace kestro {
namespace {

perch::Result<perch::ShellConfig> shell_config() {
    perch::WindowSpec main_window = PERCH_TRY(main_window_spec());
    perch::Url dev_server = PERCH_TRY(perch::Url::parse(kDevServerUrl));

    perch::ShellConfig config;
    config.productName = std::string(kProductName);
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);
    config.windows.push_back(std::move(main_window));
    config.security.contentSecurityPolicy = content_security_policy();
    config.security.freezeObjectPrototype = false;
    config.devServerUrl = std::move(dev_server);
    config.frontendDist = "../out";
    config.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
    config.webEngineProvisioning = perch::EvergreenBootstrapper{.silent = true};
    return config;
}

}  // namespace

perch::Result<perch::StartupContext> build_startup_context(perch::EmbeddedAssets assets) {
    perch::ShellConfig config = PERCH_TRY(shell_config());
    perch::SemVer version = PERCH_TRY(perch::SemVer::parse(config.version));

    perch::StartupContext context;
    context.identity = perch::AppIdentity{
        .name = config.productName,
        .version = std::move(version),
        .authors = "Kestro",
        .description = "Kestro POS \u2014 the desktop shell for the Kestro store web app",
        .packageName = std::string(kPackageName),
    };
    context.config = std::move(config);
    context.default_window_icon = default_window_icon();
    context.product_icon_png = product_icon_png();
    context.recovery_timings = recovery_timings();
    context.access = access_table();
    context.assets = std::move(assets);
    context.pattern = perch::PageAccessPattern::brownfield;
    return context;
}

}  // namespace kestro
