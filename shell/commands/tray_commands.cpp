/*
 * Answers the calls that create, find, change and remove tray icons; the table at the end ties
 * command names to handlers. An icon is reached in two ways: by its string id through app.menus(),
 * and by a numeric resource id through app.resources(). Most setters read their own argument first
 * and then go through set_tray, which finds the icon by `rid`. change_tray then applies the
 * change, has app.menus() show it and puts the old state back if that fails. Arguments are checked
 * before an icon is touched, so a refused call leaves it as it was.
 */
#include "os/folder.h"
#include "shell/commands/area.h"
#include "shell/commands/command_host.h"
#include "shell/commands/image_arguments.h"
#include "shell/commands/menu_arguments.h"
#include "shell/commands/path_lexical.h"

namespace perch {
namespace {

// A menu for a tray icon: a Menu's resource id or [rid, "Menu"]; null for none.
Result<std::shared_ptr<MenuItem>> tray_menu(CommandHost& app, const CommandArgs& args, const Invoke& call,
                                            const nlohmann::json& value, const std::string& path) {
    // Null is a success that holds an empty pointer, which lets callers tell "no menu" from a bad
    // reference.
    if (value.is_null()) return std::shared_ptr<MenuItem>();
    // An object is refused before the lookup; the other shapes are left to referenced_item.
    if (value.is_object()) return args.invalid(path, "a tray menu is a Menu's resource id or a [rid, kind] pair");
    Result<std::shared_ptr<MenuItem>> menu =
        referenced_item(app, args, resource_owner(app, call.window_label), value, path);
    if (!menu) return menu;
    // The reference can lead to another kind of menu item, so the kind can be checked only after
    // the lookup.
    if (menu.value()->kind() != MenuKind::menu) {
        return Error{ErrorKind::invalid_argument,
                     "a " + std::string(kind_name(menu.value()->kind())) + " cannot be a tray icon's menu"};
    }
    return menu;
}

// Icon files for the notification area go to a folder that exists; the names are the shell's own.
Result<std::optional<std::string>> temp_dir(const CommandArgs& args, const std::optional<std::string>& path,
                                            const std::string& key) {
    // No path is a success without a value; new_tray and set_temp_dir_path store that as "no
    // folder chosen".
    if (!path) return std::optional<std::string>{};
    // The lexical test comes first, so the file system is asked only about absolute paths. On
    // Windows "C:icons" and "\icons" fail here even if such a folder exists, because their meaning
    // would change with the current drive or folder.
    if (!is_absolute(*path, platform_path_style()) || !os::folder_exists(*path)) {
        return args.invalid(key, "the folder `" + *path + "` is not an absolute path to an existing folder");
    }
    return std::optional<std::string>{*path};
}

// Fills in a complete TrayIcon before add_tray is called, so a bad option is answered with an
// error while nothing is shown or registered. On success the answer is a pair: the resource id,
// then the string id.
void new_tray(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::optional<nlohmann::json>> options_value = args.optional<nlohmann::json>("options");
    if (!options_value) return answer(call, options_value.error());
    // Without options an empty object stands in, so the lookups below find nothing and the icon
    // keeps its defaults.
    const nlohmann::json options = options_value.value().value_or(nlohmann::json::object());
    if (!options.is_object()) return answer(call, args.invalid("options", std::string("invalid type: ") + options.type_name()));

    std::optional<std::string> id;
    if (const auto given = options.find("id"); given != options.end()) {
        Result<std::optional<std::string>> read = item_id(args, *given, "options.id");
        if (!read) return answer(call, read.error());
        id = std::move(read).value();
    }
    const std::uint32_t key = app.menus().next_tray_key();
    // An empty id counts as no id. With key 3 such an icon is named "tray-3"; the key is passed on
    // in either case.
    auto tray = std::make_shared<TrayIcon>(id && !id->empty() ? *id : "tray-" + std::to_string(key), key);

    // PERCH_TRY leaves only this lambda when an option cannot be read, so each use below must
    // check the result and answer the call itself.
    const auto text_option = [&](const char* name, std::optional<std::string>& field) -> Result<void> {
        field = PERCH_TRY(option<std::string>(args, options, name, std::string("options.") + name));
        return {};
    };
    if (Result<void> read = text_option("tooltip", tray->tooltip); !read) return answer(call, read.error());
    if (Result<void> read = text_option("title", tray->title); !read) return answer(call, read.error());
    std::optional<std::string> folder;
    if (Result<void> read = text_option("tempDirPath", folder); !read) return answer(call, read.error());
    Result<std::optional<std::string>> checked_folder = temp_dir(args, folder, "options.tempDirPath");
    if (!checked_folder) return answer(call, checked_folder.error());
    tray->temp_dir = std::move(checked_folder).value();
    // Two names for one setting. They are read in this order, so showMenuOnLeftClick wins when
    // both are given. With neither, the field keeps the value TrayIcon starts with.
    for (const char* name : {"menuOnLeftClick", "showMenuOnLeftClick"}) {
        Result<std::optional<bool>> value = option<bool>(args, options, name, std::string("options.") + name);
        if (!value) return answer(call, value.error());
        if (value.value()) tray->menu_on_left_click = *value.value();
    }
    // Read only to refuse a value of the wrong type; the result is not used afterwards.
    Result<std::optional<bool>> template_icon = option<bool>(args, options, "iconAsTemplate", "options.iconAsTemplate");
    if (!template_icon) return answer(call, template_icon.error());
    if (const auto menu = options.find("menu"); menu != options.end()) {
        Result<std::shared_ptr<MenuItem>> held = tray_menu(app, args, call, *menu, "options.menu");
        if (!held) return answer(call, held.error());
        tray->menu = std::move(held).value();
    }
    // A null icon is treated like a missing one, and the tray icon is then added without an image.
    if (const auto icon = options.find("icon"); icon != options.end() && !icon->is_null()) {
        Result<std::shared_ptr<const Image>> image = held_or_raw_icon(app, *icon);
        // The message is kept but wrapped again, so that the caller learns which option was wrong.
        if (!image) return answer(call, args.invalid("options.icon", image.error().message));
        tray->icon = std::move(image).value();
    }
    // Must come before resources().add: if the icon cannot be shown, no resource id may be left
    // behind for it.
    if (Result<void> shown = app.menus().add_tray(tray); !shown) return answer(call, shown.error());
    answer(call,
           nlohmann::json::array({app.resources().add(tray, resource_owner(app, call.window_label)), tray->id()}));
}

// When item_id yields no id, the empty string is used and looked up like any other id.
Result<std::string> id_argument(const CommandArgs& args) {
    const nlohmann::json value = PERCH_TRY(args.required<nlohmann::json>("id"));
    return PERCH_TRY(item_id(args, value, "id")).value_or("");
}

void get_by_id(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> id = id_argument(args);
    if (!id) return answer(call, id.error());
    const std::shared_ptr<TrayIcon> tray = app.menus().tray(id.value());
    // An unknown id is answered with null, not with an error as in remove_by_id, so a caller can
    // use this to test whether an icon exists.
    answer(call, tray ? nlohmann::json(app.resources().id_of(tray, resource_owner(app, call.window_label)))
                      : nlohmann::json(nullptr));
}

void remove_by_id(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::string> id = id_argument(args);
    if (!id) return answer(call, id.error());
    if (!app.menus().remove_tray(id.value()))
        return answer(call, Error{ErrorKind::not_found, "no tray icon with id `" + id.value() + "`"});
    answer(call, nlohmann::json(nullptr));
}

// Finds the icon a setter works on. The shared pointer it returns keeps the object alive during
// the change, even if the resource is dropped meanwhile.
Result<std::shared_ptr<TrayIcon>> held_tray(CommandHost& app, const CommandArgs& args) {
    const std::uint32_t rid = PERCH_TRY(args.required<std::uint32_t>("rid"));
    std::shared_ptr<TrayIcon> tray = app.resources().get<TrayIcon>(rid);
    if (!tray) return Error{ErrorKind::not_found, "resource not found: " + std::to_string(rid)};
    // A resource id can still lead to an icon that has been taken away, so finding the object is
    // not enough.
    if (tray->removed) return Error{ErrorKind::not_found, "the tray icon `" + tray->id() + "` was removed"};
    return tray;
}

// Applies a change to the held tray icon and shows it; the change is undone when the icon cannot show it.
using TrayChange = std::function<Result<void>(TrayIcon&)>;

Result<nlohmann::json> change_tray(CommandHost& app, TrayIcon& tray, const TrayChange& change) {
    // A copy of the whole object, so the undo works for whichever field the change sets. Menu and
    // image are shared pointers: the copy restores which one is used, not changes made inside it.
    const TrayIcon before = tray;
    // An error from the change returns here, before the undo below. A change must therefore fail
    // before it writes to the icon, or not at all.
    PERCH_TRY(change(tray));
    if (Result<void> shown = app.menus().update_tray(tray); !shown) {
        // Assigns into the same object, so everyone who shares this icon sees the old values
        // again.
        tray = before;
        return shown.error();
    }
    return nlohmann::json(nullptr);
}

// The change runs before this function returns, so callers may capture their local variables by
// reference.
void set_tray(CommandHost& app, Invoke& call, const CommandArgs& args, const TrayChange& change) {
    const Result<std::shared_ptr<TrayIcon>> tray = held_tray(app, args);
    if (!tray) return answer(call, tray.error());
    answer(call, change_tray(app, *tray.value(), change));
}

void set_tray_icon(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<TrayIcon>> tray = held_tray(app, args);
    if (!tray) return answer(call, tray.error());
    // The callback owns a share of the icon, so the object lives until with_icon is done with it.
    // app is captured by reference and must outlive the callback.
    with_icon(app, call, args, "icon", [&app, tray = tray.value()](std::shared_ptr<const Image> icon) {
        return change_tray(app, *tray, [&](TrayIcon& shown) {
            // change_tray calls the change once, so the image can be moved out of the callback's
            // parameter.
            shown.icon = std::move(icon);
            return Result<void>();
        });
    });
}

// Resolves the menu before the icon is looked up, so with both a bad menu and a bad `rid` the
// menu's error is answered. A missing or null menu takes the current one away.
void set_menu(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::optional<nlohmann::json>> menu_value = args.optional<nlohmann::json>("menu");
    if (!menu_value) return answer(call, menu_value.error());
    const Result<std::shared_ptr<MenuItem>> menu =
        tray_menu(app, args, call, menu_value.value().value_or(nullptr), "menu");
    if (!menu) return answer(call, menu.error());
    set_tray(app, call, args, [&](TrayIcon& tray) {
        tray.menu = menu.value();
        return Result<void>();
    });
}

// The pointer to member picks the field, so tooltip and title share one path. When the argument
// holds no text, the field is cleared.
void set_text_field(CommandHost& app, Invoke& call, const CommandArgs& args, const char* key,
                    std::optional<std::string> TrayIcon::*field) {
    Result<std::optional<std::string>> text = args.optional<std::string>(key);
    if (!text) return answer(call, text.error());
    set_tray(app, call, args, [&](TrayIcon& tray) {
        tray.*field = text.value();
        return Result<void>();
    });
}

void set_tooltip(CommandHost& app, Invoke& call, const CommandArgs& args) {
    set_text_field(app, call, args, "tooltip", &TrayIcon::tooltip);
}
void set_title(CommandHost& app, Invoke& call, const CommandArgs& args) { set_text_field(app, call, args, "title", &TrayIcon::title); }

// Unlike the text fields, a flag has no "unset" state, so the argument is required.
void set_flag(CommandHost& app, Invoke& call, const CommandArgs& args, const char* key, bool TrayIcon::*field) {
    const Result<bool> value = args.required<bool>(key);
    if (!value) return answer(call, value.error());
    set_tray(app, call, args, [&](TrayIcon& tray) {
        tray.*field = value.value();
        return Result<void>();
    });
}

void set_visible(CommandHost& app, Invoke& call, const CommandArgs& args) { set_flag(app, call, args, "visible", &TrayIcon::visible); }
void set_show_menu_on_left_click(CommandHost& app, Invoke& call, const CommandArgs& args) {
    set_flag(app, call, args, "onLeft", &TrayIcon::menu_on_left_click);
}

void set_temp_dir_path(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::optional<std::string>> path = args.optional<std::string>("path");
    if (!path) return answer(call, path.error());
    const Result<std::optional<std::string>> folder = temp_dir(args, path.value(), "path");
    if (!folder) return answer(call, folder.error());
    // The folder has already been checked, so the change only stores it. Without a path the stored
    // folder is cleared.
    set_tray(app, call, args, [&](TrayIcon& tray) {
        tray.temp_dir = folder.value();
        return Result<void>();
    });
}

// Template icons are a macOS idea: elsewhere the flag is read and has no effect.
void set_icon_as_template(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<bool> as_template = args.required<bool>("asTemplate");
    if (!as_template) return answer(call, as_template.error());
    // The icon is looked up although nothing changes, so an unknown or removed one still gets an
    // error.
    const Result<std::shared_ptr<TrayIcon>> tray = held_tray(app, args);
    if (!tray) return answer(call, tray.error());
    answer(call, nlohmann::json(nullptr));
}

void set_icon_with_as_template(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<bool> as_template = args.required<bool>("asTemplate");
    if (!as_template) return answer(call, as_template.error());
    // Leaves the answer to set_tray_icon, so nothing may be answered here after the flag has been
    // read.
    set_tray_icon(app, call, args);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const Area& tray_area() {
    static const Area area = {
        {"new", &new_tray},
        {"get_by_id", &get_by_id},
        {"remove_by_id", &remove_by_id},
        {"set_icon", &set_tray_icon},
        {"set_menu", &set_menu},
        {"set_tooltip", &set_tooltip},
        {"set_title", &set_title},
        {"set_visible", &set_visible},
        {"set_temp_dir_path", &set_temp_dir_path},
        {"set_icon_as_template", &set_icon_as_template},
        {"set_icon_with_as_template", &set_icon_with_as_template},
        {"set_show_menu_on_left_click", &set_show_menu_on_left_click},
    };
    return area;
}

}  // namespace perch
