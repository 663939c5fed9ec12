// Which requests the shell's resource filters take, as the reference page of
// AddWebResourceRequestedFilter(WithRequestSourceKinds) describes it: the
// filter is a wildcard string (`*` any run of characters, `?` exactly one, a
// backslash before either takes it literally) compared with the whole URI,
// after the URI is normalised and its fragment removed.
#include <algorithm>
#include <cwctype>

#include "object.h"

namespace standin {

std::wstring normalized_uri(const std::wstring& uri) {
    std::wstring text = uri.substr(0, uri.find(L'#'));
    const std::size_t scheme_end = text.find(L"://");
    if (scheme_end == std::wstring::npos) return text;
    std::size_t authority_end = text.find_first_of(L"/?", scheme_end + 3);
    if (authority_end == std::wstring::npos) {
        text += L"/";
        authority_end = text.size() - 1;
    } else if (text[authority_end] == L'?') {
        text.insert(authority_end, L"/");
    }
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(authority_end), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    const std::wstring scheme = text.substr(0, scheme_end);
    const std::wstring default_port = scheme == L"http" ? L":80" : scheme == L"https" ? L":443" : L"";
    if (!default_port.empty() && authority_end >= default_port.size() &&
        text.compare(authority_end - default_port.size(), default_port.size(), default_port) == 0) {
        text.erase(authority_end - default_port.size(), default_port.size());
    }
    return text;
}

bool wildcard_match(const std::wstring& pattern, const std::wstring& text) {
    // Iterative glob match with backtracking to the last `*`.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'\\' && p + 1 < pattern.size() &&
            (pattern[p + 1] == L'*' || pattern[p + 1] == L'?')) {
            if (pattern[p + 1] == text[t]) {
                p += 2;
                ++t;
                continue;
            }
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            star_text = t;
            continue;
        } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
            continue;
        }
        if (star == std::wstring::npos) return false;
        p = star + 1;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

bool filtered(const Engine& engine, const std::wstring& url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const std::wstring uri = normalized_uri(url);
    return std::any_of(engine.filters.begin(), engine.filters.end(), [&](const Engine::Filter& filter) {
        const bool context_matches =
            filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context;
        return context_matches && wildcard_match(filter.pattern, uri);
    });
}

}  // namespace standin
