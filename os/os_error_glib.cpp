/*
 * Turns a GLib error into an Error that carries only text, copying the message out before the
 * GError is freed.
 */
#include <glib.h>

#include <string>

#include "os/os_error.h"

namespace perch::os {

Error gerror_error(ErrorKind kind, std::string_view what, GError* error, std::string_view unexplained) {
    std::string message(what);
    if (!message.empty()) message += ": ";
    if (error != nullptr) {
        message += error->message;
        g_error_free(error);
    } else {
        message += unexplained;
    }
    return Error{kind, std::move(message)};
}

}  // namespace perch::os
