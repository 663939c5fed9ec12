#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "os/registry.h"

namespace kestro::wine {

struct RegValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

// REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ data as RegSetValueExW stores it:
// UTF-16LE with a terminating NUL (for MULTI_SZ, `text` carries its inner NULs).
RegValue string_value(const std::wstring& text, DWORD type = REG_SZ);
RegValue dword_value(DWORD value);

// Uninstall entries written into the real registry for one test, and removed
// again (with any left behind by an earlier run) so tests do not see each other.
class UninstallEntries {
public:
    UninstallEntries();
    ~UninstallEntries();
    UninstallEntries(const UninstallEntries&) = delete;
    UninstallEntries& operator=(const UninstallEntries&) = delete;

    // Adds the subkey "kestro-test-<suffix>" under `root`'s uninstall key.
    void add(perch::os::RegistryRoot root, const std::wstring& suffix, std::optional<RegValue> display_name,
             std::optional<RegValue> uninstall_string);

private:
    static void remove_all();
};

}  // namespace kestro::wine
