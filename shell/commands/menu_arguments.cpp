#include "shell/commands/menu_arguments.h"

#include "shell/commands/command_host.h"
#include "shell/commands/image_arguments.h"
#include "shell/menus/accelerator.h"

namespace perch {

Result<MenuKind> menu_kind(const CommandArgs& args, const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) return args.invalid(path, std::string("invalid type: ") + value.type_name());
    const std::optional<MenuKind> kind = kind_from_name(value.get_ref<const std::string&>());
    if (!kind) {
        return args.invalid(path, "unknown menu kind `" + value.get<std::string>() +
                                      "`: expected Menu, Submenu, MenuItem, Check, Separator or Predefined");
    }
    return *kind;
}

namespace {

std::optional<EditCommand> edit_command_of(PredefinedAction action) {
    switch (action) {
        case PredefinedAction::undo: return EditCommand::undo;
        case PredefinedAction::redo: return EditCommand::redo;
        case PredefinedAction::cut: return EditCommand::cut;
        case PredefinedAction::copy: return EditCommand::copy;
        case PredefinedAction::paste: return EditCommand::paste;
        case PredefinedAction::select_all: return EditCommand::select_all;
        case PredefinedAction::minimize:
        case PredefinedAction::maximize:
        case PredefinedAction::close_window:
        case PredefinedAction::quit: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<void> predefined_runs_here(CommandHost& app, PredefinedAction action) {
    const std::optional<EditCommand> command = edit_command_of(action);
    if (!command || app.backend().runs_edit_command(*command)) return {};
    return Error{ErrorKind::invalid_argument, "the predefined item " + std::string(predefined_name(action)) +
                 " cannot work on this platform: the web engine runs clipboard commands only from the page's own "
                 "user gestures"};
}

namespace {

std::string kind_mismatch(std::uint32_t rid, const MenuItem& item, MenuKind expected) {
    return "resource " + std::to_string(rid) + " is a " + std::string(kind_name(item.kind())) + ", not a " +
           std::string(kind_name(expected));
}

Result<std::shared_ptr<MenuItem>> menu_object(CommandHost& app, std::uint32_t rid, std::optional<MenuKind> expected) {
    std::shared_ptr<MenuItem> item = app.resources().get<MenuItem>(rid);
    if (!item) return Error{ErrorKind::not_found, "resource not found: " + std::to_string(rid)};
    if (expected && item->kind() != *expected) return Error{ErrorKind::invalid_argument, kind_mismatch(rid, *item, *expected)};
    return item;
}

// Text, enabled, checked, accelerator and icon: what every kind but a menu may carry.
Result<void> apply_options(CommandHost& app, const CommandArgs& args, MenuItem& item, const nlohmann::json& options,
                           const std::string& path) {
    Result<std::optional<std::string>> text = option<std::string>(args, options, "text", path + ".text");
    if (!text) return text.error();
    if (text.value()) item.text = *text.value();
    Result<std::optional<bool>> enabled = option<bool>(args, options, "enabled", path + ".enabled");
    if (!enabled) return enabled.error();
    if (enabled.value()) item.enabled = *enabled.value();
    Result<std::optional<bool>> checked = option<bool>(args, options, "checked", path + ".checked");
    if (!checked) return checked.error();
    if (checked.value()) item.checked = *checked.value();
    Result<std::optional<std::string>> accelerator =
        option<std::string>(args, options, "accelerator", path + ".accelerator");
    if (!accelerator) return accelerator.error();
    if (accelerator.value()) {
        Result<Accelerator> parsed = parse_accelerator(*accelerator.value());
        if (!parsed) return args.invalid(path + ".accelerator", parsed.error().message);
        item.accelerator = std::move(parsed).value();
        item.accelerator_text = *accelerator.value();
    }
    if (const auto icon = options.find("icon"); icon != options.end() && !icon->is_null()) {
        Result<std::shared_ptr<const Image>> image = held_or_raw_icon(app, *icon);
        if (!image) return args.invalid(path + ".icon", image.error().message);
        item.icon = std::move(image).value();
    }
    return {};
}

}  // namespace

Result<std::optional<std::string>> item_id(const CommandArgs& args, const nlohmann::json& value,
                                           const std::string& path) {
    if (value.is_null()) return std::optional<std::string>{};
    if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
    if (value.is_number_integer()) return std::optional<std::string>{value.dump()};
    return args.invalid(path, "an item id is a string or a whole number, got " + std::string(value.type_name()));
}

Result<std::shared_ptr<MenuItem>> held_menu_object(CommandHost& app, const CommandArgs& args) {
    const Result<std::uint32_t> rid = args.required<std::uint32_t>("rid");
    if (!rid) return rid.error();
    const Result<std::optional<nlohmann::json>> kind_value = args.optional<nlohmann::json>("kind");
    if (!kind_value) return kind_value.error();
    std::optional<MenuKind> expected;
    if (kind_value.value()) {
        Result<MenuKind> kind = menu_kind(args, *kind_value.value(), "kind");
        if (!kind) return kind.error();
        expected = kind.value();
    }
    return menu_object(app, rid.value(), expected);
}

Result<std::shared_ptr<MenuItem>> make_menu_object(CommandHost& app, const CommandArgs& args, ResourceTable::Owner owner,
                                                   MenuKind kind, const nlohmann::json& options,
                                                   const std::string& path) {
    if (!options.is_object() && !options.is_null()) {
        return args.invalid(path, std::string("invalid type: ") + options.type_name());
    }
    const nlohmann::json fields = options.is_null() ? nlohmann::json::object() : options;
    std::optional<std::string> id;
    if (const auto given = fields.find("id"); given != fields.end()) {
        Result<std::optional<std::string>> read = item_id(args, *given, path + ".id");
        if (!read) return read.error();
        id = std::move(read).value();
    }
    std::shared_ptr<MenuItem> item;
    if (kind == MenuKind::predefined) {
        Result<std::optional<std::string>> name = option<std::string>(args, fields, "item", path + ".item");
        if (!name) return name.error();
        const std::optional<PredefinedAction> action =
            name.value() ? predefined_from_name(*name.value()) : std::nullopt;
        if (!action) {
            return args.invalid(path + ".item", "a Predefined item names one of Undo, Redo, Cut, Copy, Paste, "
                                                "SelectAll, Minimize, Maximize, CloseWindow, Quit");
        }
        if (Result<void> runs = predefined_runs_here(app, *action); !runs) return runs.error();
        item = make_predefined_item(*action, id.value_or(""));
    } else {
        item = std::make_shared<MenuItem>(kind, id.value_or(""));
    }
    if (kind != MenuKind::menu) {
        if (Result<void> applied = apply_options(app, args, *item, fields, path); !applied) return applied.error();
    }
    if (item->is_container()) {
        if (const auto items = fields.find("items"); items != fields.end() && !items->is_null()) {
            if (!items->is_array()) return args.invalid(path + ".items", std::string("invalid type: ") + items->type_name());
            for (std::size_t index = 0; index < items->size(); ++index) {
                Result<std::shared_ptr<MenuItem>> child =
                    referenced_item(app, args, owner, (*items)[index], path + ".items[" + std::to_string(index) + "]");
                if (!child) return child.error();
                if (Result<void> inserted = item->insert(item->items().size(), std::move(child).value()); !inserted) {
                    return inserted.error();
                }
            }
        }
    }
    return item;
}

Result<std::shared_ptr<MenuItem>> referenced_item(CommandHost& app, const CommandArgs& args, ResourceTable::Owner owner,
                                                  const nlohmann::json& reference, const std::string& path) {
    if (const std::optional<std::uint32_t> rid = whole_number(reference)) return menu_object(app, *rid, std::nullopt);
    if (reference.is_array() && reference.size() == 2 && whole_number(reference[0])) {
        Result<MenuKind> kind = menu_kind(args, reference[1], path + "[1]");
        if (!kind) return kind.error();
        return menu_object(app, *whole_number(reference[0]), kind.value());
    }
    if (reference.is_object()) {
        const auto kind_value = reference.find("kind");
        Result<MenuKind> kind = kind_value == reference.end() ? Result<MenuKind>(MenuKind::item)
                                                              : menu_kind(args, *kind_value, path + ".kind");
        if (!kind) return kind.error();
        return make_menu_object(app, args, owner, kind.value(), reference, path);
    }
    return args.invalid(path, "an item is a resource id, a [rid, kind] pair or the options of a new item, got " +
                                  std::string(reference.type_name()));
}

nlohmann::json menu_object_json(CommandHost& app, ResourceTable::Owner owner, const std::shared_ptr<MenuItem>& item) {
    return nlohmann::json::array({app.resources().id_of(item, owner), kind_name(item->kind()), item->id()});
}

}  // namespace perch
