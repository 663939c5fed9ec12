#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/result.h"

namespace perch {

// The path area's work, apart from the bridge: plain functions over path text.
// `directory` names: appData, appLocalData, appCache, appConfig, appLog (the
// user's folders followed by the identifier; logs under appData/logs), home,
// data, localData, cache, config, temp.
Result<std::string> resolve_directory(std::string_view directory, std::string_view identifier,
                                      const std::optional<std::string>& path);
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& paths);
// `paths` joined onto the current directory (an absolute member restarts), then normalised.
std::string resolve_paths(const std::vector<std::string>& paths);
Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_extname(std::string_view path);
Result<std::string> path_basename(std::string_view path, const std::optional<std::string>& ext);
bool path_is_absolute(std::string_view path);

}  // namespace perch
