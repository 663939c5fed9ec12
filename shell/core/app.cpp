/*
 * Runs the program from start to exit: it sets up the backend, creates the configured windows,
 * calls the setup hook and then handles events until the event loop ends. run passes the App
 * itself to the backend, and the on_ methods deal with requests, page loads and closed windows.
 * They share windows_: create_startup_windows adds an entry per window, on_window_destroyed
 * removes it, and the lookups search it. Quitting is always a request to the backend, whose loop
 * then hands its exit code back to run.
 */
#include "shell/core/app.h"

#include <algorithm>

#include "shell/assets/asset_server.h"

namespace perch {

App::App(StartupContext context, std::unique_ptr<Backend> backend, AppHandlers handlers)
    : context_(std::move(context)), backend_(std::move(backend)), handlers_(std::move(handlers)) {}

App::~App() = default;

// Gives the hosting window only if all its web views carry the window's own label. A window "main"
// with web views "main" and "side" gives nothing, even when asked for "main".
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
    // A WindowRef is only an id and a label, so it can outlive its window; the entry is checked
    // before the backend is given the id.
    if (window_entry(window.id) == nullptr) return Error{"window `" + window.label + "` no longer exists"};
    if (auto valid = validate_icon(icon); !valid) return valid;
    return backend_->set_window_icon_on_ui_thread(window.id, icon);
}

void App::exit(int exit_code) { backend_->quit_on_ui_thread(exit_code); }

std::string App::start_url(const WindowSpec& spec) const {
    if (const auto* external = std::get_if<ExternalUrl>(&spec.url)) return external->url.href();
    const std::string& path = std::get<PackagedPath>(spec.url).path;
    const std::string origin = protocol_origin(kAssetProtocol, backend_->url_form(), spec.useHttpsScheme);
    // Makes sure a slash follows the origin without doubling it: "index.html" and "/index.html"
    // give the same address.
    return origin + (path.starts_with('/') ? path : "/" + path);
}

Result<int> App::run() {
    const std::string_view protocols[] = {kAssetProtocol};
    if (auto ready = backend_->initialize(*this, protocols, ProfileLocation{context_.config.identifier}); !ready) {
        return ready.error();
    }

    // The callback below cannot return an error to run, so it leaves it here and asks the loop to
    // quit. After the loop this error takes precedence over the exit code.
    std::optional<Error> startup_failure;
    const int exit_code = backend_->run_event_loop([&] {
        if (auto created = create_startup_windows(); !created) {
            startup_failure = created.error();
            backend_->quit_on_ui_thread(1);
            // Skips the setup hook, which would otherwise run with some of the windows missing.
            return;
        }
        // Runs after the windows are listed, so the hook can already find them with
        // webview_window.
        if (handlers_.setup) {
            if (auto setup = handlers_.setup(*this); !setup) {
                startup_failure = Error{"setup hook failed: " + setup.error().message, setup.error().os_code};
                backend_->quit_on_ui_thread(1);
            }
        }
    });
    if (startup_failure) return *startup_failure;
    return exit_code;
}

// Stops at the first failure. Windows created before it stay open and listed; run then quits the
// loop.
Result<void> App::create_startup_windows() {
    const Image* icon = context_.default_window_icon ? &*context_.default_window_icon : nullptr;
    for (const WindowSpec& spec : context_.config.windows) {
        if (!spec.create) continue;
        if (icon != nullptr) {
            // Checked inside the loop, so a bad icon matters only if a window is to be created,
            // and the error can name that window.
            if (auto valid = validate_icon(*icon); !valid) {
                return Error{"failed to create window `" + spec.label + "`: " + valid.error().message};
            }
        }
        Result<WindowId> window = backend_->create_window_on_ui_thread(spec, icon, start_url(spec));
        if (!window) {
            return Error{"failed to create window `" + spec.label + "`: " + window.error().message,
                         window.error().os_code};
        }
        // The web view gets the window's own label, which is what webview_window looks for. Until
        // this entry exists, page loads of the window are ignored.
        windows_.push_back({window.value(), spec.label, {spec.label}});
    }
    return {};
}

// The pointer leads into windows_, so it must not be kept across anything that adds or removes a
// window.
const App::WindowEntry* App::window_entry(WindowId id) const {
    const auto found = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.id == id; });
    return found == windows_.end() ? nullptr : &*found;
}

void App::on_protocol_request(std::string_view protocol, ProtocolRequest request, ProtocolResponder respond) {
    if (protocol == kAssetProtocol) {
        const Result<Url> url = Url::parse(request.url);
        // The path is decoded here, so "/a%20b" is looked up as "/a b". An address that cannot be
        // parsed is served as "/".
        const std::string path = url ? percent_decode(url.value().path) : std::string("/");
        respond(serve_packaged_file(context_.assets, context_.config.security.contentSecurityPolicy, path));
        return;
    }
    const std::string text = "unknown protocol " + std::string(protocol);
    // An unknown protocol is answered too, so that each request gets exactly one response.
    respond({404, "Not Found", {{"Content-Type", "text/plain; charset=utf-8"}}, {text.begin(), text.end()}});
}

void App::on_page_load_finished(WindowId window, std::string url) {
    const WindowEntry* entry = window_entry(window);
    // A load can finish for a window that is not listed; it is then dropped, as there is no label
    // to report.
    if (entry != nullptr && handlers_.page_load) handlers_.page_load(*this, PageLoad{entry->label, std::move(url)});
}

void App::on_window_destroyed(WindowId window) {
    std::erase_if(windows_, [&](const WindowEntry& entry) { return entry.id == window; });
    // Tested after the removal, so closing the last window ends the program with exit code 0.
    if (windows_.empty()) backend_->quit_on_ui_thread(0);
}

}  // namespace perch
