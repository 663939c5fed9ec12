#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/origins.h"

namespace perch {

// What counts as the shell's own origin for this backend, worked out once so
// that classifying a call only parses the caller's address.
class OwnOrigins {
public:
    OwnOrigins(ProtocolUrlForm form, bool https, std::span<const std::string_view> protocols);

    // A caller is local when its page URL
    //  - has the asset origin's host and scheme, or
    //  - is same-origin (scheme, host, port) with the packaged content, or
    //  - uses the shell's scheme with a custom protocol's name as its host;
    // anything else, an unparsable URL included, is remote.
    bool is_local(std::string_view page_url) const;

private:
    struct SchemeAndHost {
        std::string scheme;
        std::string host;
    };
    SchemeAndHost asset_;
    std::string asset_origin_;
    std::vector<SchemeAndHost> protocols_;
};

}  // namespace perch
