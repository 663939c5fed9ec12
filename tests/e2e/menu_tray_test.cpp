#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tests/e2e/reporting_shell_test.h"
#include "tests/support/session_bus.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class MenuArea : public ReportingShellTest {
protected:
    // The menu probe on this test's display and session bus, with a runtime folder in the test's home.
    std::unique_ptr<ChildProcess> launch_probe(const SessionBus& bus) {
        std::filesystem::create_directories(runtime_folder());
        std::filesystem::permissions(runtime_folder(), std::filesystem::perms::owner_all);
        LaunchOptions launch_options = options();
        launch_options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        launch_options.env["XDG_RUNTIME_DIR"] = runtime_folder().string();
        launch_options.env["NO_AT_BRIDGE"] = "1";
        return launch(launch_options, "kestro-pos-menu-probe");
    }

    std::filesystem::path runtime_folder() const { return home() / "runtime"; }

    void xdotool(std::vector<std::string> arguments) {
        LaunchOptions input_options;
        input_options.env = {{"DISPLAY", DisplayString(x())}};
        input_options.arguments = std::move(arguments);
        ChildProcess input("/usr/bin/xdotool", input_options);
        const ExitStatus status = input.wait(10s);
        EXPECT_EQ(status.code, 0) << input.standard_error();
    }

    void click(int x_position, int y_position) {
        xdotool({"mousemove", "--sync", std::to_string(x_position), std::to_string(y_position), "click", "1"});
    }

};

// The menu bar comes above the web view and the window grows by it, so the page
// keeps its size. Items chosen with the pointer or by their accelerator reach
// the page's listener with their ids, a check item toggles, and a pop-up menu
// opens where the page asked or at the pointer. With no notification area on the session bus a
// tray icon is refused with the cause.
TEST_F(MenuArea, WindowMenuPopUpAndAcceleratorReachThePage) {
    ASSERT_TRUE(reports_.ok());
    SessionBus bus(home() / "bus", false);
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    const auto shell = launch_probe(bus);
    const std::optional<Window> window = wait_for_window(x(), "Kestro POS", 20s);
    ASSERT_TRUE(window) << shell->standard_error();
    const std::optional<json> ready = report_with("ready", 30s);
    ASSERT_TRUE(ready) << shell->standard_error();

    EXPECT_EQ(ready->at("shown"), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(ready->at("after"), ready->at("before")) << "the menu bar took its height from the page";
    const json& webview = ready->at("webview").at("value");
    const int bar = webview.at("y");
    EXPECT_GT(bar, 10);
    EXPECT_EQ(webview.at("x"), 0);
    const WindowGeometry frame = geometry(x(), *window);
    EXPECT_EQ(frame.height, ready->at("before").at("height").get<unsigned>() + static_cast<unsigned>(bar));
    EXPECT_EQ(ready->at("tray"),
              (json{{"ok", false},
                    {"value", "no notification area is running: nothing owns org.kde.StatusNotifierWatcher on the "
                              "session bus"}}));

    // File is the bar's first entry; its menu holds Open above Kiosk mode.
    const auto choose_from_file_menu = [&](double height_fraction) {
        const std::vector<Window> before = mapped_popups(x());
        click(frame.x + 20, frame.y + bar / 2);
        const std::optional<Window> file_menu = wait_for_new_popup(x(), before, 5s);
        ASSERT_TRUE(file_menu) << "the File menu did not open";
        const WindowGeometry placed = geometry(x(), *file_menu);
        EXPECT_EQ(placed.y, frame.y + bar) << "the File menu opens below the bar";
        click(placed.x + static_cast<int>(placed.width) / 2,
              placed.y + static_cast<int>(placed.height * height_fraction));
    };
    choose_from_file_menu(0.25);
    EXPECT_EQ(report_with("menu"), (json{{"menu", "open"}}));
    choose_from_file_menu(0.75);
    EXPECT_EQ(report_with("menu"), (json{{"menu", "kiosk"}, {"checked", true}}));

    // The second Open comes from its accelerator; the page then pops up its menu at (40, 30).
    const std::vector<Window> before = mapped_popups(x());
    xdotool({"windowfocus", "--sync", std::to_string(*window), "key", "ctrl+o"});
    const std::optional<json> opened = report_with("menu");
    ASSERT_TRUE(opened) << "the accelerator did not fire";
    EXPECT_EQ(opened->at("menu"), "open");
    EXPECT_EQ(opened->at("popup"), (json{{"ok", true}, {"value", nullptr}}));
    const std::optional<Window> popup = wait_for_new_popup(x(), before, 5s);
    ASSERT_TRUE(popup) << "the pop-up menu did not open";
    const WindowGeometry placed = geometry(x(), *popup);
    EXPECT_EQ(placed.x, frame.x + 40);
    EXPECT_EQ(placed.y, frame.y + bar + 30);
    const int pointer_x = placed.x + static_cast<int>(placed.width) / 2;
    const int pointer_y = placed.y + static_cast<int>(placed.height) / 2;
    click(pointer_x, pointer_y);
    // The page opens the same menu again, at the pointer.
    EXPECT_EQ(report_with("menu"), (json{{"menu", "ctx"}, {"popupAtPointer", {{"ok", true}, {"value", nullptr}}}}));
    const std::optional<Window> at_pointer = wait_for_new_popup(x(), {}, 5s);
    ASSERT_TRUE(at_pointer) << "the pop-up menu did not open at the pointer";
    const WindowGeometry pointed = geometry(x(), *at_pointer);
    EXPECT_EQ(pointed.x, pointer_x);
    EXPECT_EQ(pointed.y, pointer_y);
    xdotool({"key", "Escape"});

    request_close(x(), *window);
    EXPECT_EQ(shell->wait(20s).code, 0) << shell->standard_error();
}

std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With a notification area on the bus the tray icon is a StatusNotifierItem
// with the page's tooltip, label and picture (a PNG file of the shell's own),
// and its menu as the page made it; a chosen entry (the first menu event the
// page hears) and a middle click reach the page, the page's change shows, and
// no file is left once the shell has gone.
TEST_F(MenuArea, TrayIconIsAStatusNotifierItem) {
    ASSERT_TRUE(reports_.ok());
    SessionBus bus(home() / "bus", true);
    ASSERT_TRUE(bus.ok()) << "dbus-daemon or status-notifier-watcher did not start";
    const auto shell = launch_probe(bus);
    const std::optional<json> ready = report_with("ready", 30s);
    ASSERT_TRUE(ready) << shell->standard_error();
    ASSERT_EQ(ready->at("tray").at("ok"), true) << ready->dump();
    EXPECT_EQ(ready->at("tray").at("value").at(1), "till");

    std::vector<std::string> items;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         items.empty() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        items = bus.registered_items();
    }
    ASSERT_EQ(items.size(), 1u) << "the icon never registered with the watcher\n" << shell->standard_error();
    const std::string service = items.front().substr(0, items.front().find('/'));
    const std::string path = service.size() < items.front().size()
                                 ? items.front().substr(service.size())
                                 : bus.find_object(service, kItemInterface).value_or("/");
    const auto property = [&](const char* name) { return bus.property(service, path, kItemInterface, name); };
    EXPECT_EQ(property("Title"), "Till 3");
    EXPECT_EQ(property("XAyatanaLabel"), "Open orders: 2");
    EXPECT_EQ(property("Status"), "Active");

    const std::filesystem::path picture =
        std::filesystem::path(property("IconThemePath").value_or("")) / (property("IconName").value_or("") + ".png");
    EXPECT_EQ(picture.parent_path().parent_path(), runtime_folder());
    const std::vector<unsigned char> png = file_bytes(picture);
    ASSERT_GE(png.size(), 24u) << picture;
    EXPECT_EQ(std::vector<unsigned char>(png.begin() + 1, png.begin() + 4), (std::vector<unsigned char>{'P', 'N', 'G'}));
    EXPECT_EQ(png[19], 4) << "width";
    EXPECT_EQ(png[23], 4) << "height";

    // The exported menu: the page's entries as it made them, then the hidden one that carries middle clicks.
    const std::string menu = property("Menu").value_or("/");
    const std::vector<SessionBus::MenuEntry> entries = bus.menu_entries(service, menu);
    ASSERT_EQ(entries.size(), 4u);
    const SessionBus::MenuEntry& reprint = entries[0];
    EXPECT_EQ(reprint.label, "__Reprint _receipt");
    EXPECT_EQ(entries[1].label, "Drawer open");
    EXPECT_EQ(entries[1].toggle_state, 1);
    EXPECT_EQ(entries[2].label, "Z report");
    EXPECT_FALSE(entries[2].enabled);
    EXPECT_FALSE(entries[3].visible);
    ASSERT_TRUE(bus.click_menu_entry(service, menu, reprint.id));
    EXPECT_EQ(report_with("menu"), (json{{"menu", "reprint"}, {"hidden", {{"ok", true}, {"value", nullptr}}}}));
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         property("Status") != "Passive" && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(property("Status"), "Passive");

    ASSERT_TRUE(bus.secondary_activate(service, path));
    const std::optional<json> clicked = report_with("trayEvent");
    ASSERT_TRUE(clicked) << "the middle click did not reach the page";
    const json& event = clicked->at("trayEvent");
    EXPECT_EQ(event.at("id"), "till");
    EXPECT_EQ(event.at("type"), "Click");
    EXPECT_EQ(event.at("button"), "Middle");
    EXPECT_EQ(event.at("buttonState"), "Up");

    const std::optional<Window> window = wait_for_window(x(), "Kestro POS", 5s);
    ASSERT_TRUE(window);
    request_close(x(), *window);
    EXPECT_EQ(shell->wait(20s).code, 0) << shell->standard_error();
    EXPECT_FALSE(std::filesystem::exists(picture.parent_path())) << "the shell left its icon folder behind";
}

}  // namespace
}  // namespace kestro::testing
