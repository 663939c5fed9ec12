// The environment: makes controllers and the responses the shell gives to requests.
#include <memory>

#include "object.h"

namespace standin {
namespace {

struct Environment : ObjectBase {};

std::vector<std::unique_ptr<Engine>>& engines() {
    static std::vector<std::unique_ptr<Engine>> all;
    return all;
}

HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment* self, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    Environment* environment = self_of<Environment>(self);
    if (const HRESULT hr = begin_call(environment, "ICoreWebView2Environment::CreateCoreWebView2Controller"); FAILED(hr)) {
        return hr;
    }
    if (handler == nullptr) return E_POINTER;
    runtime().records.order.push_back("CreateCoreWebView2Controller");
    Engine* engine = environment->engine;
    add_ref(environment);  // the engine keeps its environment while the controller is made
    hold_handler(handler);
    auto complete = [environment, engine, parent, handler] {
        const HRESULT result = runtime().config.controller_result;
        ObjectBase* controller = nullptr;
        if (SUCCEEDED(result) && IsWindow(parent)) controller = make_controller(*engine, parent);
        const HRESULT reported = controller != nullptr || FAILED(result) ? result : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        invoke(handler, reported, reinterpret_cast<ICoreWebView2Controller*>(controller));
        if (controller != nullptr) release(controller);
        drop_handler(handler);
        release(environment);
    };
    if (runtime().config.controller_held) {
        runtime().release_controller = [complete] { later(complete); };
    } else {
        later(complete);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment* self, IStream* content, int status,
                                          LPCWSTR reason, LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
    if (const HRESULT hr = begin_call(self_of<Environment>(self), "ICoreWebView2Environment::CreateWebResourceResponse");
        FAILED(hr)) {
        return hr;
    }
    if (out == nullptr) return E_POINTER;
    *out = reinterpret_cast<ICoreWebView2WebResourceResponse*>(
        make_web_resource_response(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L""));
    return S_OK;
}

const ICoreWebView2EnvironmentVtbl* environment_vtable() {
    static const ICoreWebView2EnvironmentVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2EnvironmentVtbl>();
        t.CreateCoreWebView2Controller = &create_controller;
        t.CreateWebResourceResponse = &create_response;
        return t;
    }();
    return &table;
}

}  // namespace

ObjectBase* make_environment() {
    engines().push_back(std::make_unique<Engine>());
    Engine* engine = engines().back().get();
    runtime().engine = engine;
    auto* environment =
        make_object<Environment>(environment_vtable(), "ICoreWebView2Environment", {&IID_ICoreWebView2Environment}, engine);
    engine->environment = environment;
    return environment;
}

}  // namespace standin
