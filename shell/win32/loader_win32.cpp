/*
 * Loads the WebView2 loader library at run time and asks it which runtime is installed.
 * load_webview2_loader must succeed first, since installed_runtime_version calls through the
 * pointer it found.
 */
#include "shell/win32/loader_win32.h"

#include <string>

namespace perch::win32 {
namespace {

template <typename Function>
Function lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // length is complete; otherwise the buffer doubles, 260 to 520, and the call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

std::optional<WebView2Loader> load_webview2_loader() {
    // A full path: the loader is never searched for in the current directory.
    const std::wstring path = program_folder() + L"WebView2Loader.dll";
    WebView2Loader loader;
    // With this flag the library's own dependencies are looked for in its folder rather than the
    // program's.
    loader.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader.module == nullptr) return std::nullopt;
    loader.create_environment =
        lookup<WebView2Loader::CreateEnvironment>(loader.module, "CreateCoreWebView2EnvironmentWithOptions");
    loader.get_version = lookup<WebView2Loader::GetVersion>(loader.module, "GetAvailableCoreWebView2BrowserVersionString");
    // Both functions or nothing: a returned loader has no null pointers, and its module stays
    // loaded because they point into it.
    if (loader.create_environment == nullptr || loader.get_version == nullptr) {
        FreeLibrary(loader.module);
        return std::nullopt;
    }
    return loader;
}

std::optional<std::wstring> installed_runtime_version(const WebView2Loader& loader) {
    LPWSTR version = nullptr;
    const HRESULT result = loader.get_version(nullptr, &version);
    std::optional<std::wstring> found;
    if (SUCCEEDED(result) && version != nullptr) found = std::wstring(version);
    // The text was copied above; freeing null does nothing.
    CoTaskMemFree(version);
    return found;
}

}  // namespace perch::win32
