#include "bridge/caller_origin.h"

#include <algorithm>

#include "shell/core/url.h"

namespace perch {

bool is_local_caller(std::string_view page_url, const OwnOrigins& own) {
    const Result<Url> url = Url::parse(page_url);
    if (!url) return false;
    const Result<Url> asset = Url::parse(protocol_origin(kAssetProtocol, own.form, own.https) + "/");
    if (!asset) return false;

    const Url& caller = url.value();
    if (caller.host == asset.value().host && caller.scheme == asset.value().scheme) return true;
    if (caller.origin() == asset.value().origin()) return true;
    return std::any_of(own.protocols.begin(), own.protocols.end(), [&](std::string_view protocol) {
        const Result<Url> origin = Url::parse(protocol_origin(protocol, own.form, own.https) + "/");
        return origin && caller.scheme == origin.value().scheme && caller.host == origin.value().host;
    });
}

}  // namespace perch
