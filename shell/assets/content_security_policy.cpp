#include "shell/assets/content_security_policy.h"

namespace perch {
namespace {

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t\r\n", start);
        if (begin == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", begin), text.size());
        words.emplace_back(text.substr(begin, end - begin));
        start = end;
    }
    return words;
}

}  // namespace

std::vector<CspDirective> parse_csp(std::string_view policy) {
    std::vector<CspDirective> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        const std::size_t semicolon = std::min(policy.find(';', start), policy.size());
        std::vector<std::string> words = split_words(policy.substr(start, semicolon - start));
        if (!words.empty()) {
            CspDirective directive{std::move(words.front()), {}};
            directive.sources.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        start = semicolon + 1;
    }
    return directives;
}

std::string serialize_csp(std::span<const CspDirective> directives) {
    std::string text;
    for (const CspDirective& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const std::string& source : directive.sources) text += " " + source;
    }
    return text;
}

}  // namespace perch
