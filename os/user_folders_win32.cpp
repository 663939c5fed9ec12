/*
 * Looks up the user's folders through the shell's known-folder call, and the temporary and current
 * folders through their own Win32 calls. A failed lookup gives nullopt, and paths are returned as
 * narrow strings.
 */
#include <windows.h>
#include <shlobj.h>

#include "os/user_folders.h"
#include "os/wide_text.h"

namespace perch::os {
namespace {

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(result) && path != nullptr) folder = narrow(path);
    CoTaskMemFree(path);  // also after a failure, as the function asks
    return folder;
}

std::optional<std::string> temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // A result above the buffer size is the size needed, not a length, so the buffer must not be
    // read.
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    std::wstring path(buffer, length);
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return narrow(path);
}

}  // namespace

// Roaming data and configuration live in %APPDATA%, machine-local data and
// caches in %LOCALAPPDATA%.
std::optional<std::string> user_folder(UserFolder folder) {
    switch (folder) {
        case UserFolder::home: return known_folder(FOLDERID_Profile);
        case UserFolder::data:
        case UserFolder::config: return known_folder(FOLDERID_RoamingAppData);
        case UserFolder::local_data:
        case UserFolder::cache: return known_folder(FOLDERID_LocalAppData);
        case UserFolder::temp: return temp_folder();
    }
    return std::nullopt;
}

std::optional<std::string> current_folder() {
    // Without a buffer the call returns the size including the NUL; the second call returns the
    // length without it. For C:\dir these are 7 and 6.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring folder(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, folder.data());
    // A length of `size` or more means the folder changed to a longer one between the calls.
    if (length == 0 || length >= size) return std::nullopt;
    folder.resize(length);
    return narrow(folder);
}

}  // namespace perch::os
