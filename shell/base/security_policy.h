#pragma once

#include <optional>
#include <string>

namespace perch {

struct SecurityPolicy {
    // Attached as Content-Security-Policy to the packaged HTML pages the shell serves.
    std::optional<std::string> contentSecurityPolicy;
    // Runs Object.freeze(Object.prototype) in every document before page scripts.
    bool freezeObjectPrototype = false;
};

}  // namespace perch
