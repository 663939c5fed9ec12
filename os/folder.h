#pragma once

#include <string>

namespace perch::os {

// Whether `path` (UTF-8 on every platform) names a folder that exists. Plain
// OS calls, for the same reason as read_whole_file: std::filesystem would
// bring its locale machinery into the Windows program.
bool folder_exists(const std::string& path);

}  // namespace perch::os
