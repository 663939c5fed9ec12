#pragma once

#include <string_view>

namespace perch::os {

// The platform's path separator ("/" or "\") and PATH-list delimiter (":" or ";").
std::string_view path_separator();
std::string_view path_delimiter();

}  // namespace perch::os
