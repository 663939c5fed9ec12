/*
 * Runs the shell: it starts the backend and its event loop, opens the configured windows, and
 * handles what the backend reports about them. Page calls arrive over a message channel or the ipc
 * protocol, pass through the receiver, and return through a responder that brings the answer to
 * the UI thread. The list of windows is the shared state that ties ids to labels; an entry is
 * added after its window is created and removed when it is destroyed. run() must set up the key,
 * origins and receiver before the loop delivers events.
 */
#include "shell/app/app.h"

#include <algorithm>
#include <utility>

#include "os/path_style.h"
#include "os/standard_error.h"

#include "bridge/bridge_scripts.h"
#include "bridge/invoke_key.h"
#include "os/rate_limited_lines.h"
#include "shell/assets/asset_server.h"
#include "shell/base/shell_events.h"
#include "shell/base/ui_thread.h"
#include "shell/commands/builtin_commands.h"
#include "shell/menus/tray_event_payload.h"

namespace perch {

App::App(StartupContext context, std::unique_ptr<Backend> backend, AppHandlers handlers)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      menus_(*backend_),
      handlers_(std::move(handlers)) {}

App::~App() = default;

// Finds the window that hosts web view `label`, but only when every web view in it bears the
// window's own label. A window whose web view has closed has an empty list and so is not found.
std::optional<WindowRef> App::webview_window(std::string_view label) const {
    const auto hosting = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& window) {
        return std::find(window.webview_labels.begin(), window.webview_labels.end(), label) !=
               window.webview_labels.end();
    });
    if (hosting == windows_.end()) return std::nullopt;
    const bool all_share_label = std::all_of(hosting->webview_labels.begin(), hosting->webview_labels.end(),
                                             [&](const std::string& webview) { return webview == hosting->label; });
    if (!all_share_label) return std::nullopt;
    return WindowRef{hosting->id, hosting->label};
}

Result<void> App::set_window_icon(const WindowRef& window, const Image& icon) {
    PERCH_ASSERT_UI_THREAD();
    if (window_entry(window.id) == nullptr)
        return Error{ErrorKind::not_found, "window `" + window.label + "` no longer exists"};
    PERCH_TRY(validate_icon(icon));
    return backend_->set_window_icon_on_ui_thread(window.id, icon);
}

void App::exit(int exit_code) {
    PERCH_ASSERT_UI_THREAD();
    backend_->quit_on_ui_thread(exit_code);
}

// An external address is used as it is; a packaged path is joined to the asset origin with a slash
// added if needed, so `index.html` becomes the origin plus `/index.html`.
std::string App::start_url(const WindowSpec& spec) const {
    if (const auto* external = std::get_if<ExternalUrl>(&spec.url)) return external->url.href();
    const std::string& path = std::get<PackagedPath>(spec.url).path;
    const std::string origin = protocol_origin(kAssetProtocol, backend_->url_form(), spec.useHttpsScheme);
    return origin + (path.starts_with('/') ? path : "/" + path);
}

namespace {
constexpr std::string_view kProtocols[] = {kAssetProtocol, kIpcProtocol};
}  // namespace

Result<int> App::run() {
    // Recorded before anything else, since responder() compares against it to tell whether it runs
    // on the UI thread.
    ui_thread_ = std::this_thread::get_id();
    bind_ui_thread();
    invoke_key_ = PERCH_TRY(make_invoke_key());
    PERCH_TRY(backend_->initialize(*this, kProtocols, ProfileLocation{context_.config.identifier}));
    // Built from the same protocol list the backend was given. on_navigation_requested() and the
    // receiver use it, so it must exist before the loop starts.
    own_origins_.emplace(backend_->url_form(), false, kProtocols);
    receiver_ = std::make_unique<Receiver>(
        context_.access, invoke_key_, *own_origins_,
        [this](std::string_view area, std::string_view command, Invoke& call) {
            return run_builtin_command(*this, area, command, call);
        },
        handlers_.command);
#ifdef PERCH_BODIES_IN_PARTS
    body_gate_.emplace(invoke_key_);
#endif

    // The loop's callback cannot return an error, so it leaves one here, asks the loop to quit,
    // and run() returns it once the loop has ended.
    std::optional<Error> startup_failure;
    const int exit_code = backend_->run_event_loop([&] {
        if (auto created = create_startup_windows(); !created) {
            // The end of the session overtook the start: the program ends with
            // it, as a closed program does, and no failure is reported.
            if (backend_->session_ending()) {
                backend_->quit_on_ui_thread(0);
                return;
            }
            startup_failure = created.error();
            backend_->quit_on_ui_thread(1);
            return;
        }
        if (handlers_.setup) {
            // Runs after the startup windows exist, so the hook can look them up by label.
            if (auto setup = handlers_.setup(*this); !setup) {
                startup_failure = setup.error().within("setup hook failed");
                backend_->quit_on_ui_thread(1);
            }
        }
    });
    if (startup_failure) return *startup_failure;
    return exit_code;
}

// Opens the configured windows in order and stops at the first failure; windows already opened
// stay in the list.
Result<void> App::create_startup_windows() {
    const Image* icon = context_.default_window_icon ? &*context_.default_window_icon : nullptr;
    for (const WindowSpec& spec : context_.config.windows) {
        if (!spec.create) continue;
        if (icon != nullptr) {
            // Checked inside the loop so that the error names a window, and so that a bad icon is
            // not reported when no window is to be created.
            if (auto valid = validate_icon(*icon); !valid) {
                return valid.error().within("failed to create window `" + spec.label + "`");
            }
        }
        const BridgeValues bridge{invoke_key_,
                                  backend_->url_form(),
                                  spec.useHttpsScheme,
                                  spec.label,
                                  spec.label,
                                  context_.config.security.freezeObjectPrototype,
                                  std::string(os::path_separator()),
                                  std::string(os::path_delimiter()),
                                  backend_->channel_replies()};
        Result<WindowId> window =
            backend_->create_window_on_ui_thread(spec, icon, start_url(spec), bridge_scripts(bridge));
        if (!window) {
            return window.error().within("failed to create window `" + spec.label + "`");
        }
        // Added only once the backend has returned an id, so a callback for this window during
        // creation finds no entry. The window starts with one web view of the same label, the case
        // webview_window() accepts.
        windows_.push_back({window.value(), spec.label, {spec.label}});
    }
    return {};
}

// The entry of window `id` in `windows` (const or not), or null.
template <class Windows>
static auto* find_window(Windows& windows, WindowId id) {
    const auto found = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == id; });
    return found == windows.end() ? nullptr : &*found;
}

const App::WindowEntry* App::window_entry(WindowId id) const { return find_window(windows_, id); }

App::WindowEntry* App::window_entry(WindowId id) { return find_window(windows_, id); }

// An unknown window gives empty labels rather than an error. Otherwise the result points at the
// entry's `received`, so it must not be kept past the entry's life.
CallSite App::call_site(WindowId window, std::string page_url) {
    WindowEntry* entry = window_entry(window);
    if (entry == nullptr) return CallSite{std::move(page_url), {}, {}};
    return CallSite{std::move(page_url), entry->label, entry->label, &entry->received};
}

// Wraps `deliver` so that it runs on the UI thread whichever thread answers. The responder keeps a
// bare `this`, so the App must outlive every call still being answered.
InvokeResponder App::responder(std::function<void(InvokeResponse)> deliver) {
    // A call is answered once. Off the UI thread, `deliver` moves whole into the
    // task that runs on the UI thread, so that what it holds (an engine's
    // request and deferral among them) is released there, never by the last
    // copy of the responder on the worker.
    return InvokeResponder([this, deliver = std::move(deliver)](InvokeResponse response) mutable {
        // On the UI thread the answer is delivered at once, possibly before the receiver's call
        // has returned.
        if (std::this_thread::get_id() == ui_thread_) {
            deliver(std::move(response));
            return;
        }
        backend_->post_to_ui_thread(
            [deliver = std::move(deliver), response = std::move(response)]() mutable { deliver(std::move(response)); });
    });
}

// The engine calls these; whatever goes wrong inside stays inside: a failure
// that escaped would end the process from within the engine's callback.
void App::on_ipc_message(WindowId window, std::string document_url, ChannelMessage message, ChannelReply reply) {
    PERCH_ASSERT_UI_THREAD();
    try {
        Result<IpcCall> call = parse_channel_message(message);
        if (!call) {
            write_page_diagnostic("[perch] dropped a malformed message-channel call: " + call.error().message);
            return;
        }
        const std::uint32_t callback = call.value().callback;
        const std::uint32_t error = call.value().error;
        const WindowEntry* caller = window_entry(window);
        // The document number at the time of the call, compared again when the answer comes: a
        // call made at 3 and answered after a new commit finds 4, and its script is not run.
        const std::uint64_t document = caller != nullptr ? caller->document : 0;
        receiver_->receive(std::move(call).value(), call_site(window, std::move(document_url)),
                           responder([this, window, document, callback, error, reply = std::move(reply)](InvokeResponse answer) {
                               // A given reply channel carries the answer itself, so the window
                               // and document checks below are passed over.
                               if (reply) {
                                   reply(channel_reply_text(answer));
                                   return;
                               }
                               const WindowEntry* entry = window_entry(window);
                               if (entry == nullptr) return;  // the window is gone
                               // A reply evaluated as a script lands in whatever document is
                               // current: one for a document that has been replaced is dropped.
                               if (entry->document != document) return;
                               backend_->evaluate_script_on_ui_thread(
                                   window, reply_script(answer.ok ? callback : error, answer.body));
                           }));
    } catch (const std::exception& failure) {
        write_page_diagnostic(std::string("[perch] dropped a message-channel call: ") + failure.what());
    }
}

bool App::on_navigation_requested(WindowId, std::string_view committed_url, std::string_view target_url) {
    PERCH_ASSERT_UI_THREAD();
    if (may_navigate(*own_origins_, committed_url, target_url)) return true;
    write_page_diagnostic("[perch] refused a navigation from another origin to the shell's own origin: " +
                          std::string(target_url));
    return false;
}

// Answers a call made as a request to the ipc protocol. Preflights and malformed requests are
// answered here and never reach the receiver; for the rest the answer may come later, after this
// function has returned.
void App::answer_ipc_request(ProtocolRequest request, ProtocolResponder respond) {
    if (request.method == "OPTIONS") {
        respond(preflight_response());
        return;
    }
    Result<IpcCall> call = parse_ipc_request(request);
    if (!call) {
        respond(malformed_response(call.error().message));
        return;
    }
    // std::function requires a copyable callable; through the shared pointer every copy uses the
    // one responder.
    auto shared_respond = std::make_shared<ProtocolResponder>(std::move(respond));
    std::string caller = caller_url(request);
    // exchange() runs only for an empty caller, so the flag is set by the first such call and
    // later ones stay quiet.
    if (caller.empty() && !std::exchange(said_origin_missing_, true)) {
        write_page_diagnostic(
            "[perch] a call on the ipc protocol came without an Origin header (or with an opaque one): it cannot be "
            "told which page made it, so it is taken as a call from another origin; later such calls are not reported");
    }
    receiver_->receive(std::move(call).value(), call_site(request.window, std::move(caller)),
                       responder([shared_respond](InvokeResponse reply) { (*shared_respond)(reply_response(reply)); }));
}

#ifdef PERCH_BODIES_IN_PARTS
// Plans how a request's body is taken. An exception must not reach the engine, so it becomes a
// plan that answers 500.
BodyPlan App::plan_request_body(std::string_view protocol, const ProtocolRequest& head) {
    PERCH_ASSERT_UI_THREAD();
    try {
        return body_gate_->plan(protocol, head);
    } catch (const std::exception& failure) {
        write_page_diagnostic(std::string("[perch] failed to take a request's body: ") + failure.what());
        return {BodyPlan::Action::answer, std::nullopt, {500, "Internal Server Error", {}, {}}};
    }
}
#endif

// Serves the ipc and asset protocols and gives 404 for others. Ipc answers may come later through
// a copy of `once`; asset answers are given before returning.
void App::on_protocol_request(std::string_view protocol, ProtocolRequest request, ProtocolResponder respond) {
    PERCH_ASSERT_UI_THREAD();
    // Answers a request that a failure left unanswered, once.
    auto answered = std::make_shared<bool>(false);
    ProtocolResponder once = [answered, respond = std::move(respond)](ProtocolResponse response) {
        // The flag is shared by all copies of `once`, so the first answer wins and the handler
        // below cannot answer a request a second time.
        if (std::exchange(*answered, true)) return;
        respond(std::move(response));
    };
    try {
        if (protocol == kIpcProtocol) {
            answer_ipc_request(std::move(request), once);
            return;
        }
        if (protocol == kAssetProtocol) {
            // A URL that does not parse is served as `/`. The path is decoded first so that `%20`
            // in an address finds a file with a blank in its name.
            const Result<Url> url = Url::parse(request.url);
            const std::string path = url ? percent_decode(url.value().path) : std::string("/");
            once(serve_packaged_file(context_.assets, context_.config.security.contentSecurityPolicy, path));
            return;
        }
        const std::string text = "unknown protocol " + std::string(protocol);
        once({404, "Not Found", {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}});
    } catch (const std::exception& failure) {
        write_page_diagnostic(std::string("[perch] failed to answer a protocol request: ") + failure.what());
        if (!*answered) once({500, "Internal Server Error", {{"Content-Type", "text/plain; charset=utf-8"}}, {}});
    }
}

void App::on_page_load_finished(WindowId window, std::string url) {
    PERCH_ASSERT_UI_THREAD();
    const WindowEntry* entry = window_entry(window);
    if (entry != nullptr && handlers_.page_load) handlers_.page_load(*this, PageLoad{entry->label, std::move(url)});
}

std::optional<WindowId> App::window_id(std::string_view label) const {
    PERCH_ASSERT_UI_THREAD();
    for (const WindowEntry& entry : windows_) {
        if (entry.label == label) return entry.id;
    }
    return std::nullopt;
}

std::optional<std::string> App::window_title(std::string_view label) const {
    PERCH_ASSERT_UI_THREAD();
    const std::optional<WindowId> id = window_id(label);
    if (!id) return std::nullopt;
    return backend_->window_title_on_ui_thread(*id);
}

std::uint32_t App::listen(std::string event, std::optional<std::string> target, WindowId window, std::uint32_t handler) {
    PERCH_ASSERT_UI_THREAD();
    const std::uint32_t id = next_listener_++;
    listeners_.push_back({id, std::move(event), std::move(target), window, handler});
    return id;
}

void App::unlisten(std::string_view event, std::uint32_t id) {
    PERCH_ASSERT_UI_THREAD();
    std::erase_if(listeners_, [&](const EventListener& listener) { return listener.id == id && listener.event == event; });
}

// Sends `event` to every listener of that name whose window is still known, or with a `target`
// only to those in the window of that label. Each gets its own message, as the listener id is part
// of it. The list is walked in place, so nothing may add or remove listeners meanwhile.
void App::emit(const std::string& event, const nlohmann::json& payload, const std::optional<std::string>& target) {
    PERCH_ASSERT_UI_THREAD();
    for (const EventListener& listener : listeners_) {
        if (listener.event != event) continue;
        const WindowEntry* entry = window_entry(listener.window);
        if (entry == nullptr) continue;
        if (target && entry->label != *target) continue;
        const nlohmann::json message = {{"event", event}, {"id", listener.id}, {"payload", payload}};
        backend_->evaluate_script_on_ui_thread(listener.window, reply_script(listener.handler, message));
    }
}

void App::on_external_drag(WindowId window, DragEvent event) {
    PERCH_ASSERT_UI_THREAD();
    const WindowEntry* entry = window_entry(window);
    if (entry == nullptr) return;
    // Indexed by `event.kind`, so the order must follow the enumerators of that type: enter, over,
    // drop, leave.
    static constexpr std::string_view kNames[] = {shell_event::drag_enter, shell_event::drag_over,
                                                  shell_event::drag_drop, shell_event::drag_leave};
    nlohmann::json payload = {{"position", {{"x", event.x}, {"y", event.y}}}};
    if (!event.paths.empty()) payload["paths"] = event.paths;
    emit(std::string(kNames[static_cast<int>(event.kind)]), payload, entry->label);
}

namespace {

const char* theme_name(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

}  // namespace

void App::on_window_event(WindowId window, WindowEvent event) {
    PERCH_ASSERT_UI_THREAD();
    const WindowEntry* entry = window_entry(window);
    if (entry == nullptr) return;
    // A copy, so that it stays good whatever the emits below do to the entry.
    const std::string label = entry->label;
    using Kind = WindowEvent::Kind;
    switch (event.kind) {
        case Kind::resized:
            emit(std::string(shell_event::resized), {{"width", event.size.width}, {"height", event.size.height}}, label);
            break;
        case Kind::moved:
            emit(std::string(shell_event::moved), {{"x", event.position.x}, {"y", event.position.y}}, label);
            break;
        case Kind::focused:
            emit(std::string(shell_event::focused), nullptr, label);
            break;
        case Kind::blurred:
            emit(std::string(shell_event::blurred), nullptr, label);
            break;
        case Kind::close_requested:
            // This only tells the window's listeners; the entry goes when on_window_destroyed()
            // arrives.
            emit(std::string(shell_event::close_requested), nullptr, label);
            break;
        case Kind::theme_changed:
            emit(std::string(shell_event::theme_changed), theme_name(event.theme), label);
            // The desktop theme is one for the whole application: tell its listeners once.
            if (reported_app_theme_ != event.theme) {
                // If two windows both report dark, the first finds another value and emits to all
                // windows; the second finds dark already noted and only tells its own window.
                reported_app_theme_ = event.theme;
                emit(std::string(app_event::bus_prefix) + std::string(app_event::theme_changed), theme_name(event.theme),
                     std::nullopt);
            }
            break;
        case Kind::scale_changed:
            emit(std::string(shell_event::scale_changed),
                 {{"scaleFactor", event.scale_factor},
                  {"size", {{"width", event.size.width}, {"height", event.size.height}}}},
                 label);
            break;
    }
}

std::vector<std::string> App::window_labels() const {
    PERCH_ASSERT_UI_THREAD();
    std::vector<std::string> labels;
    for (const WindowEntry& entry : windows_) labels.push_back(entry.label);
    return labels;
}

// A window whose web view has closed adds nothing here, though window_labels() still lists it.
std::vector<WebviewRef> App::webviews() const {
    PERCH_ASSERT_UI_THREAD();
    std::vector<WebviewRef> refs;
    for (const WindowEntry& entry : windows_) {
        for (const std::string& webview : entry.webview_labels) refs.push_back({webview, entry.label, entry.id});
    }
    return refs;
}

// The window's entry stays, with no web views, until the window itself is destroyed; its listeners
// go now, since there is no page left to run their scripts.
void App::on_webview_closed(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    std::erase_if(listeners_, [&](const EventListener& listener) { return listener.window == window; });
    if (WindowEntry* entry = window_entry(window)) entry->webview_labels.clear();
}

// Marks a new document in the window. The raised number makes on_ipc_message() drop script answers
// to calls of the previous page, and what was received for that page is forgotten.
void App::on_document_committed(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    if (WindowEntry* entry = window_entry(window)) {
        ++entry->document;
        entry->received.forget_all();
    }
    // What the page held goes with it; menus and tray icons on show stay where they are shown.
    const std::vector<ResourceTable::Resource> released = resources_.release_owned_by(window);
    (void)released;
}

// Handles a chosen menu item. An unknown key or a disabled item does nothing; a predefined action
// runs in the shell and sends no menu event; other items are announced to listeners in all
// windows.
void App::on_menu_item_activated(WindowId window, std::uint32_t key) {
    PERCH_ASSERT_UI_THREAD();
    const std::shared_ptr<MenuItem> item = menus_.item_by_key(key);
    if (!item || !item->enabled) return;
    if (item->action) return run_predefined(window, *item->action);
    if (item->kind() == MenuKind::check) {
        // Toggled before the event goes out, so a listener that asks for the state gets the new
        // one.
        item->checked = !item->checked;
        menus_.changed();
    }
    emit(std::string(shell_event::menu_event), nlohmann::json(item->id()), std::nullopt);
}

// Tray menus belong to no window: their editing and window actions go to the first window.
void App::run_predefined(WindowId window, PredefinedAction action) {
    if (window == 0 && !windows_.empty()) window = windows_.front().id;
    // Without a window there is nothing to act on, except for quit, which needs none.
    if (window_entry(window) == nullptr && action != PredefinedAction::quit) return;
    switch (action) {
        case PredefinedAction::undo: return backend_->run_edit_command_on_ui_thread(window, EditCommand::undo);
        case PredefinedAction::redo: return backend_->run_edit_command_on_ui_thread(window, EditCommand::redo);
        case PredefinedAction::cut: return backend_->run_edit_command_on_ui_thread(window, EditCommand::cut);
        case PredefinedAction::copy: return backend_->run_edit_command_on_ui_thread(window, EditCommand::copy);
        case PredefinedAction::paste: return backend_->run_edit_command_on_ui_thread(window, EditCommand::paste);
        case PredefinedAction::select_all:
            return backend_->run_edit_command_on_ui_thread(window, EditCommand::select_all);
        case PredefinedAction::minimize: return backend_->minimize_on_ui_thread(window);
        case PredefinedAction::maximize: return backend_->toggle_maximize_on_ui_thread(window);
        case PredefinedAction::close_window: return backend_->request_close_on_ui_thread(window);
        case PredefinedAction::quit: return exit(0);
    }
}

void App::on_tray_event(std::uint32_t tray, TrayEvent event) {
    PERCH_ASSERT_UI_THREAD();
    const std::shared_ptr<TrayIcon> icon = menus_.tray_by_key(tray);
    if (!icon) return;
    emit(std::string(shell_event::tray_event), tray_event_payload(icon->id(), event), std::nullopt);
}

// Removes what belonged to the window: menu ties, resources, listeners and the entry. The entry
// goes before the check for the last window, which ends the loop with exit code 0.
void App::on_window_destroyed(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    menus_.window_destroyed(window);
    // `released` outlives the erasures below, so whatever the resources' destructors do happens
    // with the window already out of the list.
    const std::vector<ResourceTable::Resource> released = resources_.release_owned_by(window);
    std::erase_if(listeners_, [&](const EventListener& listener) { return listener.window == window; });
    std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.id == window; });
    if (windows_.empty()) backend_->quit_on_ui_thread(0);
}

}  // namespace perch
