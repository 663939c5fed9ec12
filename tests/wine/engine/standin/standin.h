// The stand-in WebView2 engine: our own objects behind the SDK's C interface
// declarations, holding the shell's Win32 backend to the engine's documented
// contract. Everything here runs on the thread that created the environment
// (the UI thread) unless its comment says otherwise.
#pragma once

#ifndef CINTERFACE
#define CINTERFACE
#endif
#include <windows.h>

#include <WebView2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

using nlohmann::json;

// What a scenario asks of the engine before the shell starts.
struct Config {
    bool runtime_missing = false;          // the version query finds no runtime
    bool old_runtime = false;              // only the first interface versions exist
    HRESULT environment_result = S_OK;     // what environment creation reports
    HRESULT controller_result = S_OK;      // what controller creation reports
    bool environment_never_answers = false;
    bool controller_held = false;          // controller completion waits for the "release_controller" step
    bool scripts_never_answer = false;     // ExecuteScript completions never arrive
    std::map<std::string, HRESULT> failing_methods;  // "Interface::Method" → result
    // While set, loads not served through a filter fail with this web error status.
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> network_failure;
};

// Everything the engine saw, for the scenario to assert.
struct Records {
    std::vector<std::string> violations;       // contract breaches by the shell
    std::vector<std::string> not_implemented;  // methods the shell called that the stand-in lacks
    std::map<std::string, int> calls;          // "Interface::Method" → count
    std::vector<std::string> order;            // the calls that matter for ordering, as made
    json environment;                          // folder and options given
    json at_navigate;                          // what was in place at the first Navigate
    std::vector<json> at_each_navigate;        // the same at every Navigate, of whichever engine instance
    std::vector<std::string> navigations;
    std::vector<std::string> executed_scripts;
    std::vector<std::string> injected_scripts;
    std::vector<std::string> filters;
    std::vector<std::string> removed_filters;
    std::string page;  // the last document the shell served through a filter
    std::vector<std::string> loads;  // each top-level load: "shell: URL", "network: URL" or "failed: URL"
    int documents = 0;  // ContentLoading events raised
    json settings = json::object();
    std::map<std::string, int> handlers;       // event name → handlers added
    bool allow_external_drop = true;
    int close_calls = 0;
    int parent_position_notifications = 0;
    int reloads = 0;
    RECT bounds{};
    HWND parent = nullptr;
    HWND child = nullptr;
};

class Engine;

// The header every stand-in object starts with: the vtable pointer the SDK's
// C declarations expect, then what the generic stubs need.
struct ObjectBase {
    const void* vtable = nullptr;
    const char* interface_name = "";
    std::vector<const IID*> interfaces;  // the IIDs QueryInterface answers, IUnknown aside
    std::atomic<ULONG> references{1};
    Engine* engine = nullptr;  // the engine instance it belongs to, if any
    void (*destroy)(ObjectBase*) = nullptr;
};

// Counts objects alive, checks threads and records calls.
struct Runtime {
    Config config;
    Records records;
    std::atomic<DWORD> ui_thread{0};
    HWND message_window = nullptr;
    std::atomic<long> live_objects{0};
    int handler_depth = 0;
    std::map<void*, int> held_handlers;  // handler → references the stand-in holds
    bool navigated = false;
    bool navigation_completed = false;
    Engine* engine = nullptr;  // the one engine instance of the process, once created
    std::function<void()> release_controller;
};

Runtime& runtime();

// Makes the calling thread the UI thread, once; a later thread is a violation.
void adopt_ui_thread();
// Records a call of `name` on `self`, and a violation when it is not on the UI thread.
void enter(const char* name);
// The result configured for `name`, S_OK when the scenario injects nothing.
HRESULT injected(const char* name);
void violation(const std::string& text);
// Runs `task` later on the UI thread, through its message loop.
void later(std::function<void()> task);

void hold(IUnknown* handler);
void drop(IUnknown* handler);

// Invokes one of the shell's handlers: holds a reference meanwhile and records re-entry.
template <typename Handler, typename... Args>
HRESULT invoke(Handler* handler, Args... args) {
    Runtime& state = runtime();
    if (state.handler_depth > 0) violation("a handler of the shell ran inside another of its handlers");
    hold(reinterpret_cast<IUnknown*>(handler));
    ++state.handler_depth;
    const HRESULT result = handler->lpVtbl->Invoke(handler, args...);
    --state.handler_depth;
    drop(reinterpret_cast<IUnknown*>(handler));
    return result;
}

// Takes and drops the stand-in's references to the shell's handlers; a
// handler the shell still holds after the stand-in's last release is a leak.
void hold(IUnknown* handler);
void drop(IUnknown* handler);
template <typename T>
void hold_handler(T* handler) { hold(reinterpret_cast<IUnknown*>(handler)); }
template <typename T>
void drop_handler(T* handler) { drop(reinterpret_cast<IUnknown*>(handler)); }

// A copy of `text` that the caller frees with CoTaskMemFree.
LPWSTR hand_out(const std::wstring& text);
std::wstring wide(const std::string& text);
// As `wide`, where a scenario can also ask for what UTF-8 in JSON cannot
// carry: "{lone-surrogate}" becomes an unpaired U+D800 and "{nul}" a NUL.
std::wstring wide_with_markers(const std::string& text);
// Bytes written as hexadecimal digits ("00ff…").
std::string from_hex(const std::string& digits);
std::string narrow(const std::wstring& text);

// The engine instance behind one environment: its controller, web view and
// the event handlers the shell added.
class Engine {
public:
    bool closed = false;
    std::vector<std::pair<std::string, IUnknown*>> handlers;  // event name → handler
    std::wstring source;  // the current top-level document
    std::vector<std::wstring> filter_patterns;  // "scheme://host/*" patterns the shell serves
    std::wstring user_data_folder;
    EventRegistrationToken next_token{1};
    ObjectBase* environment = nullptr;
    ObjectBase* controller = nullptr;
    ObjectBase* webview = nullptr;
    ObjectBase* settings = nullptr;
    std::vector<std::pair<IUnknown*, std::wstring>> pending_scripts;  // ExecuteScript handlers never answered
    // What the shell put in place on this instance, as it stood at each Navigate.
    json in_place = {{"settings", json::object()},
                     {"allow_external_drop", true},
                     {"injected_scripts", 0},
                     {"filters", json::array()},
                     {"handlers", json::object()}};
    bool browser_gone = false;  // its browser process exited: every call fails

    template <typename HandlerType>
    std::vector<HandlerType*> handlers_for(const std::string& event) const {
        std::vector<HandlerType*> found;
        for (const auto& [name, handler] : handlers) {
            if (name == event) found.push_back(reinterpret_cast<HandlerType*>(handler));
        }
        return found;
    }
};

// The engine's objects, each made with one reference.
ObjectBase* make_environment();
ObjectBase* make_controller(Engine& engine, HWND parent);
ObjectBase* make_webview(Engine& engine);
ObjectBase* make_settings(Engine& engine);
ObjectBase* make_web_resource_response(IStream* content, int status, const std::wstring& reason,
                                       const std::wstring& headers);

// Fires the engine's events at the shell's handlers (UI thread).
void navigate_to(Engine& engine, const std::wstring& url, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
// Loads `url` as the engine would: through the shell's filter when one
// matches, else from the network (which fails while the scenario says so).
void load(Engine& engine, const std::wstring& url);
void fire_process_failed(Engine& engine, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// Asks the shell's NavigationStarting handlers; false when one cancelled.
bool navigation_allowed(Engine& engine, const std::wstring& url);
void fire_window_close_requested(Engine& engine);
// A key offered to the shell with `held_keys` (virtual keys) held; true when the shell took it.
bool fire_accelerator_key(Engine& engine, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key,
                          const std::vector<UINT>& held_keys);
void fire_web_message(Engine& engine, const std::wstring& source, const std::wstring& text);
// A resource request; `done` gets the answer (or how it went wrong) on the UI thread.
void fire_resource_request(Engine& engine, const json& request, std::function<void(json)> done);
void close_engine(Engine& engine);

}  // namespace standin
