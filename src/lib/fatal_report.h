#pragma once

#include <string_view>

namespace kestro {

// Writes "kestro-pos: fatal error in thread 'THREAD': MESSAGE" and a line feed
// to the standard error stream.
void report_fatal(std::string_view thread, std::string_view message);

}  // namespace kestro
