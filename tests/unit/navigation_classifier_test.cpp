#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "shell/recovery/navigation_classifier.h"

namespace perch::navigation_classifier_test {
namespace {

// The engine's events, as a host hands them over.
struct Ask {  // the engine asks about a navigation, which goes ahead
    std::string url;
    std::string method = "GET";
    NavigationKind kind = NavigationKind::link;
    bool entry_reached_with_body = false;
};
struct ShellLoad {
    std::string url;
};
struct Start {  // the main frame starts a load while the view shows `url`
    std::string url;
    bool shell_page_pending = false;
};
struct Redirect {
    std::string url;
    int status = 0;
};
struct Commit {
    std::string url;
    std::optional<int> response_status;
    bool shell_page_pending = false;
};
struct Fail {};
struct ProcessEnd {};
struct Finish {};
using Event = std::variant<Ask, ShellLoad, Start, Redirect, Commit, Fail, ProcessEnd, Finish>;

const char* name(RequestMethod method) { return method == RequestMethod::get ? "get" : "with body"; }

// What the classifier answers, in the order the host hears it.
std::vector<std::string> classify(const std::vector<Event>& events) {
    NavigationClassifier classifier;
    std::vector<std::string> heard;
    for (const Event& event : events) {
        if (const auto* ask = std::get_if<Ask>(&event)) {
            const RequestedNavigation requested =
                classifier.inspect({ask->url, ask->method, ask->kind, ask->entry_reached_with_body});
            heard.push_back(std::string("asked ") + name(requested.navigation.method) +
                            (requested.by_shell ? " by shell" : ""));
            classifier.going_ahead(requested);
        } else if (const auto* load = std::get_if<ShellLoad>(&event)) {
            classifier.shell_load_requested(load->url);
        } else if (const auto* start = std::get_if<Start>(&event)) {
            const auto started = classifier.load_started(start->url, start->shell_page_pending);
            heard.push_back(started ? "started " + started->url + " " + name(started->method) : "shell's page loads");
        } else if (const auto* redirect = std::get_if<Redirect>(&event)) {
            const auto method = classifier.redirected(redirect->url, redirect->status);
            heard.push_back(method ? std::string("redirected ") + name(*method) : "redirect ignored");
        } else if (const auto* commit = std::get_if<Commit>(&event)) {
            const CommitKind kind =
                classifier.committed({commit->url, commit->response_status}, commit->shell_page_pending);
            heard.push_back(kind == CommitKind::shell_page ? "shell's page committed" : "document committed");
        } else if (std::holds_alternative<Fail>(event)) {
            classifier.load_failed();
        } else if (std::holds_alternative<ProcessEnd>(event)) {
            classifier.process_ended();
        } else if (std::holds_alternative<Finish>(event)) {
            heard.push_back(classifier.load_finished() ? "finished" : "finish unheard");
        }
    }
    return heard;
}

constexpr const char* kPay = "https://store.example/pay";
constexpr const char* kDone = "https://store.example/done";
constexpr const char* kLogin = "https://store.example/login";
constexpr const char* kFrame = "https://ads.example/frame";

TEST(NavigationClassifier, EventsAreClassifiedForTheDriver) {
    const struct {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> heard;
    } cases[] = {
        {"a GET commits as the store's document",
         {Ask{kLogin}, Start{kLogin}, Commit{kLogin, 200}, Finish{}},
         {"asked get", "started https://store.example/login get", "document committed", "finished"}},
        {"a form's POST carries a body",
         {Ask{kPay, "POST", NavigationKind::form}, Start{kPay}, Commit{kPay, 200}},
         {"asked with body", "started https://store.example/pay with body", "document committed"}},
        {"methods are told apart whatever their case; HEAD and none carry no body",
         {Ask{kPay, "post"}, Ask{kPay, "PUT"}, Ask{kPay, "head"}, Ask{kPay, ""}, Ask{kPay, "Get"}},
         {"asked with body", "asked with body", "asked get", "asked get", "asked get"}},
        {"a 303 the engine asks about goes on as the GET it asks about",
         {Ask{kPay, "POST", NavigationKind::form}, Start{kPay}, Ask{kDone, "GET", NavigationKind::form},
          Redirect{kDone, 303}},
         {"asked with body", "started https://store.example/pay with body", "asked get", "redirected get"}},
        {"a 307 the engine asks about keeps the body",
         {Ask{kPay, "POST", NavigationKind::form}, Start{kPay}, Ask{kDone, "POST", NavigationKind::form},
          Redirect{kDone, 307}},
         {"asked with body", "started https://store.example/pay with body", "asked with body", "redirected with body"}},
        {"redirects not asked about: 301, 302 and 303 drop the body, 307, 308 and an unknown status keep it",
         {Ask{kPay, "POST"}, Start{kPay}, Redirect{kDone, 308}, Redirect{kLogin, 307}, Redirect{kDone, 0},
          Redirect{kLogin, 301}, Redirect{kDone, 307}},
         {"asked with body", "started https://store.example/pay with body", "redirected with body",
          "redirected with body", "redirected with body", "redirected get", "redirected get"}},
        {"302 and 303 turn a body's request into a GET",
         {Ask{kPay, "POST"}, Start{kPay}, Redirect{kDone, 302}},
         {"asked with body", "started https://store.example/pay with body", "redirected get"}},
        {"a GET stays a GET through a 307",
         {Ask{kLogin}, Start{kLogin}, Redirect{kDone, 307}},
         {"asked get", "started https://store.example/login get", "redirected get"}},
        {"the shell's page: a load not asked about while it is on its way, and a commit with no answer",
         {Start{kLogin, true}, Redirect{kDone, 302}, Commit{kLogin, std::nullopt, true}, Finish{}},
         {"shell's page loads", "redirect ignored", "shell's page committed", "finished"}},
        {"its load goes unheard until it commits",
         {Start{kLogin, true}, Finish{}},
         {"shell's page loads", "finish unheard"}},
        {"the store's page at the shell's page's address came with an answer",
         {Ask{kLogin}, Start{kLogin, true}, Commit{kLogin, 200, true}},
         {"asked get", "started https://store.example/login get", "document committed"}},
        {"the shell's page put in place of a store entry: an answer with no status",
         {Ask{kLogin}, Start{kLogin, true}, Commit{kLogin, 0, true}},
         {"asked get", "started https://store.example/login get", "shell's page committed"}},
        {"no page of the shell's is awaited: every commit is a document",
         {Start{kLogin}, Commit{kLogin, std::nullopt}},
         {"started https://store.example/login get", "document committed"}},
        {"a failure ends the shell's page's load",
         {Start{kLogin, true}, Fail{}, Finish{}},
         {"shell's page loads", "finished"}},
        {"Back to an entry that came from a form shows an answer to a body",
         {Ask{kDone, "GET", NavigationKind::back_forward, true}, Start{kDone}},
         {"asked with body", "started https://store.example/done with body"}},
        {"Back to an entry reached with GET sends nothing, whatever method the engine shows",
         {Ask{kDone, "POST", NavigationKind::back_forward, false}, Start{kDone}},
         {"asked get", "started https://store.example/done get"}},
        {"a load the shell started is a GET, once",
         {ShellLoad{kLogin}, Ask{kLogin, "GET", NavigationKind::other}, Ask{kLogin, "GET", NavigationKind::other}},
         {"asked get by shell", "asked get"}},
        {"a commit overtakes the shell's loads not asked about yet",
         {ShellLoad{kLogin}, Ask{kPay, "POST"}, Start{kPay}, Commit{kPay, 200}, Ask{kLogin}},
         {"asked with body", "started https://store.example/pay with body", "document committed", "asked get"}},
        {"the load that starts is the request at its address, among frames' requests",
         {Ask{kPay, "POST"}, Ask{kFrame}, Start{kPay}},
         {"asked with body", "asked get", "started https://store.example/pay with body"}},
        {"a view still at the previous address starts the latest request",
         {Ask{kFrame}, Ask{kPay, "POST"}, Start{kLogin}},
         {"asked get", "asked with body", "started https://store.example/pay with body"}},
        {"requests of an older load are not taken for a later one",
         {Ask{kPay, "POST"}, Start{kPay}, Commit{kPay, 200}, Start{kPay}},
         {"asked with body", "started https://store.example/pay with body", "document committed",
          "started https://store.example/pay get"}},
        {"an ended process forgets the requests of its loads",
         {Ask{kPay, "POST"}, ProcessEnd{}, Start{kPay}},
         {"asked with body", "started https://store.example/pay get"}},
        {"an ended process ends the shell's page's load",
         {Start{kLogin, true}, ProcessEnd{}, Finish{}},
         {"shell's page loads", "finished"}},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.events), c.heard) << c.what;
}

TEST(NavigationClassifier, OnlyTheLatestRequestsAreKept) {
    // A page can make any number of frames: the first of many requests is forgotten.
    std::vector<Event> events = {Ask{kPay, "POST"}};
    for (int frame = 0; frame < 16; ++frame) events.push_back(Ask{kFrame + std::to_string(frame)});
    events.push_back(Start{kPay});
    EXPECT_EQ(classify(events).back(), "started https://ads.example/frame15 get");
}

}  // namespace
}  // namespace perch::navigation_classifier_test
