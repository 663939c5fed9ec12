#include "tests/wine/registry_fixture.h"

#include <stdexcept>

namespace kestro::wine {
namespace {

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kPrefix = L"kestro-test-";

HKEY root_handle(perch::os::RegistryRoot root) {
    return root == perch::os::RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

void check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
}

}  // namespace

RegValue string_value(const std::wstring& text, DWORD type) {
    RegValue value{type, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    value.bytes.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    return value;
}

RegValue dword_value(DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    return {REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value)};
}

UninstallEntries::UninstallEntries() { remove_all(); }
UninstallEntries::~UninstallEntries() { remove_all(); }

void UninstallEntries::add(perch::os::RegistryRoot root, const std::wstring& suffix,
                           std::optional<RegValue> display_name, std::optional<RegValue> uninstall_string) {
    const std::wstring path = std::wstring(kUninstallKey) + L"\\" + kPrefix + suffix;
    HKEY key = nullptr;
    check(RegCreateKeyExW(root_handle(root), path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
          "RegCreateKeyExW");
    for (const auto& [name, value] : {std::pair{L"DisplayName", &display_name}, {L"UninstallString", &uninstall_string}}) {
        if (*value) {
            check(RegSetValueExW(key, name, 0, (*value)->type, (*value)->bytes.data(),
                                 static_cast<DWORD>((*value)->bytes.size())),
                  "RegSetValueExW");
        }
    }
    RegCloseKey(key);
}

void UninstallEntries::remove_all() {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | KEY_WRITE, &uninstall) != ERROR_SUCCESS) continue;
        std::vector<std::wstring> ours;
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD length = 256;
            if (RegEnumKeyExW(uninstall, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            if (std::wstring(name, length).starts_with(kPrefix)) ours.emplace_back(name, length);
        }
        for (const std::wstring& subkey : ours) RegDeleteTreeW(uninstall, subkey.c_str());
        RegCloseKey(uninstall);
    }
}

}  // namespace kestro::wine
