#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace perch {

// A semantic version (semver.org 2.0.0): major.minor.patch with optional
// pre-release and build identifiers.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;

    bool operator==(const SemVer&) const = default;
};

}  // namespace perch
