/*
 * Drives the menu and tray commands through the same call path a page uses and checks both the
 * JSON reply and what the fake backend was told to show. The fixture builds one menu and one tray
 * icon, tables of cases run single commands against them, and longer tests follow a sequence of
 * changes, clicks and page loads. Changes to a shown menu reach the backend through posted tasks,
 * so a test has to run those before it looks at the rebuilt menu. The accelerator parser is tested
 * at the end without the fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/menus/accelerator.h"
#include "shell/menus/menu_item.h"
#include "tests/unit/builtin_fixture.h"

namespace {

using nlohmann::json;
using perch::testing::BuiltinCommands;
using perch::testing::same_shape;
using perch::testing::tiny_png;

// The backend's window_menus and the window events are keyed by this number, while commands name
// the same window "main".
constexpr perch::WindowId kMain = 1;

// The main window's local page with a menu of three items (an item, a check
// item and a submenu holding one item) and a tray icon, both made through the
// commands as a page makes them.
class MenuCommands : public BuiltinCommands {
protected:
    // The base fixture must be set up first because ok() already sends commands. The order also
    // fixes resource ids: the refusal table spells out the menu's id as 2, so creating another
    // resource before the menu would break those texts.
    void SetUp() override {
        BuiltinCommands::SetUp();
        // The first and last items give no kind and become a MenuItem. "Deep" has the number 7 as
        // its id, which replies give back as the text "7".
        const json menu = ok("plugin:menu|new", {{"kind", "Menu"},
                                                 {"options",
                                                  {{"items",
                                                    {{{"text", "&Open"}, {"id", "open"}, {"accelerator", "Ctrl+O"}},
                                                     {{"kind", "Check"}, {"text", "Scanner"}, {"id", "scanner"}},
                                                     {{"kind", "Submenu"},
                                                      {"text", "More"},
                                                      {"id", "more"},
                                                      {"items", {{{"text", "Deep"}, {"id", 7}}}}}}}}}});
        // The reply to `new` is a pair of resource id and item id; the later commands take the
        // first.
        menu_ = menu.at(0).get<std::uint32_t>();
        const json tray = ok("plugin:tray|new", {{"options", {{"id", "till"}, {"tooltip", "Kestro POS"}}}});
        tray_ = tray.at(0).get<std::uint32_t>();
    }

    // The reply of a call that must succeed.
    json ok(const std::string& command, json payload = json::object()) {
        const Answer answer = call(command, std::move(payload));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns json. The test therefore goes on after a failed call, with the
        // error text as its reply.
        EXPECT_TRUE(answer.ok) << command << ": " << std::get<json>(answer.body).dump();
        // A reply of raw bytes becomes a JSON null, so the caller's own comparison fails instead
        // of std::get throwing.
        return std::holds_alternative<json>(answer.body) ? std::get<json>(answer.body) : json();
    }
    // The error text of a call that must fail.
    std::string refused(const std::string& command, json payload) {
        const Answer answer = call(command, std::move(payload));
        EXPECT_FALSE(answer.ok) << command;
        // If the call succeeded after all, a reply that is not a string makes get throw, which
        // GoogleTest reports as a further failure of the same test.
        return std::get<json>(answer.body).get<std::string>();
    }
    // `value` with "$menu", "$tray", "$item" (the menu's first item) and
    // "$check" (its check item) replaced by their resource ids, at any depth.
    json resolve(json value) {
        if (value == "$menu") return menu_;
        if (value == "$tray") return tray_;
        // This sends a real `items` command, so the menu must still hold the item when a payload
        // is resolved.
        if (value == "$item") return item(0).at(0);
        if (value == "$check") return item(1).at(0);
        if (value.is_object() || value.is_array()) {
            // For an object this walks the values and leaves the keys alone. Just a string that
            // equals a placeholder as a whole is replaced, so {"menu", ["$menu", "Menu"]} becomes
            // {"menu", [2, "Menu"]}.
            for (auto& member : value) member = resolve(member);
        }
        return value;
    }
    // The [rid, kind, id] of the menu's item at `index`.
    json item(std::size_t index) { return ok("plugin:menu|items", {{"rid", menu_}}).at(index); }

    // The events that reached the main window's page listeners, as the shell evaluates them there.
    std::vector<std::string> delivered(const std::string& event) {
        // The log is never emptied here, so the result covers the whole test so far and the
        // expected counts below are running totals.
        std::vector<std::string> found;
        for (const std::string& script : log_.scripts) {
            if (script.find(event) != std::string::npos) found.push_back(script);
        }
        return found;
    }

    // Resource ids as the page knows them. They stop working once a new document is committed, and
    // tray_ differs in meaning from the key under which the backend keeps the icon.
    std::uint32_t menu_ = 0;
    std::uint32_t tray_ = 0;
};

// One command, its arguments and a sample of the reply.
struct MenuCase {
    const char* command;
    json payload;  // with the fixture's ids as MenuCommands::resolve reads them
    json shape;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.command << " " << c.payload.dump(); }

// The fixture already derives from the test base class, so the parameter comes in through
// WithParamInterface and not TestWithParam.
class EveryMenuAndTrayCommand : public MenuCommands, public ::testing::WithParamInterface<MenuCase> {};

// Menu objects travel as tuples ([rid, kind, id]): an expected array of more
// than one member is matched member by member.
::testing::AssertionResult shaped(const json& actual, const json& expected) {
    // Scalars, objects and empty arrays are left to same_shape; the code below handles arrays with
    // members.
    if (!expected.is_array() || expected.empty()) return same_shape(actual, expected);
    // An expected array of one member is a pattern for a list of any length above zero. For
    // `items` the expected [[0, "", ""]] has one member, so each of the menu's three tuples is
    // compared with [0, "", ""].
    if (expected.size() == 1 && actual.is_array() && !actual.empty()) {
        for (const json& member : actual) {
            if (auto inner = shaped(member, expected[0]); !inner) return inner;
        }
        return ::testing::AssertionSuccess();
    }
    // Tuples must agree in length: [0, ""] accepts two members and rejects three. An empty reply
    // to a one-member pattern also ends here, since 0 is not 1.
    if (!actual.is_array() || actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << actual.dump() << " is not shaped like " << expected.dump();
    }
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Recursing keeps the rules the same at each depth, and the first mismatch is returned
        // with its own message.
        if (auto member = shaped(actual[index], expected[index]); !member) return member;
    }
    return ::testing::AssertionSuccess();
}

TEST_P(EveryMenuAndTrayCommand, AnswersWithTheDocumentedShape) {
    // Placeholders are resolved here and not in the table, because the ids exist only after SetUp
    // has run for this case.
    const Answer answer = call(GetParam().command, resolve(GetParam().payload));
    // A refused call carries an error text as its body, so comparing shapes after that would only
    // hide the reason.
    ASSERT_TRUE(answer.ok) << std::get<json>(answer.body).dump();
    EXPECT_TRUE(shaped(std::get<json>(answer.body), GetParam().shape));
}

// The tuple for the fixture's first item, which removing at position 0 has to hand back.
const json kItemRef = json::array({0, "MenuItem", "open"});
const json kTray = {{"rid", "$tray"}};

// Each case gets a fresh fixture, so removing an item in one does not disturb the next. Several
// cases fix how a miss is answered: remove_at with position 9 and lookups of an unknown id give
// null, not an error. Others fix the accepted forms: `items` may be a single object, a tray's menu
// may be a bare id or an [id, kind] pair, and an icon may be an image resource id, raw pixels or
// null.
INSTANTIATE_TEST_SUITE_P(
    Areas, EveryMenuAndTrayCommand,
    ::testing::Values(
        MenuCase{"plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "Void"}}}}, json::array({0, ""})},
        MenuCase{"plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}}, json::array({0, ""})},
        MenuCase{"plugin:menu|append", {{"rid", "$menu"}, {"items", {{"kind", "Separator"}}}}, nullptr},
        MenuCase{"plugin:menu|prepend", {{"rid", "$menu"}, {"items", {{"text", "First"}}}}, nullptr},
        MenuCase{"plugin:menu|insert", {{"rid", "$menu"}, {"items", {{"text", "Second"}}}, {"position", 1}}, nullptr},
        MenuCase{"plugin:menu|remove", {{"rid", "$menu"}, {"item", "$item"}}, nullptr},
        MenuCase{"plugin:menu|remove_at", {{"rid", "$menu"}, {"position", 0}}, kItemRef},
        MenuCase{"plugin:menu|remove_at", {{"rid", "$menu"}, {"position", 9}}, nullptr},
        MenuCase{"plugin:menu|items", {{"rid", "$menu"}, {"kind", "Menu"}}, json::array({json::array({0, "", ""})})},
        MenuCase{"plugin:menu|get", {{"rid", "$menu"}, {"id", 7}}, json::array({0, "MenuItem", "7"})},
        MenuCase{"plugin:menu|get", {{"rid", "$menu"}, {"id", "nothing"}}, nullptr},
        MenuCase{"plugin:menu|popup", {{"rid", "$menu"}, {"at", {{"x", 10}, {"y", 20}}}}, nullptr},
        MenuCase{"plugin:menu|create_default", {}, json::array({0, ""})},
        MenuCase{"plugin:menu|set_as_app_menu", {{"rid", "$menu"}}, nullptr},
        MenuCase{"plugin:menu|set_as_window_menu", {{"rid", "$menu"}, {"window", "main"}}, nullptr},
        MenuCase{"plugin:menu|text", {{"rid", "$item"}}, "&Open"},
        MenuCase{"plugin:menu|set_text", {{"rid", "$item"}, {"text", "Open…"}}, nullptr},
        MenuCase{"plugin:menu|is_enabled", {{"rid", "$item"}}, true},
        MenuCase{"plugin:menu|set_enabled", {{"rid", "$item"}, {"enabled", false}}, nullptr},
        MenuCase{"plugin:menu|set_accelerator", {{"rid", "$item"}, {"accelerator", "CmdOrCtrl+Shift+O"}}, nullptr},
        MenuCase{"plugin:menu|set_accelerator", {{"rid", "$item"}, {"accelerator", nullptr}}, nullptr},
        MenuCase{"plugin:menu|set_icon", {{"rid", "$item"}, {"icon", 1}}, nullptr},
        MenuCase{"plugin:menu|set_icon", {{"rid", "$item"}, {"icon", nullptr}}, nullptr},
        MenuCase{"plugin:tray|new", {{"options", {{"menu", "$menu"}, {"icon", 1}, {"title", "Till"}}}},
                 json::array({0, ""})},
        MenuCase{"plugin:tray|get_by_id", {{"id", "till"}}, 0},
        MenuCase{"plugin:tray|get_by_id", {{"id", "other"}}, nullptr},
        MenuCase{"plugin:tray|remove_by_id", {{"id", "till"}}, nullptr},
        MenuCase{"plugin:tray|set_icon", {{"rid", "$tray"}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}},
                 nullptr},
        MenuCase{"plugin:tray|set_menu", {{"rid", "$tray"}, {"menu", {"$menu", "Menu"}}}, nullptr},
        MenuCase{"plugin:tray|set_menu", {{"rid", "$tray"}, {"menu", nullptr}}, nullptr},
        MenuCase{"plugin:tray|set_tooltip", {{"rid", "$tray"}, {"tooltip", "Till 2"}}, nullptr},
        MenuCase{"plugin:tray|set_title", {{"rid", "$tray"}, {"title", nullptr}}, nullptr},
        MenuCase{"plugin:tray|set_visible", {{"rid", "$tray"}, {"visible", false}}, nullptr},
        MenuCase{"plugin:tray|set_temp_dir_path", {{"rid", "$tray"}, {"path", "/tmp"}}, nullptr},
        MenuCase{"plugin:tray|set_icon_as_template", {{"rid", "$tray"}, {"asTemplate", true}}, nullptr},
        MenuCase{"plugin:tray|set_icon_with_as_template", {{"rid", "$tray"}, {"icon", 1}, {"asTemplate", true}},
                 nullptr},
        MenuCase{"plugin:tray|set_show_menu_on_left_click", {{"rid", "$tray"}, {"onLeft", false}}, nullptr}));

// The three macOS-only commands and every refusal with its exact text.
struct RefusedMenuCase {
    const char* command;
    json payload;
    // Compared as a whole, so rewording a message in the shell means changing it here too.
    const char* error;
};

void PrintTo(const RefusedMenuCase& c, std::ostream* os) { *os << c.command << " " << c.payload.dump(); }

class RefusedMenuArguments : public MenuCommands, public ::testing::WithParamInterface<RefusedMenuCase> {};

// The placeholders are looked up before the refused call, so a failing lookup shows up as a
// failure of its own.
TEST_P(RefusedMenuArguments, AreAnsweredWithTheirReason) {
    EXPECT_EQ(refused(GetParam().command, resolve(GetParam().payload)), GetParam().error);
}

// Position 4 is refused because the menu has 3 items, unlike remove_at, which answers null past
// the end. A resource of the wrong type counts as missing: setting a tooltip on the menu gives
// "resource not found: 2". A 1×1 RGBA image needs 1 × 1 × 4 = 4 bytes, so one byte is too few,
// while a plain array of numbers is read as an encoded image file. The three folder cases cover a
// relative path, an absolute path that does not exist, and one that exists but is no folder.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedMenuArguments,
    ::testing::Values(
        RefusedMenuCase{"plugin:menu|set_as_windows_menu_for_nsapp", {{"rid", "$menu"}},
                        "menu|set_as_windows_menu_for_nsapp is not supported on this platform"},
        RefusedMenuCase{"plugin:menu|set_as_help_menu_for_nsapp", {{"rid", "$menu"}},
                        "menu|set_as_help_menu_for_nsapp is not supported on this platform"},
        RefusedMenuCase{"plugin:menu|new", {{"kind", "Window"}},
                        "invalid args `kind` for command `new`: unknown menu kind `Window`: expected Menu, Submenu, "
                        "MenuItem, Check, Separator or Predefined"},
        RefusedMenuCase{"plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Print"}}}},
                        "invalid args `options.item` for command `new`: a Predefined item names one of Undo, Redo, "
                        "Cut, Copy, Paste, SelectAll, Minimize, Maximize, CloseWindow, Quit"},
        RefusedMenuCase{"plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"id", true}}}},
                        "invalid args `options.id` for command `new`: an item id is a string or a whole number, got "
                        "boolean"},
        RefusedMenuCase{"plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Hyper+A"}}}},
                        "invalid args `options.accelerator` for command `new`: unknown modifier `Hyper` in the "
                        "accelerator `Ctrl+Hyper+A`"},
        RefusedMenuCase{"plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"icon", "logo.png"}}}},
                        "invalid args `options.icon` for command `new`: an icon here is an image resource id or "
                        "{rgba, width, height}, got string"},
        RefusedMenuCase{"plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"kind", "Menu"}}}}}}},
                        "a menu cannot be an item of another menu; use a submenu"},
        RefusedMenuCase{"plugin:menu|append", {{"rid", "$menu"}, {"items", "$menu"}}, "a menu cannot be an item of another menu; use a submenu"},
        RefusedMenuCase{"plugin:menu|append", {{"rid", "$item"}, {"items", {{"text", "x"}}}}, "a MenuItem holds no items"},
        RefusedMenuCase{"plugin:menu|append", {{"rid", "$menu"}, {"kind", "Submenu"}, {"items", "$item"}},
                        "resource 2 is a Menu, not a Submenu"},
        RefusedMenuCase{"plugin:menu|insert", {{"rid", "$menu"}, {"items", {{"text", "x"}}}, {"position", 4}},
                        "position 4 is past the end of a menu of 3 items"},
        RefusedMenuCase{"plugin:menu|remove", {{"rid", "$menu"}, {"item", 1}}, "resource not found: 1"},
        RefusedMenuCase{"plugin:menu|set_checked", {{"rid", "$item"}, {"checked", true}}, "a MenuItem cannot be checked"},
        RefusedMenuCase{"plugin:menu|text", {{"rid", "$menu"}}, "a Menu has no text"},
        RefusedMenuCase{"plugin:menu|set_accelerator", {{"rid", "$check"}, {"accelerator", "F25"}},
                        "invalid args `accelerator` for command `set_accelerator`: unknown key `F25` in the "
                        "accelerator `F25`"},
        RefusedMenuCase{"plugin:menu|popup", {{"rid", "$item"}}, "a MenuItem cannot pop up"},
        RefusedMenuCase{"plugin:menu|popup", {{"rid", "$menu"}, {"at", {{"x", "left"}, {"y", 1}}}},
                        "invalid args `at` for command `popup`: a position is {x, y} in logical pixels of the window"},
        RefusedMenuCase{"plugin:menu|set_as_window_menu", {{"rid", "$menu"}, {"window", "other"}},
                        "window not found: other"},
        RefusedMenuCase{"plugin:menu|set_icon", {{"rid", "$item"}, {"icon", {{"rgba", {1}}, {"width", 1}, {"height", 1}}}},
                        "invalid args `icon` for command `set_icon`: expected 4 bytes for a 1×1 RGBA image (at most "
                        "268435456), got 1"},
        RefusedMenuCase{"plugin:menu|set_icon", {{"rid", "$item"}, {"icon", {1, 2, 3}}},
                        "cannot decode the image: Unrecognized image file format"},
        RefusedMenuCase{"plugin:tray|new", {{"options", {{"id", "till"}}}}, "a tray icon with id `till` already exists"},
        RefusedMenuCase{"plugin:tray|new", {{"options", {{"menu", "$item"}}}}, "a MenuItem cannot be a tray icon's menu"},
        RefusedMenuCase{"plugin:tray|set_temp_dir_path", {{"rid", "$tray"}, {"path", "relative/icons"}},
                        "invalid args `path` for command `set_temp_dir_path`: the folder `relative/icons` is not an "
                        "absolute path to an existing folder"},
        RefusedMenuCase{"plugin:tray|set_temp_dir_path", {{"rid", "$tray"}, {"path", "/no/such/kestro/folder"}},
                        "invalid args `path` for command `set_temp_dir_path`: the folder `/no/such/kestro/folder` is "
                        "not an absolute path to an existing folder"},
        RefusedMenuCase{"plugin:tray|set_temp_dir_path", {{"rid", "$tray"}, {"path", "/dev/null"}},
                        "invalid args `path` for command `set_temp_dir_path`: the folder `/dev/null` is not an "
                        "absolute path to an existing folder"},
        RefusedMenuCase{"plugin:tray|remove_by_id", {{"id", "other"}}, "no tray icon with id `other`"},
        RefusedMenuCase{"plugin:tray|set_tooltip", {{"rid", "$menu"}, {"tooltip", "x"}}, "resource not found: 2"}));

// The argument reader's three texts hold in these areas as in the others.
TEST_F(MenuCommands, ArgumentsAreReadLikeEveryOtherArea) {
    // std::pair deduces const char* for both members, whatever the length of the literals. The
    // loop needs that, since all elements of a braced list must have one type.
    for (const auto& [command, key] : {std::pair{"plugin:menu|new", "kind"}, std::pair{"plugin:menu|text", "rid"},
                                       std::pair{"plugin:tray|get_by_id", "id"}, std::pair{"plugin:tray|set_visible", "visible"}}) {
        // The messages name the command without its area: "plugin:menu|new" gives "new".
        const std::string name = std::string(command).substr(std::string(command).find('|') + 1);
        const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + name + "`: command " + name;
        EXPECT_EQ(refused(command, json::object()), prefix + " missing required key " + key);
        // A body of raw bytes has no keys to look up, so the reader must say so instead of
        // reporting a missing key.
        const Answer bytes = call_with_body(command, std::vector<std::uint8_t>{1});
        EXPECT_EQ(std::get<json>(bytes.body), prefix + " expected a value for key " + key + " but the IPC call used a bytes payload");
    }
}

TEST_F(MenuCommands, AWindowMenuShowsWhatThePageBuiltAndFollowsItsChanges) {
    // No window is named, so the menu goes to the window the call came from.
    ok("plugin:menu|set_as_window_menu", {{"rid", menu_}});
    // Stops the test here, because at() below would throw for a window without a menu.
    ASSERT_TRUE(backend_->window_menus.count(kMain));
    const perch::MenuView& shown = backend_->window_menus.at(kMain);
    ASSERT_EQ(shown.entries.size(), 3u);
    EXPECT_EQ(shown.entries[0].text, "&Open");
    // The first flag is Ctrl, and the key is held apart from the modifiers.
    EXPECT_EQ(shown.entries[0].accelerator, (perch::Accelerator{true, false, false, false, "O"}));
    EXPECT_EQ(shown.entries[1].kind, perch::MenuEntry::Kind::check);
    ASSERT_EQ(shown.entries[2].children.size(), 1u);
    EXPECT_EQ(shown.entries[2].children[0].text, "Deep");

    // A burst of changes rebuilds the shown menu once, when the UI thread gets to it.
    const int builds = backend_->window_menu_builds;
    ok("plugin:menu|set_text", {{"rid", item(0).at(0)}, {"text", "Open…"}});
    ok("plugin:menu|set_enabled", {{"rid", item(0).at(0)}, {"enabled", false}});
    ok("plugin:menu|append", {{"rid", menu_}, {"items", {{"kind", "Separator"}}}});
    // All three commands have been answered, yet nothing is rebuilt until the posted task runs. A
    // rebuild per change would give builds + 3 afterwards.
    EXPECT_EQ(backend_->window_menu_builds, builds);
    backend_->run_posted_tasks();
    EXPECT_EQ(backend_->window_menu_builds, builds + 1);
    const perch::MenuView& changed = backend_->window_menus.at(kMain);
    // Three items and the appended separator make four, with the separator last at index 3.
    ASSERT_EQ(changed.entries.size(), 4u);
    EXPECT_EQ(changed.entries[0].text, "Open…");
    EXPECT_FALSE(changed.entries[0].enabled);
    EXPECT_EQ(changed.entries[3].kind, perch::MenuEntry::Kind::separator);
}

TEST_F(MenuCommands, ChoosingAnItemReachesThePageAndAPredefinedOneActs) {
    // Listening has to come before the click, or no script would be evaluated for it.
    ok("plugin:event|listen", {{"event", "perch://menu-event"}, {"handler", 42}});
    ok("plugin:menu|set_as_window_menu", {{"rid", menu_}});
    // A copy, because the backend's entry is replaced further down while the entries and keys seen
    // here are still used.
    const perch::MenuView shown = backend_->window_menus.at(kMain);

    backend_->events().on_menu_item_activated(kMain, shown.entries[0].key);
    ASSERT_EQ(delivered("perch://menu-event").size(), 1u);
    // The page is told the item's id, not its text or its resource id.
    EXPECT_NE(delivered("perch://menu-event")[0].find("\"payload\":\"open\""), std::string::npos);

    // A check item turns over, and the shown menu says so.
    backend_->events().on_menu_item_activated(kMain, shown.entries[1].key);
    // The item's own state changes at once; the shown menu follows only after the posted tasks
    // have run.
    EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", item(1).at(0)}}), true);
    backend_->run_posted_tasks();
    EXPECT_TRUE(backend_->window_menus.at(kMain).entries[1].checked);

    // Disabled items and keys no shown menu has do nothing.
    ok("plugin:menu|set_enabled", {{"rid", item(0).at(0)}, {"enabled", false}});
    // No posted task has run since the item was disabled, so the click must be judged by the
    // item's current state and not by the menu as last shown.
    backend_->events().on_menu_item_activated(kMain, shown.entries[0].key);
    backend_->events().on_menu_item_activated(kMain, 999999);
    // One event for "open" and one for the check item make two; the last two clicks added none.
    EXPECT_EQ(delivered("perch://menu-event").size(), 2u);

    const json defaults = ok("plugin:menu|create_default");
    ok("plugin:menu|set_as_window_menu", {{"rid", defaults.at(0)}});
    const perch::MenuView standard = backend_->window_menus.at(kMain);
    ASSERT_EQ(standard.entries.size(), 3u);
    EXPECT_EQ(standard.entries[1].text, "&Edit");
    // The position counts all children of the Edit menu, so an entry added before Copy moves it.
    // The text check below catches that before the wrong key is clicked.
    const perch::MenuEntry& copy = standard.entries[1].children[4];
    EXPECT_EQ(copy.text, "&Copy");
    backend_->events().on_menu_item_activated(kMain, copy.key);
    backend_->events().on_menu_item_activated(kMain, standard.entries[2].children[0].key);  // Minimize
    // Predefined items are carried out by the backend, which records them in the order they were
    // chosen.
    EXPECT_EQ(backend_->actions, (std::vector<std::string>{"copy", "minimize"}));
    EXPECT_EQ(delivered("perch://menu-event").size(), 2u);  // the shell's own items tell no page
}

TEST_F(MenuCommands, APopupOpensWhereAskedInTheCallersWindow) {
    ok("plugin:menu|popup", {{"rid", menu_}, {"at", {{"x", 12.5}, {"y", 40}}}});
    ok("plugin:menu|popup", {{"rid", menu_}});
    ASSERT_EQ(backend_->popups.size(), 2u);
    // The position is optional, and it must be present before it is dereferenced on the next line.
    ASSERT_TRUE(backend_->popups[0].second);
    EXPECT_EQ(*backend_->popups[0].second, (perch::Position{12.5, 40}));
    EXPECT_FALSE(backend_->popups[1].second);  // at the pointer
    EXPECT_EQ(backend_->popups[0].first.entries.size(), 3u);
}

// A page can chain submenus as deep as it likes and share one item among many
// submenus; the shell neither shows an unbounded tree nor runs out of stack
// walking or releasing it.
TEST_F(MenuCommands, MenusTooDeepOrTooLargeAreRefusedAndReleasedSafely) {
    json top = ok("plugin:menu|new", {{"kind", "Menu"}});
    json parent = top;
    for (int level = 0; level < 20000; ++level) {
        const json sub = ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "level"}}}});
        // `items` also takes a bare resource id. The chain is not on show, so appending goes
        // through at any depth and the limit applies only when the menu is to be displayed.
        ok("plugin:menu|append", {{"rid", parent.at(0)}, {"items", sub.at(0)}});
        parent = sub;
    }
    EXPECT_EQ(refused("plugin:menu|set_as_window_menu", {{"rid", top.at(0)}}), "the menu nests deeper than 16 levels");
    // Here `parent` is the deepest submenu, so accepting `top` would close the chain into a loop.
    EXPECT_EQ(refused("plugin:menu|append", {{"rid", parent.at(0)}, {"items", top.at(0)}}),
              "a menu cannot be an item of another menu; use a submenu");

    // Submenus each holding the next one three times: 3^9 entries if shown.
    json wide = ok("plugin:menu|new", {{"kind", "Menu"}});
    // The chain below is ten submenus deep, within the 16 levels allowed, so it is the number of
    // entries that gets it refused. Counting `first` itself, the levels add up to 1 + 3 + 9 + … +
    // 19683 = 29524 entries, though only eleven menu objects exist.
    const json first = ok("plugin:menu|new", {{"kind", "Submenu"}});
    ok("plugin:menu|append", {{"rid", wide.at(0)}, {"items", first.at(0)}});
    json next = first;
    for (int level = 0; level < 9; ++level) {
        const json sub = ok("plugin:menu|new", {{"kind", "Submenu"}});
        // Naming one id three times is allowed: the submenu is shared, but it counts anew each
        // time it would be shown.
        ok("plugin:menu|append", {{"rid", next.at(0)}, {"items", {sub.at(0), sub.at(0), sub.at(0)}}});
        next = sub;
    }
    EXPECT_EQ(refused("plugin:menu|popup", {{"rid", wide.at(0)}}), "the menu has more than 5000 entries");

    // A change that would make a shown menu unshowable is refused and undone.
    ok("plugin:menu|set_as_window_menu", {{"rid", menu_}});
    const json more = item(2);
    EXPECT_EQ(refused("plugin:menu|append", {{"rid", more.at(0)}, {"items", json::array({first.at(0)})}}),
              "the menu has more than 5000 entries");
    // Only "Deep" is left, which shows that the refused append was taken back and not just
    // reported.
    EXPECT_EQ(ok("plugin:menu|items", {{"rid", more.at(0)}}).size(), 1u);

    // Everything the page made goes when it does; the window keeps its menu.
    backend_->events().on_document_committed(kMain);
    EXPECT_EQ(refused("plugin:menu|items", {{"rid", top.at(0)}}), "resource not found: " + top.at(0).dump());
}

TEST_F(MenuCommands, WhatAPageMadeGoesWithItButWhatIsShownStays) {
    ok("plugin:event|listen", {{"event", "perch://menu-event"}, {"handler", 42}});
    ok("plugin:menu|set_as_window_menu", {{"rid", menu_}});
    // Fetched before the new document arrives, because item() needs menu_, which is gone
    // afterwards.
    const json open = item(0);
    backend_->events().on_document_committed(kMain);

    // The menu, one of its items, the tray icon and the image the icon cases use as resource 1
    // must all be forgotten.
    for (const json& rid : {json(menu_), open.at(0), json(tray_), json(1)}) {
        EXPECT_EQ(refused("plugin:resources|close", {{"rid", rid}}), "resource not found: " + rid.dump());
    }
    // The window still shows the menu, and choosing from it still reaches the (new) page.
    ok("plugin:event|listen", {{"event", "perch://menu-event"}, {"handler", 43}});
    backend_->events().on_menu_item_activated(kMain, backend_->window_menus.at(kMain).entries[0].key);
    // One click gives two scripts here, where a single listener got one per click: the event has
    // been listened to twice, once on each side of the page change.
    EXPECT_EQ(delivered("perch://menu-event").size(), 2u);
    // The tray icon stays too, and a page can find it again.
    EXPECT_EQ(backend_->trays.size(), 1u);
    // The reply is a bare resource id, not a pair, so it can be passed on as it is. It is needed
    // because tray_ no longer resolves.
    const json found = ok("plugin:tray|get_by_id", {{"id", "till"}});
    ok("plugin:tray|set_tooltip", {{"rid", found}, {"tooltip", "Back"}});
    EXPECT_EQ(backend_->trays.begin()->second.tooltip, "Back");
}

TEST_F(MenuCommands, TrayIconsShowTheirStateAndReportClicks) {
    ASSERT_EQ(backend_->trays.size(), 1u);
    // The backend's own key for the icon, which is what tray events carry. It stays the same while
    // the icon's state changes.
    const std::uint32_t key = backend_->trays.begin()->first;
    EXPECT_EQ(backend_->trays.at(key).tooltip, "Kestro POS");
    EXPECT_TRUE(backend_->trays.at(key).menu_on_left_click);

    ok("plugin:tray|set_menu", {{"rid", tray_}, {"menu", menu_}});
    ok("plugin:tray|set_icon", {{"rid", tray_}, {"icon", tiny_png()}});  // decoded off the UI thread
    const perch::TrayView& shown = backend_->trays.at(key);
    ASSERT_TRUE(shown.menu);
    EXPECT_EQ(shown.menu->entries.size(), 3u);
    // The command has been answered by now, so the decoded icon must already be in place.
    ASSERT_TRUE(shown.icon);
    EXPECT_EQ(shown.icon->width(), 2u);

    // A state the notification area refuses leaves the icon as it was.
    backend_->fail_showing_tray = "the notification area is gone";
    EXPECT_EQ(refused("plugin:tray|set_tooltip", {{"rid", tray_}, {"tooltip", "Lost"}}), "the notification area is gone");
    EXPECT_EQ(refused("plugin:tray|new", {{"options", {{"id", "second"}}}}), "the notification area is gone");
    // A tray icon that could not be shown must not stay registered, or its id would be taken for
    // good.
    EXPECT_EQ(ok("plugin:tray|get_by_id", {{"id", "second"}}), nullptr);
    backend_->fail_showing_tray.reset();
    ok("plugin:tray|set_visible", {{"rid", tray_}, {"visible", false}});
    // Changing the visibility shows the icon's state again, so a tooltip kept from the refused
    // call would surface here as "Lost".
    EXPECT_EQ(backend_->trays.at(key).tooltip, "Kestro POS");

    ok("plugin:event|listen", {{"event", "perch://tray-event"}, {"handler", 5}});
    backend_->events().on_tray_event(key, {perch::TrayEvent::Kind::click, perch::TrayEvent::Button::right,
                                           perch::TrayEvent::ButtonState::up, 300, 1060});
    ASSERT_EQ(delivered("perch://tray-event").size(), 1u);
    // The text can be compared literally because nlohmann::json writes object keys in sorted
    // order. The coordinates must come out as whole numbers; 300.0 would not match.
    EXPECT_NE(delivered("perch://tray-event")[0].find(
                  R"("payload":{"button":"Right","buttonState":"Up","id":"till","position":{"x":300,"y":1060},"type":"Click"})"),
              std::string::npos)
        << delivered("perch://tray-event")[0];

    ok("plugin:tray|remove_by_id", {{"id", "till"}});
    EXPECT_TRUE(backend_->trays.empty());
    // The resource id still resolves after the removal by id, so the answer names the removed icon
    // instead of saying that the resource was not found.
    EXPECT_EQ(refused("plugin:tray|set_title", {{"rid", tray_}, {"title", "x"}}), "the tray icon `till` was removed");
}

struct AcceleratorCase {
    const char* text;
    perch::Accelerator expected;  // key empty: refused
};

// Parsing is a free function and needs no shell, so these cases skip the fixture.
class Accelerators : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerators, ReadModifiersAndOneKey) {
    const perch::Result<perch::Accelerator> read = perch::parse_accelerator(GetParam().text);
    // A case written with {} has an empty key, which no accepted accelerator has, so it can mark a
    // refusal without another field.
    if (GetParam().expected.key.empty()) {
        EXPECT_FALSE(read) << GetParam().text;
    } else {
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read.value(), GetParam().expected);
    }
}

// Names are read in any letter case and written in one form: "f12" becomes "F12", "ArrowUp"
// becomes "Up" and "Return" becomes "Enter". In "Ctrl++" the second plus is the key, while "Ctrl+"
// has none and is refused. F0, F25, two letters together, an empty text and a letter outside ASCII
// are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, Accelerators,
    ::testing::Values(AcceleratorCase{"CmdOrCtrl+S", {true, false, false, false, "S"}},
                      AcceleratorCase{"ctrl+shift+alt+super+f12", {true, true, true, true, "F12"}},
                      AcceleratorCase{"Ctrl++", {true, false, false, false, "Plus"}},
                      AcceleratorCase{"Alt+ArrowUp", {false, false, true, false, "Up"}},
                      AcceleratorCase{"Return", {false, false, false, false, "Enter"}},
                      AcceleratorCase{"7", {false, false, false, false, "7"}},
                      AcceleratorCase{"Ctrl+", {}}, AcceleratorCase{"Ctrl+F0", {}}, AcceleratorCase{"Ctrl+F25", {}},
                      AcceleratorCase{"Ctrl+AB", {}}, AcceleratorCase{"", {}}, AcceleratorCase{"Ctrl+é", {}}));

}  // namespace
