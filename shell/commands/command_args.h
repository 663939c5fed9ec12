#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke.h"
#include "shell/base/result.h"

namespace perch {

namespace args_detail {

template <typename T>
struct Vector : std::false_type {};
template <typename U>
struct Vector<std::vector<U>> : std::true_type {
    using Element = U;
};

// Whether every number in `value` lies in the range of the integer it becomes
// as a T: the JSON library converts with a plain cast, which for a float out
// of range (1e300 as an unsigned) is undefined behaviour.
template <typename T>
bool numbers_fit(const nlohmann::json& value) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        using Limits = std::numeric_limits<T>;
        if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(Limits::max());
        if (value.is_number_integer()) {
            const std::int64_t number = value.get<std::int64_t>();
            if (number < 0) return Limits::is_signed && number >= static_cast<std::int64_t>(Limits::min());
            return static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(Limits::max());
        }
        if (value.is_number_float()) {
            const double number = value.get<double>();
            return std::isfinite(number) && number > static_cast<double>(Limits::min()) - 1 &&
                   number < static_cast<double>(Limits::max()) + 1;
        }
        return true;  // not a number: the library names the wrong type
    } else if constexpr (Vector<T>::value) {
        if (!value.is_array()) return true;
        for (const nlohmann::json& element : value) {
            if (!numbers_fit<typename Vector<T>::Element>(element)) return false;
        }
        return true;
    } else {
        return true;
    }
}

}  // namespace args_detail

// Reads a built-in command's named arguments from its JSON payload. Failures
// carry the bridge's exact texts:
//   invalid args `KEY` for command `COMMAND`: REASON
class CommandArgs {
public:
    CommandArgs(const Invoke& call, std::string_view command) : call_(call), command_(command) {}

    template <typename T>
    Result<T> required(std::string_view key) const {
        Result<std::optional<T>> value = read<T>(key, /*optional=*/false);
        if (!value) return value.error();
        return std::move(*value.value());
    }

    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        return read<T>(key, /*optional=*/true);
    }

    // The invalid-args error for `key` with the command's own reason.
    Error invalid(const std::string& key, const std::string& reason) const {
        return Error{"invalid args `" + key + "` for command `" + command_ + "`: " + reason};
    }

private:
    template <typename T>
    Result<std::optional<T>> read(std::string_view key, bool optional) const {
        const std::string name(key);
        const auto* json = std::get_if<nlohmann::json>(&call_.payload);
        if (json == nullptr) {
            return invalid(name, "command " + command_ + " expected a value for key " + name +
                                     " but the IPC call used a bytes payload");
        }
        // A payload that is a lone value (a string, a number) is an argument
        // without a name: it cannot stand for a named one.
        if (!json->is_object() && !json->is_null()) {
            if (optional) return std::optional<T>{};
            return invalid(name, "command " + command_ + " has an argument with no name with a non-optional value");
        }
        const auto found = json->is_object() ? json->find(name) : json->end();
        if (found == json->end() || found->is_null()) {
            if (optional) return std::optional<T>{};
            return invalid(name, "command " + command_ + " missing required key " + name);
        }
        if (!args_detail::numbers_fit<T>(*found)) return invalid(name, "invalid value: a number out of range");
        try {
            return std::optional<T>{found->get<T>()};
        } catch (const nlohmann::json::exception&) {
            return invalid(name, std::string("invalid type: ") + found->type_name());
        }
    }

    const Invoke& call_;
    std::string command_;
};

}  // namespace perch
