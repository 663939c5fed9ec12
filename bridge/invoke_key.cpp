#include "bridge/invoke_key.h"

#include <array>

#include "bridge/z85.h"
#include "os/random.h"

namespace perch {

Result<std::string> make_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = os::fill_random(bytes); !filled) {
        return filled.error().within("cannot create the invoke key");
    }
    return *z85_encode(bytes);
}

bool same_invoke_key(std::string_view given, std::string_view key) {
    if (given.size() != key.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    return difference == 0;
}

}  // namespace perch
