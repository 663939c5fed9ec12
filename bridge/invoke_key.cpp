#include "bridge/invoke_key.h"

#include <array>

#include "bridge/z85.h"
#include "os/random.h"

namespace perch {

Result<std::string> make_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = os::fill_random(bytes); !filled) {
        return Error{"cannot create the invoke key: " + filled.error().message, filled.error().os_code};
    }
    return *z85_encode(bytes);
}

}  // namespace perch
