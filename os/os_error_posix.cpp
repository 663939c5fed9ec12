/*
 * Builds an Error from an errno value the caller has already saved, keeping the number both in the
 * text and as the code.
 */
#include <cstring>
#include <string>

#include "os/os_error.h"

namespace perch::os {

Error errno_error(int code, std::string_view what) {
    std::string message(what);
    if (!message.empty()) message += ": ";
    message += std::strerror(code);
    message += " (os error ";
    message += std::to_string(code);
    message += ')';
    return Error{ErrorKind::os, std::move(message), code};
}

}  // namespace perch::os
