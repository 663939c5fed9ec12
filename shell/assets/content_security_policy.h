#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace perch {

// One policy directive: its name and its sources in order.
struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
    bool operator==(const CspDirective&) const = default;
};

// Splits a policy text into its directives ("a x y; b z" -> {a:[x,y]}, {b:[z]}).
std::vector<CspDirective> parse_csp(std::string_view policy);
// Writes directives back: sources joined by " ", directives by "; ", no trailing separator.
std::string serialize_csp(std::span<const CspDirective> directives);

// A packaged HTML page prepared for serving: nonce placeholders filled, and the
// policy with the nonces and recorded hashes added.
struct PreparedPage {
    std::string html;
    std::string policy;
};

inline constexpr std::string_view kScriptNoncePlaceholder = "__PERCH_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__PERCH_STYLE_NONCE__";

// For each of "script-src" and "style-src" present in `policy`: where the page
// holds that directive's placeholder, every occurrence is replaced with one
// fresh nonce from `make_nonce`, and the directive gains 'nonce-…' plus `hashes`.
// A directive with neither a nonce nor hashes stays as configured.
template <typename MakeNonce>
PreparedPage prepare_html_page(std::string html, std::string_view policy, std::span<const std::string> hashes,
                               MakeNonce&& make_nonce);

}  // namespace perch

#include "shell/assets/content_security_policy_impl.h"
