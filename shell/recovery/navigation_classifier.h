#pragma once

// Tells the recovery driver what the engine's top-level navigations are:
// the shell's page or a document of the store, sent with or without a body,
// and how a redirect goes on. A backend turns its engine's events into the
// plain records below and hands the answers to the driver
// (shell/recovery/recovery_driver.h); it keeps no navigation state of its own.
//
// All methods run on the UI thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/ui_thread.h"
#include "shell/recovery/recovery_driver.h"

namespace perch {

// What made a navigation, as the engine tells it.
enum class NavigationKind {
    link,          // a link followed
    form,          // a form sent (or sent again)
    back_forward,  // a step in the history
    reload,        // the entry shown, loaded again
    other,         // a script, or the shell itself
};

// A navigation the engine asks the shell to decide on before it starts (its
// frames' too, when the engine cannot tell them apart).
struct NavigationRequest {
    std::string url;
    std::string method;  // the request's HTTP method; empty when the engine gives none
    NavigationKind kind = NavigationKind::other;
    // For a step in the history: the entry it goes to was first reached with a body.
    bool entry_reached_with_body = false;
};

// A top-level navigation the driver hears of.
struct StartedNavigation {
    std::string url;
    RequestMethod method = RequestMethod::get;

    bool operator==(const StartedNavigation&) const = default;
};

// The main frame's commit, as the engine reports it.
struct CommitRecord {
    std::string url;
    // The HTTP status of the main resource's answer; none when it came with no answer at all.
    std::optional<int> response_status;
};

enum class CommitKind { shell_page, document };

// How a request is sent, from its HTTP method: GET and HEAD (or none given) carry no body.
RequestMethod method_of(std::string_view http_method);

// The number an engine gives each navigation, where it gives one.
using NavigationId = std::uint64_t;

// A top-level navigation starts, as an engine that numbers them reports it
// (before any request is sent, with no method).
struct NumberedStart {
    NavigationId id = 0;
    std::string url;
    std::string address;  // `url` in the form the engine compares addresses in
    NavigationKind kind = NavigationKind::other;
    bool redirected = false;  // the navigation underway, going on after a redirect
};

enum class StartKind {
    shell_page,  // the navigation that brings the shell's page: the driver hears of its end only
    started,
    redirected,
};

struct NavigationStep {
    StartKind kind = StartKind::started;
    StartedNavigation navigation;
};

// The request of a top-level document, as an engine that numbers navigations shows it.
struct DocumentRequest {
    std::string url;
    std::string address;  // as in NumberedStart
    // The request's HTTP method; none when the engine could not tell, taken as
    // one that may carry a body.
    std::optional<std::string> method;
};

// What a numbered navigation's new document is.
enum class ShownDocument { shell_page, error_page, document };

// A numbered navigation ended.
struct EndedNavigation {
    bool shell_page = false;  // the shell's page's: its place is settled, shown or not
    bool heard = false;       // the navigation the driver heard start
    bool error_page = false;  // the engine's own page for its failure took its place
    // Another navigation is underway: this one ended as it replaced it, and
    // its end is none of the driver's (nor of the address the view shows).
    bool replaced = false;
    std::string url;  // where it went, when heard
};

// A navigation asked about, classified.
struct RequestedNavigation {
    StartedNavigation navigation;
    bool by_shell = false;  // a load the shell started itself
};

class NavigationClassifier {
public:
    // How the navigation the engine asks about is sent: a step in the history
    // sends nothing, but shows the entry as it was reached; a load the shell
    // started is a GET.
    RequestedNavigation inspect(const NavigationRequest& request) const;
    // The engine was let start `request` (it may still be a frame's).
    void going_ahead(const RequestedNavigation& request);
    // The shell starts a load of `url` itself (the engine asks about it next).
    void shell_load_requested(std::string url);

    // The main frame starts a load, while the view shows `url` (which can
    // still be the previous address). A load the engine asked nothing about
    // while the shell's page is on its way is that page: none is returned.
    std::optional<StartedNavigation> load_started(std::string_view url, bool shell_page_pending);
    // The main frame's load went on at `url` after an answer with HTTP
    // `status` (0: not known). Returns the method it goes on with, from the
    // engine's request for `url` when it asked, else as the status says;
    // none while the shell's page loads.
    std::optional<RequestMethod> redirected(std::string_view url, int status);
    CommitKind committed(const CommitRecord& commit, bool shell_page_pending);
    // The main frame's load ended; true when the driver hears of it (not the shell's page).
    bool load_finished() const {
        PERCH_ASSERT_UI_THREAD();
        return !loading_shell_page_;
    }
    void load_failed();
    void process_ended();

    // The main frame's load underway is the shell's page.
    bool loading_shell_page() const {
        PERCH_ASSERT_UI_THREAD();
        return loading_shell_page_;
    }

    // Engines that number their navigations (WebView2) report these instead.
    // The shell's page is to come from the next navigation to `address`.
    void shell_page_expected(std::string address);
    void shell_page_dropped() {
        PERCH_ASSERT_UI_THREAD();
        shell_page_.reset();
    }
    // The navigation that brings the shell's page is underway, for a request of `address`.
    bool brings_shell_page(std::string_view address) const;
    NavigationStep started(const NumberedStart& start);
    // The engine requests the navigation underway's document: one that
    // carries a body is reported again as such, the same navigation.
    std::optional<StartedNavigation> document_requested(const DocumentRequest& request);
    ShownDocument content_loading(NavigationId id, bool error_page);
    EndedNavigation ended(NavigationId id);
    // How the current history entry was reached: a reload would send it again.
    bool entry_reached_with_body() const {
        PERCH_ASSERT_UI_THREAD();
        return entry_with_body_;
    }
    // The engine was made again: it has no history and no navigation.
    void engine_replaced();

private:
    // The top-level load of the engine underway, as the driver heard of it.
    struct Underway {
        std::optional<NavigationId> id;
        std::string url;
        std::string address;
        RequestMethod method = RequestMethod::get;
    };
    struct ExpectedShellPage {
        std::string address;
        bool awaiting_start = true;
        std::optional<NavigationId> navigation;
    };

    std::vector<StartedNavigation> requested_;  // asked about since the main frame last started a load
    std::vector<std::string> shell_loads_;      // loads the shell started that the engine has not asked about
    std::optional<Underway> underway_;
    bool loading_shell_page_ = false;

    std::optional<ExpectedShellPage> shell_page_;
    std::optional<NavigationId> error_page_navigation_;  // the navigation whose document is the engine's error page
    bool entry_with_body_ = false;
    // The addresses of the entries that came from a form: Back or Forward to
    // one of them reaches an answer to a body without a request.
    std::set<std::string> body_addresses_;
};

}  // namespace perch
