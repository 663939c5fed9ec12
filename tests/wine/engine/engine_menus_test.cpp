// Menus, pop-up menus, tray icons and documents on the Win32 backend against
// the stand-in engine: a page makes them through its ipc calls, the test reads
// them back through the real Windows API and acts as the user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <oleidl.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "shell/win32/tray_win32.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {

using namespace std::chrono_literals;

constexpr int kMenuListener = 77;
constexpr int kTrayListener = 78;

// The shell's own page, calling commands as a page script would.
class Page {
public:
    explicit Page(Driver& driver) : driver_(driver) {
        driver.page_navigates(kLocalPage);
        key_ = driver.invoke_key();
    }

    // The command's answer; a refusal is noted as a failure unless `refusal_expected`.
    json call(const std::string& command, const json& arguments, bool refusal_expected = false) {
        const json answer = driver_.ipc_request(kLocalPage, command, arguments.dump(), key_);
        const bool ok = answer.value("headers", json::object()).value("Perch-Ipc-Response", "") == "ok";
        driver_.expect(ok != refusal_expected, command + " answered " + answer.dump());
        return json::parse(answer.value("body", "null"), nullptr, false);
    }

    void listen(const char* event, int handler) { call("plugin:event|listen", {{"event", event}, {"handler", handler}}); }

    // The payloads the shell delivered to `handler`, in order, as `records` show them.
    static std::vector<json> delivered(const json& records, int handler) {
        std::vector<json> payloads;
        const std::string prefix = "window.__PERCH_INTERNALS__.runCallback(" + std::to_string(handler) + ", ";
        for (const auto& script : records.value("executed_scripts", json::array())) {
            const std::string text = script.get<std::string>();
            if (!text.starts_with(prefix)) continue;
            const json message = json::parse(text.substr(prefix.size(), text.size() - prefix.size() - 1), nullptr, false);
            payloads.push_back(message.value("payload", json()));
        }
        return payloads;
    }
    std::vector<json> delivered(int handler) { return delivered(driver_.records(), handler); }

    // Waits until `handler` has been given a payload that `matches`, or `payload` itself.
    bool wait_for_delivery(int handler, const std::function<bool(const json&)>& matches) {
        return driver_.wait_for([&](const json& records) {
            const std::vector<json> payloads = delivered(records, handler);
            return std::any_of(payloads.begin(), payloads.end(), matches);
        });
    }
    bool wait_for_delivery(int handler, const json& payload) {
        return wait_for_delivery(handler, [&](const json& given) { return given == payload; });
    }

private:
    Driver& driver_;
    std::string key_;
};

// A 2 × 1 image: an opaque red pixel and a half-transparent white one.
json small_icon() { return {{"rgba", {255, 0, 0, 255, 255, 255, 255, 128}}, {"width", 2}, {"height", 1}}; }

// File (Open, separator, Wrap checked, a disabled item, Recent ▸ a&b), Edit
// (Select All, Minimize, Close Window), and Help with an icon.
json store_menu() {
    const json file = {{"kind", "Submenu"},
                       {"text", "&File"},
                       {"items",
                        {{{"text", "&Open"}, {"id", "open"}, {"accelerator", "CmdOrCtrl+O"}},
                         {{"kind", "Separator"}},
                         {{"kind", "Check"}, {"text", "&Wrap"}, {"id", "wrap"}, {"checked", true}},
                         {{"text", "Void"}, {"id", "void"}, {"enabled", false}, {"accelerator", "Ctrl+D"}},
                         {{"kind", "Submenu"}, {"text", "&Recent"}, {"items", {{{"text", "a&&b"}, {"id", "ab"}}}}}}}};
    const json edit = {{"kind", "Submenu"},
                       {"text", "&Edit"},
                       {"items",
                        {{{"kind", "Predefined"}, {"item", "SelectAll"}, {"id", "select_all"}},
                         {{"kind", "Predefined"}, {"item", "Minimize"}, {"id", "minimize"}},
                         {{"kind", "Predefined"}, {"item", "CloseWindow"}, {"id", "close"}}}}};
    const json help = {{"text", "&Help"}, {"id", "help"}, {"icon", small_icon()}};
    return {{"kind", "Menu"}, {"options", {{"items", {file, edit, help}}}}};
}

struct Entry {
    std::wstring text;
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    HBITMAP bitmap = nullptr;
};

Entry entry_at(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return {};
    return {text, info.fType, info.fState, info.wID, info.hSubMenu, info.hbmpItem};
}

HMENU shown_bar(Driver& driver) {
    HMENU bar = nullptr;
    driver.wait_for([&](const json&) { return (bar = GetMenu(driver.main_window())) != nullptr; });
    return bar;
}

TEST(EngineMenus, WindowMenuIsBuiltWithItsEntriesAndTheClientAreaKeepsItsSize) {
    const ShellRun run = run_shell({}, [](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        HWND window = driver.main_window();
        RECT client_before{};
        GetClientRect(window, &client_before);
        RECT frame_before{};
        GetWindowRect(window, &frame_before);

        const json made = page.call("plugin:menu|new", store_menu());
        page.call("plugin:menu|set_as_window_menu", {{"rid", made[0]}});
        HMENU bar = shown_bar(driver);
        driver.expect(bar != nullptr, "the window has no menu bar");
        if (bar == nullptr) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return;
        }

        RECT client_after{};
        GetClientRect(window, &client_after);
        RECT frame_after{};
        GetWindowRect(window, &frame_after);
        driver.expect(EqualRect(&client_before, &client_after) != FALSE, "the client area changed size with the bar");
        driver.expect(frame_after.bottom - frame_after.top > frame_before.bottom - frame_before.top,
                      "the frame did not grow by the bar");
        driver.expect(json::parse(driver.records()["bounds"].dump()) ==
                          json({client_after.left, client_after.top, client_after.right, client_after.bottom}),
                      "the page does not fill the client area");

        driver.expect(GetMenuItemCount(bar) == 3, "the bar has " + std::to_string(GetMenuItemCount(bar)) + " entries");
        const Entry file = entry_at(bar, 0);
        driver.expect(file.text == L"&File" && file.submenu != nullptr, "File is not a submenu with its mnemonic");
        const Entry open = entry_at(file.submenu, 0);
        driver.expect(open.text == L"&Open\tCtrl+O", "Open reads back as another text");
        driver.expect(open.id != 0 && (open.state & (MFS_DISABLED | MFS_CHECKED)) == 0, "Open is not a plain enabled item");
        driver.expect((entry_at(file.submenu, 1).type & MFT_SEPARATOR) != 0, "no separator after Open");
        const Entry wrap = entry_at(file.submenu, 2);
        driver.expect(wrap.text == L"&Wrap" && (wrap.state & MFS_CHECKED) != 0, "Wrap is not checked");
        const Entry disabled = entry_at(file.submenu, 3);
        driver.expect(disabled.text == L"Void\tCtrl+D" && (disabled.state & MFS_DISABLED) != 0, "Void is not disabled");
        const Entry recent = entry_at(file.submenu, 4);
        driver.expect(recent.submenu != nullptr && entry_at(recent.submenu, 0).text == L"a&&b",
                      "the nested submenu lost its entry or its escaped ampersand");
        const Entry help = entry_at(bar, 2);
        BITMAP bitmap{};
        const UINT icon_side = static_cast<UINT>(GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(window)));
        driver.expect(help.bitmap != nullptr && GetObjectW(help.bitmap, sizeof(bitmap), &bitmap) != 0 &&
                          bitmap.bmBitsPixel == 32 && static_cast<UINT>(bitmap.bmWidth) == icon_side &&
                          static_cast<UINT>(bitmap.bmHeight) == icon_side,
                      "Help has no small 32-bit icon bitmap");

        // A change to a shown item rebuilds the bar: the old menu and its
        // bitmaps are destroyed, the entries keep their command ids.
        const json items = page.call("plugin:menu|items", {{"rid", made[0]}});
        page.call("plugin:menu|set_text", {{"rid", items[2][0]}, {"text", "&Help!"}});
        driver.expect(driver.wait_for([&](const json&) { return GetMenu(window) != bar; }), "the bar was not rebuilt");
        HMENU rebuilt = GetMenu(window);
        driver.expect(IsMenu(bar) == FALSE && IsMenu(file.submenu) == FALSE, "the old bar was not destroyed");
        driver.expect(GetObjectType(help.bitmap) == 0, "the old icon bitmap was not deleted");
        driver.expect(entry_at(rebuilt, 2).text == L"&Help!", "the rebuilt bar shows the old text");
        driver.expect(entry_at(entry_at(rebuilt, 0).submenu, 0).id == open.id, "Open changed its command id");
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    expect_clean_engine_use(run);
}

TEST(EngineMenus, ChoicesFromTheBarAndItsAcceleratorsReachThePage) {
    json unmatched;
    json disabled;
    json matched;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        page.listen("perch://menu-event", kMenuListener);
        page.call("plugin:menu|set_as_window_menu", {{"rid", page.call("plugin:menu|new", store_menu())[0]}});
        HWND window = driver.main_window();
        HMENU bar = shown_bar(driver);
        driver.expect(bar != nullptr, "the window has no menu bar");
        if (bar == nullptr) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return;
        }
        HMENU file = entry_at(bar, 0).submenu;

        // A click on an entry: the window gets its command.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(entry_at(file, 0).id, 0), 0);
        driver.expect(page.wait_for_delivery(kMenuListener, "open"), "Open never reached the page");
        // A check entry flips, and the bar shows it.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(entry_at(file, 2).id, 0), 0);
        driver.expect(page.wait_for_delivery(kMenuListener, "wrap"), "Wrap never reached the page");
        driver.expect(driver.wait_for([&](const json&) {
            HMENU now = GetMenu(window);
            return now != nullptr && (entry_at(entry_at(now, 0).submenu, 2).state & MFS_CHECKED) == 0;
        }), "Wrap is still checked");

        // Keys typed in the page: only the exact combination of an enabled entry is taken.
        unmatched = control({{"op", "accelerator_key"}, {"key", 'O'}, {"held", {VK_CONTROL, VK_SHIFT}}});
        disabled = control({{"op", "accelerator_key"}, {"key", 'D'}, {"held", {VK_CONTROL}}});
        std::size_t before = 0;
        driver.wait_for([&](const json& records) {
            before = Page::delivered(records, kMenuListener).size();
            return true;
        });
        matched = control({{"op", "accelerator_key"}, {"key", 'O'}, {"held", {VK_CONTROL}}});
        driver.expect(driver.wait_for([&](const json& records) { return Page::delivered(records, kMenuListener).size() == before + 1; }),
                      "Ctrl+O never reached the page");

        // Predefined entries act on the window and its page (the bar was rebuilt: the Edit menu is read again).
        HMENU edit = entry_at(GetMenu(window), 1).submenu;
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(entry_at(edit, 0).id, 0), 0);
        driver.expect(driver.wait_for([](const json& records) {
            for (const auto& script : records["executed_scripts"]) {
                if (script.get<std::string>().find("execCommand('selectAll')") != std::string::npos) return true;
            }
            return false;
        }), "Select All did not run in the page");
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(entry_at(edit, 1).id, 0), 0);
        driver.expect(driver.wait_for([&](const json&) { return IsIconic(window) != FALSE; }), "Minimize left the window");
        // Close Window takes the normal close path, which ends the run.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(entry_at(edit, 2).id, 0), 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_EQ(unmatched.value("handled", true), false) << unmatched.dump();
    EXPECT_EQ(disabled.value("handled", true), false) << disabled.dump();
    EXPECT_EQ(matched.value("handled", false), true) << matched.dump();
    expect_clean_engine_use(run);
}

// A key held down repeats its key-down, and the engine offers every repeat:
// the entry is chosen once, the repeats are still kept from the page.
TEST(EngineMenus, AHeldAcceleratorChoosesItsEntryOnce) {
    json first;
    json repeated;
    std::size_t delivered = 0;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        page.listen("perch://menu-event", kMenuListener);
        page.call("plugin:menu|set_as_window_menu", {{"rid", page.call("plugin:menu|new", store_menu())[0]}});
        driver.expect(shown_bar(driver) != nullptr, "the window has no menu bar");
        first = control({{"op", "accelerator_key"}, {"key", 'O'}, {"held", {VK_CONTROL}}});
        for (int repeat = 0; repeat < 3; ++repeat) {
            repeated = control({{"op", "accelerator_key"}, {"key", 'O'}, {"held", {VK_CONTROL}}, {"repeat", true}});
        }
        driver.expect(page.wait_for_delivery(kMenuListener, "open"), "Ctrl+O never reached the page");
        std::this_thread::sleep_for(500ms);
        delivered = page.delivered(kMenuListener).size();
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(first.value("handled", false), true) << first.dump();
    EXPECT_EQ(repeated.value("handled", false), true) << repeated.dump();
    EXPECT_EQ(delivered, 1u);
    expect_clean_engine_use(run);
}

// The engine hands the window only keys pressed with Ctrl or Alt, or keys that
// type no character: a bar entry with any other accelerator would show a key
// that never works, so the bar is refused with the reason.
TEST(EngineMenus, AnAcceleratorTheEngineNeverReportsIsRefusedWhenTheBarIsSet) {
    json refused;
    json accepted;
    json typed;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        const auto bar_with = [&](const char* accelerator) {
            const json item = {{"text", "&Total"}, {"id", "total"}, {"accelerator", accelerator}};
            const json menu = {{"kind", "Menu"},
                               {"options", {{"items", {{{"kind", "Submenu"}, {"text", "&Sale"}, {"items", {item}}}}}}}};
            return page.call("plugin:menu|new", menu)[0];
        };
        refused = page.call("plugin:menu|set_as_window_menu", {{"rid", bar_with("Shift+T")}}, true);
        accepted = page.call("plugin:menu|set_as_window_menu", {{"rid", bar_with("F9")}});
        typed = control({{"op", "accelerator_key"}, {"key", 'T'}, {"held", {VK_SHIFT}}});
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_NE(refused.dump().find("Shift+T cannot work in a window's menu"), std::string::npos) << refused.dump();
    EXPECT_EQ(typed.value("reported", true), false) << "the stand-in offered a typed character: " << typed.dump();
    expect_clean_engine_use(run);
}

// A window moved to a screen of another DPI is told with WM_DPICHANGED: its
// bar's icon bitmaps are made again at the small-icon size of that DPI.
TEST(EngineMenus, TheBarsIconsAreMadeAgainForTheWindowsNewDpi) {
    UINT side_before = 0;
    UINT side_after = 0;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        HWND window = driver.main_window();
        const json made = page.call("plugin:menu|new", store_menu());
        page.call("plugin:menu|set_as_window_menu", {{"rid", made[0]}});
        const auto help_side = [&]() -> UINT {
            BITMAP bitmap{};
            const HMENU bar = GetMenu(window);
            const Entry help = bar != nullptr ? entry_at(bar, 2) : Entry{};
            if (help.bitmap == nullptr || GetObjectW(help.bitmap, sizeof(bitmap), &bitmap) == 0) return 0;
            return static_cast<UINT>(bitmap.bmWidth);
        };
        driver.wait_for([&](const json&) { return (side_before = help_side()) != 0; });
        RECT frame{};
        GetWindowRect(window, &frame);
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&frame));
        side_after = help_side();
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(side_before, static_cast<UINT>(GetSystemMetricsForDpi(SM_CXSMICON, 96)));
    EXPECT_EQ(side_after, static_cast<UINT>(GetSystemMetricsForDpi(SM_CXSMICON, 144)));
    expect_clean_engine_use(run);
}

// The engine runs cut, copy and paste only from the page's own user gestures,
// never from a script the host runs: a menu with such an item is refused when
// the page makes it, with the reason; the other editing items still work, and
// the standard menu leaves the three out.
TEST(EngineMenus, ClipboardItemsAreRefusedWhenMadeAndTheOtherEditingItemsStay) {
    struct Made {
        const char* item;
        bool accepted;
    };
    const std::vector<Made> cases = {{"Cut", false}, {"Copy", false}, {"Paste", false},
                                     {"Undo", true}, {"Redo", true},  {"SelectAll", true}};
    std::vector<json> answers;
    json nested;
    std::vector<std::wstring> standard_edit;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        for (const Made& made : cases) {
            answers.push_back(page.call("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", made.item}}}},
                                        !made.accepted));
        }
        const json edit = {{"kind", "Submenu"},
                           {"text", "&Edit"},
                           {"items", {{{"kind", "Predefined"}, {"item", "Undo"}}, {{"kind", "Predefined"}, {"item", "Paste"}}}}};
        nested = page.call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {edit}}}}}, true);

        const json standard = page.call("plugin:menu|create_default", json::object());
        page.call("plugin:menu|set_as_window_menu", {{"rid", standard[0]}});
        HMENU bar = shown_bar(driver);
        driver.expect(bar != nullptr, "the standard menu was not shown");
        if (bar != nullptr) {
            const HMENU edit_menu = entry_at(bar, 1).submenu;
            for (int at = 0; at < GetMenuItemCount(edit_menu); ++at) {
                const Entry shown = entry_at(edit_menu, static_cast<UINT>(at));
                standard_edit.push_back((shown.type & MFT_SEPARATOR) != 0 ? L"-" : shown.text);
            }
        }
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const std::string name = cases[index].item;
        if (cases[index].accepted) {
            EXPECT_TRUE(answers[index].is_array()) << name << ": " << answers[index].dump();
        } else {
            EXPECT_EQ(answers[index], json("the predefined item " + name +
                                           " cannot work on this platform: the web engine runs clipboard commands only "
                                           "from the page's own user gestures"))
                << answers[index].dump();
        }
    }
    EXPECT_NE(nested.dump().find("the predefined item Paste cannot work on this platform"), std::string::npos)
        << nested.dump();
    EXPECT_EQ(standard_edit, (std::vector<std::wstring>{L"&Undo\tCtrl+Z", L"&Redo\tCtrl+Y", L"-", L"Select &All\tCtrl+A"}));
    expect_clean_engine_use(run);
}

// Files dragged in from Explorer: the engine's own window is under the
// pointer and takes drops itself (refusing them while its external drop is
// off), so the shell's drop target must be the one registered there.
TEST(EngineDrops, FilesFromAnotherProgramReachTheShellAsCopiesAndNeverThePage) {
    constexpr int kDropListener = 79;
    json dropped;
    json move_only;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        page.listen("perch://drag-drop", kDropListener);
        HWND window = driver.main_window();
        SetForegroundWindow(window);
        RECT client{};
        GetClientRect(window, &client);
        POINT middle{client.right / 2, client.bottom / 2};
        ClientToScreen(window, &middle);
        const json drag = {{"op", "external_drop"}, {"x", middle.x}, {"y", middle.y}, {"paths", {"C:\\till\\receipt.pdf"}}};
        json any = drag;
        any["allowed"] = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        dropped = control(any);
        driver.expect(page.wait_for_delivery(kDropListener, [](const json& payload) {
            return payload.value("paths", json::array()) == json({"C:\\till\\receipt.pdf"});
        }), "the drop never reached the shell's drag events");
        // A source that only allows a move is refused: the shell never has it delete its files.
        json move = drag;
        move["allowed"] = DROPEFFECT_MOVE;
        move_only = control(move);
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(dropped.value("dropped", false), true) << dropped.dump();
    EXPECT_EQ(dropped.value("drop_effect", 0), DROPEFFECT_COPY) << dropped.dump();
    EXPECT_EQ(move_only.value("dropped", true), false) << move_only.dump();
    EXPECT_EQ(run.records["external_drops_taken"], 0) << "the page got the files";
    expect_clean_engine_use(run);
}

// The pop-up menu window of the process, once it is open.
HWND wait_for_popup_menu() {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        HWND popup = FindWindowW(L"#32768", nullptr);
        if (popup != nullptr && IsWindowVisible(popup)) return popup;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// Chooses the open menu's second entry with the keyboard.
void choose_second_entry(HWND popup) {
    for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageW(popup, WM_KEYDOWN, key, 0);
        std::this_thread::sleep_for(50ms);
    }
}

TEST(EngineMenus, PopupOpensFromTheMessageLoopAtThePagesPositionAndReportsTheChoice) {
    RECT opened_at{};
    POINT expected{};
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        page.listen("perch://menu-event", kMenuListener);
        const json made = page.call(
            "plugin:menu|new",
            {{"kind", "Menu"}, {"options", {{"items", {{{"text", "&Refund"}, {"id", "refund"}}, {{"text", "&Void"}, {"id", "void"}}}}}}});
        HWND window = driver.main_window();
        // The call is answered before the menu's own loop starts: the engine is not held up by it.
        page.call("plugin:menu|popup", {{"rid", made[0]}, {"at", {{"x", 40}, {"y", 30}}}});
        HWND popup = wait_for_popup_menu();
        driver.expect(popup != nullptr, "no pop-up menu opened");
        if (popup != nullptr) {
            GetWindowRect(popup, &opened_at);
            const double scale = GetDpiForWindow(window) / 96.0;
            expected = {static_cast<LONG>(40 * scale), static_cast<LONG>(30 * scale)};
            ClientToScreen(window, &expected);
            choose_second_entry(popup);
            driver.expect(page.wait_for_delivery(kMenuListener, "void"), "the choice never reached the page");
        }
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(opened_at.left, expected.x);
    EXPECT_EQ(opened_at.top, expected.y);
    expect_clean_engine_use(run);
}

// Whether the notification area holds our icon `id`: it accepts a change to it.
bool notification_area_holds(UINT id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = FindWindowW(perch::win32::kTrayWindowClass, nullptr);
    data.uID = id;
    return data.hWnd != nullptr && Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(EngineTray, IconIsShownClickedChosenFromAndRemoved) {
    const ShellRun run = run_shell({}, [](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        page.listen("perch://tray-event", kTrayListener);
        page.listen("perch://menu-event", kMenuListener);
        const json menu = page.call(
            "plugin:menu|new",
            {{"kind", "Menu"}, {"options", {{"items", {{{"text", "&Show"}, {"id", "show"}}, {{"text", "&Lock"}, {"id", "lock"}}}}}}});
        const json tray = page.call("plugin:tray|new", {{"options",
                                                        {{"id", "till"},
                                                         {"tooltip", std::string(200, 'x')},
                                                         {"icon", small_icon()},
                                                         {"menu", menu[0]}}}});
        driver.expect(tray == json::array({tray[0], "till"}), "the tray icon was not made: " + tray.dump());
        // Wine's explorer provides the notification area on the test display: the first icon is id 1.
        driver.expect(notification_area_holds(1), "the notification area does not hold the icon");
        HWND tray_window = FindWindowW(perch::win32::kTrayWindowClass, nullptr);

        // A left click, as the notification area reports it (NOTIFYICON_VERSION_4).
        PostMessageW(tray_window, perch::win32::kTrayIconMessage, MAKEWPARAM(120, 900), MAKELPARAM(WM_LBUTTONUP, 1));
        driver.expect(page.wait_for_delivery(kTrayListener, {{"id", "till"},
                                                             {"type", "Click"},
                                                             {"button", "Left"},
                                                             {"buttonState", "Up"},
                                                             {"position", {{"x", 120}, {"y", 900}}}}),
                      "the click never reached the page: " + json(page.delivered(kTrayListener)).dump());
        PostMessageW(tray_window, perch::win32::kTrayIconMessage, MAKEWPARAM(120, 900), MAKELPARAM(WM_LBUTTONDBLCLK, 1));
        driver.expect(page.wait_for_delivery(kTrayListener, {{"id", "till"},
                                                             {"type", "DoubleClick"},
                                                             {"button", "Left"},
                                                             {"position", {{"x", 120}, {"y", 900}}}}),
                      "the double click never reached the page: " + json(page.delivered(kTrayListener)).dump());

        // The pointer passes over the icon and away from it.
        SetCursorPos(0, 0);
        PostMessageW(tray_window, perch::win32::kTrayIconMessage, MAKEWPARAM(120, 900), MAKELPARAM(WM_MOUSEMOVE, 1));
        for (const char* type : {"Enter", "Move"}) {
            driver.expect(page.wait_for_delivery(kTrayListener, {{"id", "till"}, {"type", type}, {"position", {{"x", 120}, {"y", 900}}}}),
                          std::string(type) + " never reached the page");
        }
        driver.expect(page.wait_for_delivery(kTrayListener, [](const json& given) { return given.value("type", "") == "Leave"; }),
                      "Leave never reached the page");

        // The right button's context menu, chosen from with the keyboard.
        PostMessageW(tray_window, perch::win32::kTrayIconMessage, MAKEWPARAM(120, 900), MAKELPARAM(WM_CONTEXTMENU, 1));
        HWND popup = wait_for_popup_menu();
        driver.expect(popup != nullptr, "the tray menu did not open");
        if (popup != nullptr) choose_second_entry(popup);
        driver.expect(page.wait_for_delivery(kMenuListener, "lock"), "the tray menu's choice never reached the page");

        page.call("plugin:tray|remove_by_id", {{"id", "till"}});
        driver.expect(!notification_area_holds(1), "the icon stayed in the notification area");
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    expect_clean_engine_use(run);
}

TEST(EngineDocuments, ANewDocumentReleasesWhatTheLastOneHeld) {
    json before;
    json after;
    int documents = 0;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        Page page(driver);
        const json image = page.call("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
        before = page.call("plugin:image|size", {{"rid", image}});
        documents = driver.records()["documents"].get<int>();
        driver.page_navigates(kLocalPage);
        after = page.call("plugin:image|size", {{"rid", image}}, true);
        documents = driver.records()["documents"].get<int>() - documents;
        PostMessageW(driver.main_window(), WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(before, json({{"width", 1}, {"height", 1}}));
    EXPECT_EQ(after.get<std::string>().rfind("resource not found", 0), 0u) << after.dump();
    EXPECT_EQ(documents, 1);
    expect_clean_engine_use(run);
}

}  // namespace
}  // namespace engine_test
