#pragma once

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

// Whether `value`, when it is a number, lies in [min, max]: the JSON library
// converts with a plain cast, which for a float out of range (1e300 as an
// unsigned) is undefined behaviour. Anything else passes: the library names
// the wrong type.
bool integer_fits(const nlohmann::json& value, std::int64_t min, std::uint64_t max);

// Whether every number in `value` lies in the range of the integer it becomes
// as a T.
template <typename T>
bool numbers_fit(const nlohmann::json& value) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        using Limits = std::numeric_limits<T>;
        return integer_fits(value, static_cast<std::int64_t>(Limits::min()), static_cast<std::uint64_t>(Limits::max()));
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
        return std::move(*PERCH_TRY(read<T>(key, /*optional=*/false)));
    }

    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        return read<T>(key, /*optional=*/true);
    }

    // The invalid-args error for `key` with the command's own reason.
    Error invalid(const std::string& key, const std::string& reason) const {
        return Error{ErrorKind::invalid_argument,
                     "invalid args `" + key + "` for command `" + command_ + "`: " + reason};
    }

private:
    // The value at `key`: null when it is absent and `optional`, the exact
    // error when the payload has no such value and one is required.
    Result<const nlohmann::json*> find(std::string_view key, bool optional) const;
    Error out_of_range(std::string_view key) const;
    Error wrong_type(std::string_view key, const nlohmann::json& value) const;

    template <typename T>
    Result<std::optional<T>> read(std::string_view key, bool optional) const {
        const nlohmann::json* found = PERCH_TRY(find(key, optional));
        if (found == nullptr) return std::optional<T>{};
        const nlohmann::json& value = *found;
        if (!args_detail::numbers_fit<T>(value)) return out_of_range(key);
        try {
            return std::optional<T>{value.get<T>()};
        } catch (const nlohmann::json::exception&) {
            return wrong_type(key, value);
        }
    }

    const Invoke& call_;
    std::string command_;
};

}  // namespace perch
