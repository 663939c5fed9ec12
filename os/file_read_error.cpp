#include "os/file_read_error.h"

namespace perch::os {

Error file_read_error(const char* step, std::string_view what, const std::string& path, long code) {
    std::string message = "cannot ";
    message += step;
    message += " the ";
    message += what;
    message += ' ';
    message += path;
    return Error{ErrorKind::os, std::move(message), code};
}

}  // namespace perch::os
