#include "os/registry.h"

namespace perch::os {
namespace {

// Linux has no uninstall registry: every key is missing, so a lookup fails at
// its first step and nothing is ever enumerated or opened.
class AbsentRegistry final : public Registry {
public:
    RegistryKey root(RegistryRoot root) const override { return root == RegistryRoot::current_user ? 1 : 2; }
    long open_key(RegistryKey, std::u16string_view, RegistryKey&) override { return kErrorFileNotFound; }
    long enum_key(RegistryKey, std::uint32_t, char16_t*, std::uint32_t&) override { return kErrorNoMoreItems; }
    long query_value(RegistryKey, std::u16string_view, std::uint32_t&, unsigned char*, std::uint32_t&) override {
        return kErrorFileNotFound;
    }
    long close_key(RegistryKey) override { return kErrorSuccess; }
};

}  // namespace

std::unique_ptr<Registry> make_platform_registry() { return std::make_unique<AbsentRegistry>(); }

}  // namespace perch::os
