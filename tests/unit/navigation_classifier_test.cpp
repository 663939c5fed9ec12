/*
 * Plays scripted browser-engine events into a NavigationClassifier and compares its answers,
 * written out as lines of text, with an expected list. A case is a vector of Event variants;
 * classify() feeds them in order to one fresh classifier, so what the cases check is the state
 * that one event leaves for later ones. Two tables cover two styles of engine: one reports asks,
 * starts, redirects and commits by address, the other numbers its navigations and reports by id.
 * Some events give no answer and leave no line, so an expected list can be shorter than its
 * events. A last test bounds how many requests are remembered.
 */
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
    // The defaults make Ask{kLogin} a plain GET from a link, so a case spells out only what it is
    // about. An empty method is a case of its own and is expected to count as carrying no body.
    std::string method = "GET";
    NavigationKind kind = NavigationKind::link;
    // Decides the answer for back_forward, where the method does not: with true a "GET" is
    // expected as "with body", with false a "POST" is expected as "get". Here the host supplies
    // this knowledge; with numbered navigations the classifier keeps it itself.
    bool entry_reached_with_body = false;
};
// Leaves no line of its own. Its effect shows in the next Ask at the same address, which is
// answered "by shell" once; a second identical Ask is an ordinary one. A Commit in between uses it
// up as well.
struct ShellLoad {
    std::string url;
};
struct Start {  // the main frame starts a load while the view shows `url`
    // May still be the previous address, so it need not match the request that starts: after
    // Ask{kPay, "POST"}, Start{kLogin} is expected to start kPay with a body.
    std::string url;
    // Says that a page of the shell's is on its way, not that this load is it. Start{kLogin, true}
    // alone is the shell's page, but after Ask{kLogin} the same event is the store's load, because
    // the engine asked about it.
    bool shell_page_pending = false;
};
struct Redirect {
    std::string url;
    // Zero stands for a status the engine does not tell. It keeps the body, as 307 and 308 do.
    int status = 0;
};
struct Commit {
    std::string url;
    // No value means the commit came with no answer at all, and 0 means an answer without a
    // status. While a shell page is pending both are expected as the shell's page, whereas 200 or
    // 503 is a document. With none pending, even a commit without a value is a document.
    std::optional<int> response_status;
    bool shell_page_pending = false;
};
// Ends a load without a line of its own. After a shell page's load has failed, the next Finish is
// heard again. Requests already asked about outlive it: a sale asked about before Fail is still
// the load that starts afterwards.
struct Fail {};
// Unlike Fail, this also forgets the requests asked about: Ask{kPay, "POST"}, ProcessEnd,
// Start{kPay} is expected to start as a GET. In the numbered style it ends the navigation
// underway.
struct ProcessEnd {};
struct Finish {};
// The same from an engine that numbers its navigations.
struct Numbered {
    // Ties Numbered, Loading and Ended together. The same id sent again with redirected set is the
    // same navigation at a new address, not a second one.
    NavigationId id;
    std::string url;
    NavigationKind kind = NavigationKind::other;
    bool redirected = false;
};
// Carries no id, so it can be matched only by address with the navigation underway. A request for
// another address, or one sent after that navigation ended, goes unheard.
struct DocumentSent {
    std::string url;
    // Empty when the engine cannot tell the method. The answer is then "with body", the cautious
    // reading, since the request may carry one.
    std::optional<std::string> method;
};
struct Loading {
    // A Loading of an older id is still answered as a document and leaves the newer navigation
    // underway: after Numbered 1 and 2, Loading{1} gives "document committed" and Ended{2} is
    // still heard as the end of 2.
    NavigationId id;
    // The engine's own error page is not counted as a document. The classifier remembers it until
    // Ended, whose line then adds "on the error page".
    bool error_page = false;
};
struct Ended {
    NavigationId id;
};
// Announces the address at which the shell's page will start. A start elsewhere leaves it awaited;
// the first start at the address uses it up, so the next one there is the store's.
struct ShellPageExpected {
    std::string url;
};
// Drops both the awaited shell page and the memory of addresses reached with a body. Ids may begin
// again at 1 after it, so nothing learned under the old ones can be kept.
struct EngineReplaced {};
using Event = std::variant<Ask, ShellLoad, Start, Redirect, Commit, Fail, ProcessEnd, Finish, Numbered, DocumentSent,
                           Loading, Ended, ShellPageExpected, EngineReplaced>;

// Only get is told apart by value; any other RequestMethod prints as "with body".
const char* name(RequestMethod method) { return method == RequestMethod::get ? "get" : "with body"; }

// What the classifier answers, in the order the host hears it.
std::vector<std::string> classify(const std::vector<Event>& events) {
    // Made anew in each call, so cases cannot affect one another, while the events within a case
    // share all its state.
    NavigationClassifier classifier;
    std::vector<std::string> heard;
    // std::get_if gives null unless the variant holds that type, so one branch at most runs for an
    // event. The chain has no final else: a type added to Event needs its own branch here, or its
    // events pass without a trace.
    for (const Event& event : events) {
        if (const auto* ask = std::get_if<Ask>(&event)) {
            const RequestedNavigation requested =
                classifier.inspect({ask->url, ask->method, ask->kind, ask->entry_reached_with_body});
            heard.push_back(std::string("asked ") + name(requested.navigation.method) +
                            (requested.by_shell ? " by shell" : ""));
            // inspect() answers the question; this call tells the classifier that the navigation
            // was let through. The answer goes back as it came, and a later Start or Redirect is
            // matched against such requests.
            classifier.going_ahead(requested);
        } else if (const auto* load = std::get_if<ShellLoad>(&event)) {
            classifier.shell_load_requested(load->url);
        } else if (const auto* start = std::get_if<Start>(&event)) {
            // An empty result means the load is the shell's own page. Otherwise it holds the
            // address and method of the request chosen for the load, which is why the line prints
            // started->url and not start->url.
            const auto started = classifier.load_started(start->url, start->shell_page_pending);
            heard.push_back(started ? "started " + started->url + " " + name(started->method) : "shell's page loads");
        } else if (const auto* redirect = std::get_if<Redirect>(&event)) {
            // Empty while the shell's page is loading, since a redirect then says nothing about a
            // store navigation.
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
            // False while the shell's page is loading and has not committed. After its commit, a
            // failure or an ended process, the finish counts again.
            heard.push_back(classifier.load_finished() ? "finished" : "finish unheard");
        } else if (const auto* numbered = std::get_if<Numbered>(&event)) {
            // One address fills both address fields, so these cases do not set them apart.
            const NavigationStep step =
                classifier.started({numbered->id, numbered->url, numbered->url, numbered->kind, numbered->redirected});
            // Indexed by the value of StartKind, so the strings must stand in the order of its
            // enumerators. Reordering or extending the enum without this array would give wrong
            // lines or read past its end.
            const char* kinds[] = {"shell's page starts", "started", "redirected"};
            // A shell page's start gets no address or method in its line; the navigation is read
            // only for the other kinds.
            heard.push_back(kinds[static_cast<int>(step.kind)] +
                            (step.kind == StartKind::shell_page
                                 ? std::string()
                                 : " " + step.navigation.url + " " + name(step.navigation.method)));
        } else if (const auto* sent = std::get_if<DocumentSent>(&event)) {
            // Has a value only when the request changes what was said at the start. A navigation
            // is first reported as a GET; a POST for its address reports it again with a body, and
            // a repeat of that POST adds nothing.
            const auto again = classifier.document_requested({sent->url, sent->url, sent->method});
            heard.push_back(again ? "started again " + again->url + " " + name(again->method) : "request unheard");
        } else if (const auto* loading = std::get_if<Loading>(&event)) {
            // Indexed by ShownDocument in the same way, so the order must follow that enum too.
            const char* shown[] = {"shell's page shows", "error page shows", "document committed"};
            const ShownDocument document = classifier.content_loading(loading->id, loading->error_page);
            // entry_reached_with_body() is asked after content_loading(), so it speaks of the
            // entry as this event left it. The host of a numbered engine learns here whether to
            // mark the entry.
            heard.push_back(std::string(shown[static_cast<int>(document)]) +
                            (classifier.entry_reached_with_body() ? ", entry with body" : ""));
        } else if (const auto* ended = std::get_if<Ended>(&event)) {
            const EndedNavigation end = classifier.ended(ended->id);
            // The first condition that holds names the line, so the order matters: the shell's
            // page comes before a heard end, and replaced is looked at only for an end that was
            // not heard. A plain "late end" is one with no newer navigation in its place.
            heard.push_back(end.shell_page ? "shell's page settled"
                            : end.heard    ? "ended " + end.url + (end.error_page ? " on the error page" : "")
                            : end.replaced ? "late end of a replaced navigation"
                                           : "late end");
        } else if (const auto* expected = std::get_if<ShellPageExpected>(&event)) {
            // No answer is recorded; the effect shows at the next Numbered at this address.
            classifier.shell_page_expected(expected->url);
        } else if (std::holds_alternative<EngineReplaced>(event)) {
            classifier.engine_replaced();
        }
    }
    return heard;
}

constexpr const char* kPay = "https://store.example/pay";
constexpr const char* kDone = "https://store.example/done";
constexpr const char* kLogin = "https://store.example/login";
// On another host than the store's pages, to stand for requests made by frames. The last test
// appends numbers to it to get distinct addresses.
constexpr const char* kFrame = "https://ads.example/frame";

// Redirects build on the method reached so far. In the long chain a POST goes through 308, 307 and
// 0 and keeps its body, 301 makes it a GET, and the 307 after that keeps the GET: a body once
// dropped does not come back.
TEST(NavigationClassifier, EventsAreClassifiedForTheDriver) {
    const struct {
        const char* what;
        // Several requests may be waiting when a load starts. Those at the load's address come
        // first, and among them one with a body wins wherever it stands. If none is at the
        // address, the latest with a body is taken, and failing that the latest of all. So
        // Ask{kPay, "POST"}, Ask{kFrame}, Start{kLogin} starts kPay with a body, not the frame's
        // request.
        std::vector<Event> events;
        // A commit clears the requests before it: after Ask{kPay, "POST"}, Start, Commit, a
        // further Start{kPay} is a GET. Without that, a plain reload could pass for a second sale.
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
        {"of requests at the load's address, one that carries a body is the load's (a frame's may come first)",
         {Ask{kPay}, Ask{kPay, "POST", NavigationKind::form}, Start{kPay}},
         {"asked get", "asked with body", "started https://store.example/pay with body"}},
        {"and whichever comes last",
         {Ask{kPay, "POST", NavigationKind::form}, Ask{kPay}, Start{kPay}},
         {"asked with body", "asked get", "started https://store.example/pay with body"}},
        {"a view still at the previous address starts the latest request",
         {Ask{kFrame}, Ask{kPay, "POST"}, Start{kLogin}},
         {"asked get", "asked with body", "started https://store.example/pay with body"}},
        {"and of them the latest that carries a body (a frame of the page can be asked about after its form)",
         {Ask{kPay, "POST", NavigationKind::form}, Ask{kFrame}, Start{kLogin}},
         {"asked with body", "asked get", "started https://store.example/pay with body"}},
        {"a redirect the engine asks about at the address of a frame's request keeps the body",
         {Ask{kPay, "POST", NavigationKind::form}, Start{kPay}, Ask{kDone, "POST", NavigationKind::form}, Ask{kDone},
          Redirect{kDone, 307}},
         {"asked with body", "started https://store.example/pay with body", "asked with body", "asked get",
          "redirected with body"}},
        {"a redirect's request is taken once: the shell's page in place of its failed load is no load",
         {Ask{kPay, "POST"}, Start{kPay}, Ask{kDone, "POST"}, Redirect{kDone, 307}, Fail{}, Start{kDone, true}},
         {"asked with body", "started https://store.example/pay with body", "asked with body", "redirected with body",
          "shell's page loads"}},
        {"nor in place of its answer, a failure of the store's",
         {Ask{kPay, "POST"}, Start{kPay}, Ask{kDone, "POST"}, Redirect{kDone, 307}, Commit{kDone, 503, true},
          Start{kDone, true}},
         {"asked with body", "started https://store.example/pay with body", "asked with body", "redirected with body",
          "document committed", "shell's page loads"}},
        {"a sale asked about before the page still loading is cancelled for it is still the load that starts",
         {Ask{kLogin}, Start{kLogin}, Commit{kLogin, 200}, Ask{kPay, "POST", NavigationKind::form}, Fail{}, Finish{},
          Start{kLogin}},
         {"asked get", "started https://store.example/login get", "document committed", "asked with body", "finished",
          "started https://store.example/pay with body"}},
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
    // Whole lists are compared, so a missing or additional line fails the case too. EXPECT_EQ lets
    // the remaining cases run, and `what` tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(classify(c.events), c.heard) << c.what;
}

// Here the method is not known at the start, so a form's POST takes two steps: Numbered{1, kPay}
// is reported as a GET, then DocumentSent{kPay, "POST"} starts it again with a body, and
// Loading{1} marks the entry. A redirect gives no status in this style, so the method known so far
// is kept.
TEST(NavigationClassifier, NumberedNavigationsAreClassifiedForTheDriver) {
    const struct {
        const char* what;
        // Ends are matched by id, not address: with 1 and 2 both at kLogin, Ended{1} is the late
        // end of a replaced navigation and Ended{2} is the real end. After ProcessEnd nothing is
        // underway, so Ended{1} is merely late; once 3 has started, Ended{2} counts as replaced.
        std::vector<Event> events;
        // Addresses reached with a body are remembered for back_forward only. After a POST to
        // kPay, going back there is expected "with body" and going to kLogin "get", while a new
        // navigation to kPay is a GET again.
        std::vector<std::string> heard;
    } cases[] = {
        {"a GET commits and ends",
         {Numbered{1, kLogin}, DocumentSent{kLogin, "GET"}, Loading{1}, Ended{1}},
         {"started https://store.example/login get", "request unheard", "document committed",
          "ended https://store.example/login"}},
        {"a POST is learned from its document request, once, and its entry is marked",
         {Numbered{1, kPay}, DocumentSent{kPay, "POST"}, DocumentSent{kPay, "POST"}, Loading{1}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body",
          "request unheard", "document committed, entry with body"}},
        {"a request whose method the engine cannot tell may carry a body",
         {Numbered{1, kPay}, DocumentSent{kPay, std::nullopt}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body"}},
        {"a request of another address is not the navigation's",
         {Numbered{1, kPay}, DocumentSent{kDone, "POST"}},
         {"started https://store.example/pay get", "request unheard"}},
        {"a redirect keeps the method it knew, the status being unknown",
         {Numbered{1, kPay}, DocumentSent{kPay, "POST"}, Numbered{1, kDone, NavigationKind::other, true}, Loading{1}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body",
          "redirected https://store.example/done with body", "document committed, entry with body"}},
        {"a GET redirected stays a GET",
         {Numbered{1, kLogin}, Numbered{1, kDone, NavigationKind::other, true}, Loading{1}},
         {"started https://store.example/login get", "redirected https://store.example/done get",
          "document committed"}},
        {"Back to an address that came from a form brings an answer to a body",
         {Numbered{1, kPay}, DocumentSent{kPay, "POST"}, Loading{1}, Ended{1}, Numbered{2, kLogin}, Loading{2},
          Numbered{3, kPay, NavigationKind::back_forward}, Numbered{4, kLogin, NavigationKind::back_forward}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body",
          "document committed, entry with body", "ended https://store.example/pay",
          "started https://store.example/login get", "document committed",
          "started https://store.example/pay with body", "started https://store.example/login get"}},
        {"a new navigation to a form's address sends a GET",
         {Numbered{1, kPay}, DocumentSent{kPay, "POST"}, Loading{1}, Numbered{2, kPay}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body",
          "document committed, entry with body", "started https://store.example/pay get"}},
        {"the shell's page: the next start at its address brings it, on an entry reached with GET",
         {Numbered{1, kPay}, DocumentSent{kPay, "POST"}, Loading{1}, ShellPageExpected{kPay}, Numbered{2, kPay},
          Loading{2}, Ended{2}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body",
          "document committed, entry with body", "shell's page starts", "shell's page shows", "shell's page settled"}},
        {"the store's page at the same address after the shell's page came is the store's",
         {ShellPageExpected{kLogin}, Numbered{1, kLogin}, Ended{1}, Numbered{2, kLogin}, Loading{2}, Ended{2}},
         {"shell's page starts", "shell's page settled", "started https://store.example/login get",
          "document committed", "ended https://store.example/login"}},
        {"a start elsewhere while the shell's page is awaited is the store's",
         {ShellPageExpected{kLogin}, Numbered{1, kPay}, Numbered{2, kLogin}},
         {"started https://store.example/pay get", "shell's page starts"}},
        {"a page dropped before its start brings nothing",
         {ShellPageExpected{kLogin}, EngineReplaced{}, Numbered{1, kLogin}},
         {"started https://store.example/login get"}},
        {"the engine's own error page is no document; the end says it took the place",
         {Numbered{1, kLogin}, Loading{1, true}, Ended{1}},
         {"started https://store.example/login get", "error page shows",
          "ended https://store.example/login on the error page"}},
        {"late events of an older navigation are not the one underway's",
         {Numbered{1, kPay}, Numbered{2, kLogin}, DocumentSent{kPay, "POST"}, Ended{1}, Loading{1}, Ended{2}},
         {"started https://store.example/pay get", "started https://store.example/login get", "request unheard",
          "late end of a replaced navigation", "document committed", "ended https://store.example/login"}},
        {"the end of a navigation another replaced at the same address is not the new one's",
         {Numbered{1, kLogin}, Numbered{2, kLogin}, Ended{1}, Ended{2}},
         {"started https://store.example/login get", "started https://store.example/login get",
          "late end of a replaced navigation", "ended https://store.example/login"}},
        {"an end after the process ended, with no navigation underway, is late only",
         {Numbered{1, kLogin}, ProcessEnd{}, Ended{1}, Numbered{2, kLogin}, ProcessEnd{}, Numbered{3, kPay}, Ended{2}},
         {"started https://store.example/login get", "late end", "started https://store.example/login get",
          "started https://store.example/pay get", "late end of a replaced navigation"}},
        {"a navigation heard ended takes no later request",
         {Numbered{1, kPay}, Ended{1}, DocumentSent{kPay, "POST"}, Ended{1}},
         {"started https://store.example/pay get", "ended https://store.example/pay", "request unheard", "late end"}},
        {"an ended process ends the navigation underway",
         {Numbered{1, kPay}, ProcessEnd{}, DocumentSent{kPay, "POST"}, Ended{1}},
         {"started https://store.example/pay get", "request unheard", "late end"}},
        {"an engine made again has no history",
         {Numbered{1, kPay}, DocumentSent{kPay, "POST"}, Loading{1}, EngineReplaced{},
          Numbered{1, kPay, NavigationKind::back_forward}},
         {"started https://store.example/pay get", "started again https://store.example/pay with body",
          "document committed, entry with body", "started https://store.example/pay get"}},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.events), c.heard) << c.what;
}

// Sets an upper bound on the requests held: with one POST and 16 frames after it, the POST must be
// gone. Raising the classifier's limit above 16 would keep it and fail this test, so the loop
// count has to grow with the limit.
TEST(NavigationClassifier, OnlyTheLatestRequestsAreKept) {
    // A page can make any number of frames: the first of many requests is forgotten.
    std::vector<Event> events = {Ask{kPay, "POST"}};
    // Each frame gets its own address, ending in 0 to 15, so the expected line shows exactly which
    // request was chosen.
    for (int frame = 0; frame < 16; ++frame) events.push_back(Ask{kFrame + std::to_string(frame)});
    events.push_back(Start{kPay});
    // Only the last line matters; the 17 before it are the answers to the asks. With kPay
    // forgotten, no held request matches the address or carries a body, so the latest one,
    // frame15, is taken.
    EXPECT_EQ(classify(events).back(), "started https://ads.example/frame15 get");
}

}  // namespace
}  // namespace perch::navigation_classifier_test
