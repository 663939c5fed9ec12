#include "shell/base/protocol.h"

#include <algorithm>
#include <cctype>

namespace perch {
namespace {

std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
    const auto found = std::find_if(headers.begin(), headers.end(),
                                    [&](const HttpHeader& header) { return header_name_equals(header.name, name); });
    if (found == headers.end()) return std::nullopt;
    return std::string_view(found->value);
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string_view> ProtocolRequest::header(std::string_view name) const {
    return find_header(headers, name);
}

std::optional<std::string_view> ProtocolResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

}  // namespace perch
