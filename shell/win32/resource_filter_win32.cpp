/*
 * Parses an address and puts it together again in normal form, then escapes the result character
 * by character, so the added backslashes never reach the URL parser.
 */
#include "shell/win32/resource_filter_win32.h"

#include "os/wide_text.h"
#include "shell/base/url.h"

namespace perch::win32 {

std::string filter_form(std::string_view address) {
    const Result<Url> parsed = Url::parse(address);
    // Text that does not parse is kept as written up to its fragment; without a '#', find gives
    // npos and all of it stays.
    if (!parsed) return std::string(address.substr(0, address.find('#')));
    const Url& url = parsed.value();
    std::string text = url.scheme + "://" + url.host;
    const bool default_port = (url.scheme == "http" && url.port == 80) || (url.scheme == "https" && url.port == 443);
    if (url.port && !default_port) text += ":" + std::to_string(*url.port);
    text += url.path.empty() ? "/" : url.path;
    if (url.query) text += "?" + *url.query;
    return text;
}

std::wstring exact_resource_filter(std::string_view address) {
    std::string pattern;
    for (const char c : filter_form(address)) {
        // The query ?a=* becomes \?a=\* here.
        if (c == '*' || c == '?') pattern += '\\';
        pattern += c;
    }
    return os::wide(pattern);
}

}  // namespace perch::win32
