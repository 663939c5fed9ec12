#include "shell/recovery/navigation_classifier.h"

#include <algorithm>

namespace perch {
namespace {

using Requests = std::vector<StartedNavigation>;

// Frames are asked about too, and may be between a load's request and its
// start or redirect: of the requests `taken`, the latest that carries a body
// is the load's (a sale is never taken for a frame's GET), else the latest.
template <class Taken>
Requests::const_reverse_iterator load_among(const Requests& requests, Taken taken) {
    const auto with_body = std::find_if(requests.rbegin(), requests.rend(), [&](const StartedNavigation& asked) {
        return asked.method == RequestMethod::with_body && taken(asked);
    });
    return with_body != requests.rend() ? with_body : std::find_if(requests.rbegin(), requests.rend(), taken);
}

}  // namespace

RequestMethod method_of(std::string_view http_method) {
    const auto is = [&](std::string_view name) {
        return std::equal(http_method.begin(), http_method.end(), name.begin(), name.end(),
                          [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
    };
    return http_method.empty() || is("GET") || is("HEAD") ? RequestMethod::get : RequestMethod::with_body;
}

RequestedNavigation NavigationClassifier::inspect(const NavigationRequest& request) const {
    PERCH_ASSERT_UI_THREAD();
    RequestedNavigation requested{{request.url, method_of(request.method)}, false};
    if (request.kind == NavigationKind::back_forward) {
        requested.navigation.method = request.entry_reached_with_body ? RequestMethod::with_body : RequestMethod::get;
    }
    if (std::find(shell_loads_.begin(), shell_loads_.end(), request.url) != shell_loads_.end()) {
        requested.by_shell = true;
        requested.navigation.method = RequestMethod::get;
    }
    return requested;
}

void NavigationClassifier::going_ahead(const RequestedNavigation& request) {
    PERCH_ASSERT_UI_THREAD();
    if (request.by_shell) {
        if (const auto own = std::find(shell_loads_.begin(), shell_loads_.end(), request.navigation.url);
            own != shell_loads_.end()) {
            shell_loads_.erase(own);
        }
    }
    // Frames are asked about too, and a page can make any number of them: only the latest few are kept.
    constexpr std::size_t kKept = 16;
    if (requested_.size() == kKept) requested_.erase(requested_.begin());
    requested_.push_back(request.navigation);
}

void NavigationClassifier::shell_load_requested(std::string url) {
    PERCH_ASSERT_UI_THREAD();
    shell_loads_.push_back(std::move(url));
}

std::optional<StartedNavigation> NavigationClassifier::load_started(std::string_view url, bool shell_page_pending) {
    PERCH_ASSERT_UI_THREAD();
    // The engine asks about every navigation before its load starts, but
    // nothing about the shell's page it shows in place of a failed address.
    loading_shell_page_ = requested_.empty() && shell_page_pending;
    if (loading_shell_page_) return std::nullopt;
    // The load is a request at its address; WebKit starts a page's load with
    // the view still at the previous address, and then it is any request.
    auto started = load_among(requested_, [&](const StartedNavigation& asked) { return asked.url == url; });
    if (started == requested_.rend()) started = load_among(requested_, [](const StartedNavigation&) { return true; });
    StartedNavigation navigation =
        started != requested_.rend() ? *started : StartedNavigation{std::string(url), RequestMethod::get};
    requested_.clear();
    underway_ = Underway{std::nullopt, navigation.url, std::string(), navigation.method};
    return navigation;
}

std::optional<RequestMethod> NavigationClassifier::redirected(std::string_view url, int status) {
    PERCH_ASSERT_UI_THREAD();
    if (loading_shell_page_) return std::nullopt;
    // The engine asks about the redirected request, with the method it goes on with.
    const auto asked = load_among(requested_, [&](const StartedNavigation& request) { return request.url == url; });
    const RequestMethod method =
        asked != requested_.rend() ? asked->method
                                   : method_after_redirect(underway_ ? underway_->method : RequestMethod::get, status);
    // Taken, it is not asked about again: the shell's page that may take the
    // load's place comes asked about by none. (The next load may already be
    // asked about when this one ends: the rest stay.)
    if (asked != requested_.rend()) requested_.erase(std::next(asked).base());
    underway_ = Underway{std::nullopt, std::string(url), std::string(), method};
    return method;
}

CommitKind NavigationClassifier::committed(const CommitRecord& commit, bool shell_page_pending) {
    PERCH_ASSERT_UI_THREAD();
    // A document of the store comes with an HTTP answer; the shell's page with none.
    bool shell_page = loading_shell_page_;
    if (is_store_address(commit.url) && commit.response_status) shell_page = *commit.response_status == 0;
    loading_shell_page_ = false;
    shell_loads_.clear();  // any the engine has not asked about yet was overtaken
    underway_.reset();
    return shell_page_pending && shell_page ? CommitKind::shell_page : CommitKind::document;
}

void NavigationClassifier::load_failed() {
    PERCH_ASSERT_UI_THREAD();
    loading_shell_page_ = false;
    underway_.reset();
}

void NavigationClassifier::process_ended() {
    PERCH_ASSERT_UI_THREAD();
    requested_.clear();
    loading_shell_page_ = false;
    underway_.reset();
}

void NavigationClassifier::shell_page_expected(std::string address) {
    PERCH_ASSERT_UI_THREAD();
    shell_page_ = ExpectedShellPage{std::move(address), true, std::nullopt};
}

bool NavigationClassifier::brings_shell_page(std::string_view address) const {
    PERCH_ASSERT_UI_THREAD();
    return shell_page_ && shell_page_->navigation && address == shell_page_->address;
}

NavigationStep NavigationClassifier::started(const NumberedStart& start) {
    PERCH_ASSERT_UI_THREAD();
    if (shell_page_ && shell_page_->awaiting_start && start.address == shell_page_->address) {
        shell_page_->awaiting_start = false;
        shell_page_->navigation = start.id;
        return {StartKind::shell_page, {start.url, RequestMethod::get}};
    }
    if (start.redirected) {
        // The engine does not tell the redirect's status: the method goes on as
        // it was (a 307/308 keeps the body, and a request that may still carry
        // one is never sent again by the shell).
        const RequestMethod method = method_after_redirect(underway_ ? underway_->method : RequestMethod::get, 0);
        underway_ = Underway{start.id, start.url, start.address, method};
        return {StartKind::redirected, {start.url, method}};
    }
    // Back or Forward to an entry that came from a form brings its answer
    // without a request the shell sees: the entry is known by its address.
    const RequestMethod method = start.kind == NavigationKind::back_forward && body_addresses_.contains(start.address)
                                     ? RequestMethod::with_body
                                     : RequestMethod::get;
    underway_ = Underway{start.id, start.url, start.address, method};
    return {StartKind::started, {start.url, method}};
}

std::optional<StartedNavigation> NavigationClassifier::document_requested(const DocumentRequest& request) {
    PERCH_ASSERT_UI_THREAD();
    // The engine tells a navigation's method only in its document request.
    if (request.method && method_of(*request.method) == RequestMethod::get) return std::nullopt;
    if (!underway_ || !underway_->id || request.address != underway_->address) return std::nullopt;
    if (underway_->method == RequestMethod::with_body) return std::nullopt;
    underway_->method = RequestMethod::with_body;
    return StartedNavigation{request.url, RequestMethod::with_body};
}

ShownDocument NavigationClassifier::content_loading(NavigationId id, bool error_page) {
    PERCH_ASSERT_UI_THREAD();
    if (shell_page_ && shell_page_->navigation == id) {
        entry_with_body_ = false;  // the shell's page, on the entry it came to: one reached with GET
        return ShownDocument::shell_page;
    }
    if (underway_ && underway_->id == id) {
        entry_with_body_ = underway_->method == RequestMethod::with_body;
        if (entry_with_body_) body_addresses_.insert(underway_->address);
        error_page_navigation_ = error_page ? std::optional(id) : std::nullopt;
    }
    // The engine's error page is no document of the store: its failure follows.
    return error_page ? ShownDocument::error_page : ShownDocument::document;
}

EndedNavigation NavigationClassifier::ended(NavigationId id) {
    PERCH_ASSERT_UI_THREAD();
    if (shell_page_ && shell_page_->navigation == id) {
        shell_page_->navigation.reset();
        EndedNavigation settled;
        settled.shell_page = true;
        return settled;
    }
    // Late reports of an earlier navigation are not the one underway's.
    EndedNavigation result;
    result.heard = underway_ && underway_->id == id;
    result.replaced = underway_ && underway_->id && !result.heard;
    result.error_page = error_page_navigation_ == id;
    if (result.heard) {
        result.url = underway_->url;
        underway_.reset();
    }
    return result;
}

void NavigationClassifier::engine_replaced() {
    PERCH_ASSERT_UI_THREAD();
    shell_page_.reset();
    underway_.reset();
    entry_with_body_ = false;
    body_addresses_.clear();
}

}  // namespace perch
