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
    bool browser_never_exits = false;      // a closed engine's browser process never exits
    // A runtime older than frame ids and process lists (both came with
    // 1.0.2210.55): no ICoreWebView2_20 and later, no ICoreWebView2Environment13.
    bool runtime_before_frame_ids = false;
    bool main_frame_unlisted = false;         // the process lists name no renderer for a web view's main frame
    bool renderer_end_unreported = false;     // a renderer that ends is never reported as exited
    bool renderer_ends_while_listed = false;  // a web view's renderer ends by itself while its processes are listed
    std::map<std::string, HRESULT> failing_methods;  // "Interface::Method" → result
    // While set, loads not served through a filter fail with this web error status.
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> network_failure;
    // While set, the store's server takes loads and never answers them.
    bool network_silent = false;
    // The HTTP statuses the server answers its next loads with, one each, before it serves again.
    std::vector<int> server_statuses;
    // The Nth (1-based) environment or controller creation: what it reports,
    // or never answering (a missing entry: as the results above say).
    struct CreationFault {
        HRESULT result = S_OK;
        bool never_answers = false;
    };
    std::map<int, CreationFault> environment_faults;
    std::map<int, CreationFault> controller_faults;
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
    json page_headers = json::object();  // and its response headers
    std::vector<std::string> loads;  // each top-level load: "shell: URL", "network: URL" or "failed: URL"
    int documents = 0;  // ContentLoading events raised
    json settings = json::object();
    std::map<std::string, int> handlers;       // event name → handlers added
    bool allow_external_drop = true;
    // These three are read from any thread ("progress"), for a scenario that
    // looks while the shell's UI thread is busy or has ended.
    std::atomic<int> close_calls{0};
    std::atomic<int> browser_exits_heard{0};  // BrowserProcessExited events the shell's handlers received
    // Pages whose pagehide ran: a document shown when its engine was closed
    // while its browser process ran (a process ended under it runs none).
    std::atomic<int> pagehides{0};
    int parent_position_notifications = 0;
    int reloads = 0;
    int renderer_ends = 0;           // renderer processes of a main frame that ended (ended by the shell), all engines
    int error_pages = 0;             // the engine's own error page after a renderer exit
    int external_drops_refused = 0;  // drops the engine's own drop target refused
    int external_drops_taken = 0;    // drops the engine's own drop target let into the page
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
    int environments_made = 0;  // environment creations asked for
    int controllers_made = 0;   // controller creations asked for
    bool engine_destroys_child = false;  // the engine itself is destroying its child window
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

// Runs `task` on the UI thread after `delay` milliseconds.
void later(std::function<void()> task, UINT delay);

// Invokes one of the shell's handlers: holds a reference meanwhile and records re-entry.
// While it runs, the shell may not tear the engine down (see controller.cpp).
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
    bool hung = false;  // the page does not respond: RENDER_PROCESS_UNRESPONSIVE repeats
    UINT64 navigation = 0;  // the navigation under way or last made; a newer one supersedes it
    bool loading = false;   // that navigation has not completed yet
    // A navigation that went ahead and has not completed: it ends, cancelled,
    // once a newer one goes ahead.
    std::optional<UINT64> begun;
    int host_navigations = 0;  // Navigate and Reload calls of the shell
    std::string entry_method = "GET";  // how the current entry was requested (a reload repeats it)
    bool resubmission_prompt = false;  // a reload of a form's entry waits on the user's answer
    std::vector<std::pair<std::string, IUnknown*>> handlers;  // event name → handler
    std::wstring source;  // the current top-level document
    struct Filter {
        std::wstring pattern;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    std::vector<Filter> filters;  // the shell's resource filters, as added
    std::wstring user_data_folder;
    EventRegistrationToken next_token{1};
    ObjectBase* environment = nullptr;
    ObjectBase* controller = nullptr;
    ObjectBase* webview = nullptr;
    ObjectBase* settings = nullptr;
    std::vector<std::pair<IUnknown*, std::wstring>> pending_scripts;  // ExecuteScript handlers never answered
    std::vector<IUnknown*> hung_scripts;  // ExecuteScript handlers waiting for a hung page to answer
    // What the shell put in place on this instance, as it stood at each Navigate.
    json in_place = {{"settings", json::object()},
                     {"allow_external_drop", true},
                     {"injected_scripts", 0},
                     {"filters", json::array()},
                     {"handlers", json::object()}};
    // The process of the main frame's renderer, started when the shell first asks for the engine's processes.
    HANDLE renderer = nullptr;
    DWORD renderer_id = 0;
    int renderer_ends = 0;               // of this engine's renderers
    UINT32 main_frame_id = 0;            // unique among every engine's frames; told once a document has committed
    int documents = 0;                   // ContentLoading events raised, the engine's error pages included
    std::function<void()> stuck_commit;  // a commit the hung renderer holds until it ends
    bool browser_gone = false;  // its browser process exited: every call fails
    bool browser_running = true;  // its browser process has not exited yet

    template <typename HandlerType>
    std::vector<HandlerType*> handlers_for(const std::string& event) const {
        std::vector<HandlerType*> found;
        for (const auto& [name, handler] : handlers) {
            if (name == event) found.push_back(reinterpret_cast<HandlerType*>(handler));
        }
        return found;
    }
    // The engine does not copy its handler list for a dispatch: a handler
    // removed meanwhile (Close removes them all) is not called.
    bool still_registered(const std::string& event, IUnknown* handler) const {
        for (const auto& [name, held] : handlers) {
            if (name == event && held == handler) return true;
        }
        return false;
    }
};

// Whether an instance whose browser process failed has not yet raised BrowserProcessExited.
bool browser_exit_pending();
// Every engine instance made, in the order they were made.
std::vector<Engine*> all_engines();

// The engine's objects, each made with one reference.
ObjectBase* make_environment();
ObjectBase* make_controller(Engine& engine, HWND parent);
ObjectBase* make_webview(Engine& engine);
ObjectBase* make_settings(Engine& engine);
ObjectBase* make_web_resource_response(IStream* content, int status, const std::wstring& reason,
                                       const std::wstring& headers);

// Fires the engine's events at the shell's handlers (UI thread).
struct NavigationRequest {
    explicit NavigationRequest(std::wstring to, std::string how = "GET", bool asked = true)
        : url(std::move(to)), method(std::move(how)), ask(asked) {}
    std::wstring url;
    std::string method = "GET";
    bool ask = true;  // NavigationStarting first (a scenario may put a page in place without it)
    std::optional<bool> success;  // forced outcome; unset: through a filter or the network
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http_status = 0;  // the answer's HTTP status, once the load has one
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::string entry_method;  // Back or Forward: how the entry was first requested (empty: `method`)
};
// Navigates as the engine does, each event in a task of its own:
// NavigationStarting, the load (through the shell's filter when one matches,
// else from the network, which fails while the scenario says so), the source
// change, ContentLoading, the history change, NavigationCompleted. `done` gets
// "cancelled", "superseded" or "completed".
void navigate(Engine& engine, NavigationRequest request, std::function<void(std::string)> done = nullptr);
void fire_process_failed(Engine& engine, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// The page stops responding until `recover_page`: the engine reports it every `cadence` ms.
void hang_page(Engine& engine, UINT cadence);
void recover_page(Engine& engine);
// The hang ends: the scripts the page held are answered with `scripts_result`.
void end_hang(Engine& engine, HRESULT scripts_result);
// Stops the navigation underway: it completes as cancelled.
void stop_navigation(Engine& engine);
// The browser process exits: ProcessFailed(BROWSER_PROCESS_EXITED) and
// BrowserProcessExited, in that order or the other, each in a task of its own.
void browser_process_exits(Engine& engine, bool exited_event_first);
// BrowserProcessExited to the environment's handlers (normal: after the last Close).
void fire_browser_process_exited(Engine& engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
// Whether one of the shell's filters takes `url` in `context`.
bool filtered(const Engine& engine, const std::wstring& url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
// The URI as filters see it: scheme and host in lower case, no default port, no fragment.
std::wstring normalized_uri(const std::wstring& uri);
// A filter pattern: `*` any run of characters, `?` one, `\` escapes either; the whole URI must match.
bool wildcard_match(const std::wstring& pattern, const std::wstring& text);
void fire_window_close_requested(Engine& engine);
// A key offered to the shell with `held_keys` (virtual keys) held; true when the shell took it.
// The engine reports only accelerators: a key held with Ctrl or Alt, or one
// that types no character; `reported` says whether it did.
struct KeyOutcome {
    bool reported = false;
    bool handled = false;
};
KeyOutcome fire_accelerator_key(Engine& engine, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key,
                                const std::vector<UINT>& held_keys, bool repeat);
// Files dragged from another program onto the screen point `at`, as OLE
// delivers them: to the drop target registered on the window there (or its
// nearest ancestor that has one). Answers what happened.
IDropTarget* engine_drop_target();
json external_drop(POINT at, const std::vector<std::wstring>& paths, DWORD allowed_effects);
void fire_web_message(Engine& engine, const std::wstring& source, const std::wstring& text);
// A resource request; `done` gets the answer (or how it went wrong) on the UI thread.
void fire_resource_request(Engine& engine, const json& request, std::function<void(json)> done);
void close_engine(Engine& engine);
// GetProcessExtendedInfos: the browser process and the renderer of each web
// view's main frame, of every engine that shares `engine`'s user data folder
// (and so its browser process).
HRESULT get_process_extended_infos(Engine& engine, ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler);
// The main frame's renderer process has gone: the hang ends and RENDER_PROCESS_EXITED is raised.
void renderer_ended(Engine& engine);
// Ends the renderer process with its engine (no event).
void stop_renderer(Engine& engine);

}  // namespace standin
