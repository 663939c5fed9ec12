#include "shell/platform/backend.h"

namespace perch {

Result<void> validate_icon(const Image& icon) {
    if (icon.width() == 0 || icon.height() == 0) {
        return Error{ErrorKind::invalid_argument, "invalid icon: width and height must be non-zero"};
    }
    const std::size_t bytes = icon.rgba().size();
    if (bytes % 4 != 0)
        return Error{ErrorKind::invalid_argument, "invalid icon: the RGBA data length must be a multiple of 4"};
    if (bytes != std::size_t{icon.width()} * icon.height() * 4) {
        return Error{ErrorKind::invalid_argument,
                     "invalid icon: " + std::to_string(bytes) + " bytes of RGBA data do not match " +
                         std::to_string(icon.width()) + "x" + std::to_string(icon.height())};
    }
    return {};
}

}  // namespace perch
