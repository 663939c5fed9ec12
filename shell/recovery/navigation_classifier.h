#pragma once

// Tells the recovery driver what the engine's top-level navigations are:
// the shell's page or a document of the store, sent with or without a body,
// and how a redirect goes on. A backend turns its engine's events into the
// plain records below and hands the answers to the driver
// (shell/recovery/recovery_driver.h); it keeps no navigation state of its own.
//
// All methods run on the UI thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    bool load_finished() const { return !loading_shell_page_; }
    void load_failed();
    void process_ended();

    // The main frame's load underway is the shell's page.
    bool loading_shell_page() const { return loading_shell_page_; }

private:
    std::vector<StartedNavigation> requested_;  // asked about since the main frame last started a load
    std::vector<std::string> shell_loads_;      // loads the shell started that the engine has not asked about
    std::optional<RequestMethod> underway_;     // how the store's load underway is sent
    bool loading_shell_page_ = false;
};

}  // namespace perch
