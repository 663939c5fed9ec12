/*
 * Runs the app shell on a fake backend and compares the backend's log and the result of run() with
 * what is expected. A test takes the packaged startup context, changes the part it is about and
 * gives it, with any handlers, to a Harness. run() creates the windows in order and then calls the
 * setup hook; a failure in either step comes back as its error. Two tables reuse that path: one
 * calls the window icon hook from setup, the other sends protocol requests through the fake after
 * run() has returned.
 */
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "shell/app/app.h"
#include "src/lib/setup_hook.h"
#include "tests/unit/fake_backend.h"

namespace {

using perch::testing::FakeBackend;

perch::StartupContext kestro_context() { return kestro::build_startup_context(kestro::packaged_files()).value(); }

// The app owns the backend, and `backend` is a plain pointer for steering the fake, valid only
// while the app keeps it. Members go in reverse order, so the app and its backend are destroyed
// before the log they write to; keep `log` declared first.
struct Harness {
    FakeBackend::Log log;
    FakeBackend* backend = nullptr;
    std::unique_ptr<perch::App> app;

    explicit Harness(perch::StartupContext context, perch::AppHandlers handlers = {}) {
        auto owned = std::make_unique<FakeBackend>(log);
        // Taken before the move below, which leaves `owned` null.
        backend = owned.get();
        app = std::make_unique<perch::App>(std::move(context), std::move(owned), std::move(handlers));
    }
};

// Replaces the whole window list, so the packaged main window is absent unless the caller passes
// it in.
perch::StartupContext with_windows(std::vector<perch::WindowSpec> windows) {
    perch::StartupContext context = kestro_context();
    context.config.windows = std::move(windows);
    return context;
}

TEST(AppStartup, CreatesMarkedWindowsInOrderThenRunsSetupOnce) {
    perch::WindowSpec hidden = perch::WindowSpec::with_label("later");
    // The unmarked window stands between two marked ones, so the test shows that it is skipped
    // without ending the creation of those after it.
    hidden.create = false;
    int setups = 0;
    std::vector<std::string> seen_at_setup;
    perch::AppHandlers handlers;
    handlers.setup = [&](perch::App& app) -> perch::Result<void> {
        ++setups;
        // Looks both windows up from inside the hook: had setup run before a window existed, its
        // entry would be "-".
        seen_at_setup.push_back(app.webview_window("main") ? "main" : "-");
        seen_at_setup.push_back(app.webview_window("second") ? "second" : "-");
        return {};
    };
    Harness h(with_windows({kestro::main_window_spec().value(), hidden, perch::WindowSpec::with_label("second")}),
              handlers);
    // Makes the fake close the windows after the start, so that run() ends by the last window
    // closing, with exit code 0.
    h.backend->close_windows_after_start = true;

    const auto result = h.app->run();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 0);  // the last window closed
    EXPECT_EQ(h.log.created, (std::vector<std::string>{"main", "second"}));
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(seen_at_setup, (std::vector<std::string>{"main", "second"}));
    // The main window opens the address from its own spec, while a spec with just a label falls
    // back to the packaged index page.
    EXPECT_EQ(h.log.start_urls, (std::vector<std::string>{"https://app.kestro.pk/store/login",
                                                          "perch://localhost/index.html"}));
}

TEST(AppStartup, StopsAtTheFirstWindowThatCannotBeCreated) {
    bool setup_ran = false;
    perch::AppHandlers handlers;
    handlers.setup = [&](perch::App&) -> perch::Result<void> {
        setup_ran = true;
        return {};
    };
    Harness h(with_windows({perch::WindowSpec::with_label("first"), perch::WindowSpec::with_label("broken"),
                            perch::WindowSpec::with_label("third")}),
              handlers);
    h.backend->fail_creating = "broken";

    const auto result = h.app->run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "failed to create window `broken`: the display refused");
    // The window made before the failure stays in the log, and "third" is missing because creation
    // does not go on past the first error.
    EXPECT_EQ(h.log.created, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(setup_ran);
}

TEST(AppStartup, AnIconThatDoesNotFitItsSizeStopsWindowCreation) {
    // These are 124 bytes, one pixel short of the 32 x 1 image declared below, which needs 4 * 32
    // = 128.
    static const std::uint8_t pixels[4 * 31] = {};
    perch::StartupContext context = kestro_context();
    // Wrapping the short buffer raises no error here; the mismatch comes out when run() gives the
    // icon to the first window.
    context.default_window_icon = perch::Image::borrowed(pixels, 32, 1);
    Harness h(std::move(context));
    const auto result = h.app->run();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("failed to create window `main`: invalid icon")) << result.error().message;
    EXPECT_TRUE(h.log.created.empty());
}

TEST(AppStartup, AFailingSetupHookStopsTheShell) {
    perch::AppHandlers handlers;
    handlers.setup = [](perch::App&) -> perch::Result<void> { return perch::Error{perch::ErrorKind::internal, "no"}; };
    Harness h(kestro_context(), handlers);
    const auto result = h.app->run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "setup hook failed: no");
}

// The icon hook's outcomes --------------------------------------------------------

struct HookCase {
    // Used as the test's name suffix as well as in failure output, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> windows;
    bool icon;
    std::optional<std::string> backend_error;
    // Counts icons the backend accepted: a refused one leaves it at 0.
    int expected_icons_set;
    std::string expected_stderr;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

class IconHook : public testing::TestWithParam<HookCase> {};

TEST_P(IconHook, SetsTheIconOrReportsAndAlwaysSucceeds) {
    const HookCase& c = GetParam();
    std::vector<perch::WindowSpec> windows;
    for (const std::string& label : c.windows) windows.push_back(perch::WindowSpec::with_label(label));
    perch::StartupContext context = with_windows(windows);
    if (!c.icon) context.default_window_icon.reset();
    // The address is noted before the context is moved into the harness, to be compared later with
    // the one the backend received. It is null when the case has no icon, and such a case expects
    // no icon set, so the comparison is skipped.
    const std::uint8_t* program_pixels = context.default_window_icon ? context.default_window_icon->rgba().data() : nullptr;

    // Starts as an error so that a hook that is never called fails the check below instead of
    // passing unnoticed.
    perch::Result<void> hook_result = perch::Error{perch::ErrorKind::internal, "hook did not run"};
    perch::AppHandlers handlers;
    handlers.setup = [&](perch::App& app) {
        // The shell gave the window its icon at creation; count only the hook's own call.
        testing::internal::CaptureStderr();
        // The result is kept outside the lambda, because run() succeeding does not by itself show
        // that the hook was reached.
        hook_result = kestro::set_main_window_icon(app);
        return hook_result;
    };
    Harness h(std::move(context), handlers);
    h.backend->fail_setting_icon = c.backend_error;
    ASSERT_TRUE(h.app->run().ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected_stderr);
    EXPECT_TRUE(hook_result.ok());
    EXPECT_EQ(h.log.icons_set, c.expected_icons_set);
    if (c.expected_icons_set > 0) {
        EXPECT_EQ(h.log.last_icon_pixels, program_pixels) << "the copy shares program data";
    }
}

// A missing window or icon passes silently; a refusal by the backend is printed to stderr, yet the
// hook still reports success so that the shell starts.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, IconHook,
    testing::Values(HookCase{"sets_icon", {"main"}, true, std::nullopt, 1, ""},
                    HookCase{"no_main_window", {"other"}, true, std::nullopt, 0, ""},
                    HookCase{"no_default_icon", {"main"}, false, std::nullopt, 0, ""},
                    HookCase{"os_refuses", {"main"}, true, "CreateIconIndirect failed (os error 8)", 0,
                             "[kestro-pos] failed to set window icon: CreateIconIndirect failed (os error 8)\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Every request on the shell's own protocols gets one answer, chosen by its
// protocol, its method and its path: the packaged pages, the page's calls and
// their preflight, and what is none of these.
struct Route {
    const char* name;
    std::string protocol;
    std::string method;
    std::string url;
    std::string body;  // a call's payload: sent with the invoke key and the callback headers
    int status;
    std::string header;           // "Name: value" that the answer carries
    std::string answer;           // the answer's body, or its start when it ends with "…"
    bool packaged = true;         // the program's packaged files are there
    bool handler_throws = false;  // the program's command handler throws, or knows no command
};

void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class ProtocolRouting : public testing::TestWithParam<Route> {};

TEST_P(ProtocolRouting, AnswersEachRequestOnceByItsRoute) {
    const Route& route = GetParam();
    perch::StartupContext context = kestro_context();
    // An empty asset set turns the same page request from a 200 into a 404.
    if (!route.packaged) context.assets = perch::EmbeddedAssets{};
    perch::AppHandlers handlers;
    // Returning false means that the program does not know the command, which the page sees as
    // "not found". A throw must not escape the shell: it becomes an error answer that carries the
    // exception's text.
    handlers.command = [&route](perch::Invoke&) -> bool {
        if (route.handler_throws) throw std::runtime_error("the printer driver crashed");
        return false;
    };
    Harness h(std::move(context), handlers);
    ASSERT_TRUE(h.app->run().ok());
    std::smatch key;
    // The invoke key is read out of the second injected script, as a page would have it. The match
    // refers to the logged string instead of copying it, so that string must stay unchanged until
    // key[1] is read below.
    ASSERT_TRUE(std::regex_search(h.log.injected.at(1), key, std::regex("const invokeKey = \"([^\"]{20})\"")));

    perch::ProtocolRequest request{1, "perch://localhost/index.html", route.method, route.url, {}, {}};
    request.headers = {{"Origin", "perch://localhost"}};
    // Only posted calls carry the key and callback headers; the preflight and the GET requests
    // must get their answers without them.
    if (route.method == "POST") {
        request.headers.insert(request.headers.end(), {{"Content-Type", "application/json"},
                                                       {"Perch-Callback", "7"},
                                                       {"Perch-Error", "8"},
                                                       {"Perch-Invoke-Key", key[1].str()}});
        request.body.assign(route.body.begin(), route.body.end());
    }
    std::vector<perch::ProtocolResponse> answers;
    testing::internal::CaptureStderr();
    h.backend->request(route.protocol, std::move(request),
                       [&](perch::ProtocolResponse response) { answers.push_back(std::move(response)); });
    // An answer that is posted as a task arrives only when the queue is run, so this has to come
    // before the count.
    h.backend->run_posted_tasks();
    // Ends the capture and throws the text away, keeping messages about expected failures out of
    // the test output.
    testing::internal::GetCapturedStderr();

    // Catches a request left unanswered as well as one answered twice, and guards the access to
    // the first answer.
    ASSERT_EQ(answers.size(), 1u);
    const perch::ProtocolResponse& answer = answers[0];
    EXPECT_EQ(answer.status, route.status);
    // Splits at the first ": ", which each row must contain. In "Perch-Ipc-Response: ok" the colon
    // is at 18, so the name is the first 18 characters and the value starts at 20.
    const std::size_t colon = route.header.find(": ");
    EXPECT_EQ(answer.header(route.header.substr(0, colon)), route.header.substr(colon + 2));
    const std::string body(answer.body.begin(), answer.body.end());
    if (route.answer.ends_with("…")) {
        // The ellipsis takes several bytes in UTF-8, so its length is measured rather than taken
        // as 1. For "<!doctype html>…" the first 15 characters are compared.
        EXPECT_TRUE(body.starts_with(route.answer.substr(0, route.answer.size() - std::string("…").size()))) << body;
    } else {
        EXPECT_EQ(body, route.answer);
    }
}

// Calls that fail or are refused still have status 200, and Perch-Ipc-Response tells the page
// which way they went; a call that is not a POST gets a plain 400. Command names arrive
// percent-encoded: plugin%3Aapp%7Cnothing is reported as plugin:app|nothing.
INSTANTIATE_TEST_SUITE_P(
    Routes, ProtocolRouting,
    testing::Values(Route{"packaged_page", "perch", "GET", "perch://localhost/index.html", "", 200,
                          "Content-Type: text/html; charset=utf-8", "<!doctype html>…"},
                    Route{"packaged_page_missing", "perch", "GET", "perch://localhost/index.html", "", 404,
                          "Content-Type: text/plain; charset=utf-8", "no packaged file for /index.html", false},
                    Route{"unknown_protocol", "ftp", "GET", "ftp://localhost/index.html", "", 404,
                          "Content-Type: text/plain; charset=utf-8", "unknown protocol ftp"},
                    Route{"preflight", "ipc", "OPTIONS", "ipc://localhost/uninstall_app", "", 204,
                          "Access-Control-Allow-Methods: POST", ""},
                    Route{"call", "ipc", "POST", "ipc://localhost/plugin%3Aapp%7Cversion", "{}", 200,
                          "Perch-Ipc-Response: ok", "\"0.1.0\""},
                    Route{"call_no_handler_knows", "ipc", "POST", "ipc://localhost/uninstall_app", "{}", 200,
                          "Perch-Ipc-Response: error", "\"Command uninstall_app not found\""},
                    Route{"call_whose_handler_throws", "ipc", "POST", "ipc://localhost/uninstall_app", "{}", 200,
                          "Perch-Ipc-Response: error", "\"Command uninstall_app failed: the printer driver crashed\"",
                          true, true},
                    Route{"call_refused", "ipc", "POST", "ipc://localhost/plugin%3Aapp%7Cnothing", "{}", 200,
                          "Perch-Ipc-Response: error", "\"Command plugin:app|nothing not allowed by ACL\""},
                    Route{"call_not_posted", "ipc", "GET", "ipc://localhost/plugin%3Aapp%7Cversion", "", 400,
                          "Content-Type: text/plain; charset=utf-8", "the ipc protocol takes POST requests only"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
