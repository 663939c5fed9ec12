/*
 * Calls the built-in commands through a fixture that runs a real app on a test backend. Tables of
 * cases check the shape of replies, the refusal texts and the shared argument reader, and single
 * tests cover what a table cannot show. Those follow images through the resource table, work that
 * finishes on the background thread, and the rule that host members belong to the UI thread. The
 * fixture already holds one image under id 1, so new images start at 2. Background answers arrive
 * only once the test thread runs the backend's posted tasks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "bridge/ipc_call.h"
#include "shell/acl/access_table.h"
#include "shell/app/app.h"
#include "shell/commands/builtin_commands.h"
#include "tests/unit/builtin_fixture.h"

namespace {

using nlohmann::json;
using perch::testing::BuiltinCommands;
using perch::testing::same_shape;
using perch::testing::tiny_png;
using namespace std::chrono_literals;

struct AreaCase {
    const char* command;
    json payload;
    json shape;  // what a reply looks like
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.command << " " << c.payload.dump(); }

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added. TestWithParam would bring in a second copy of that base.
class EveryArea : public BuiltinCommands, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(EveryArea, AnswersWithTheDocumentedShape) {
    const AreaCase& c = GetParam();
    // Some cases use the fixture's image as rid 1, so a failed setup is reported here and not as a
    // puzzling reply.
    ASSERT_TRUE(image_.ok);
    const Answer answer = call(c.command, c.payload);
    // The streamed text is evaluated only on failure, when the body is expected to hold the error
    // as JSON.
    ASSERT_TRUE(answer.ok) << std::get<json>(answer.body).dump();
    // Must come before the comparison, because std::get throws when the reply holds bytes.
    ASSERT_TRUE(std::holds_alternative<json>(answer.body));
    EXPECT_TRUE(same_shape(std::get<json>(answer.body), c.shape));
}

// Sample values only: the shape check does not compare these numbers, and the window's real
// position is 10, 20. Objects in one file are initialised in the order written, so the monitor
// constants built from these two must stay below them.
const json kPosition = {{"x", 0}, {"y", 0}};
const json kSize = {{"width", 0}, {"height", 0}};
const json kMonitor = {{"name", "Left"},
                       {"position", kPosition},
                       {"size", kSize},
                       {"workArea", {{"position", kPosition}, {"size", kSize}}},
                       {"scaleFactor", 1}};
const json kAnyMonitor = {{"name", ""},
                          {"position", kPosition},
                          {"size", kSize},
                          {"workArea", {{"position", kPosition}, {"size", kSize}}},
                          {"scaleFactor", 1}};
const json kLabel = {{"label", "main"}};

// A payload written as {} is a JSON null, used for commands that read no arguments. The fixture is
// built anew for each case, so none can use a listener or image made by another. The point at x -5
// lies on no monitor, and the answer is null instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Areas, EveryArea,
    ::testing::Values(
        AreaCase{"plugin:app|version", {}, "0.1.0"}, AreaCase{"plugin:app|name", {}, "Kestro POS"},
        AreaCase{"plugin:app|identifier", {}, "pk.kestro.pos"}, AreaCase{"plugin:app|perch_version", {}, "0.1.0"},
        AreaCase{"plugin:app|bundle_type", {}, nullptr}, AreaCase{"plugin:app|supports_multiple_windows", {}, true},
        AreaCase{"plugin:app|register_listener", {{"event", "theme-changed"}, {"handler", 9}}, 1},
        AreaCase{"plugin:app|remove_listener", {{"event", "theme-changed"}, {"id", 1}}, nullptr},
        AreaCase{"plugin:event|listen", {{"event", "sale"}, {"handler", 3}}, 1},
        AreaCase{"plugin:event|unlisten", {{"event", "sale"}, {"eventId", 1}}, nullptr},
        AreaCase{"plugin:event|emit", {{"event", "sale"}, {"payload", {{"total", 5}}}}, nullptr},
        AreaCase{"plugin:event|emit_to", {{"target", "main"}, {"event", "sale"}}, nullptr},
        AreaCase{"plugin:window|get_all_windows", {}, json::array({"main"})},
        AreaCase{"plugin:window|scale_factor", kLabel, 1.5},
        AreaCase{"plugin:window|inner_position", kLabel, kPosition},
        AreaCase{"plugin:window|outer_position", kLabel, kPosition},
        AreaCase{"plugin:window|inner_size", kLabel, kSize}, AreaCase{"plugin:window|outer_size", kLabel, kSize},
        AreaCase{"plugin:window|is_fullscreen", kLabel, false}, AreaCase{"plugin:window|is_minimized", kLabel, false},
        AreaCase{"plugin:window|is_maximized", kLabel, false}, AreaCase{"plugin:window|is_focused", kLabel, false},
        AreaCase{"plugin:window|is_decorated", kLabel, true}, AreaCase{"plugin:window|is_resizable", kLabel, true},
        AreaCase{"plugin:window|is_maximizable", kLabel, true}, AreaCase{"plugin:window|is_minimizable", kLabel, true},
        AreaCase{"plugin:window|is_closable", kLabel, true}, AreaCase{"plugin:window|is_visible", kLabel, true},
        AreaCase{"plugin:window|is_enabled", kLabel, true}, AreaCase{"plugin:window|is_always_on_top", kLabel, false},
        AreaCase{"plugin:window|title", kLabel, "title"},
        AreaCase{"plugin:window|current_monitor", kLabel, kMonitor},
        AreaCase{"plugin:window|primary_monitor", kLabel, kMonitor},
        AreaCase{"plugin:window|monitor_from_point", {{"label", "main"}, {"x", 100}, {"y", 100}}, kMonitor},
        AreaCase{"plugin:window|monitor_from_point", {{"label", "main"}, {"x", -5}, {"y", 100}}, nullptr},
        AreaCase{"plugin:window|available_monitors", kLabel, json::array({kAnyMonitor})},
        AreaCase{"plugin:window|cursor_position", kLabel, kPosition},
        AreaCase{"plugin:window|theme", kLabel, "light"}, AreaCase{"plugin:window|activity_name", kLabel, nullptr},
        AreaCase{"plugin:window|scene_identifier", kLabel, nullptr},
        AreaCase{"plugin:window|internal_toggle_maximize", kLabel, nullptr},
        AreaCase{"plugin:webview|get_all_webviews", {}, json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
        AreaCase{"plugin:webview|webview_position", kLabel, kPosition},
        AreaCase{"plugin:webview|webview_size", kLabel, kSize},
        AreaCase{"plugin:webview|internal_toggle_devtools", kLabel, nullptr},
        AreaCase{"plugin:path|join", {{"paths", {"a", "b"}}}, "a/b"},
        AreaCase{"plugin:path|is_absolute", {{"path", "/a"}}, true},
        AreaCase{"plugin:path|resolve_directory", {{"directory", "temp"}}, ""},
        AreaCase{"plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, 2},
        AreaCase{"plugin:image|size", {{"rid", 1}}, {{"width", 2}, {"height", 1}}},
        AreaCase{"plugin:resources|close", {{"rid", 1}}, nullptr}));

// Compares actual values, which the shape test above leaves open.
TEST_F(BuiltinCommands, WindowQueriesReadTheWindowSystem) {
    EXPECT_EQ(std::get<json>(call("plugin:window|inner_position", kLabel).body), (json{{"x", 10}, {"y", 20}}));
    EXPECT_EQ(std::get<json>(call("plugin:window|inner_size", kLabel).body), (json{{"width", 1280}, {"height", 800}}));
    // The point at x 2000 belongs to the second monitor, while x 100 in the table above belongs to
    // Left.
    EXPECT_EQ(std::get<json>(call("plugin:window|monitor_from_point", {{"label", "main"}, {"x", 2000}, {"y", 5}}).body)
                  .at("name"),
              "Right");
    // One toggle maximizes and the next restores, so the state is read after each of them.
    call("plugin:window|internal_toggle_maximize", kLabel);
    EXPECT_EQ(std::get<json>(call("plugin:window|is_maximized", kLabel).body), true);
    call("plugin:window|internal_toggle_maximize", kLabel);
    EXPECT_EQ(std::get<json>(call("plugin:window|is_maximized", kLabel).body), false);
    const Answer other = call("plugin:window|is_visible", {{"label", "other"}});
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(std::get<json>(other.body), "window not found: other");
}

TEST_F(BuiltinCommands, ImagesLiveInTheResourceTableUntilClosed) {
    const Answer pixels = call("plugin:image|rgba", {{"rid", 1}});
    ASSERT_TRUE(pixels.ok);
    // The fixture's image is 2 by 1 pixels with 4 bytes each, which makes 8 bytes, all of them 7.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(pixels.body), std::vector<std::uint8_t>(8, 7));  // raw bytes

    const std::vector<std::uint8_t> png = tiny_png();
    // A byte vector becomes a JSON array of numbers here, so this also covers bytes sent as JSON
    // and not as a raw body.
    const Answer decoded = call("plugin:image|from_bytes", {{"bytes", png}});
    ASSERT_TRUE(decoded.ok) << std::get<json>(decoded.body);
    // Kept as JSON, so it can be passed back unchanged and printed into the expected error texts.
    const json rid = std::get<json>(decoded.body);
    EXPECT_EQ(std::get<json>(call("plugin:image|size", {{"rid", rid}}).body), (json{{"width", 2}, {"height", 1}}));
    // One opaque red pixel and one blue pixel with alpha 128. Blue stays at 255, so the colours
    // are not multiplied by alpha.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(call("plugin:image|rgba", {{"rid", rid}}).body),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

    EXPECT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok);
    const Answer gone = call("plugin:image|size", {{"rid", rid}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(std::get<json>(gone.body), "resource not found: " + rid.dump());
    // Closing a second time is an error with the same text as reading, not a silent success.
    EXPECT_EQ(std::get<json>(call("plugin:resources|close", {{"rid", rid}}).body), "resource not found: " + rid.dump());
}

// An image decoded off the UI thread joins the resource table back on it, and
// not at all once the window that asked for it is gone: nothing would ever
// release it, and the worker never touches the table.
TEST_F(BuiltinCommands, AnImageDecodedForAClosedWindowIsNotKept) {
    // The order matters: the blocker is queued before the decoding, the window is destroyed while
    // the decoding waits, and only then is the promise set. Setting it earlier could let the image
    // be finished for a window that is still open. Sharing the future makes the lambda copyable.
    std::promise<void> window_gone;
    app_->run_in_background([gone = window_gone.get_future().share()] { gone.wait(); });  // holds the decoding back
    const auto decoded = start_call("plugin:image|from_bytes", json{{"bytes", tiny_png()}});
    backend_->events().on_window_destroyed(app_->window_id("main").value());
    window_gone.set_value();
    wait_for_answer(*decoded, "plugin:image|from_bytes");
    EXPECT_FALSE(decoded->ok);
    EXPECT_EQ(std::get<json>(decoded->body), "the window that asked for the image is gone");
    EXPECT_EQ(app_->resources().image(2), nullptr);  // the id it would have had, after the fixture's image
}

using BuiltinCommandsDeathTest = BuiltinCommands;

// The UI thread's rule is checked in every test build: a member of the command
// host called on another thread ends the program at once, naming the member.
TEST_F(BuiltinCommandsDeathTest, AHostMemberCalledOffTheUiThreadEndsTheProgram) {
    // This style starts the test program again for the dying statement instead of only forking,
    // since a fork would copy just the calling thread. GoogleTest restores the flag after the
    // test. It also runs suites whose names end in DeathTest first, which is why the fixture has a
    // second name.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the shell's background thread runs
    // The join does not return in the child process, because the check ends the program inside the
    // thread. The pattern is matched against what the child wrote to stderr.
    EXPECT_DEATH(std::thread([this] { app_->resources(); }).join(),
                 "UI thread only: .*perch::App::resources.* was called on another thread");
}

struct RefusedCase {
    const char* command;
    json payload;
    const char* error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.command << " " << c.payload.dump(); }

class RefusedArguments : public BuiltinCommands, public ::testing::WithParamInterface<RefusedCase> {};

// Compares the whole text, since a page sees exactly this string as the reason.
TEST_P(RefusedArguments, AreAnsweredWithTheirReason) {
    const Answer answer = call(GetParam().command, GetParam().payload);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(std::get<json>(answer.body), GetParam().error);
}

// A 1 by 1 image needs 1 × 1 × 4 = 4 bytes, so 3 are refused. The 0 by 1 image is refused although
// 0 bytes were expected and 0 came, which shows that an empty image is not accepted. The limit
// 268435456 is 256 MiB. The value 256 must be reported and not cut down to 0 when it is stored in
// a byte.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedArguments,
    ::testing::Values(
        RefusedCase{"plugin:image|new",
                    {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
                    "invalid args `rgba` for command `new`: expected 4 bytes for a 1×1 RGBA image (at most 268435456), got 3"},
        RefusedCase{"plugin:image|new",
                    {{"rgba", json::array()}, {"width", 0}, {"height", 1}},
                    "invalid args `rgba` for command `new`: expected 0 bytes for a 0×1 RGBA image (at most 268435456), got 0"},
        RefusedCase{"plugin:image|new",
                    {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
                    "invalid args `rgba` for command `new`: byte values lie between 0 and 255, got 256"},
        RefusedCase{"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}},
                    "cannot decode the image: Unrecognized image file format"},
        RefusedCase{"plugin:image|from_path", {{"path", "/nonexistent/kestro.png"}},
                    "cannot open the image file /nonexistent/kestro.png"},
        RefusedCase{"plugin:app|register_listener", {{"event", "boot"}, {"handler", 1}},
                    "invalid args `event` for command `register_listener`: unknown application event `boot`; the "
                    "application emits `theme-changed`"},
        RefusedCase{"plugin:event|listen", {{"event", "a b"}, {"handler", 1}},
                    "invalid args `event` for command `listen`: event names hold only letters, digits, `-`, `/`, `:` "
                    "and `_`"},
        RefusedCase{"plugin:webview|webview_size", {{"label", "other"}}, "webview not found: other"},
        RefusedCase{"plugin:window|scale_factor", {{"label", 5}},
                    "invalid args `label` for command `scale_factor`: invalid type: number"}));

// Every area reads its arguments the same way: the three texts of the argument reader.
struct ReaderCase {
    const char* command;
    // Has to be the argument the command reads first. With an empty payload all of its required
    // arguments are missing, and the answer names only the first one.
    const char* key;
};

class ArgumentReader : public BuiltinCommands, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ArgumentReader, GivesItsThreeTexts) {
    const std::string command = GetParam().command;
    // The error texts use the part after the bar: plugin:event|emit_to is reported as emit_to.
    const std::string name = command.substr(command.find('|') + 1);
    const std::string key = GetParam().key;
    const std::string prefix = "invalid args `" + key + "` for command `" + name + "`: command " + name;
    // The payloads are an object without the key, a bytes body, and a lone value that has no name.
    const std::pair<perch::InvokeBody, std::string> cases[] = {
        {json::object(), prefix + " missing required key " + key},
        {std::vector<std::uint8_t>{1, 2}, prefix + " expected a value for key " + key + " but the IPC call used a bytes payload"},
        {json("main"), prefix + " has an argument with no name with a non-optional value"},
    };
    for (const auto& [payload, text] : cases) {
        // Takes either kind of body, which the bytes case needs.
        const Answer answer = call_with_body(command, payload);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(std::get<json>(answer.body), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Areas, ArgumentReader,
                         ::testing::Values(ReaderCase{"plugin:app|register_listener", "event"},
                                           ReaderCase{"plugin:event|emit_to", "target"},
                                           ReaderCase{"plugin:window|inner_size", "label"},
                                           ReaderCase{"plugin:webview|webview_position", "label"},
                                           ReaderCase{"plugin:path|resolve_directory", "directory"},
                                           ReaderCase{"plugin:image|from_path", "path"},
                                           ReaderCase{"plugin:resources|close", "rid"}));

// A page call through the ipc protocol whose command answers on the
// background thread: the answer reaches the web view only on its own thread,
// once, for the right call.
TEST_F(BuiltinCommands, ABackgroundAnswerHopsToTheUiThreadAndSettlesItsOwnCallOnce) {
    std::smatch key;
    ASSERT_EQ(log_.injected.size(), 4u);
    // The key is made anew for each app, so it is read from the injected script as a page would
    // get it. The match keeps iterators into log_.injected[1], so that string must not change
    // while send still reads key[1].
    ASSERT_TRUE(std::regex_search(log_.injected[1], key, std::regex("const invokeKey = \"([^\"]{20})\"")));
    // The process id keeps test runs at the same time from sharing the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kestro-builtin-test-" + std::to_string(getpid()) + ".png");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the first request asks for it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tiny_png().data()),
                                                static_cast<std::streamsize>(tiny_png().size()));

    std::vector<std::pair<std::string, perch::ProtocolResponse>> answered;  // callback header → response
    // Each request gets its own pair of ids, 11 with 110 and 22 with 220. A repeated pair from one
    // document would be refused as already received.
    auto send = [&](const std::string& callback, const std::string& path) {
        perch::ProtocolRequest request{1,
                                       "perch://localhost/index.html",
                                       "POST",
                                       "ipc://localhost/plugin%3Aimage%7Cfrom_path",
                                       {{"Content-Type", "application/json"},
                                        {"Origin", "perch://localhost"},
                                        {"Perch-Callback", callback},
                                        {"Perch-Error", callback + "0"},
                                        {"Perch-Invoke-Key", key[1].str()}},
                                       {}};
        const std::string body = json{{"path", path}}.dump();
        request.body.assign(body.begin(), body.end());
        // The callback writes to a local vector, which works because the answers are delivered
        // inside run_posted_tasks while this function is still running.
        backend_->request("ipc", std::move(request),
                          [&answered, callback](perch::ProtocolResponse response) {
                              answered.emplace_back(callback, std::move(response));
                          });
    };
    send("11", file.string());
    send("22", "/nonexistent/kestro.png");
    EXPECT_TRUE(answered.empty());  // nothing answers on the worker thread itself

    int ran = 0;
    // The test thread plays the UI thread: it sleeps 5 ms, runs whatever the worker has posted,
    // and stops after two tasks, one for each call. The limit of 5 s turns a lost answer into a
    // failure instead of a hang.
    for (auto waited = 0ms; ran < 2 && waited < 5s; waited += 5ms) {
        std::this_thread::sleep_for(5ms);
        ran += backend_->run_posted_tasks();
    }
    // Removed before the ASSERT below, which would leave the function early and keep the file on
    // disk.
    std::filesystem::remove(file);
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(backend_->run_posted_tasks(), 0);  // nothing answered twice
    // The answers are matched by callback id and not by position, so the test does not depend on
    // which call finishes first.
    for (const auto& [callback, response] : answered) {
        const std::string body(response.body.begin(), response.body.end());
        EXPECT_EQ(response.header("Perch-Ipc-Response"), callback == "11" ? "ok" : "error") << body;
        // The success body 2 is the new image's id, next after the fixture's 1. The error is a
        // JSON string, so its quotes are part of the body.
        EXPECT_EQ(body, callback == "11" ? "2" : "\"cannot open the image file /nonexistent/kestro.png\"");
    }
}

}  // namespace
