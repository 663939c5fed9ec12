// The settings object: records every value the shell puts.
#include "object.h"

namespace standin {
namespace {

// Adds no fields: the values live in the runtime's records and in the engine's in_place, so they
// outlast the object.
struct Settings : ObjectBase {};

using Self = ICoreWebView2Settings9;

// These names are arrays with static storage because a string literal cannot be a template
// argument. Each serves as the JSON key and as the end of the recorded call name.
constexpr char kIsScriptEnabled[] = "IsScriptEnabled";
constexpr char kIsWebMessageEnabled[] = "IsWebMessageEnabled";
constexpr char kAreDefaultScriptDialogsEnabled[] = "AreDefaultScriptDialogsEnabled";
constexpr char kIsStatusBarEnabled[] = "IsStatusBarEnabled";
constexpr char kAreDevToolsEnabled[] = "AreDevToolsEnabled";
constexpr char kAreDefaultContextMenusEnabled[] = "AreDefaultContextMenusEnabled";
constexpr char kAreHostObjectsAllowed[] = "AreHostObjectsAllowed";
constexpr char kIsZoomControlEnabled[] = "IsZoomControlEnabled";
constexpr char kIsBuiltInErrorPageEnabled[] = "IsBuiltInErrorPageEnabled";
constexpr char kAreBrowserAcceleratorKeysEnabled[] = "AreBrowserAcceleratorKeysEnabled";
constexpr char kIsPasswordAutosaveEnabled[] = "IsPasswordAutosaveEnabled";
constexpr char kIsGeneralAutofillEnabled[] = "IsGeneralAutofillEnabled";
constexpr char kIsPinchZoomEnabled[] = "IsPinchZoomEnabled";
constexpr char kIsSwipeNavigationEnabled[] = "IsSwipeNavigationEnabled";
constexpr char kIsNonClientRegionSupportEnabled[] = "IsNonClientRegionSupportEnabled";

// One instantiation per switch. The call is named after the base interface even for switches that
// a later version introduced, so a failure for IsPinchZoomEnabled has to be configured as
// "ICoreWebView2Settings::put_IsPinchZoomEnabled". An injected failure leaves both stores below
// unchanged.
template <const char* Name>
HRESULT STDMETHODCALLTYPE put_switch(Self* self, BOOL value) {
    const std::string call = std::string("ICoreWebView2Settings::put_") + Name;
    if (const HRESULT hr = begin_call(self_of<Settings>(self), call.c_str()); FAILED(hr)) return hr;
    // Any nonzero BOOL is stored as true, 2 as well as 1. The records keep the last value put on
    // any engine, while in_place keeps this engine's own.
    runtime().records.settings[Name] = value != FALSE;
    self_of<Settings>(self)->engine->in_place["settings"][Name] = value != FALSE;
    return S_OK;
}

template <const char* Name>
HRESULT STDMETHODCALLTYPE get_switch(Self* self, BOOL* value) {
    const std::string call = std::string("ICoreWebView2Settings::get_") + Name;
    if (const HRESULT hr = begin_call(self_of<Settings>(self), call.c_str()); FAILED(hr)) return hr;
    if (value == nullptr) return E_POINTER;
    // Read from the shared records, not from in_place, so a value put through another engine shows
    // here too. A switch that was never put reads as FALSE; `contains` has to come first because
    // `at` throws on a missing key.
    const json& settings = runtime().records.settings;
    *value = settings.contains(Name) && settings.at(Name).get<bool>() ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_user_agent(Self* self, LPCWSTR value) {
    if (const HRESULT hr = begin_call(self_of<Settings>(self), "ICoreWebView2Settings::put_UserAgent"); FAILED(hr)) {
        return hr;
    }
    // Tested after begin_call, so a call with a null string is still counted and an injected
    // failure takes precedence over E_POINTER.
    if (value == nullptr) return E_POINTER;
    runtime().records.settings["UserAgent"] = narrow(value);
    self_of<Settings>(self)->engine->in_place["settings"]["UserAgent"] = narrow(value);
    return S_OK;
}

// Built once, on first use, and shared by all settings objects, so it must hold nothing that
// belongs to one engine.
const ICoreWebView2Settings9Vtbl* settings_vtable() {
    static const ICoreWebView2Settings9Vtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2Settings9Vtbl>();
// Pastes one name into both the table entry and the constant: IsZoomControlEnabled sets
// put_IsZoomControlEnabled to put_switch<kIsZoomControlEnabled>. A new switch therefore needs a
// constant of the same spelling.
#define STANDIN_SWITCH(name)            \
    t.put_##name = &put_switch<k##name>; \
    t.get_##name = &get_switch<k##name>
        STANDIN_SWITCH(IsScriptEnabled);
        STANDIN_SWITCH(IsWebMessageEnabled);
        STANDIN_SWITCH(AreDefaultScriptDialogsEnabled);
        STANDIN_SWITCH(IsStatusBarEnabled);
        STANDIN_SWITCH(AreDevToolsEnabled);
        STANDIN_SWITCH(AreDefaultContextMenusEnabled);
        STANDIN_SWITCH(AreHostObjectsAllowed);
        STANDIN_SWITCH(IsZoomControlEnabled);
        STANDIN_SWITCH(IsBuiltInErrorPageEnabled);
        STANDIN_SWITCH(AreBrowserAcceleratorKeysEnabled);
        STANDIN_SWITCH(IsPasswordAutosaveEnabled);
        STANDIN_SWITCH(IsGeneralAutofillEnabled);
        STANDIN_SWITCH(IsPinchZoomEnabled);
        STANDIN_SWITCH(IsSwipeNavigationEnabled);
        STANDIN_SWITCH(IsNonClientRegionSupportEnabled);
#undef STANDIN_SWITCH
        t.put_UserAgent = &put_user_agent;
        return t;
    }();
    return &table;
}

}  // namespace

ObjectBase* make_settings(Engine& engine) {
    std::vector<const IID*> interfaces{&IID_ICoreWebView2Settings};
    // With old_runtime only the first IID is listed, so QueryInterface answers E_NOINTERFACE for
    // versions 2 to 9 although the table behind the object stays the same.
    if (!runtime().config.old_runtime) {
        interfaces.insert(interfaces.end(),
                          {&IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                           &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6, &IID_ICoreWebView2Settings7,
                           &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9});
    }
    // The setters use the engine pointer without a null test, so a settings object always needs an
    // engine.
    auto* settings = make_object<Settings>(settings_vtable(), "ICoreWebView2Settings", interfaces, &engine);
    engine.settings = settings;
    return settings;
}

}  // namespace standin
