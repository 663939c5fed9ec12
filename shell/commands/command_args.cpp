/*
 * Supplies the untyped steps behind CommandArgs' typed reads: find the value, check its numbers
 * against the target range, then name the key in any error. The range check has to come before the
 * JSON library's conversion, which would cast without looking.
 */
#include "shell/commands/command_args.h"

#include <cmath>

namespace perch {

bool args_detail::integer_fits(const nlohmann::json& value, std::int64_t min, std::uint64_t max) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= max;
    if (value.is_number_integer()) {
        // The sign is settled before the comparison with max, because -1 cast to unsigned would
        // become the largest 64-bit number.
        const std::int64_t number = value.get<std::int64_t>();
        if (number < 0) return number >= min;
        return static_cast<std::uint64_t>(number) <= max;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Conversion drops the fraction, so the limits are open and one wider: for a 32-bit
        // unsigned, -0.5 and 4294967295.5 pass and become 0 and 4294967295, while -1 and
        // 4294967296 fail.
        return std::isfinite(number) && number > static_cast<double>(min) - 1 && number < static_cast<double>(max) + 1;
    }
    return true;
}

Result<const nlohmann::json*> CommandArgs::find(std::string_view key, bool optional) const {
    const std::string name(key);
    const auto* json = std::get_if<nlohmann::json>(&call_.payload);
    // A bytes payload is an error even for an optional argument, unlike a missing key.
    if (json == nullptr) {
        return invalid(name, "command " + command_ + " expected a value for key " + name +
                                 " but the IPC call used a bytes payload");
    }
    // A payload that is a lone value (a string, a number) is an argument
    // without a name: it cannot stand for a named one.
    if (!json->is_object() && !json->is_null()) {
        if (optional) return nullptr;
        return invalid(name, "command " + command_ + " has an argument with no name with a non-optional value");
    }
    const auto found = json->is_object() ? json->find(name) : json->end();
    if (found == json->end() || found->is_null()) {
        if (optional) return nullptr;
        return invalid(name, "command " + command_ + " missing required key " + name);
    }
    return &*found;
}

Error CommandArgs::out_of_range(std::string_view key) const {
    return invalid(std::string(key), "invalid value: a number out of range");
}

Error CommandArgs::wrong_type(std::string_view key, const nlohmann::json& value) const {
    return invalid(std::string(key), std::string("invalid type: ") + value.type_name());
}

}  // namespace perch
