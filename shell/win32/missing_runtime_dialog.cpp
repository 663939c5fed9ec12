/*
 * Shows a modal error box saying that the WebView2 Runtime was not found, with a link to its
 * download page, and returns once the user closes it. The dialog only reports a click on the link;
 * the callback then opens the page through the shell.
 */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "shell/win32/loader_win32.h"

namespace perch::win32 {
namespace {

constexpr wchar_t kDownloadPage[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    if (notification == TDN_HYPERLINK_CLICKED) {
        // For this notification lparam points to the link's href text.
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // On a button click, S_OK lets the dialog close.
    return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
    // A named string, since config keeps only a pointer to its text while the dialog is open.
    const std::wstring content = std::wstring(L"Could not find the WebView2 Runtime.\n\n"
                                              L"Make sure it is installed or download it from <a href=\"") +
                                 kDownloadPage + L"\">" + kDownloadPage +
                                 L"</a>\n\n"
                                 L"You may have it installed on another user account, but it is not available for "
                                 L"this one.";
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = &on_dialog_event;
    TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace perch::win32
