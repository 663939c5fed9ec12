#include "bridge/json_text.h"

namespace perch {

static_assert(kMaxJsonDepth == 128, "kTooDeep names the limit");

Result<nlohmann::json> parse_json_text(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    bool too_deep = false;
    // The callback sees every container as it opens; one that would be too deep
    // is discarded (not built) and the whole text is refused afterwards.
    const auto limit_depth = [&too_deep](int depth, Event event, nlohmann::json&) {
        if ((event == Event::object_start || event == Event::array_start) &&
            static_cast<std::size_t>(depth) >= kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        return !too_deep;
    };
    nlohmann::json value = nlohmann::json::parse(text, limit_depth, /*allow_exceptions=*/false);
    if (too_deep) return Error{ErrorKind::limit, std::string(kTooDeep)};
    if (value.is_discarded()) return Error{ErrorKind::invalid_argument, "not valid JSON"};
    return value;
}

std::string write_json_text(const nlohmann::json& value, Ascii ascii) {
    return value.dump(-1, ' ', ascii == Ascii::escape, nlohmann::json::error_handler_t::replace);
}

}  // namespace perch
