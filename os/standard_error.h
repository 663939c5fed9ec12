#pragma once

#include <string_view>

namespace perch::os {

// Makes the standard streams safe to use: a closed stream descriptor is pointed
// at the null device (so no file opened later takes its number), and writing
// to a closed pipe fails instead of ending the process.
void prepare_standard_streams();

// Writes `text` to the standard error stream, when the process has one.
void write_standard_error(std::string_view text);

}  // namespace perch::os
