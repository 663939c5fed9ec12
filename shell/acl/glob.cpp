#include "shell/acl/glob.h"

#include <optional>

namespace perch {
namespace {

// Matches one bracket class at pattern[0] against c. Returns the class's length
// and whether it matched, or nothing when the bracket is not closed.
std::optional<std::pair<std::size_t, bool>> match_class(std::string_view pattern, char c) {
    std::size_t i = 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']' && !first) return std::pair{i + 1, matched != negate};
        first = false;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (pattern[i] <= c && c <= pattern[i + 2]) matched = true;
            i += 2;
        } else if (pattern[i] == c) {
            matched = true;
        }
    }
    return std::nullopt;
}

}  // namespace

// Iterative matcher with one backtrack point (the last `*`): linear in practice,
// no recursion and no allocation.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char token = pattern[p];
            if (token == '*') {
                star_p = p++;
                star_t = t;
                continue;
            }
            if (token == '?') {
                ++p;
                ++t;
                continue;
            }
            if (token == '[') {
                if (const auto cls = match_class(pattern.substr(p), text[t])) {
                    if (cls->second) {
                        p += cls->first;
                        ++t;
                        continue;
                    }
                } else if (text[t] == '[') {  // unclosed: a literal bracket
                    ++p;
                    ++t;
                    continue;
                }
            } else if (token == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star_p == std::string_view::npos) return false;
        p = star_p + 1;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace perch
