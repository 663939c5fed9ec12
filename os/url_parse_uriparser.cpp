/*
 * Parses a web address with uriparser and copies its pieces into a Url, which checked_url then
 * receives along with the original text, the port as text and whether a host was found.
 */
#include <uriparser/Uri.h>

#include "shell/base/url.h"
#include "shell/base/url_parts.h"

namespace perch {
namespace {

std::string text_of(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return std::string(range.first, range.afterLast);
}

// A non-null start marks a component that is there even if empty, so "a?" has an empty query and
// "a" has none.
bool present(const UriTextRangeA& range) { return range.first != nullptr; }

// uriparser keeps path segments as a list; join them back with their leading "/".
std::string path_of(const UriUriA& uri) {
    std::string path;
    if (uri.absolutePath || uri.hostText.first != nullptr) {
        for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
            path += '/';
            path += text_of(segment->text);
        }
    } else {
        for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
            if (segment != uri.pathHead) path += '/';
            path += text_of(segment->text);
        }
    }
    return path;
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
    // uriparser needs a NUL-terminated string, and its ranges point into this copy, which must
    // therefore outlive their use.
    const std::string owned(text);
    UriUriA uri;
    const char* error_position = nullptr;
    // On failure the parser releases what it had built, so the early return frees nothing.
    if (uriParseSingleUriA(&uri, owned.c_str(), &error_position) != URI_SUCCESS) {
        const auto offset = error_position ? error_position - owned.c_str() : 0;
        return Error{ErrorKind::invalid_argument,
                     "invalid web address `" + owned + "`: syntax error at offset " + std::to_string(offset)};
    }
    Url url;
    url.scheme = text_of(uri.scheme);
    if (present(uri.userInfo)) url.userinfo = text_of(uri.userInfo);
    url.host = text_of(uri.hostText);
    const std::string port = text_of(uri.portText);
    url.path = path_of(uri);
    if (present(uri.query)) url.query = text_of(uri.query);
    if (present(uri.fragment)) url.fragment = text_of(uri.fragment);
    const bool has_host = uri.hostText.first != nullptr;
    uriFreeUriMembersA(&uri);
    return checked_url(std::move(url), owned, has_host, port);
}

}  // namespace perch
