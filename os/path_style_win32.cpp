/*
 * Supplies the Windows path punctuation as views of string literals.
 */
#include "os/path_style.h"

namespace perch::os {

std::string_view path_separator() { return "\\"; }
std::string_view path_delimiter() { return ";"; }

}  // namespace perch::os
