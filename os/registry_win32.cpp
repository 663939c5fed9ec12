/*
 * Forwards the Registry interface to the Win32 registry functions, turning the opaque keys back
 * into HKEYs and returning the Windows status unchanged. A key obtained from open_key stays open
 * until the caller passes it to close_key.
 */
#include <windows.h>

#include <string>

#include "os/registry.h"

namespace perch::os {
namespace {

HKEY handle(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

// A view need not end in a NUL, which the Win32 calls require, so the copy supplies one. Both
// character types are 16 bits wide on Windows, so the units map one to one.
std::wstring terminated(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The Windows registry through the four calls the lookup relies on: keys are
// opened with KEY_READ and no view flag, so a 64-bit process reads the 64-bit
// view of HKEY_LOCAL_MACHINE.
class WindowsRegistry final : public Registry {
public:
    RegistryKey root(RegistryRoot which) const override {
        return reinterpret_cast<RegistryKey>(which == RegistryRoot::current_user ? HKEY_CURRENT_USER
                                                                                 : HKEY_LOCAL_MACHINE);
    }

    long open_key(RegistryKey parent, std::u16string_view path, RegistryKey& opened) override {
        HKEY key = nullptr;
        const LSTATUS status = RegOpenKeyExW(handle(parent), terminated(path).c_str(), 0, KEY_READ, &key);
        // `opened` is left untouched on failure, so callers must check the status before using it.
        if (status == ERROR_SUCCESS) opened = reinterpret_cast<RegistryKey>(key);
        return status;
    }

    long enum_key(RegistryKey key, std::uint32_t index, char16_t* name, std::uint32_t& name_length) override {
        // DWORD and uint32_t are distinct types here, so the in/out length passes through a local.
        DWORD length = name_length;
        const LSTATUS status = RegEnumKeyExW(handle(key), index, reinterpret_cast<wchar_t*>(name), &length, nullptr,
                                             nullptr, nullptr, nullptr);
        name_length = length;
        return status;
    }

    long query_value(RegistryKey key, std::u16string_view name, std::uint32_t& type, unsigned char* data,
                     std::uint32_t& size) override {
        DWORD value_type = 0;
        DWORD value_size = size;
        const LSTATUS status =
            RegQueryValueExW(handle(key), terminated(name).c_str(), nullptr, &value_type, data, &value_size);
        // Type and size are copied back whatever the status: on ERROR_MORE_DATA the caller needs
        // the required size to retry with a larger buffer.
        type = value_type;
        size = value_size;
        return status;
    }

    long close_key(RegistryKey key) override { return RegCloseKey(handle(key)); }
};

}  // namespace

std::unique_ptr<Registry> make_platform_registry() { return std::make_unique<WindowsRegistry>(); }

}  // namespace perch::os
