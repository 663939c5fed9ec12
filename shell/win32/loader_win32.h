#pragma once

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>

namespace perch::win32 {

// WebView2Loader.dll, shipped beside the program and loaded at run time.
struct WebView2Loader {
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

    HMODULE module = nullptr;
    CreateEnvironment create_environment = nullptr;
    GetVersion get_version = nullptr;
};

// Loads the loader from the program's own folder; nothing when it is missing.
std::optional<WebView2Loader> load_webview2_loader();

// The installed runtime's version, asked of the loader; nothing when no runtime is installed.
std::optional<std::wstring> installed_runtime_version(const WebView2Loader& loader);

// The task dialog that says no WebView2 runtime is installed; returns when the user dismisses it.
void show_missing_runtime_dialog();

}  // namespace perch::win32
