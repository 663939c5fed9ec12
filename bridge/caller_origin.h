#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/core/origins.h"

namespace perch {

// What counts as the shell's own origin for this backend.
struct OwnOrigins {
    ProtocolUrlForm form = ProtocolUrlForm::custom_scheme;
    bool https = false;
    std::span<const std::string_view> protocols;  // the shell's custom protocols
};

// A caller is local when its page URL
//  - has the asset origin's host and scheme, or
//  - is same-origin (scheme, host, port) with the packaged content, or
//  - uses the shell's scheme with a custom protocol's name as its host;
// anything else, an unparsable URL included, is remote.
bool is_local_caller(std::string_view page_url, const OwnOrigins& own);

}  // namespace perch
