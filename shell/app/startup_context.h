#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "shell/acl/access_table.h"
#include "shell/assets/embedded_assets.h"
#include "shell/base/app_identity.h"
#include "shell/base/image.h"
#include "shell/base/shell_config.h"
#include "shell/recovery/recovery.h"

namespace perch {

// How page code reaches the bridge. Brownfield: the page talks to it directly,
// with no isolation frame in between.
enum class PageAccessPattern { brownfield };

// Everything the shell is built from. Built once, then owned by the shell and
// read-only for the life of the process.
struct StartupContext {
    ShellConfig config;
    AppIdentity identity;
    std::optional<Image> default_window_icon;
    std::span<const std::uint8_t> product_icon_png;  // PNG shown on the shell's own pages; static data
    AccessTable access;
    EmbeddedAssets assets;
    PageAccessPattern pattern = PageAccessPattern::brownfield;
    RecoveryTimings recovery_timings;  // the defaults, but in test builds of the program
};

}  // namespace perch
