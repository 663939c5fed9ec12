#include "shell/base/semver.h"

#include <cctype>
#include <charconv>

namespace perch {
namespace {

bool parse_number(std::string_view part, std::uint64_t& out) {
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc{} && end == part.data() + part.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric pre-release
// identifiers carry no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view id = text.substr(start, dot - start);
        if (id.empty()) return false;
        bool all_digits = true;
        for (const char c : id) {
            const auto byte = static_cast<unsigned char>(c);
            if (!std::isalnum(byte) && c != '-') return false;
            if (!std::isdigit(byte)) all_digits = false;
        }
        if (numeric_without_leading_zero && all_digits && id.size() > 1 && id[0] == '0') return false;
        start = dot + 1;
    }
    return true;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    const auto fail = [&] {
        return Error{ErrorKind::invalid_argument, "invalid semantic version `" + std::string(text) + "`"};
    };
    SemVer version;
    std::string_view core = text;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) return fail();
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) return fail();
        core = core.substr(0, dash);
    }
    const auto first = core.find('.');
    const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos) return fail();
    if (!parse_number(core.substr(0, first), version.major) ||
        !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
        !parse_number(core.substr(second + 1), version.patch)) {
        return fail();
    }
    return version;
}

std::string SemVer::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) text += "-" + pre_release;
    if (!build.empty()) text += "+" + build;
    return text;
}

}  // namespace perch
