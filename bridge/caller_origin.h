#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/origins.h"
#include "shell/base/protocol.h"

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

// Whether a window that shows `committed_url` (empty: nothing yet) may
// navigate to `target_url`. A page of another origin may never bring the
// window to the shell's own origin: the message channel has no per-message
// sender, so the window's own origin must only ever follow its own origin.
bool may_navigate(const OwnOrigins& own, std::string_view committed_url, std::string_view target_url);

// The document that made a call on the ipc protocol, as the engine states it
// in the request's Origin header (which page code cannot set): a framed page
// is its own origin, never its parent's, and a call racing a navigation is
// the calling document's, not the one being loaded. Empty when the request
// carries no origin or an opaque one ("null"); such a call cannot be
// attributed and counts as remote.
std::string caller_url(const ProtocolRequest& request);

}  // namespace perch
