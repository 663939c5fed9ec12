// The two loader entry points the shell looks up in WebView2Loader.dll.
#include "object.h"

namespace standin {
namespace {

using OptionGetter = HRESULT(STDMETHODCALLTYPE*)(ICoreWebView2EnvironmentOptions*, LPWSTR*);

// A failed getter and a null string both read as "(none)", while an empty string stays empty, so
// the two cases remain distinct in the record. The getter's buffer belongs to the caller, hence
// the copy before CoTaskMemFree.
std::wstring option_text(ICoreWebView2EnvironmentOptions* options, OptionGetter getter) {
    LPWSTR value = nullptr;
    if (FAILED(getter(options, &value)) || value == nullptr) return L"(none)";
    std::wstring text = value;
    CoTaskMemFree(value);
    return text;
}

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    adopt_ui_thread();
    enter("GetAvailableCoreWebView2BrowserVersionString");
    if (version == nullptr) return E_POINTER;
    *version = nullptr;
    // The out pointer is already null here, so a caller that gets ERROR_FILE_NOT_FOUND doesn't
    // read a stale value.
    if (runtime().config.runtime_missing) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *version = hand_out(runtime().config.old_runtime ? L"86.0.616.0" : L"131.0.2903.70");
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    Runtime& state = runtime();
    adopt_ui_thread();
    enter("CreateCoreWebView2EnvironmentWithOptions");
    if (handler == nullptr) return E_POINTER;
    // This is a reference into the shared records, so another call overwrites the folders. With
    // null options the three option keys are left untouched.
    json& given = state.records.environment;
    given["browser_folder"] = browser_folder != nullptr ? narrow(browser_folder) : "(none)";
    given["user_data_folder"] = user_data_folder != nullptr ? narrow(user_data_folder) : "(none)";
    if (options != nullptr) {
        given["arguments"] = narrow(option_text(options, options->lpVtbl->get_AdditionalBrowserArguments));
        given["language"] = narrow(option_text(options, options->lpVtbl->get_Language));
        given["target_version"] =
            narrow(option_text(options, options->lpVtbl->get_TargetCompatibleBrowserVersion));
    }
    state.records.order.push_back("CreateCoreWebView2EnvironmentWithOptions");
    // The user data folder is free again only once BrowserProcessExited has
    // been raised (the process-related events guide of WebView2).
    if (browser_exit_pending()) {
        violation("an environment was created before the failed browser process had exited (BrowserProcessExited)");
    }
    // Counts from 1, and only calls with a handler. With a fault keyed 2, the first call follows
    // the general settings and the second takes both never_answers and result from its entry,
    // whatever the general settings say.
    const int nth = ++state.environments_made;
    const auto fault = state.config.environment_faults.find(nth);
    const bool never = fault != state.config.environment_faults.end() ? fault->second.never_answers
                                                                      : state.config.environment_never_answers;
    if (never) {
        hold_handler(handler);  // kept, never invoked, dropped when the process ends
        return S_OK;
    }
    // A failure here reaches the shell through the handler; the call itself still returns S_OK.
    const HRESULT result =
        fault != state.config.environment_faults.end() ? fault->second.result : state.config.environment_result;
    // The lambda captures a bare pointer, so this hold must come before it is queued and is
    // dropped only after the invoke.
    hold_handler(handler);
    // Copied because the caller's buffer need not outlive this call; null becomes an empty string.
    const std::wstring folder = user_data_folder != nullptr ? user_data_folder : L"";
    later([handler, folder, result] {
        ObjectBase* environment = nullptr;
        if (SUCCEEDED(result)) {
            environment = make_environment();
            environment->engine->user_data_folder = folder;
        }
        invoke(handler, result, reinterpret_cast<ICoreWebView2Environment*>(environment));
        // Gives up the local reference once the handler has returned, so a handler that keeps the
        // environment must have added its own. On failure the handler got null and there is
        // nothing to release.
        if (environment != nullptr) release(environment);
        drop_handler(handler);
    });
    return S_OK;
}
