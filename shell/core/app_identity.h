#pragma once

#include <string>

#include "shell/core/semver.h"

namespace perch {

struct AppIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string packageName;
};

}  // namespace perch
