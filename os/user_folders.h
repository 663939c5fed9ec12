#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace perch::os {

// The user's base folders, as this platform names them. Nothing when a folder
// cannot be determined.
enum class UserFolder { home, data, local_data, cache, config, temp };
std::optional<std::string> user_folder(UserFolder folder);

// The process's current folder; nothing when it cannot be read.
std::optional<std::string> current_folder();

}  // namespace perch::os
