#include <cstring>
#include <string>

#include "os/os_error.h"

namespace perch::os {

Error errno_error(int code, std::string_view what) {
    std::string message = what.empty() ? std::string() : std::string(what) + ": ";
    message += std::strerror(code);
    message += " (os error " + std::to_string(code) + ")";
    return Error{ErrorKind::os, std::move(message), code};
}

}  // namespace perch::os
