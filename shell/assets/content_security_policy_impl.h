#pragma once

// Template body of prepare_html_page; included by content_security_policy.h.

namespace perch::detail {

inline bool replace_all(std::string& text, std::string_view from, std::string_view to) {
    bool replaced = false;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
    return replaced;
}

}  // namespace perch::detail

namespace perch {

template <typename MakeNonce>
PreparedPage prepare_html_page(std::string html, std::string_view policy, std::span<const std::string> hashes,
                               MakeNonce&& make_nonce) {
    std::vector<CspDirective> directives = parse_csp(policy);
    bool changed = false;
    for (CspDirective& directive : directives) {
        std::string_view placeholder;
        if (directive.name == "script-src") placeholder = kScriptNoncePlaceholder;
        else if (directive.name == "style-src") placeholder = kStyleNoncePlaceholder;
        else continue;

        if (html.find(placeholder) != std::string::npos) {
            const std::string nonce = make_nonce();
            detail::replace_all(html, placeholder, nonce);
            directive.sources.push_back("'nonce-" + nonce + "'");
            changed = true;
        }
        for (const std::string& hash : hashes) {
            directive.sources.push_back(hash);
            changed = true;
        }
    }
    return {std::move(html), changed ? serialize_csp(directives) : std::string(policy)};
}

}  // namespace perch
