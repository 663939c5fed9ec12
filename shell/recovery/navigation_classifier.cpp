#include "shell/recovery/navigation_classifier.h"

#include <algorithm>

namespace perch {

RequestMethod method_of(std::string_view http_method) {
    const auto is = [&](std::string_view name) {
        return std::equal(http_method.begin(), http_method.end(), name.begin(), name.end(),
                          [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
    };
    return http_method.empty() || is("GET") || is("HEAD") ? RequestMethod::get : RequestMethod::with_body;
}

RequestedNavigation NavigationClassifier::inspect(const NavigationRequest& request) const {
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

void NavigationClassifier::shell_load_requested(std::string url) { shell_loads_.push_back(std::move(url)); }

std::optional<StartedNavigation> NavigationClassifier::load_started(std::string_view url, bool shell_page_pending) {
    // The engine asks about every navigation before its load starts, but
    // nothing about the shell's page it shows in place of a failed address.
    loading_shell_page_ = requested_.empty() && shell_page_pending;
    if (loading_shell_page_) return std::nullopt;
    auto started = std::find_if(requested_.begin(), requested_.end(),
                                [&](const StartedNavigation& asked) { return asked.url == url; });
    if (started == requested_.end() && !requested_.empty()) started = std::prev(requested_.end());
    StartedNavigation navigation =
        started != requested_.end() ? *started : StartedNavigation{std::string(url), RequestMethod::get};
    requested_.clear();
    underway_ = navigation.method;
    return navigation;
}

std::optional<RequestMethod> NavigationClassifier::redirected(std::string_view url, int status) {
    if (loading_shell_page_) return std::nullopt;
    // The engine asks about the redirected request, with the method it goes on with.
    const auto asked = std::find_if(requested_.rbegin(), requested_.rend(),
                                    [&](const StartedNavigation& request) { return request.url == url; });
    underway_ = asked != requested_.rend() ? asked->method
                                           : method_after_redirect(underway_.value_or(RequestMethod::get), status);
    return underway_;
}

CommitKind NavigationClassifier::committed(const CommitRecord& commit, bool shell_page_pending) {
    // A document of the store comes with an HTTP answer; the shell's page with none.
    bool shell_page = loading_shell_page_;
    if (is_store_address(commit.url) && commit.response_status) shell_page = *commit.response_status == 0;
    loading_shell_page_ = false;
    shell_loads_.clear();  // any the engine has not asked about yet was overtaken
    underway_.reset();
    return shell_page_pending && shell_page ? CommitKind::shell_page : CommitKind::document;
}

void NavigationClassifier::load_failed() {
    loading_shell_page_ = false;
    underway_.reset();
}

void NavigationClassifier::process_ended() {
    requested_.clear();
    loading_shell_page_ = false;
    underway_.reset();
}

}  // namespace perch
