#pragma once

#include <string>
#include <string_view>

namespace perch {

// Path text worked on lexically, as std::filesystem does it, for either
// platform's style, without std::filesystem: on Windows its path class converts
// through the C++ locale, which would link the whole locale library into the
// program. Windows style: "\" and "/" both separate, "\" is written; a drive
// ("C:") is the root name, and, as in the C++ library for Windows that the
// program used before, a UNC host ("\\host") is not.
enum class PathStyle { posix, windows };

PathStyle platform_path_style();

// std::filesystem::path::lexically_normal.
std::string lexically_normal(std::string_view path, PathStyle style);
// path / other (std::filesystem::path::operator/).
std::string append_path(std::string_view path, std::string_view other, PathStyle style);
// What follows the root name and root directory.
std::string_view relative_path(std::string_view path, PathStyle style);
// Everything but the last element; the path itself when it is only a root.
std::string_view parent_path(std::string_view path, PathStyle style);
// The last element; empty when the path ends in a separator or is only a root.
std::string_view file_name(std::string_view path, PathStyle style);
// The file name's extension with its dot; empty for ".", "..", ".hidden" and names without a dot.
std::string_view extension(std::string_view path, PathStyle style);
bool is_absolute(std::string_view path, PathStyle style);

}  // namespace perch
