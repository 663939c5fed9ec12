#include "shell/gtk/recovery_gtk.h"

#include <algorithm>

#include "os/callback_guard.h"
#include "shell/base/ui_thread.h"
#include "shell/gtk/signal_gtk.h"
#include "shell/recovery/recovery_page.h"

namespace perch::gtk {

LoadFailure classify_load_failure(const GError* error) {
    if (error == nullptr) return LoadFailure::other;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::unreachable;
    if (error->domain == G_TLS_ERROR) {
        return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? LoadFailure::untrusted : LoadFailure::unreachable;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CONNECTION_CLOSED:  // also broken pipe, reset by peer
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_TIMED_OUT:
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_PROXY_FAILED:
            case G_IO_ERROR_PARTIAL_INPUT:  // the server closed the connection without answering (it restarts)
                return LoadFailure::unreachable;
            default:
                return LoadFailure::other;
        }
    }
    // WebKit's own transport error stands for a connection that broke underway.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) {
        return LoadFailure::unreachable;
    }
    // Cancelled loads, policy decisions, downloads, unknown schemes: the engine's business.
    return LoadFailure::other;
}

namespace {

std::string uri_of(WebKitWebView* webview) {
    const char* uri = webkit_web_view_get_uri(webview);
    return uri != nullptr ? uri : "";
}

// The mark of a history entry first reached with a request that carried a body.
constexpr const char* kReachedWithBody = "perch-reached-with-body";

// The HTTP status of the main resource's latest answer; none when it has none.
std::optional<int> response_status(WebKitWebView* webview) {
    WebKitWebResource* main = webkit_web_view_get_main_resource(webview);
    WebKitURIResponse* response = main != nullptr ? webkit_web_resource_get_response(main) : nullptr;
    if (response == nullptr) return std::nullopt;
    return static_cast<int>(webkit_uri_response_get_status_code(response));
}

// The same, 0 when there is none yet.
int main_resource_status(WebKitWebView* webview) { return response_status(webview).value_or(0); }

NavigationKind navigation_kind(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationKind::link;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationKind::form;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationKind::back_forward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationKind::reload;
        case WEBKIT_NAVIGATION_TYPE_OTHER:
            return NavigationKind::other;
    }
    return NavigationKind::other;
}

std::string certificate_reason(GTlsCertificateFlags errors) {
    std::string reason = "The certificate could not be verified:";
    const struct {
        GTlsCertificateFlags flag;
        const char* text;
    } reasons[] = {{G_TLS_CERTIFICATE_UNKNOWN_CA, " its issuer is not trusted"},
                   {G_TLS_CERTIFICATE_BAD_IDENTITY, " it does not belong to this address"},
                   {G_TLS_CERTIFICATE_NOT_ACTIVATED, " it is not valid yet"},
                   {G_TLS_CERTIFICATE_EXPIRED, " it has expired"},
                   {G_TLS_CERTIFICATE_REVOKED, " it has been revoked"},
                   {G_TLS_CERTIFICATE_INSECURE, " its algorithm is insecure"},
                   {G_TLS_CERTIFICATE_GENERIC_ERROR, " it is malformed"}};
    const char* separator = "";
    for (const auto& [flag, text] : reasons) {
        if ((errors & flag) == 0) continue;
        reason += separator;
        reason += text;
        separator = ";";
    }
    return reason + ".";
}

}  // namespace

PageRecovery::PageRecovery(GtkWindow* window, GtkBox* layout, WebKitWebView* webview, BackendEvents& events,
                           std::string start_url)
    : window_(GObjectPtr<GtkWindow>::add_ref(window)),
      webview_(GObjectPtr<WebKitWebView>::add_ref(webview)),
      events_(events),
      network_(g_network_monitor_get_default()),
      driver_(*this, clock_, events.product_mark(), std::move(start_url), events.recovery_timings()),
      notice_(layout, GTK_WIDGET(webview), [this](NoticeChoice choice) { driver_.notice_choice(choice); }) {
    connect_signal<&PageRecovery::on_load_failed>(webview_.get(), "load-failed", this);
    connect_signal<&PageRecovery::on_tls_errors>(webview_.get(), "load-failed-with-tls-errors", this);
    connect_signal<&PageRecovery::on_load_changed>(webview_.get(), "load-changed", this);
    connect_signal<&PageRecovery::on_process_terminated>(webview_.get(), "web-process-terminated", this);
    connect_signal<&PageRecovery::on_responsiveness>(webview_.get(), "notify::is-web-process-responsive", this);
    connect_signal<&PageRecovery::on_network_changed>(network_, "network-changed", this);
    watch_visibility_and_dialogs();
}

PageRecovery::~PageRecovery() {
    for (const auto& [timer, source] : timers_) g_source_remove(source);
    timers_.clear();
    forget_dialogs();
    g_signal_handlers_disconnect_by_data(network_, this);
    g_signal_handlers_disconnect_by_data(webview_.get(), this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
}

// The engine's navigations.

bool PageRecovery::take_navigation(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const char* method = webkit_uri_request_get_http_method(request);
    NavigationRequest record{uri != nullptr ? uri : "", method != nullptr ? method : "",
                             navigation_kind(webkit_navigation_action_get_navigation_type(action))};
    // A step in the history sends nothing, but the entry it shows may be a form's answer.
    if (record.kind == NavigationKind::back_forward) {
        record.entry_reached_with_body = remembered_method(record.url) == RequestMethod::with_body;
    }
    const RequestedNavigation requested = classifier_.inspect(record);
    // The shell's page is the document (it has no frames): its button. The
    // driver decides what it opens; when that is where the button goes, the
    // page's own navigation carries it out. It is a GET from the store's own
    // origin (the page's base is the store address), so the store's
    // SameSite=Strict cookies go with it, and it takes the page's history
    // entry. (Ignoring it and loading as the shell instead races in WebKit: the
    // ignored decision can cancel the shell's load.)
    const bool shell_page_shown = driver_.shown() && !driver_.shell_page_pending() && !classifier_.loading_shell_page();
    if (!requested.by_shell && shell_page_shown && requested.navigation.method == RequestMethod::get &&
        record.url == shell_page_button_address_ && record.kind == NavigationKind::other) {
        button_navigation_ = record.url;
        driver_.shell_page_button_pressed();
        const bool carried_out = !button_navigation_;  // load_with_get took it as its own
        button_navigation_.reset();
        if (!carried_out) {
            webkit_policy_decision_ignore(decision);
            return true;
        }
    }
    classifier_.going_ahead(requested);
    return false;
}

RequestMethod PageRecovery::remembered_method(const std::string& url) const {
    // The entry is the nearest one at that address, back or forward; WebKit
    // has already made it the current one when it asks.
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(webview_.get());
    const auto marked_at = [&](gint offset) -> std::optional<RequestMethod> {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, offset);
        const char* item_url = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
        if (item_url == nullptr || url != item_url) return std::nullopt;
        return g_object_get_data(G_OBJECT(item), kReachedWithBody) != nullptr ? RequestMethod::with_body
                                                                            : RequestMethod::get;
    };
    constexpr gint kSearched = 64;
    for (gint distance = 0; distance <= kSearched; ++distance) {
        if (const auto found = marked_at(-distance)) return *found;
        if (const auto found = distance > 0 ? marked_at(distance) : std::nullopt) return *found;
    }
    return RequestMethod::get;
}

void PageRecovery::remember_entry_method() {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webview_.get()));
    if (item == nullptr) return;
    const bool with_body = driver_.document_method() == RequestMethod::with_body;
    g_object_set_data(G_OBJECT(item), kReachedWithBody, with_body ? GINT_TO_POINTER(1) : nullptr);
}

void PageRecovery::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, PageRecovery* self) {
    RecoveryDriver& driver = self->driver_;
    NavigationClassifier& classifier = self->classifier_;
    const std::string uri = uri_of(webview);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (const auto started = classifier.load_started(uri, driver.shell_page_pending())) {
                driver.navigation_started(started->url, started->method);
            }
            return;
        case WEBKIT_LOAD_REDIRECTED:
            // The status of the answer that redirected is not known here.
            if (const auto method = classifier.redirected(uri, main_resource_status(webview))) {
                driver.navigation_redirected(uri, *method);
            }
            return;
        case WEBKIT_LOAD_COMMITTED: {
            const CommitKind commit =
                classifier.committed({uri, response_status(webview)}, driver.shell_page_pending());
            if (commit == CommitKind::shell_page) {
                driver.shell_page_committed();
            } else {
                driver.document_committed(uri);
                self->remember_entry_method();
                driver.document_status(uri, main_resource_status(webview));
            }
            return;
        }
        case WEBKIT_LOAD_FINISHED:
            // Also after a failure, and after the shell's page: the driver tells them apart.
            if (classifier.load_finished()) driver.document_loaded();
            return;
    }
}

gboolean PageRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, PageRecovery* self) {
    self->classifier_.load_failed();
    return self->driver_.load_failed(uri != nullptr ? uri : "", classify_load_failure(error),
                                     error != nullptr ? error->message : "");
}

gboolean PageRecovery::on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                     PageRecovery* self) {
    self->classifier_.load_failed();
    // The context's policy fails such loads; the shell offers no exception.
    return self->driver_.load_failed(uri != nullptr ? uri : "", LoadFailure::untrusted, certificate_reason(errors));
}

void PageRecovery::on_network_changed(GNetworkMonitor*, gboolean available, PageRecovery* self) {
    self->driver_.network_changed(available);
}

void PageRecovery::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, PageRecovery* self) {
    // Ended by the shell only when the cashier chose Reload on the notice (end_hung_page).
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    self->classifier_.process_ended();
    self->driver_.web_process_ended(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                        ? "The page's process ran out of memory."
                                        : "The page's process crashed.");
}

void PageRecovery::on_responsiveness(GObject*, GParamSpec*, PageRecovery* self) {
    self->driver_.responsiveness_changed(webkit_web_view_get_is_web_process_responsive(self->webview_.get()));
}

// What the driver asks for.

void PageRecovery::show_shell_page(const RecoveryPage& page) {
    PERCH_ASSERT_UI_THREAD();
    const std::string html = recovery_page_html(events_.product_mark(), page);
    shell_page_button_address_ = button_address(page);
    // Shown at the address it stands in for, which is also its base. Inside
    // load-failed WebKit puts it in place of the failed load's entry; anywhere
    // else the address is the current entry's (a failure after the store's
    // document began to show, an ended process), which WebKit then loads the
    // page into instead of adding an entry: Back never returns to a broken page.
    webkit_web_view_load_alternate_html(webview_.get(), html.c_str(), page.address.c_str(), page.address.c_str());
}

void PageRecovery::load_with_get(const std::string& address) {
    PERCH_ASSERT_UI_THREAD();
    if (button_navigation_ == address) {
        button_navigation_.reset();  // the shell's page's own navigation there goes ahead
        return;
    }
    classifier_.shell_load_requested(address);
    // A load of the shell, not of a page: it carries the store's SameSite=Strict
    // cookies, and at the address of the current entry it takes that entry's place.
    webkit_web_view_load_uri(webview_.get(), address.c_str());
}

void PageRecovery::reload() {
    PERCH_ASSERT_UI_THREAD();
    webkit_web_view_reload(webview_.get());
}

void PageRecovery::stop_loading() {
    PERCH_ASSERT_UI_THREAD();
    webkit_web_view_stop_loading(webview_.get());
}

void PageRecovery::end_hung_page() {
    PERCH_ASSERT_UI_THREAD();
    webkit_web_view_terminate_web_process(webview_.get());
}

std::string PageRecovery::current_address() const {
    PERCH_ASSERT_UI_THREAD();
    return uri_of(webview_.get());
}

void PageRecovery::start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) {
    PERCH_ASSERT_UI_THREAD();
    cancel_timer(timer);
    const guint interval = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    timers_[timer] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &PageRecovery::on_timer,
                                        new TimerSource{this, timer},
                                        [](gpointer data) { delete static_cast<TimerSource*>(data); });
}

void PageRecovery::cancel_timer(RecoveryTimer timer) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = timers_.find(timer);
    if (found == timers_.end()) return;
    g_source_remove(found->second);
    timers_.erase(found);
}

gboolean PageRecovery::on_timer(gpointer data) {
    run_guarded("a recovery timer", [&] {
        const auto* source = static_cast<TimerSource*>(data);
        PageRecovery* recovery = source->recovery;
        const RecoveryTimer timer = source->timer;
        recovery->timers_.erase(timer);  // this source ends on return; the driver may set the timer again
        recovery->driver_.timer_fired(timer);
    });
    return G_SOURCE_REMOVE;
}

void PageRecovery::show_notice(Notice notice) {
    PERCH_ASSERT_UI_THREAD();
    notice_.show(notice);
}

}  // namespace perch::gtk
