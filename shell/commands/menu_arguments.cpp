/*
 * Reads menus and menu items from a command's JSON, either by finding objects the page already
 * holds or by building new ones. Building is recursive: a container's children are each resolved
 * as a reference, and a reference that carries options builds another item, which may have
 * children too. A path such as `options.items[2].icon` grows along the way, so an error names the
 * exact spot in nested input. The first error ends the whole build, and the items made so far are
 * dropped with their shared pointers. Finished objects go back to the page as an id, kind and item
 * id.
 */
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

// Only clipboard and editing actions map to a web engine command; nothing means that the action
// does not depend on the engine. The cases are listed without a default so that compilers can warn
// when a new action is left out.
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
    // Actions that are not edit commands pass without asking the backend, so window actions and
    // quit are accepted on every platform.
    if (!command || app.backend().runs_edit_command(*command)) return {};
    return Error{ErrorKind::invalid_argument,
                 "the predefined item " + std::string(predefined_name(action)) +
                     " cannot work on this platform: the web engine runs clipboard commands only from the page's own "
                     "user gestures"};
}

namespace {

std::string kind_mismatch(std::uint32_t rid, const MenuItem& item, MenuKind expected) {
    return "resource " + std::to_string(rid) + " is a " + std::string(kind_name(item.kind())) + ", not a " +
           std::string(kind_name(expected));
}

// With no expected kind, any menu object will do. With one, a mismatch is an error, so a page that
// mixes up its ids learns what the id really stands for instead of changing the wrong object.
Result<std::shared_ptr<MenuItem>> menu_object(CommandHost& app, std::uint32_t rid, std::optional<MenuKind> expected) {
    std::shared_ptr<MenuItem> item = app.resources().get<MenuItem>(rid);
    if (!item) return Error{ErrorKind::not_found, "resource not found: " + std::to_string(rid)};
    if (expected && item->kind() != *expected)
        return Error{ErrorKind::invalid_argument, kind_mismatch(rid, *item, *expected)};
    return item;
}

// Text, enabled, checked, accelerator and icon: what every kind but a menu may carry.
Result<void> apply_options(CommandHost& app, const CommandArgs& args, MenuItem& item, const nlohmann::json& options,
                           const std::string& path) {
    // Each field is written as soon as it is read, so an error further down leaves the item half
    // changed. That does no harm to an item still being built, which is then discarded, but it
    // would show on one already in a menu.
    if (const auto text = PERCH_TRY(option<std::string>(args, options, "text", path + ".text"))) item.text = *text;
    if (const auto enabled = PERCH_TRY(option<bool>(args, options, "enabled", path + ".enabled")))
        item.enabled = *enabled;
    if (const auto checked = PERCH_TRY(option<bool>(args, options, "checked", path + ".checked")))
        item.checked = *checked;
    if (const auto accelerator = PERCH_TRY(option<std::string>(args, options, "accelerator", path + ".accelerator"))) {
        Result<Accelerator> parsed = parse_accelerator(*accelerator);
        if (!parsed) return args.invalid(path + ".accelerator", parsed.error().message);
        item.accelerator = std::move(parsed).value();
        // The text is kept next to the parsed form and set only after parsing succeeds, so the two
        // always describe the same shortcut.
        item.accelerator_text = *accelerator;
    }
    if (const auto icon = options.find("icon"); icon != options.end() && !icon->is_null()) {
        // Encoded image bytes are not accepted here, as decoding them would need a background task
        // and this function has to finish within the call.
        Result<std::shared_ptr<const Image>> image = held_or_raw_icon(app, *icon);
        if (!image) return args.invalid(path + ".icon", image.error().message);
        item.icon = std::move(image).value();
    }
    return {};
}

}  // namespace

// Whole numbers become their decimal text, so 7 and "7" give the same id, while 7.5 is refused.
// Null counts as no id.
Result<std::optional<std::string>> item_id(const CommandArgs& args, const nlohmann::json& value,
                                           const std::string& path) {
    if (value.is_null()) return std::optional<std::string>{};
    if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
    if (value.is_number_integer()) return std::optional<std::string>{value.dump()};
    return args.invalid(path, "an item id is a string or a whole number, got " + std::string(value.type_name()));
}

// The kind is optional. When the page sends it, it acts as a check on the id and does not change
// how the object is looked up.
Result<std::shared_ptr<MenuItem>> held_menu_object(CommandHost& app, const CommandArgs& args) {
    const std::uint32_t rid = PERCH_TRY(args.required<std::uint32_t>("rid"));
    const std::optional<nlohmann::json> kind_value = PERCH_TRY(args.optional<nlohmann::json>("kind"));
    std::optional<MenuKind> expected;
    if (kind_value) expected = PERCH_TRY(menu_kind(args, *kind_value, "kind"));
    return menu_object(app, rid, expected);
}

// The steps depend on their order: the item is created first, then its options are applied, then
// its children are added. A `text` given for a predefined item therefore replaces the one it was
// created with.
Result<std::shared_ptr<MenuItem>> make_menu_object(CommandHost& app, const CommandArgs& args, ResourceTable::Owner owner,
                                                   MenuKind kind, const nlohmann::json& options,
                                                   const std::string& path) {
    if (!options.is_object() && !options.is_null()) {
        return args.invalid(path, std::string("invalid type: ") + options.type_name());
    }
    // Null options are treated as an empty object, so the lookups below need no separate case for
    // them.
    const nlohmann::json fields = options.is_null() ? nlohmann::json::object() : options;
    std::optional<std::string> id;
    if (const auto given = fields.find("id"); given != fields.end()) {
        id = PERCH_TRY(item_id(args, *given, path + ".id"));
    }
    std::shared_ptr<MenuItem> item;
    if (kind == MenuKind::predefined) {
        const std::optional<std::string> name = PERCH_TRY(option<std::string>(args, fields, "item", path + ".item"));
        // A missing name and an unknown one both end up as no action, and so share one error that
        // lists the valid names.
        const std::optional<PredefinedAction> action = name ? predefined_from_name(*name) : std::nullopt;
        if (!action) {
            return args.invalid(path + ".item", "a Predefined item names one of Undo, Redo, Cut, Copy, Paste, "
                                                "SelectAll, Minimize, Maximize, CloseWindow, Quit");
        }
        // Asked before the item exists, so that a page gets an error instead of a menu entry that
        // does nothing when chosen.
        PERCH_TRY(predefined_runs_here(app, *action));
        item = make_predefined_item(*action, id.value_or(""));
    } else {
        item = std::make_shared<MenuItem>(kind, id.value_or(""));
    }
    // A menu takes only an id and items; any other options given for it are ignored without an
    // error.
    if (kind != MenuKind::menu) {
        PERCH_TRY(apply_options(app, args, *item, fields, path));
    }
    if (item->is_container()) {
        if (const auto items = fields.find("items"); items != fields.end() && !items->is_null()) {
            if (!items->is_array()) return args.invalid(path + ".items", std::string("invalid type: ") + items->type_name());
            for (std::size_t index = 0; index < items->size(); ++index) {
                // A child may itself be a container and come back into this function. New items
                // nest only as deep as the JSON does, so the recursion ends.
                std::shared_ptr<MenuItem> child = PERCH_TRY(
                    referenced_item(app, args, owner, (*items)[index], path + ".items[" + std::to_string(index) + "]"));
                // Inserting at the current size appends, which keeps the order of the JSON array.
                // The insertion can be refused, and that error is passed on.
                PERCH_TRY(item->insert(item->items().size(), std::move(child)));
            }
        }
    }
    return item;
}

// The shape of the JSON picks the meaning: 12 is a held object of any kind, [12, "Submenu"] is the
// same object with its kind checked, and an object describes a new item.
Result<std::shared_ptr<MenuItem>> referenced_item(CommandHost& app, const CommandArgs& args, ResourceTable::Owner owner,
                                                  const nlohmann::json& reference, const std::string& path) {
    if (const std::optional<std::uint32_t> rid = whole_number(reference)) return menu_object(app, *rid, std::nullopt);
    if (reference.is_array() && reference.size() == 2 && whole_number(reference[0])) {
        const MenuKind kind = PERCH_TRY(menu_kind(args, reference[1], path + "[1]"));
        return menu_object(app, *whole_number(reference[0]), kind);
    }
    if (reference.is_object()) {
        const auto kind_value = reference.find("kind");
        // Only a missing kind defaults to a plain item. An explicit null goes to menu_kind, which
        // refuses it as the wrong type.
        const MenuKind kind =
            kind_value == reference.end() ? MenuKind::item : PERCH_TRY(menu_kind(args, *kind_value, path + ".kind"));
        // The same object serves as the options, so `kind` sits beside `text` or `items` and is
        // simply not read again.
        return make_menu_object(app, args, owner, kind, reference, path);
    }
    return args.invalid(path, "an item is a resource id, a [rid, kind] pair or the options of a new item, got " +
                                  std::string(reference.type_name()));
}

// The id and kind come first, in the order of the [rid, kind] pair that referenced_item reads,
// followed by the item's own id.
nlohmann::json menu_object_json(CommandHost& app, ResourceTable::Owner owner, const std::shared_ptr<MenuItem>& item) {
    return nlohmann::json::array({app.resources().id_of(item, owner), kind_name(item->kind()), item->id()});
}

}  // namespace perch
