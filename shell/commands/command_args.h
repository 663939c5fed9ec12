#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/invoke.h"
#include "shell/core/result.h"

namespace perch {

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
