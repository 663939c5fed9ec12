#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace perch::os {

// The predefined registry roots the uninstall lookup reads.
enum class RegistryRoot { current_user, local_machine };

// An open key, or a predefined root. Opaque outside the implementation.
using RegistryKey = std::uintptr_t;

// Windows error codes and value types the lookup tells apart.
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorBadFileType = 222;
inline constexpr long kErrorMoreData = 234;
inline constexpr long kErrorNoMoreItems = 259;
inline constexpr long kErrorKeyDeleted = 1018;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Read-only registry access, shaped after the four Win32 calls the lookup uses
// (RegOpenKeyExW with KEY_READ, RegEnumKeyExW, RegQueryValueExW, RegCloseKey)
// so that the lookup's logic is the same on every implementation. Every call
// returns a Windows error code.
class Registry {
public:
    virtual ~Registry() = default;

    virtual RegistryKey root(RegistryRoot root) const = 0;
    virtual long open_key(RegistryKey parent, std::u16string_view path, RegistryKey& opened) = 0;
    // `name_length` in: capacity in code units; out: length without the NUL.
    virtual long enum_key(RegistryKey key, std::uint32_t index, char16_t* name, std::uint32_t& name_length) = 0;
    // `size` in: capacity in bytes; out: bytes written, or needed on kErrorMoreData.
    virtual long query_value(RegistryKey key, std::u16string_view name, std::uint32_t& type, unsigned char* data,
                             std::uint32_t& size) = 0;
    virtual long close_key(RegistryKey key) = 0;
};

// The registry of this platform: the Windows registry, or on Linux a registry
// in which no key exists.
std::unique_ptr<Registry> make_platform_registry();

}  // namespace perch::os
