#pragma once

#include <optional>
#include <string_view>

#include "shell/base/url.h"

namespace perch {

// What each platform's address parser hands over: the parts as written, and
// whether the address had an authority ("//host") and a written port. Checks
// them the same way everywhere: a scheme, a host for http(s), a port of at most
// 65535; lower-cases scheme and host; gives an address with an authority and no
// path the path "/".
Result<Url> checked_url(Url parts, std::string_view text, bool has_authority, std::optional<std::string_view> port);

}  // namespace perch
