/*
 * Carries the settings for a WebView2 environment as a COM object read through getters. The
 * constructor fills in the texts, a put replaces one of them, and a get gives out a separate copy,
 * so a later put cannot change what a caller already holds. user_ui_language stands apart and only
 * asks Windows for a locale name.
 */
#include "shell/win32/environment_options_win32.h"

#include <cstring>

namespace perch::win32 {
namespace {

// A copy the caller frees with CoTaskMemFree, as WebView2 expects of getters.
HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    // The size counts the terminator, which c_str() supplies to the copy: "en-US" takes (5 + 1) *
    // 2 = 12 bytes, and an empty text still gets a valid 2-byte string.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*value == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

}  // namespace

// The oldest runtime accepted is the first stable WebView2 release: every later
// interface is asked for at run time and skipped when the runtime lacks it.
EnvironmentOptions::EnvironmentOptions(std::wstring arguments, std::wstring language)
    : ComObject(IID_ICoreWebView2EnvironmentOptions),
      arguments_(std::move(arguments)),
      language_(std::move(language)),
      target_version_(L"86.0.616.0") {}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) { return hand_out(arguments_, value); }
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    // A std::wstring cannot be assigned from a null pointer, so null is stored as empty text.
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) { return hand_out(language_, value); }
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    language_ = value != nullptr ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) { return hand_out(target_version_, value); }
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    single_sign_on_ = allow;
    return S_OK;
}

std::wstring user_ui_language() {
    wchar_t name[32] = {};
    const int length = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, 32,
                                        LOCALE_ALLOW_NEUTRAL_NAMES);
    // The length includes the terminator, so the string is built from the terminated buffer
    // instead; 0 means the call failed and gives an empty name.
    return length > 0 ? std::wstring(name) : std::wstring();
}

}  // namespace perch::win32
