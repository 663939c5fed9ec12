#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>

#include "os/os_error.h"
#include "os/path_style.h"
#include "os/standard_error.h"
#include "os/user_folders.h"
#include "os/wide_text.h"
#include "shell/base/ui_thread.h"
#include "shell/base/url.h"
#include "shell/base/webview_environment.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/drop_target_win32.h"
#include "shell/win32/environment_options_win32.h"

namespace perch::win32 {
namespace {

// A text the engine allocated, as UTF-8; the engine's copy is freed.
std::string take(LPWSTR text) {
    std::string result = text != nullptr ? os::narrow(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

Error engine_error(const std::string& step, HRESULT result) {
    return os::hresult_error(result, "the web engine failed to " + step, ErrorKind::engine);
}

const char* const kQuitWhileStarting = "the program was asked to quit while the web engine started";
const char* const kClosedWhileStarting = "the window closed while the web engine started";
const char* const kSessionEndedWhileStarting = "Windows ended the session while the web engine started";

// Why a start under way gives up at once, when something overtook it: the
// window closed, or Windows ended the session, while the engine was answering.
using Overtaken = std::function<std::optional<Error>()>;

Error wait_error(PumpOutcome outcome, const std::string& step, std::chrono::milliseconds limit) {
    if (outcome == PumpOutcome::quit) return Error{ErrorKind::refused, kQuitWhileStarting};
    return Error{ErrorKind::engine,
                 "the web engine did not start within " + std::to_string(limit.count()) + " ms (" + step + ")"};
}

// The outcome of one asynchronous engine call, shared with its handler (which
// may outlive the wait when the program is asked to quit or the wait ends).
template <typename T>
struct Pending {
    bool done = false;
    HRESULT result = E_PENDING;
    Com<T> value;
};

// Starts an engine call that creates a `Created` and reports it to a
// `CompletedHandler`, and pumps window messages until it has, for at most
// `limit`, or until `overtaken` gives a reason. `what` names the step in errors.
template <typename CompletedHandler, typename Created>
Result<Com<Created>> create_and_wait(const IID& handler_iid, const std::string& what, std::chrono::milliseconds limit,
                                     const Overtaken& overtaken, const std::function<HRESULT(CompletedHandler*)>& start) {
    auto pending = std::make_shared<Pending<Created>>();
    const HRESULT started = start(Handler<CompletedHandler, HRESULT, Created*>::make(
                                      handler_iid,
                                      [pending](HRESULT result, Created* created) {
                                          pending->result = result;
                                          if (created != nullptr) {
                                              created->AddRef();
                                              pending->value = Com<Created>(created);
                                          }
                                          pending->done = true;
                                          return S_OK;
                                      })
                                      .get());
    if (FAILED(started)) return engine_error(what, started);
    const PumpOutcome outcome = pump_until([&] { return pending->done || overtaken().has_value(); }, limit);
    if (std::optional<Error> reason = overtaken()) return *std::move(reason);
    if (outcome != PumpOutcome::done) return wait_error(outcome, what, limit);
    if (FAILED(pending->result) || !pending->value) return engine_error(what, pending->result);
    // Taken out of the shared state: the engine object is released here, on
    // this thread, not whenever the handler happens to be.
    return std::exchange(pending->value, Com<Created>());
}

std::vector<HttpHeader> request_headers(ICoreWebView2WebResourceRequest* request) {
    std::vector<HttpHeader> headers;
    Com<ICoreWebView2HttpRequestHeaders> collection;
    Com<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (FAILED(request->get_Headers(collection.put())) || FAILED(collection->GetIterator(iterator.put()))) return headers;
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) headers.push_back({take(name), take(value)});
        BOOL more = FALSE;
        if (FAILED(iterator->MoveNext(&more)) || !more) break;
    }
    return headers;
}

void ignore_completion(ICoreWebView2* webview, const std::wstring& script) {
    webview->ExecuteScript(script.c_str(), Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
                                               IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                               [](HRESULT, LPCWSTR) { return S_OK; })
                                               .get());
}

// A page's large body never holds the UI thread for more than one part: the
// stream is the engine's and belongs to this thread, so it is read here, one
// part per posted task, with the message loop turning in between; several
// bodies take turns, a part each.
constexpr std::size_t kBodyPart = std::size_t{256} << 10;

// Reads one part into the intake; false once the intake is done.
bool read_body_part(IStream* stream, BodyIntake& intake) {
    const std::span<std::uint8_t> space = intake.space(kBodyPart);
    if (space.empty()) return false;
    ULONG got = 0;
    const HRESULT hr = stream->Read(space.data(), static_cast<ULONG>(space.size()), &got);
    if (FAILED(hr)) intake.failed();
    else intake.took(got);
    return !intake.done();
}

}  // namespace

// A call's body being read, as the shell's plan for it says.
struct BodyRead {
    WindowId window;
    Com<IStream> stream;
    BodyIntake intake;
    // Called with the intake done; the bytes it holds stay counted until the read goes.
    std::function<void(BodyIntake&)> done;
};

void Win32Backend::read_next_body_part() {
    body_turn_posted_ = false;
    if (body_reads_.empty()) return;
    std::shared_ptr<BodyRead> read = std::move(body_reads_.front());
    body_reads_.pop_front();
    if (read_body_part(read->stream.get(), read->intake)) {
        body_reads_.push_back(std::move(read));
    } else {
        read->stream = Com<IStream>();
        read->done(read->intake);
    }
    if (!body_reads_.empty() && !body_turn_posted_) {
        body_turn_posted_ = true;
        post_to_ui_thread([this] { read_next_body_part(); });
    }
}

Result<void> Win32Backend::create_webview(WindowId id, NativeWindow& native, const WindowSpec& spec,
                                          const std::string& start_url, const std::vector<std::string>& scripts) {
    // The environment: profile folder, engine arguments, UI language.
    const std::optional<std::string> folder =
        user_data_folder(spec, identifier_, os::user_folder(os::UserFolder::local_data), os::path_separator());
    Com<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(os::wide(engine_arguments(spec)), user_ui_language()));
    const std::wstring folder_text = folder ? os::wide(*folder) : std::wstring();
    const Overtaken overtaken = [this, id]() -> std::optional<Error> {
        if (session_ended_) return Error{ErrorKind::refused, kSessionEndedWhileStarting};
        if (!windows_.contains(id)) return Error{ErrorKind::refused, kClosedWhileStarting};
        return std::nullopt;
    };
    // An engine made again by recovery while the session ends would hold the end for its start.
    if (std::optional<Error> reason = overtaken()) return *std::move(reason);
    native.environment =
        PERCH_TRY(create_and_wait<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "create its environment",
            engine_start_limit_, overtaken, [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
                return loader_->create_environment(nullptr, folder ? folder_text.c_str() : nullptr, options.get(),
                                                   handler);
            }));
    watch_browser_process(native.environment);

    // The controller, in the host window.
    native.controller =
        PERCH_TRY(create_and_wait<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "create its controller", engine_start_limit_,
            overtaken, [&](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
                return native.environment->CreateCoreWebView2Controller(native.host, handler);
            }));
    HRESULT hr = S_OK;
    if (FAILED(hr = native.controller->get_CoreWebView2(native.webview.put())) || !native.webview) {
        return engine_error("hand out its web view", hr);
    }
    resize_webview(native);

    PERCH_TRY(apply_settings(native.webview.get(), spec));
    if (spec.dragDropEnabled) PERCH_TRY(take_external_drops(id, native));

    // Every bridge script, in order, into every document, before the first navigation.
    auto added = std::make_shared<std::size_t>(0);
    auto refused = std::make_shared<HRESULT>(S_OK);
    for (const std::string& script : scripts) {
        hr = native.webview->AddScriptToExecuteOnDocumentCreated(
            os::wide(script).c_str(),
            Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [added, refused](HRESULT result, LPCWSTR) {
                    if (FAILED(result)) *refused = result;
                    ++*added;
                    return S_OK;
                })
                .get());
        if (FAILED(hr)) return engine_error("take the bridge scripts", hr);
    }
    const PumpOutcome outcome =
        pump_until([&] { return *added == scripts.size() || overtaken().has_value(); }, engine_start_limit_);
    if (std::optional<Error> reason = overtaken()) return *std::move(reason);
    if (outcome != PumpOutcome::done) return wait_error(outcome, "take the bridge scripts", engine_start_limit_);
    if (FAILED(*refused)) return engine_error("take the bridge scripts", *refused);

    PERCH_TRY(serve_protocols(id, native));
    PERCH_TRY(watch_engine(id, native));
    PERCH_TRY(watch_page(id, native));
    // An engine made again opens nothing itself: recovery decides what it shows.
    if (start_url.empty()) return {};
    if (FAILED(hr = native.webview->Navigate(os::wide(start_url).c_str()))) return engine_error("open " + start_url, hr);
    return {};
}

namespace {

// One engine setting; a refusal names the setting.
Result<void> put_setting(const char* name, HRESULT result) {
    if (SUCCEEDED(result)) return {};
    return engine_error(std::string("apply the setting ") + name, result);
}

}  // namespace

Result<void> Win32Backend::apply_settings(ICoreWebView2* webview, const WindowSpec& spec) {
    Com<ICoreWebView2Settings> settings;
    if (const HRESULT hr = webview->get_Settings(settings.put()); FAILED(hr) || !settings) {
        return engine_error("hand out its settings", hr);
    }
    const auto on = [](bool value) { return value ? TRUE : FALSE; };
    for (const auto& [name, result] : {
             std::pair{"IsScriptEnabled", settings->put_IsScriptEnabled(on(!spec.javascriptDisabled))},
             std::pair{"AreDevToolsEnabled", settings->put_AreDevToolsEnabled(on(spec.devtools.value_or(false)))},
             std::pair{"AreDefaultContextMenusEnabled", settings->put_AreDefaultContextMenusEnabled(TRUE)},
             std::pair{"IsStatusBarEnabled", settings->put_IsStatusBarEnabled(FALSE)},
             std::pair{"IsZoomControlEnabled", settings->put_IsZoomControlEnabled(on(spec.zoomHotkeysEnabled))},
             std::pair{"IsWebMessageEnabled", settings->put_IsWebMessageEnabled(TRUE)},
         }) {
        PERCH_TRY(put_setting(name, result));
    }
    // Later settings interfaces, where the installed runtime has them.
    if (auto settings2 = settings.as<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2); settings2 && spec.userAgent) {
        if (auto applied = put_setting("UserAgent", settings2->put_UserAgent(os::wide(*spec.userAgent).c_str())); !applied) {
            return applied;
        }
    }
    if (auto settings3 = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
        if (auto applied = put_setting("AreBrowserAcceleratorKeysEnabled", settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE));
            !applied) {
            return applied;
        }
    }
    if (auto settings4 = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
        if (auto applied = put_setting("IsGeneralAutofillEnabled",
                                       settings4->put_IsGeneralAutofillEnabled(on(spec.generalAutofillEnabled)));
            !applied) {
            return applied;
        }
    }
    if (auto settings5 = settings.as<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
        if (auto applied = put_setting("IsPinchZoomEnabled", settings5->put_IsPinchZoomEnabled(on(spec.zoomHotkeysEnabled)));
            !applied) {
            return applied;
        }
    }
    if (auto settings6 = settings.as<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
        if (auto applied = put_setting("IsSwipeNavigationEnabled", settings6->put_IsSwipeNavigationEnabled(FALSE)); !applied) {
            return applied;
        }
    }
    if (auto settings9 = settings.as<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9)) {
        if (auto applied = put_setting("IsNonClientRegionSupportEnabled", settings9->put_IsNonClientRegionSupportEnabled(TRUE));
            !applied) {
            return applied;
        }
    }
    return {};
}

Result<void> Win32Backend::take_external_drops(WindowId id, NativeWindow& native) {
    // The engine's own external drop off; the shell's drop target reports drags instead.
    if (auto controller4 = native.controller.as<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
        if (const HRESULT hr = controller4->put_AllowExternalDrop(FALSE); FAILED(hr)) {
            return engine_error("switch its own external drop off", hr);
        }
    }
    native.drop_target = new DropTarget(*events_, id, native.host);
    if (const HRESULT hr = RegisterDragDrop(native.host, native.drop_target); FAILED(hr)) {
        native.drop_target->Release();
        native.drop_target = nullptr;
        return os::hresult_error(hr, "cannot take file drops");
    }
    cover_engine_windows(native);
    return {};
}

namespace {

BOOL CALLBACK take_drops_on(HWND window, LPARAM target) {
    RevokeDragDrop(window);
    RegisterDragDrop(window, reinterpret_cast<IDropTarget*>(target));
    return TRUE;
}

BOOL CALLBACK give_up_drops_on(HWND window, LPARAM) {
    RevokeDragDrop(window);
    return TRUE;
}

}  // namespace

void Win32Backend::cover_engine_windows(NativeWindow& native) {
    // The engine's own windows inside the host take drops themselves, refusing
    // those from outside while its external drop is off, and OLE asks the
    // window under the pointer first: the shell's drop target goes in their
    // place. Their windows may change with a new document, so this is done again then.
    if (native.drop_target == nullptr || native.host == nullptr) return;
    EnumChildWindows(native.host, &take_drops_on, reinterpret_cast<LPARAM>(static_cast<IDropTarget*>(native.drop_target)));
}

namespace {

// Adds one event handler; a refusal names the event.
template <typename Add>
Result<void> add_handler(const char* event, Add add) {
    EventRegistrationToken token{};
    if (const HRESULT hr = add(&token); FAILED(hr)) return engine_error(std::string("take a ") + event + " handler", hr);
    return {};
}

}  // namespace

Result<void> Win32Backend::serve_protocols(WindowId id, NativeWindow& native) {
    const std::string scheme = native.use_https ? "https" : "http";
    auto webview22 = native.webview.as<ICoreWebView2_22>(IID_ICoreWebView2_22);
    for (const std::string& protocol : protocols_) {
        const std::wstring filter = os::wide(scheme + "://" + protocol + ".localhost/*");
        // With source kinds, requests of frames and workers are covered as well.
        const HRESULT hr = webview22 ? webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                           filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                                     : native.webview->AddWebResourceRequestedFilter(filter.c_str(),
                                                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(hr)) return engine_error("take the resource filter of the " + protocol + " protocol", hr);
    }
    // Every web document: how a navigation was sent shows only in its document
    // request (a form sent with a body is never sent again by recovery), and
    // the store's pages also send forms to payment services of other origins.
    for (const wchar_t* documents : {L"http://*", L"https://*"}) {
        if (const HRESULT hr =
                native.webview->AddWebResourceRequestedFilter(documents, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
            FAILED(hr)) {
            return engine_error("take the resource filter of web documents", hr);
        }
    }
    ICoreWebView2* webview = native.webview.get();
    if (auto added = add_handler("WebResourceRequested", [&](EventRegistrationToken* token) {
            return webview->add_WebResourceRequested(
                Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebResourceRequestedEventArgs*>::make(
                    IID_ICoreWebView2WebResourceRequestedEventHandler,
                    [this, id](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                        if (const auto found = windows_.find(id); found != windows_.end()) {
                            on_resource_requested(id, found->second, args);
                        }
                        return S_OK;
                    })
                    .get(),
                token);
        });
        !added) {
        return added;
    }
    if (auto added = add_handler("WebMessageReceived", [&](EventRegistrationToken* token) {
            return webview->add_WebMessageReceived(
                Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebMessageReceivedEventArgs*>::make(
                    IID_ICoreWebView2WebMessageReceivedEventHandler,
                    [this, id](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                        LPWSTR text = nullptr;
                        if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
                        LPWSTR source = nullptr;
                        if (FAILED(args->get_Source(&source))) source = nullptr;
                        events_->on_ipc_message(id, take(source), ChannelMessage{take(text)}, {});
                        return S_OK;
                    })
                    .get(),
                token);
        });
        !added) {
        return added;
    }
    // A page's window.close() removes the web view; the window stays until the
    // user closes it. Not from inside the handler: Close releases the handler
    // that is running (the ICoreWebView2Controller::Close reference page).
    if (auto added = add_handler("WindowCloseRequested", [&](EventRegistrationToken* token) {
            return webview->add_WindowCloseRequested(
                Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>::make(
                    IID_ICoreWebView2WindowCloseRequestedEventHandler,
                    [this, id](ICoreWebView2*, IUnknown*) {
                        post_to_ui_thread([this, id] {
                            const auto found = windows_.find(id);
                            if (found == windows_.end() || !found->second.webview) return;
                            close_webview(id, found->second);
                            events_->on_webview_closed(id);
                        });
                        return S_OK;
                    })
                    .get(),
                token);
        });
        !added) {
        return added;
    }
    // No page may be taken to the shell's own origin by a page of another origin.
    const auto navigation_check = [this, id] {
        return Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>::make(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this, id](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
                decide_navigation(id, sender, args);
                return S_OK;
            });
    };
    if (auto added = add_handler("NavigationStarting", [&](EventRegistrationToken* token) {
            return webview->add_NavigationStarting(
                Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                        ICoreWebView2NavigationStartingEventArgs*>::make(
                    IID_ICoreWebView2NavigationStartingEventHandler,
                    [this, id](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
                        if (!decide_navigation(id, sender, args)) return S_OK;
                        if (const auto found = windows_.find(id); found != windows_.end() && found->second.webview) {
                            found->second.recovery->navigation_starting(args);
                        }
                        return S_OK;
                    })
                    .get(),
                token);
        });
        !added) {
        return added;
    }
    if (auto added = add_handler("FrameNavigationStarting", [&](EventRegistrationToken* token) {
            return webview->add_FrameNavigationStarting(navigation_check().get(), token);
        });
        !added) {
        return added;
    }
    return add_handler("NavigationCompleted", [&](EventRegistrationToken* token) {
        return webview->add_NavigationCompleted(
            Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                    ICoreWebView2NavigationCompletedEventArgs*>::make(
                IID_ICoreWebView2NavigationCompletedEventHandler,
                [this, id](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                    if (const auto found = windows_.find(id); found != windows_.end() && found->second.webview) {
                        found->second.recovery->navigation_completed(args);
                    }
                    return S_OK;
                })
                .get(),
            token);
    });
}

Result<void> Win32Backend::watch_engine(WindowId id, NativeWindow& native) {
    // A page whose renderer died or hangs is not left blank (recovery_win32.cpp).
    return add_handler("ProcessFailed", [&](EventRegistrationToken* token) {
        return native.webview->add_ProcessFailed(
            Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>::make(
                IID_ICoreWebView2ProcessFailedEventHandler,
                [this, id](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                    if (const auto found = windows_.find(id); found != windows_.end() && found->second.webview) {
                        found->second.recovery->process_failed(kind);
                    }
                    return S_OK;
                })
                .get(),
            token);
    });
}

Result<void> Win32Backend::watch_page(WindowId id, NativeWindow& native) {
    // Raised for every new document, error pages included, before its scripts
    // run; not for a navigation within the same document.
    if (auto added = add_handler("ContentLoading", [&](EventRegistrationToken* token) {
            return native.webview->add_ContentLoading(
                Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>::make(
                    IID_ICoreWebView2ContentLoadingEventHandler,
                    [this, id](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                        const auto found = windows_.find(id);
                        if (found == windows_.end()) return S_OK;
                        cover_engine_windows(found->second);
                        events_->on_document_committed(id);
                        if (found->second.webview) found->second.recovery->content_loading(args);
                        return S_OK;
                    })
                    .get(),
                token);
        });
        !added) {
        return added;
    }
    // Keys typed in the page go to the engine, not to the window: the menu's
    // accelerators are found among the keys the engine hands back.
    return add_handler("AcceleratorKeyPressed", [&](EventRegistrationToken* token) {
        return native.controller->add_AcceleratorKeyPressed(
            Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                    ICoreWebView2AcceleratorKeyPressedEventArgs*>::make(
                IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                [this, id](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                    if (const auto found = windows_.find(id); found != windows_.end()) {
                        on_accelerator_key(id, found->second, args);
                    }
                    return S_OK;
                })
                .get(),
            token);
    });
}

// An intercepted request until the shell answers it. It is always answered
// here, never left for the engine to send on to the network (the `ipc` host
// resolves to this machine, and the request carries the invoke key): a request
// the shell drops unanswered gets a bare refusal. It is released on the UI
// thread, whichever thread lets go of it last.
class HeldRequest {
public:
    HeldRequest(Com<ICoreWebView2Environment> environment, Com<ICoreWebView2WebResourceRequestedEventArgs> args,
                Com<ICoreWebView2Deferral> deferral)
        : environment_(std::move(environment)), args_(std::move(args)), deferral_(std::move(deferral)) {}
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;
    ~HeldRequest() { refuse(); }

    // UI thread: a bare refusal, unless it was answered.
    void refuse() { answer({403, "Forbidden", {}, {}}); }

    // UI thread.
    void answer(const ProtocolResponse& response) {
        if (answered_) return;
        answered_ = true;
        std::wstring headers;
        for (const HttpHeader& header : response.headers) headers += os::wide(header.name + ": " + header.value + "\r\n");
        const std::string reason = response.reason.empty() ? std::string("Status") : response.reason;
        Com<IStream> stream(SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size())));
        Com<ICoreWebView2WebResourceResponse> made;
        HRESULT hr = environment_->CreateWebResourceResponse(stream.get(), response.status, os::wide(reason).c_str(),
                                                             headers.c_str(), made.put());
        if (FAILED(hr) || !made) {
            // The answer could not be made as it was: a plain failure still keeps the request here.
            hr = environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", made.put());
        }
        if (FAILED(hr) || !made || FAILED(args_->put_Response(made.get()))) {
            os::write_standard_error("[perch] the web engine took no answer to a request: " +
                                     os::win32_error_text(static_cast<unsigned long>(hr)) + "\n");
        }
        if (deferral_) deferral_->Complete();
    }

private:
    Com<ICoreWebView2Environment> environment_;
    Com<ICoreWebView2WebResourceRequestedEventArgs> args_;
    Com<ICoreWebView2Deferral> deferral_;
    bool answered_ = false;
};

bool Win32Backend::decide_navigation(WindowId id, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR target = nullptr;
    if (FAILED(args->get_Uri(&target))) return false;
    LPWSTR committed = nullptr;
    if (FAILED(sender->get_Source(&committed))) committed = nullptr;
    const std::string committed_url = take(committed);
    if (events_->on_navigation_requested(id, committed_url, take(target))) return true;
    args->put_Cancel(TRUE);
    return false;
}

bool Win32Backend::is_own_protocol(const std::string& url) const {
    const Result<Url> parsed = Url::parse(url);
    if (!parsed) return false;
    std::string host = parsed.value().host;
    if (!host.ends_with(".localhost")) return false;
    host.resize(host.size() - std::string_view(".localhost").size());
    return std::find(protocols_.begin(), protocols_.end(), host) != protocols_.end();
}

void Win32Backend::on_resource_requested(WindowId id, NativeWindow& native,
                                         ICoreWebView2WebResourceRequestedEventArgs* args) {
    {
        // Documents first: the shell's page, then the store's own, which go on to the network.
        Com<ICoreWebView2WebResourceRequest> document;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
        LPWSTR address = nullptr;
        if (SUCCEEDED(args->get_ResourceContext(&context)) && context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT &&
            SUCCEEDED(args->get_Request(document.put())) && document && SUCCEEDED(document->get_Uri(&address))) {
            const std::string url = take(address);
            if (native.recovery->answer_with_shell_page(url, args)) return;
            if (!is_own_protocol(url)) {
                LPWSTR method = nullptr;
                native.recovery->document_requested(
                    url, SUCCEEDED(document->get_Method(&method)) ? std::optional(take(method)) : std::nullopt);
                return;
            }
        }
    }
    args->AddRef();
    Com<ICoreWebView2WebResourceRequestedEventArgs> held_args(args);
    Com<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) deferral = Com<ICoreWebView2Deferral>();
    const DWORD ui_thread = GetCurrentThreadId();
    const std::shared_ptr<HeldRequest> held(
        new HeldRequest(native.environment, held_args, deferral), [this, ui_thread](HeldRequest* request) {
            if (GetCurrentThreadId() == ui_thread) {
                delete request;
                return;
            }
            std::shared_ptr<HeldRequest> owned(request);
            post_to_ui_thread([owned] {});
        });
    ProtocolResponder respond = [held](ProtocolResponse response) { held->answer(response); };
    // A call that another thread answers may still be held when the engine closes.
    std::erase_if(held_requests_, [](const auto& entry) { return entry.second.expired(); });
    held_requests_.emplace_back(id, held);

    Com<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;  // answered with a refusal as `held` goes
    LPWSTR uri = nullptr;
    LPWSTR method = nullptr;
    if (FAILED(request->get_Uri(&uri))) uri = nullptr;
    if (FAILED(request->get_Method(&method))) method = nullptr;
    ProtocolRequest incoming;
    incoming.window = id;
    incoming.url = take(uri);
    incoming.method = take(method);
    incoming.headers = request_headers(request.get());
    LPWSTR source = nullptr;
    if (FAILED(native.webview->get_Source(&source))) source = nullptr;
    incoming.page_url = take(source);
    Com<IStream> content;
    const bool has_body = SUCCEEDED(request->get_Content(content.put())) && content;

    const Result<Url> url = Url::parse(incoming.url);
    std::string protocol = url ? url.value().host : std::string();
    if (protocol.ends_with(".localhost")) protocol.resize(protocol.size() - std::string_view(".localhost").size());

    // Some engine versions hand an intercepted POST over without its body. Such
    // a call must not run with a lost payload: it fails, and the page sends it
    // again on the message channel.
    if (protocol == "ipc" && incoming.method == "POST" && !has_body) {
        const std::string text = "the web engine delivered this call without its body";
        respond({400, "Bad Request", {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}});
        return;
    }
    if (!has_body) {
        events_->on_protocol_request(protocol, std::move(incoming), std::move(respond));
        return;
    }
    BodyPlan plan = events_->plan_request_body(protocol, incoming);
    switch (plan.action) {
    case BodyPlan::Action::hand_on:
        events_->on_protocol_request(protocol, std::move(incoming), std::move(respond));
        return;
    case BodyPlan::Action::answer:
        respond(std::move(plan.response));
        return;
    case BodyPlan::Action::drop:
        return;  // refused bare as `held` goes
    case BodyPlan::Action::read:
        break;
    }
    // The engine's answer waits on the deferral meanwhile.
    auto read = std::make_shared<BodyRead>(BodyRead{id, std::move(content), std::move(*plan.intake), {}});
    read->done = [this, protocol = std::move(protocol), incoming = std::move(incoming),
                  respond = std::move(respond)](BodyIntake& intake) mutable {
        // A window that closed meanwhile has nobody to answer: the request is refused as it goes.
        if (!windows_.contains(incoming.window)) return;
        if (std::optional<ProtocolResponse> refusal = intake.take_refusal()) {
            respond(std::move(*refusal));
            return;
        }
        incoming.body = intake.take_body();
        events_->on_protocol_request(protocol, std::move(incoming), std::move(respond));
    };
    body_reads_.push_back(std::move(read));
    if (!body_turn_posted_) {
        body_turn_posted_ = true;
        post_to_ui_thread([this] { read_next_body_part(); });
    }
}

void Win32Backend::evaluate_script_on_ui_thread(WindowId id, const std::string& script) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end() || !found->second.webview) return;
    ignore_completion(found->second.webview.get(), os::wide(script));
}

void Win32Backend::watch_browser_process(const Com<ICoreWebView2Environment>& environment) {
    auto environment5 = environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5);
    if (!environment5) return;  // an older runtime does not tell
    auto exited = std::make_shared<bool>(false);
    EventRegistrationToken token{};
    const HRESULT hr = environment5->add_BrowserProcessExited(
        Handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                ICoreWebView2BrowserProcessExitedEventArgs*>::make(IID_ICoreWebView2BrowserProcessExitedEventHandler,
                                                                   [this, exited](ICoreWebView2Environment* sender,
                                                                                  ICoreWebView2BrowserProcessExitedEventArgs*) {
                                                                       *exited = true;
                                                                       on_browser_process_exited(sender);
                                                                       // Let go of the environment after this handler.
                                                                       post_to_ui_thread([this] {
                                                                           std::erase_if(browser_processes_, [](const BrowserProcess& process) {
                                                                               return *process.exited;
                                                                           });
                                                                       });
                                                                       return S_OK;
                                                                   })
            .get(),
        &token);
    if (SUCCEEDED(hr)) browser_processes_.push_back({environment, exited});
}

void Win32Backend::wait_for_browser_processes(std::chrono::milliseconds limit) {
    // An uninstaller that deletes the profile right after the program ends
    // must not race the engine: BrowserProcessExited is raised once the
    // browser process has let go of the user data folder (the reference page
    // of ICoreWebView2Environment5::add_BrowserProcessExited).
    for (auto& [id, native] : windows_) close_webview(id, native);
    const auto all_exited = [this] {
        return std::all_of(browser_processes_.begin(), browser_processes_.end(),
                           [](const BrowserProcess& process) { return *process.exited; });
    };
    if (pump_until(all_exited, limit, QuitRequest::waits) == PumpOutcome::timed_out) {
        os::write_standard_error("[perch] the web engine's browser process did not exit within " +
                                 std::to_string(kBrowserExitLimit.count()) + " ms of the end\n");
    }
    browser_processes_.clear();
}

void Win32Backend::close_webview(WindowId id, NativeWindow& native) {
    // Bodies this engine is still handing over are read no further: their
    // requests are refused now, while the engine can still take the answer.
    std::erase_if(body_reads_, [id](const std::shared_ptr<BodyRead>& read) { return read->window == id; });
    // So are the requests whose answers are still being worked out (on the
    // background worker); an answer that comes later finds them answered.
    std::vector<std::shared_ptr<HeldRequest>> unanswered;
    std::erase_if(held_requests_, [id, &unanswered](const std::pair<WindowId, std::weak_ptr<HeldRequest>>& entry) {
        if (entry.first != id) return false;
        if (std::shared_ptr<HeldRequest> held = entry.second.lock()) unanswered.push_back(std::move(held));
        return true;
    });
    for (const std::shared_ptr<HeldRequest>& held : unanswered) held->refuse();
    if (native.drop_target != nullptr) {
        if (native.host != nullptr) EnumChildWindows(native.host, &give_up_drops_on, 0);
        RevokeDragDrop(native.host);
        native.drop_target->Release();
        native.drop_target = nullptr;
    }
    if (native.controller) native.controller->Close();
    native.webview = Com<ICoreWebView2>();
    native.controller = Com<ICoreWebView2Controller>();
    if (native.host != nullptr && IsWindow(native.host)) DestroyWindow(native.host);
    native.host = nullptr;
}

}  // namespace perch::win32
