// The controller: the engine's child window inside the shell's host window.
#include "object.h"

namespace standin {
namespace {

struct Controller : ObjectBase {
    HWND parent = nullptr;
    HWND child = nullptr;
    ObjectBase* webview = nullptr;
    RECT bounds{};
    BOOL visible = TRUE;
};

using Self = ICoreWebView2Controller4;

Controller* of(Self* self) { return self_of<Controller>(self); }

HWND make_child_window(HWND parent) {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"StandInEngineView";
        return RegisterClassExW(&window_class) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"StandInEngineView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

HRESULT STDMETHODCALLTYPE get_is_visible(Self* self, BOOL* visible) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_IsVisible"); FAILED(hr)) return hr;
    if (visible == nullptr) return E_POINTER;
    *visible = of(self)->visible;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_is_visible(Self* self, BOOL visible) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::put_IsVisible"); FAILED(hr)) return hr;
    of(self)->visible = visible;
    ShowWindow(of(self)->child, visible ? SW_SHOW : SW_HIDE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_bounds(Self* self, RECT* bounds) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_Bounds"); FAILED(hr)) return hr;
    if (bounds == nullptr) return E_POINTER;
    *bounds = of(self)->bounds;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_bounds(Self* self, RECT bounds) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::put_Bounds"); FAILED(hr)) return hr;
    Controller* controller = of(self);
    controller->bounds = bounds;
    runtime().records.bounds = bounds;
    MoveWindow(controller->child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE move_focus(Self* self, COREWEBVIEW2_MOVE_FOCUS_REASON) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::MoveFocus"); FAILED(hr)) return hr;
    SetFocus(of(self)->child);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE notify_parent_moved(Self* self) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::NotifyParentWindowPositionChanged");
        FAILED(hr)) {
        return hr;
    }
    ++runtime().records.parent_position_notifications;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close(Self* self) {
    Controller* controller = of(self);
    enter("ICoreWebView2Controller::Close");
    Records& records = runtime().records;
    ++records.close_calls;
    records.order.push_back("Close");
    if (!IsWindow(controller->parent)) violation("Close came after the controller's parent window was destroyed");
    if (controller->engine->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    close_engine(*controller->engine);
    if (controller->child != nullptr && IsWindow(controller->child)) DestroyWindow(controller->child);
    controller->child = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_webview(Self* self, ICoreWebView2** webview) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2Controller::get_CoreWebView2"); FAILED(hr)) return hr;
    if (webview == nullptr) return E_POINTER;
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
    runtime().records.allow_external_drop = allow != FALSE;
    of(self)->engine->in_place["allow_external_drop"] = allow != FALSE;
    runtime().records.order.push_back("put_AllowExternalDrop");
    return S_OK;
}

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
        return t;
    }();
    return &table;
}

}  // namespace

ObjectBase* make_controller(Engine& engine, HWND parent) {
    std::vector<const IID*> interfaces{&IID_ICoreWebView2Controller};
    if (!runtime().config.old_runtime) {
        interfaces.insert(interfaces.end(),
                          {&IID_ICoreWebView2Controller2, &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4});
    }
    auto* controller = make_object<Controller>(controller_vtable(), "ICoreWebView2Controller", interfaces, &engine);
    controller->destroy = [](ObjectBase* base) {
        auto* self = static_cast<Controller*>(base);
        if (self->child != nullptr && IsWindow(self->child)) DestroyWindow(self->child);
        release(self->webview);
        delete self;
    };
    controller->parent = parent;
    controller->child = make_child_window(parent);
    controller->webview = make_webview(engine);
    engine.controller = controller;
    runtime().records.parent = parent;
    runtime().records.child = controller->child;
    return controller;
}

}  // namespace standin
