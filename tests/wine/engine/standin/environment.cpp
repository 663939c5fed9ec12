// The environment: makes controllers and the responses the shell gives to
// requests, and tells when its browser process has exited.
#include <memory>

#include "object.h"

namespace standin {
namespace {

// Owns a reference to each handler in both lists; the destroy hook in make_environment drops them.
struct Environment : ObjectBase {
    std::vector<IUnknown*> exit_handlers;  // BrowserProcessExited handlers the shell added
    std::vector<IUnknown*> unanswered;     // completion handlers of creations that never answer
};

using Self = ICoreWebView2Environment13;

Environment* of(Self* self) { return self_of<Environment>(self); }

// Held through unique_ptr so that an Engine keeps its address while the list grows. Entries are
// never removed, which lets queued tasks and other objects carry plain Engine pointers.
std::vector<std::unique_ptr<Engine>>& engines() {
    static std::vector<std::unique_ptr<Engine>> all;
    return all;
}

// S_OK here means only that the request was accepted. The controller or its error reaches the
// shell through the handler, in a later task.
HRESULT STDMETHODCALLTYPE create_controller(Self* self, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    Environment* environment = of(self);
    if (const HRESULT hr = begin_call(environment, "ICoreWebView2Environment::CreateCoreWebView2Controller"); FAILED(hr)) {
        return hr;
    }
    if (handler == nullptr) return E_POINTER;
    runtime().records.order.push_back("CreateCoreWebView2Controller");
    // Counts from 1, so a fault stored under 2 hits the second creation.
    const int nth = ++runtime().controllers_made;
    const auto& faults = runtime().config.controller_faults;
    const auto fault = faults.find(nth);
    // Taken before the paths split: both the unanswered case and the queued completion need the
    // handler after this call has returned.
    hold_handler(handler);
    if (fault != faults.end() && fault->second.never_answers) {
        // Kept, never invoked: dropped with the environment, whose creation it was.
        environment->unanswered.push_back(reinterpret_cast<IUnknown*>(handler));
        return S_OK;
    }
    // A fault for this very creation takes precedence over the general result.
    const HRESULT configured = fault != faults.end() ? fault->second.result : runtime().config.controller_result;
    Engine* engine = environment->engine;
    add_ref(environment);  // the engine keeps its environment while the controller is made
    // Captures by value, because the task runs after this function's frame is gone.
    auto complete = [environment, engine, parent, handler, configured] {
        ObjectBase* controller = nullptr;
        // The parent is checked when the task runs, not when the call was made. A host window
        // destroyed in between gives a null controller and ERROR_INVALID_WINDOW_HANDLE, while a
        // configured failure is reported as it is.
        if (SUCCEEDED(configured) && IsWindow(parent)) controller = make_controller(*engine, parent);
        const HRESULT reported =
            controller != nullptr || FAILED(configured) ? configured : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        invoke(handler, reported, reinterpret_cast<ICoreWebView2Controller*>(controller));
        // Gives up the maker's reference. If the handler did not take one of its own, the
        // controller is destroyed at this point.
        if (controller != nullptr) release(controller);
        drop_handler(handler);
        release(environment);
    };
    if (runtime().config.controller_held) {
        // The scenario decides when to call this, and even then the answer is queued as a task, so
        // the handler is never run from inside the scenario's call.
        runtime().release_controller = [complete] { later(complete); };
    } else {
        later(complete);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE create_response(Self* self, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** out) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Environment::CreateWebResourceResponse"); FAILED(hr)) {
        return hr;
    }
    if (out == nullptr) return E_POINTER;
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(
        make_web_resource_response(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L""));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_browser_process_exited(Self* self, ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) {
    // Not begin_call: the event is for after the browser process has gone.
    enter("ICoreWebView2Environment5::add_BrowserProcessExited");
    if (handler == nullptr || token == nullptr) return E_POINTER;
    hold_handler(handler);
    of(self)->exit_handlers.push_back(reinterpret_cast<IUnknown*>(handler));
    // The size after the insertion gives the token: the first handler, at index 0, gets 1001, and
    // the second 1002. The removal below subtracts 1001 to find the index again.
    token->value = 1000 + static_cast<INT64>(of(self)->exit_handlers.size());
    ++runtime().records.handlers["BrowserProcessExited"];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE remove_browser_process_exited(Self* self, EventRegistrationToken token) {
    enter("ICoreWebView2Environment5::remove_BrowserProcessExited");
    auto& handlers = of(self)->exit_handlers;
    const auto index = static_cast<std::size_t>(token.value - 1001);
    // A token of 1000 or less would wrap to a huge index, so it is refused first. An empty slot
    // means this handler was removed before, and a second removal fails.
    if (token.value <= 1000 || index >= handlers.size() || handlers[index] == nullptr) return E_INVALIDARG;
    // The slot is emptied, not erased: erasing would shift later handlers and make their tokens
    // point at the wrong one.
    IUnknown* handler = std::exchange(handlers[index], nullptr);
    drop(handler);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE process_extended_infos(Self* self,
                                                 ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Environment13::GetProcessExtendedInfos"); FAILED(hr))
        return hr;
    return get_process_extended_infos(*of(self)->engine, handler);
}

// As with the controller's table, slots without a line here keep their defaults.
const ICoreWebView2Environment13Vtbl* environment_vtable() {
    static const ICoreWebView2Environment13Vtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2Environment13Vtbl>();
        t.GetProcessExtendedInfos = &process_extended_infos;
        t.CreateCoreWebView2Controller = &create_controller;
        t.CreateWebResourceResponse = &create_response;
        t.add_BrowserProcessExited = &add_browser_process_exited;
        t.remove_BrowserProcessExited = &remove_browser_process_exited;
        return t;
    }();
    return &table;
}

struct ExitArgs : ObjectBase {
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL;
};

HRESULT STDMETHODCALLTYPE exit_kind(ICoreWebView2BrowserProcessExitedEventArgs* self,
                                    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) {
    auto* args = self_of<ExitArgs>(self);
    // enter and not begin_call, as the event is heard when the browser process has ended and these
    // arguments are made without an engine.
    enter("ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessExitKind");
    if (kind == nullptr) return E_POINTER;
    *kind = args->kind;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE exit_process_id(ICoreWebView2BrowserProcessExitedEventArgs*, UINT32* id) {
    enter("ICoreWebView2BrowserProcessExitedEventArgs::get_BrowserProcessId");
    if (id == nullptr) return E_POINTER;
    *id = 4242;
    return S_OK;
}

const ICoreWebView2BrowserProcessExitedEventArgsVtbl* exit_args_vtable() {
    static const ICoreWebView2BrowserProcessExitedEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2BrowserProcessExitedEventArgsVtbl>();
        t.get_BrowserProcessExitKind = &exit_kind;
        t.get_BrowserProcessId = &exit_process_id;
        return t;
    }();
    return &table;
}

}  // namespace

bool browser_exit_pending() {
    for (const auto& engine : engines()) {
        // True between browser_process_exits, which sets browser_gone, and the task that raises
        // the exit event, which clears browser_running.
        if (engine->browser_gone && engine->browser_running) return true;
    }
    return false;
}

// Includes engines that are already closed; callers check their state themselves.
std::vector<Engine*> all_engines() {
    std::vector<Engine*> all;
    for (const auto& engine : engines()) all.push_back(engine.get());
    return all;
}

ObjectBase* make_environment() {
    engines().push_back(std::make_unique<Engine>());
    Engine* engine = engines().back().get();
    // The newest environment's engine becomes the current one.
    runtime().engine = engine;
    // Frame ids are the browser process's: no two web views' frames share one.
    static UINT32 next_frame_id = 7;
    engine->main_frame_id = next_frame_id;
    // The first engine gets 7, the next 12, then 17, which leaves four ids free after each main
    // frame.
    next_frame_id += 5;
    std::vector<const IID*> interfaces{&IID_ICoreWebView2Environment};
    // The interface list sets the runtime's apparent age: an old one offers the first interface
    // alone, and one from before frame ids offers all but the thirteenth.
    if (!runtime().config.old_runtime) {
        interfaces.insert(
            interfaces.end(),
            {&IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
             &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6, &IID_ICoreWebView2Environment7,
             &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9, &IID_ICoreWebView2Environment10,
             &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12});
        if (!runtime().config.runtime_before_frame_ids) interfaces.push_back(&IID_ICoreWebView2Environment13);
    }
    auto* environment = make_object<Environment>(environment_vtable(), "ICoreWebView2Environment", interfaces, engine);
    environment->destroy = [](ObjectBase* base) {
        auto* self = static_cast<Environment*>(base);
        // Cleared only while it still points here, so that a later exit event finds null and not a
        // deleted environment.
        if (self->engine != nullptr && self->engine->environment == self) self->engine->environment = nullptr;
        for (IUnknown* handler : self->exit_handlers) {
            // Slots emptied by remove_browser_process_exited have given up their reference
            // already.
            if (handler != nullptr) drop(handler);
        }
        for (IUnknown* handler : self->unanswered) drop(handler);
        delete self;
    };
    // Stored without a reference: the engine must not keep alive an environment that the shell has
    // let go.
    engine->environment = environment;
    return environment;
}

void fire_browser_process_exited(Engine& engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    // Comes before the early return below, so browser_exit_pending ends even when nobody hears the
    // event.
    engine.browser_running = false;
    auto* environment = static_cast<Environment*>(engine.environment);
    if (environment == nullptr) return;  // the shell let go of the environment: nobody hears it
    auto* args = make_object<ExitArgs>(exit_args_vtable(), "ICoreWebView2BrowserProcessExitedEventArgs",
                                       {&IID_ICoreWebView2BrowserProcessExitedEventArgs}, nullptr);
    args->kind = kind;
    // A handler may release the shell's last reference to the environment; this one keeps it alive
    // until the loop is done.
    add_ref(environment);
    // A copy, because a handler may add another one and make the vector move. Handlers added
    // during the event do not hear it.
    const std::vector<IUnknown*> handlers = environment->exit_handlers;
    for (IUnknown* handler : handlers) {
        if (handler == nullptr) continue;
        ++runtime().records.browser_exits_heard;
        invoke(reinterpret_cast<ICoreWebView2BrowserProcessExitedEventHandler*>(handler),
               reinterpret_cast<ICoreWebView2Environment*>(environment),
               reinterpret_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(args));
    }
    release(args);
    release(environment);
}

}  // namespace standin
