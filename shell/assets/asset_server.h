#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/assets/embedded_assets.h"
#include "shell/base/protocol.h"

namespace perch {

// Answers a request for a packaged file at the shell's own origin. HTML pages
// carry the content security policy (with fresh nonces and recorded hashes
// added); other files carry none.
ProtocolResponse serve_packaged_file(const EmbeddedAssets& assets, const std::optional<std::string>& policy,
                                     std::string_view request_path);

}  // namespace perch
