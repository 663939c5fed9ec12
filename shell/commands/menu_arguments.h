#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/base/resource_table.h"
#include "shell/base/result.h"
#include "shell/commands/command_args.h"
#include "shell/menus/menu_item.h"

namespace perch {

class CommandHost;

// Reads one field of an options object, as CommandArgs reads an argument;
// `path` names it in the error ("options.text").
template <typename T>
Result<std::optional<T>> option(const CommandArgs& args, const nlohmann::json& options, std::string_view key,
                                const std::string& path) {
    const auto found = options.find(std::string(key));
    if (found == options.end() || found->is_null()) return std::optional<T>{};
    if (!args_detail::numbers_fit<T>(*found)) return args.invalid(path, "invalid value: a number out of range");
    try {
        return std::optional<T>{found->get<T>()};
    } catch (const nlohmann::json::exception&) {
        return args.invalid(path, std::string("invalid type: ") + found->type_name());
    }
}

// Refuses a predefined item that this platform's engine cannot carry out,
// naming the item and the reason.
Result<void> predefined_runs_here(CommandHost& app, PredefinedAction action);

// A menu kind by its name: Menu, Submenu, MenuItem, Check, Separator, Predefined.
Result<MenuKind> menu_kind(const CommandArgs& args, const nlohmann::json& value, const std::string& path);

// An item id as a page gives it: a string, or a whole number taken as its decimal text.
Result<std::optional<std::string>> item_id(const CommandArgs& args, const nlohmann::json& value, const std::string& path);

// The menu object under the `rid` argument; with a `kind` argument, it must be of that kind.
Result<std::shared_ptr<MenuItem>> held_menu_object(CommandHost& app, const CommandArgs& args);

// A new menu object of `kind` from its options: id, text, enabled, checked,
// accelerator, icon (an image resource id or raw pixels), item (the action
// of a Predefined item) and items (of a menu or submenu, as item references).
Result<std::shared_ptr<MenuItem>> make_menu_object(CommandHost& app, const CommandArgs& args, ResourceTable::Owner owner,
                                                   MenuKind kind, const nlohmann::json& options,
                                                   const std::string& path);

// An item reference: a resource id, a [rid, kind] pair, or the options of a
// new item with its `kind`.
Result<std::shared_ptr<MenuItem>> referenced_item(CommandHost& app, const CommandArgs& args, ResourceTable::Owner owner,
                                                  const nlohmann::json& reference, const std::string& path);

// How a page sees a menu object: [rid, kind, id].
nlohmann::json menu_object_json(CommandHost& app, ResourceTable::Owner owner, const std::shared_ptr<MenuItem>& item);

}  // namespace perch
