#pragma once

#include <string>

#include "shell/base/semver.h"

namespace perch {

struct AppIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string packageName;
};

}  // namespace perch
