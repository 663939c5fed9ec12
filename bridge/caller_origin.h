#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/origins.h"
#include "shell/base/protocol.h"
#include "shell/base/url.h"

namespace perch {

// What counts as the shell's own origin for this backend, worked out once so
// that classifying a call only parses the caller's address. An origin is a
// scheme, a host and a port, compared whole on the parsed address: the parser
// has lowered scheme and host, and a port written as the scheme's default is
// that default, as the engine writes the address before the shell sees it.
// Nothing is compared by prefix or suffix: "x.perch.localhost" or
// "perch.localhost." is another host, a port of its own another origin.
class OwnOrigins {
public:
    OwnOrigins(ProtocolUrlForm form, bool https, std::span<const std::string_view> protocols);

    // A caller is local when its page URL is of one of the shell's own
    // origins: the packaged content's (the asset protocol's) or a custom
    // protocol's. An address that carries userinfo is never the engine's
    // account of a caller and counts as remote, as does an unparsable one.
    bool is_local(std::string_view page_url) const;

    // Whether opening `url` puts a document of one of the shell's own origins
    // in the window. As is_local, except that userinfo does not change where
    // the address leads.
    bool leads_to_own_origin(std::string_view url) const;

private:
    bool is_own(const Url& url) const;

    struct Origin {
        std::string scheme;
        std::string host;
        std::optional<std::uint16_t> port;
    };
    std::vector<Origin> origins_;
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
