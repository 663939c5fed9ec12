/*
 * Carries out the menu commands that a page sends: it creates menu objects, reads and changes
 * them, and shows them as popups, window menus or the app menu. menu_area maps command names to
 * handlers, and a handler that works on an existing object finds it through held_of, reads its
 * other arguments and passes a result or an error to answer. Objects live in app.resources() under
 * the calling window's owner, while app.menus() looks after what is shown. Handlers check their
 * arguments before they alter an object, and after a change they call app.menus().changed(), an
 * order that new handlers need to keep.
 */
#include <cmath>

#include "shell/commands/area.h"
#include "shell/commands/command_host.h"
#include "shell/commands/image_arguments.h"
#include "shell/commands/menu_arguments.h"
#include "shell/menus/accelerator.h"

namespace perch {
namespace {

// Gives an owned std::string, so that held_of can join it to its message with +.
std::string kind_text(const MenuItem& item) { return std::string(kind_name(item.kind())); }

// The held object, refused unless its kind is one of `kinds`; `what` says what the command needs.
Result<std::shared_ptr<MenuItem>> held_of(CommandHost& app, const CommandArgs& args, std::initializer_list<MenuKind> kinds,
                                          const char* what) {
    Result<std::shared_ptr<MenuItem>> item = held_menu_object(app, args);
    if (!item) return item;
    // A match returns the Result from the lookup as it is, so the caller shares ownership of the
    // object and it stays alive while the handler runs.
    for (const MenuKind kind : kinds) {
        if (item.value()->kind() == kind) return item;
    }
    // `what` completes a sentence that begins with the kind's name, so callers pass a predicate
    // such as "has no text" or "cannot pop up".
    return Error{ErrorKind::invalid_argument, "a " + kind_text(*item.value()) + " " + what};
}

// Kinds that hold items. The arrays behind these namespace-scope lists last as long as the
// program, so held_of can take an initializer_list by value, which copies only a handle to the
// array.
constexpr std::initializer_list<MenuKind> kContainers = {MenuKind::menu, MenuKind::submenu};
// Menus and separators are left out, so reading or setting the text or the enabled state of either
// is refused.
constexpr std::initializer_list<MenuKind> kLabelled = {MenuKind::item, MenuKind::check, MenuKind::submenu,
                                                       MenuKind::predefined};
// The labelled kinds without submenu: set_accelerator refuses a submenu, although set_text accepts
// it.
constexpr std::initializer_list<MenuKind> kKeyed = {MenuKind::item, MenuKind::check, MenuKind::predefined};

// The window a command acts on: the one named by `window`, or the caller's own.
Result<WindowId> target_window(CommandHost& app, const Invoke& call, const CommandArgs& args) {
    // A `window` argument that cannot be read ends the function here with its error; it does not
    // fall back to the caller's window.
    const std::string name = PERCH_TRY(args.optional<std::string>("window")).value_or(call.window_label);
    const std::optional<WindowId> window = app.window_id(name);
    if (!window) return Error{ErrorKind::not_found, "window not found: " + name};
    return *window;
}

// Reads the kind, then the options, then builds the object, and adds it to the resource table only
// once all three have succeeded. The answer is the pair [rid, id], without the kind that
// menu_object_json includes.
void new_object(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<nlohmann::json> kind_value = args.required<nlohmann::json>("kind");
    if (!kind_value) return answer(call, kind_value.error());
    const Result<MenuKind> kind = menu_kind(args, kind_value.value(), "kind");
    if (!kind) return answer(call, kind.error());
    const Result<std::optional<nlohmann::json>> options = args.optional<nlohmann::json>("options");
    if (!options) return answer(call, options.error());
    // The same owner serves to resolve item references inside the options and to register the new
    // object.
    const ResourceTable::Owner owner = resource_owner(app, call.window_label);
    // Missing options become JSON null, so make_menu_object is called in either case and itself
    // decides what null means for the kind.
    const Result<std::shared_ptr<MenuItem>> item =
        make_menu_object(app, args, owner, kind.value(), options.value().value_or(nullptr), "options");
    if (!item) return answer(call, item.error());
    answer(call, nlohmann::json::array({app.resources().add(item.value(), owner), item.value()->id()}));
}

void create_default(CommandHost& app, Invoke& call, const CommandArgs&) {
    // The predicate reduces the result of predefined_runs_here to yes or no for each action it is
    // asked about; the reason for a refusal is dropped, as the page asked for no particular item.
    const std::shared_ptr<MenuItem> menu =
        make_default_menu([&](PredefinedAction action) { return static_cast<bool>(predefined_runs_here(app, action)); });
    answer(call,
           nlohmann::json::array({app.resources().add(menu, resource_owner(app, call.window_label)), menu->id()}));
}

// The `items` argument: one item reference or an array of them. A [rid, kind]
// pair is one reference, not two.
Result<std::vector<std::shared_ptr<MenuItem>>> items_argument(CommandHost& app, const Invoke& call, const CommandArgs& args) {
    const nlohmann::json value = PERCH_TRY(args.required<nlohmann::json>("items"));
    // The string in second place tells a pair from a list: [7, "Check"] is one reference, while
    // [7, 8] and [[7, "Check"], [8, "Menu"]] are two each.
    const bool one = !value.is_array() || (value.size() == 2 && value[1].is_string());
    // Wrapping a single reference in an array lets the loop below handle both shapes.
    const nlohmann::json references = one ? nlohmann::json::array({value}) : value;
    const ResourceTable::Owner owner = resource_owner(app, call.window_label);
    std::vector<std::shared_ptr<MenuItem>> resolved;
    for (std::size_t index = 0; index < references.size(); ++index) {
        // A failure ends the function with the path of the offending reference, "items[1]" for the
        // second of an array or plain "items" for a single one. The menu has not been touched yet,
        // so there is nothing to undo.
        resolved.push_back(PERCH_TRY(referenced_item(app, args, owner, references[index],
                                                     one ? "items" : "items[" + std::to_string(index) + "]")));
    }
    return resolved;
}

// Inserts all of the items at `position`, or none of them.
Result<void> insert_all(CommandHost& app, MenuItem& menu, std::size_t position, std::vector<std::shared_ptr<MenuItem>> items) {
    // Counts the items that are in the menu so far; it gives the next position and also tells the
    // undo loop how many to take out.
    std::size_t inserted = 0;
    Result<void> outcome;
    for (std::shared_ptr<MenuItem>& item : items) {
        // Adding the count keeps the given order: three items at position 2 go to 2, 3 and 4. With
        // a fixed position each would push the previous one back and the order would be reversed.
        outcome = menu.insert(position + inserted, std::move(item));
        if (!outcome) break;
        ++inserted;
    }
    // Runs once the whole batch is in place, because it takes no item and can only judge the menus
    // as they stand. A failure here undoes the insertion just as a refused item does.
    if (outcome) outcome = app.menus().check_shown();
    // Undoes from the last inserted item back to the first, so that the positions still to be
    // removed do not shift. If the third item at position 2 is refused, `inserted` is 2 and the
    // loop removes position 3, then 2.
    if (!outcome) {
        while (inserted > 0) menu.remove_at(position + --inserted);
        return outcome;
    }
    // Reached only when the whole batch is in, so one call covers all the items and an undone
    // insertion reports no change.
    app.menus().changed();
    return {};
}

enum class Where { front, back, at };

// Shared body of append, prepend and insert, which differ only in how the position is chosen. The
// references are all resolved before the first insertion, so a bad one leaves the menu as it was.
void add_items(CommandHost& app, Invoke& call, const CommandArgs& args, Where where) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, kContainers, "holds no items");
    if (!menu) return answer(call, menu.error());
    // In a menu of three items, prepend uses position 0 and append uses 3, one past the last item.
    // For `at` this value is a placeholder that the argument replaces.
    std::size_t position = where == Where::front ? 0 : menu.value()->items().size();
    if (where == Where::at) {
        const Result<std::size_t> at = args.required<std::size_t>("position");
        if (!at) return answer(call, at.error());
        // No range check is made here; a refusal by MenuItem::insert comes back through
        // insert_all.
        position = at.value();
    }
    Result<std::vector<std::shared_ptr<MenuItem>>> items = items_argument(app, call, args);
    if (!items) return answer(call, items.error());
    // The vector is moved out, which is why `items` is not const; it must not be read after this
    // call.
    const Result<void> inserted = insert_all(app, *menu.value(), position, std::move(items).value());
    if (!inserted) return answer(call, inserted.error());
    answer(call, nlohmann::json(nullptr));
}

void append(CommandHost& app, Invoke& call, const CommandArgs& args) { add_items(app, call, args, Where::back); }
void prepend(CommandHost& app, Invoke& call, const CommandArgs& args) { add_items(app, call, args, Where::front); }
void insert(CommandHost& app, Invoke& call, const CommandArgs& args) { add_items(app, call, args, Where::at); }

void remove(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, kContainers, "holds no items");
    if (!menu) return answer(call, menu.error());
    const Result<nlohmann::json> reference = args.required<nlohmann::json>("item");
    if (!reference) return answer(call, reference.error());
    // referenced_item would build a new item from an options object, and a new item cannot be in
    // this menu, so objects are turned away first.
    if (reference.value().is_object()) return answer(call, args.invalid("item", "an item to remove is a resource id or a [rid, kind] pair"));
    const Result<std::shared_ptr<MenuItem>> item =
        referenced_item(app, args, resource_owner(app, call.window_label), reference.value(), "item");
    if (!item) return answer(call, item.error());
    // Matches the object itself, not its id or text. When it is not found the menu is unchanged,
    // so changed() is skipped.
    if (!menu.value()->remove(*item.value()))
        return answer(call, Error{ErrorKind::not_found, "the item is not in this menu"});
    app.menus().changed();
    answer(call, nlohmann::json(nullptr));
}

void remove_at(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, kContainers, "holds no items");
    if (!menu) return answer(call, menu.error());
    const Result<std::size_t> position = args.required<std::size_t>("position");
    if (!position) return answer(call, position.error());
    // The returned pointer keeps the item alive after the menu lets go of it, so it can still be
    // described in the answer.
    const std::shared_ptr<MenuItem> removed = menu.value()->remove_at(position.value());
    // No item at that position is not an error: the page gets null and changed() is not called.
    if (!removed) return answer(call, nlohmann::json(nullptr));
    app.menus().changed();
    answer(call, menu_object_json(app, resource_owner(app, call.window_label), removed));
}

void items(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, kContainers, "holds no items");
    if (!menu) return answer(call, menu.error());
    const ResourceTable::Owner owner = resource_owner(app, call.window_label);
    nlohmann::json listed = nlohmann::json::array();
    for (const std::shared_ptr<MenuItem>& item : menu.value()->items()) {
        // Children are reported in menu order, under the calling window's owner, in the same form
        // that remove_at and get answer with.
        listed.push_back(menu_object_json(app, owner, item));
    }
    answer(call, std::move(listed));
}

void get(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, kContainers, "holds no items");
    if (!menu) return answer(call, menu.error());
    const Result<nlohmann::json> id_value = args.required<nlohmann::json>("id");
    if (!id_value) return answer(call, id_value.error());
    // item_id also takes whole numbers, so an id given as 5 finds the item whose id is the text
    // "5".
    const Result<std::optional<std::string>> id = item_id(args, id_value.value(), "id");
    if (!id) return answer(call, id.error());
    const std::shared_ptr<MenuItem> found =
        menu.value()->find_if([&](const MenuItem& item) { return item.id() == *id.value(); });
    answer(call, found ? menu_object_json(app, resource_owner(app, call.window_label), found) : nlohmann::json(nullptr));
}

void popup(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, kContainers, "cannot pop up");
    if (!menu) return answer(call, menu.error());
    const Result<WindowId> window = target_window(app, call, args);
    if (!window) return answer(call, window.error());
    const Result<std::optional<nlohmann::json>> at_value = args.optional<nlohmann::json>("at");
    if (!at_value) return answer(call, at_value.error());
    // Left empty when the page gives no position, and passed on that way for popup to choose one.
    std::optional<Position> at;
    if (at_value.value()) {
        const nlohmann::json& point = *at_value.value();
        const auto x = point.is_object() ? point.find("x") : point.end();
        const auto y = point.is_object() ? point.find("y") : point.end();
        // The order of these tests matters: the iterators are dereferenced only after both are
        // known to be found, and get<double> would throw on a value that is not a number. {"x":
        // 10} stops at the missing y, while {"x": 10, "y": 20.5} passes.
        if (!point.is_object() || x == point.end() || y == point.end() || !x->is_number() || !y->is_number() ||
            !std::isfinite(x->get<double>()) || !std::isfinite(y->get<double>())) {
            return answer(call, args.invalid("at", "a position is {x, y} in logical pixels of the window"));
        }
        at = Position{x->get<double>(), y->get<double>()};
    }
    const Result<void> shown = app.menus().popup(window.value(), menu.value(), at);
    if (!shown) return answer(call, shown.error());
    answer(call, nlohmann::json(nullptr));
}

void set_as_window_menu(CommandHost& app, Invoke& call, const CommandArgs& args) {
    // Narrower than popup: a submenu can pop up but is refused here.
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, {MenuKind::menu}, "cannot be a window's menu");
    if (!menu) return answer(call, menu.error());
    const Result<WindowId> window = target_window(app, call, args);
    if (!window) return answer(call, window.error());
    const Result<void> shown = app.menus().set_window_menu(window.value(), menu.value());
    if (!shown) return answer(call, shown.error());
    answer(call, nlohmann::json(nullptr));
}

// Windows and Linux have no application menu of their own: it becomes every window's menu.
void set_as_app_menu(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> menu = held_of(app, args, {MenuKind::menu}, "cannot be the app menu");
    if (!menu) return answer(call, menu.error());
    std::vector<WindowId> windows;
    for (const std::string& label : app.window_labels()) {
        // A label that gives no window id is skipped, so it does not fail the whole command.
        if (const std::optional<WindowId> window = app.window_id(label)) windows.push_back(*window);
    }
    const Result<void> shown = app.menus().set_app_menu(menu.value(), windows);
    if (!shown) return answer(call, shown.error());
    answer(call, nlohmann::json(nullptr));
}

// One handler serves several names, so the message takes the name from the call: the text after
// the first '|'. Without a '|', npos + 1 wraps to 0 and the whole command is used.
void not_on_this_platform(CommandHost&, Invoke& call, const CommandArgs&) {
    answer(call, Error{ErrorKind::refused, "menu|" + call.command.substr(call.command.find('|') + 1) +
                                               " is not supported on this platform"});
}

void text(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, kLabelled, "has no text");
    if (!item) return answer(call, item.error());
    answer(call, nlohmann::json(item.value()->text));
}

void set_text(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, kLabelled, "has no text");
    if (!item) return answer(call, item.error());
    Result<std::string> text = args.required<std::string>("text");
    if (!text) return answer(call, text.error());
    // Changes the shared object in place, so every holder of this item sees the new text.
    item.value()->text = std::move(text).value();
    app.menus().changed();
    answer(call, nlohmann::json(nullptr));
}

void is_enabled(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, kLabelled, "cannot be enabled or disabled");
    if (!item) return answer(call, item.error());
    answer(call, nlohmann::json(item.value()->enabled));
}

void set_enabled(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, kLabelled, "cannot be enabled or disabled");
    if (!item) return answer(call, item.error());
    const Result<bool> enabled = args.required<bool>("enabled");
    if (!enabled) return answer(call, enabled.error());
    item.value()->enabled = enabled.value();
    app.menus().changed();
    answer(call, nlohmann::json(nullptr));
}

// Keeps the parsed accelerator and its source text in step: both are set or both are cleared.
// Leaving the argument out is how a page removes an accelerator.
void set_accelerator(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, kKeyed, "has no accelerator");
    if (!item) return answer(call, item.error());
    const Result<std::optional<std::string>> text = args.optional<std::string>("accelerator");
    if (!text) return answer(call, text.error());
    if (!text.value()) {
        item.value()->accelerator.reset();
        item.value()->accelerator_text.reset();
    } else {
        // Parsing comes before either field is assigned, so a text that cannot be parsed leaves
        // the old accelerator working. The parser's message is passed on under the argument's
        // name.
        Result<Accelerator> accelerator = parse_accelerator(*text.value());
        if (!accelerator) return answer(call, args.invalid("accelerator", accelerator.error().message));
        item.value()->accelerator = std::move(accelerator).value();
        item.value()->accelerator_text = *text.value();
    }
    app.menus().changed();
    answer(call, nlohmann::json(nullptr));
}

void is_checked(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, {MenuKind::check}, "cannot be checked");
    if (!item) return answer(call, item.error());
    answer(call, nlohmann::json(item.value()->checked));
}

void set_checked(CommandHost& app, Invoke& call, const CommandArgs& args) {
    const Result<std::shared_ptr<MenuItem>> item = held_of(app, args, {MenuKind::check}, "cannot be checked");
    if (!item) return answer(call, item.error());
    const Result<bool> checked = args.required<bool>("checked");
    if (!checked) return answer(call, checked.error());
    // Sets the given state and does not toggle, so repeating the command gives the same result.
    item.value()->checked = checked.value();
    app.menus().changed();
    answer(call, nlohmann::json(nullptr));
}

void set_icon(CommandHost& app, Invoke& call, const CommandArgs& args) {
    // Check items are left out although they have text, so kLabelled cannot be used here.
    const Result<std::shared_ptr<MenuItem>> item =
        held_of(app, args, {MenuKind::item, MenuKind::submenu, MenuKind::predefined}, "has no icon");
    if (!item) return answer(call, item.error());
    // The lambda holds its own shared_ptr to the item, so the item exists whenever with_icon runs
    // it. Its returned null is the command's result; this handler does not call answer itself
    // after this point.
    with_icon(app, call, args, "icon", [&app, item = item.value()](std::shared_ptr<const Image> icon) {
        item->icon = std::move(icon);
        app.menus().changed();
        return Result<nlohmann::json>(nlohmann::json(nullptr));
    });
}

}  // namespace

// The table is built on the first call and lasts for the rest of the program, so the returned
// reference stays valid. Its keys are the names that pages send, and renaming one breaks its
// callers.
const Area& menu_area() {
    static const Area area = {
        {"new", &new_object},
        {"append", &append},
        {"prepend", &prepend},
        {"insert", &insert},
        {"remove", &remove},
        {"remove_at", &remove_at},
        {"items", &items},
        {"get", &get},
        {"popup", &popup},
        {"create_default", &create_default},
        {"set_as_app_menu", &set_as_app_menu},
        {"set_as_window_menu", &set_as_window_menu},
        {"text", &text},
        {"set_text", &set_text},
        {"is_enabled", &is_enabled},
        {"set_enabled", &set_enabled},
        {"set_accelerator", &set_accelerator},
        {"set_as_windows_menu_for_nsapp", &not_on_this_platform},
        {"set_as_help_menu_for_nsapp", &not_on_this_platform},
        {"is_checked", &is_checked},
        {"set_checked", &set_checked},
        {"set_icon", &set_icon},
    };
    return area;
}

}  // namespace perch
