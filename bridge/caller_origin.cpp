#include "bridge/caller_origin.h"

#include <algorithm>

namespace perch {

OwnOrigins::OwnOrigins(ProtocolUrlForm form, bool https, std::span<const std::string_view> protocols) {
    // The shell's own origins are built from fixed names and always parse.
    const auto add = [&](std::string_view protocol) {
        const Url origin = Url::parse(protocol_origin(protocol, form, https) + "/").value();
        origins_.push_back({origin.scheme, origin.host, origin.effective_port()});
    };
    add(kAssetProtocol);
    for (const std::string_view protocol : protocols) add(protocol);
}

bool OwnOrigins::is_own(const Url& url) const {
    return std::any_of(origins_.begin(), origins_.end(), [&](const Origin& own) {
        return url.scheme == own.scheme && url.host == own.host && url.effective_port() == own.port;
    });
}

bool OwnOrigins::is_local(std::string_view page_url) const {
    const Result<Url> url = Url::parse(page_url);
    return url && !url.value().userinfo && is_own(url.value());
}

bool OwnOrigins::leads_to_own_origin(std::string_view url) const {
    const Result<Url> parsed = Url::parse(url);
    return parsed && is_own(parsed.value());
}

}  // namespace perch

namespace perch {

bool may_navigate(const OwnOrigins& own, std::string_view committed_url, std::string_view target_url) {
    if (committed_url.empty() || !own.leads_to_own_origin(target_url)) return true;
    return own.is_local(committed_url);
}

std::string caller_url(const ProtocolRequest& request) {
    const std::optional<std::string_view> origin = request.header("Origin");
    if (!origin || origin->empty() || *origin == "null") return {};
    return std::string(*origin);
}

}  // namespace perch
