// The controller: the engine's child window inside the shell's host window.
#include <algorithm>

#include "object.h"

namespace standin {
namespace {

// Made by make_controller, which sets parent, child and webview once, and torn down by the destroy
// hook set there. The parent belongs to the shell and is never destroyed here; the child belongs
// to the engine.
struct Controller : ObjectBase {
    HWND parent = nullptr;
    // Null after Close, or when the window could not be made; destroy_child accepts null for that
    // reason.
    HWND child = nullptr;
    // Holds one reference from make_webview until the destroy hook releases it.
    ObjectBase* webview = nullptr;
    // The last rectangle given to put_bounds, not read back from the window. It starts as zeros,
    // like the 0 by 0 child window.
    RECT bounds{};
    // Must agree with the WS_VISIBLE style in make_child_window, since the getter reports this
    // field and does not ask the window.
    BOOL visible = TRUE;
};

using Self = ICoreWebView2Controller4;

Controller* of(Self* self) { return self_of<Controller>(self); }

// The engine's window goes with the shell's host window. Destroying the host
// while one of the shell's handlers runs pulls the engine's windows away
// under the engine's own dispatch.
LRESULT CALLBACK child_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Windows sends this message to a child both when the child itself is destroyed and when its
    // parent is, so one check here covers both paths.
    if (message == WM_DESTROY) {
        // Undoes the RegisterDragDrop of make_child_window while the window handle is still valid.
        RevokeDragDrop(window);
        // destroy_child raises engine_destroys_child around its own DestroyWindow. With
        // handler_depth 1 and the flag false the host was pulled away, which is a violation; with
        // the flag true the engine is tearing down its own window and nothing is reported here.
        if (runtime().handler_depth > 0 && !runtime().engine_destroys_child) {
            violation("the web view's host window was destroyed inside a handler of the shell");
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_child_window(HWND parent) {
    // The class is registered on the first call and the outcome kept for the process: registering
    // the same name twice would fail, and a failed first attempt is not repeated, so later calls
    // return null too.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &child_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"StandInEngineView";
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered) return nullptr;
    // Created visible but without a size; put_bounds gives it one.
    HWND child = CreateWindowExW(0, L"StandInEngineView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    // Like the real engine's windows, it takes drops itself (refusing those from
    // outside while AllowExternalDrop is false).
    if (child != nullptr) RegisterDragDrop(child, engine_drop_target());
    return child;
}

void destroy_child(HWND child) {
    // Null after Close; no longer a window when the host went first and took its child with it.
    if (child == nullptr || !IsWindow(child)) return;
    // DestroyWindow sends WM_DESTROY before it returns, so child_procedure runs between these two
    // assignments and sees the flag set.
    runtime().engine_destroys_child = true;
    DestroyWindow(child);
    runtime().engine_destroys_child = false;
}

HRESULT STDMETHODCALLTYPE get_is_visible(Self* self, BOOL* visible) {
    // The property methods here share this order: begin_call comes first and its failure wins, so
    // a refused call with a null pointer returns begin_call's error, not E_POINTER.
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_IsVisible"); FAILED(hr)) return hr;
    if (visible == nullptr) return E_POINTER;
    *visible = of(self)->visible;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_is_visible(Self* self, BOOL visible) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::put_IsVisible"); FAILED(hr)) return hr;
    of(self)->visible = visible;
    // Acts on the child window alone; the shell's host window keeps its own visibility.
    ShowWindow(of(self)->child, visible ? SW_SHOW : SW_HIDE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_bounds(Self* self, RECT* bounds) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_Bounds"); FAILED(hr)) return hr;
    if (bounds == nullptr) return E_POINTER;
    *bounds = of(self)->bounds;
    return S_OK;
}

// The rectangle is in the client coordinates of the host window. Edges become a position and a
// size: left 10, top 20, right 810, bottom 620 puts the child at 10,20 with 800 by 600.
HRESULT STDMETHODCALLTYPE put_bounds(Self* self, RECT bounds) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::put_Bounds"); FAILED(hr)) return hr;
    Controller* controller = of(self);
    controller->bounds = bounds;
    // A second copy for scenarios to check, which outlives the controller.
    runtime().records.bounds = bounds;
    MoveWindow(controller->child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE move_focus(Self* self, COREWEBVIEW2_MOVE_FOCUS_REASON) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::MoveFocus"); FAILED(hr)) return hr;
    // The reason argument is ignored: each one puts the keyboard focus on the child window as a
    // whole.
    SetFocus(of(self)->child);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE notify_parent_moved(Self* self) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::NotifyParentWindowPositionChanged");
        FAILED(hr)) {
        return hr;
    }
    // Counted for scenarios; no window is moved in answer.
    ++runtime().records.parent_position_notifications;
    return S_OK;
}

// Goes through enter and not begin_call, and records the call before looking at the state. A
// second Close is therefore still counted and noted in the order list, and then fails with
// ERROR_INVALID_STATE.
HRESULT STDMETHODCALLTYPE close(Self* self) {
    Controller* controller = of(self);
    enter("ICoreWebView2Controller::Close");
    Records& records = runtime().records;
    ++records.close_calls;
    records.order.push_back("Close");
    if (!IsWindow(controller->parent)) violation("Close came after the controller's parent window was destroyed");
    // Close releases the handlers, the one running included; the engine is
    // still dispatching to it (the Close reference page: "event handlers stop
    // running"). Teardown belongs after the handler has returned.
    if (runtime().handler_depth > 0) violation("Close was called inside a handler of the shell");
    if (controller->engine->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The engine is marked closed and its handlers are dropped before the window goes, so messages
    // sent during the window's destruction find no handler left to run.
    close_engine(*controller->engine);
    destroy_child(controller->child);
    // Keeps the destroy hook from destroying the window again at the last release.
    controller->child = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_webview(Self* self, ICoreWebView2** webview) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_CoreWebView2"); FAILED(hr)) return hr;
    if (webview == nullptr) return E_POINTER;
    // The caller gets a reference of its own to release; the controller keeps the one it holds.
    add_ref(of(self)->webview);
    *webview = reinterpret_cast<ICoreWebView2*>(of(self)->webview);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_parent_window(Self* self, HWND* parent) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_ParentWindow"); FAILED(hr)) return hr;
    if (parent == nullptr) return E_POINTER;
    *parent = of(self)->parent;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_allow_external_drop(Self* self, BOOL allow) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller4::put_AllowExternalDrop"); FAILED(hr)) return hr;
    // This copy decides the answers of engine_effect in drop.cpp. The one in in_place below
    // belongs to this engine alone. Any nonzero BOOL is stored as true.
    runtime().records.allow_external_drop = allow != FALSE;
    of(self)->engine->in_place["allow_external_drop"] = allow != FALSE;
    runtime().records.order.push_back("put_AllowExternalDrop");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_accelerator_key_pressed(Self* self, ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::add_AcceleratorKeyPressed"); FAILED(hr)) return hr;
    // Checked before the handler is held, so a rejected call leaves no reference behind.
    if (handler == nullptr || token == nullptr) return E_POINTER;
    Engine& engine = *of(self)->engine;
    // The engine's reference to the handler; close_engine drops those still in engine.handlers.
    hold_handler(handler);
    engine.handlers.emplace_back("AcceleratorKeyPressed", reinterpret_cast<IUnknown*>(handler));
    *token = engine.next_token;
    // The token was handed out before this step, so two registrations on one engine never share a
    // value: if the first gets 5, the next gets 6.
    ++engine.next_token.value;
    ++runtime().records.handlers["AcceleratorKeyPressed"];
    json& handlers = engine.in_place["handlers"];
    // A missing entry counts as 0, so the first registration writes 1. The counter in records
    // above adds up registrations over the whole run; this one is the engine's own.
    handlers["AcceleratorKeyPressed"] = handlers.value("AcceleratorKeyPressed", 0) + 1;
    return S_OK;
}

// Built once and shared by all controllers. Slots not assigned here keep what vtable_with_defaults
// put there, so a newly supported method needs its line in this table.
const ICoreWebView2Controller4Vtbl* controller_vtable() {
    static const ICoreWebView2Controller4Vtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2Controller4Vtbl>();
        t.get_IsVisible = &get_is_visible;
        t.put_IsVisible = &put_is_visible;
        t.get_Bounds = &get_bounds;
        t.put_Bounds = &put_bounds;
        t.MoveFocus = &move_focus;
        t.NotifyParentWindowPositionChanged = &notify_parent_moved;
        t.Close = &close;
        t.get_CoreWebView2 = &get_webview;
        t.get_ParentWindow = &get_parent_window;
        t.put_AllowExternalDrop = &put_allow_external_drop;
        t.add_AcceleratorKeyPressed = &add_accelerator_key_pressed;
        return t;
    }();
    return &table;
}

// A key the engine offers to the host before the page sees it.
struct KeyArgs : ObjectBase {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT virtual_key = 0;
    // Shared by the handlers of one key event; fire_accelerator_key reads it after the last of
    // them.
    BOOL handled = FALSE;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
};

using KeySelf = ICoreWebView2AcceleratorKeyPressedEventArgs;

HRESULT STDMETHODCALLTYPE key_kind(KeySelf* self, COREWEBVIEW2_KEY_EVENT_KIND* kind) {
    auto* args = self_of<KeyArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind"); FAILED(hr)) return hr;
    if (kind == nullptr) return E_POINTER;
    *kind = args->kind;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE key_virtual_key(KeySelf* self, UINT* key) {
    auto* args = self_of<KeyArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey"); FAILED(hr)) return hr;
    if (key == nullptr) return E_POINTER;
    *key = args->virtual_key;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE key_physical_status(KeySelf* self, COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) {
    auto* args = self_of<KeyArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus"); FAILED(hr)) {
        return hr;
    }
    if (status == nullptr) return E_POINTER;
    *status = args->status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE key_get_handled(KeySelf* self, BOOL* handled) {
    auto* args = self_of<KeyArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2AcceleratorKeyPressedEventArgs::get_Handled"); FAILED(hr)) return hr;
    if (handled == nullptr) return E_POINTER;
    *handled = args->handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE key_put_handled(KeySelf* self, BOOL handled) {
    auto* args = self_of<KeyArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled"); FAILED(hr)) return hr;
    // The last write wins: a later handler can take back what an earlier one set.
    args->handled = handled;
    return S_OK;
}

const ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* key_args_vtable() {
    static const ICoreWebView2AcceleratorKeyPressedEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
        t.get_KeyEventKind = &key_kind;
        t.get_VirtualKey = &key_virtual_key;
        t.get_Handled = &key_get_handled;
        t.get_PhysicalKeyStatus = &key_physical_status;
        t.put_Handled = &key_put_handled;
        return t;
    }();
    return &table;
}

}  // namespace

// Returns an empty outcome when the key is not offered to the host at all, and otherwise true
// together with whether a handler marked it handled.
KeyOutcome fire_accelerator_key(Engine& engine, COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key,
                                const std::vector<UINT>& held_keys, bool repeat) {
    // Only accelerators are offered to the host: Ctrl or Alt held, or a key
    // that maps to no character (Escape always); auto-repeats are offered too
    // (the AcceleratorKeyPressed reference page).
    const auto held = [&](UINT key) { return std::find(held_keys.begin(), held_keys.end(), key) != held_keys.end(); };
    // A system key-down counts as modified even when held_keys does not list Alt.
    const bool modifier = held(VK_CONTROL) || held(VK_MENU) || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    // The mask removes the top bit, which MapVirtualKeyW sets for dead keys. Values under 0x20 are
    // control codes or no character: F5 maps to 0 and Escape to 0x1B, so neither is a character,
    // while A maps to 0x41 and is one.
    const bool character = (MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR) & 0x7FFFFFFF) >= 0x20;
    // A alone stops here; Ctrl+A passes through the modifier, F5 by having no character.
    if (!modifier && character) return {};
    // The engine raises the event while it handles the key's message on the UI
    // thread: the thread's keyboard state is that of the key press.
    BYTE saved[256];
    // One byte for each virtual key, kept so that the real state can be put back at the end.
    GetKeyboardState(saved);
    BYTE pressed[256];
    std::memcpy(pressed, saved, sizeof(pressed));
    // The high bit means "down" to GetKeyState. The mask keeps the index inside the 256 bytes;
    // VK_CONTROL, 0x11, sets pressed[0x11].
    for (UINT key : held_keys) pressed[key & 0xFF] |= 0x80;
    pressed[virtual_key & 0xFF] |= 0x80;
    SetKeyboardState(pressed);
    auto* args = make_object<KeyArgs>(key_args_vtable(), "ICoreWebView2AcceleratorKeyPressedEventArgs",
                                      {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}, &engine);
    args->kind = kind;
    args->virtual_key = virtual_key;
    // Stays 1 for an auto-repeat too, which shows in WasKeyDown instead.
    args->status.RepeatCount = 1;
    args->status.ScanCode = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC);
    args->status.WasKeyDown = repeat ? TRUE : FALSE;
    args->status.IsKeyReleased =
        kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP ? TRUE : FALSE;
    args->status.IsMenuKeyDown = held(VK_MENU) ? TRUE : FALSE;
    for (auto* handler : engine.handlers_for<ICoreWebView2AcceleratorKeyPressedEventHandler>("AcceleratorKeyPressed")) {
        // An earlier handler may have closed the engine, or removed a handler that is still in
        // this list; both are checked again before each call.
        if (engine.closed) break;
        if (!engine.still_registered("AcceleratorKeyPressed", reinterpret_cast<IUnknown*>(handler))) continue;
        invoke(handler, reinterpret_cast<ICoreWebView2Controller*>(engine.controller),
               reinterpret_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args));
    }
    // Read before the release, which may free the arguments.
    const bool handled = args->handled != FALSE;
    release(args);
    // Without this the simulated keys would stay down for the rest of the thread's work.
    SetKeyboardState(saved);
    return {true, handled};
}

// The caller owns the reference returned here; create_controller releases it once the completion
// handler has run.
ObjectBase* make_controller(Engine& engine, HWND parent) {
    std::vector<const IID*> interfaces{&IID_ICoreWebView2Controller};
    // An old runtime offers the first interface alone, so the shell can be tried without the later
    // ones, AllowExternalDrop among them.
    if (!runtime().config.old_runtime) {
        interfaces.insert(interfaces.end(),
                          {&IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4});
    }
    auto* controller = make_object<Controller>(controller_vtable(), "ICoreWebView2Controller", interfaces, &engine);
    // Runs at the last release and must delete through the Controller type. After Close the child
    // is already null and only the web view's reference is left to give back.
    controller->destroy = [](ObjectBase* base) {
        auto* self = static_cast<Controller*>(base);
        // The last release closes the controller implicitly, with the same rule as Close.
        if (runtime().handler_depth > 0) violation("the last reference to the controller was released inside a handler of the shell");
        destroy_child(self->child);
        release(self->webview);
        delete self;
    };
    controller->parent = parent;
    controller->child = make_child_window(parent);
    controller->webview = make_webview(engine);
    // Stored without a reference; fire_accelerator_key passes it to handlers as the sender.
    engine.controller = controller;
    runtime().records.parent = parent;
    runtime().records.child = controller->child;
    return controller;
}

}  // namespace standin
