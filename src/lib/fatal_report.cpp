/*
 * Puts the whole report together in one string, so that it goes to standard error in a single
 * call.
 */
#include "src/lib/fatal_report.h"

#include <string>

#include "os/standard_error.h"

namespace kestro {

void report_fatal(std::string_view thread, std::string_view message) {
    std::string line = "kestro-pos: fatal error in thread '";
    line += thread;
    line += "': ";
    line += message;
    line += '\n';
    perch::os::write_standard_error(line);
}

}  // namespace kestro
