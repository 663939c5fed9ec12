#include "bridge/caller_origin.h"

#include <algorithm>

#include "shell/base/url.h"

namespace perch {

OwnOrigins::OwnOrigins(ProtocolUrlForm form, bool https, std::span<const std::string_view> protocols) {
    // The shell's own origins are built from fixed names and always parse.
    const Url asset = Url::parse(protocol_origin(kAssetProtocol, form, https) + "/").value();
    asset_ = {asset.scheme, asset.host};
    asset_origin_ = asset.origin();
    for (const std::string_view protocol : protocols) {
        const Url origin = Url::parse(protocol_origin(protocol, form, https) + "/").value();
        protocols_.push_back({origin.scheme, origin.host});
    }
}

bool OwnOrigins::is_local(std::string_view page_url) const {
    const Result<Url> url = Url::parse(page_url);
    if (!url) return false;
    const Url& caller = url.value();
    if (caller.host == asset_.host && caller.scheme == asset_.scheme) return true;
    if (caller.origin() == asset_origin_) return true;
    return std::any_of(protocols_.begin(), protocols_.end(), [&](const SchemeAndHost& own) {
        return caller.scheme == own.scheme && caller.host == own.host;
    });
}

}  // namespace perch

namespace perch {

bool may_navigate(const OwnOrigins& own, std::string_view committed_url, std::string_view target_url) {
    if (committed_url.empty() || !own.is_local(target_url)) return true;
    return own.is_local(committed_url);
}

std::string caller_url(const ProtocolRequest& request) {
    const std::optional<std::string_view> origin = request.header("Origin");
    if (!origin || origin->empty() || *origin == "null") return {};
    return std::string(*origin);
}

}  // namespace perch
