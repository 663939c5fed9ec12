#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/http_server.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint16_t kDriverPort = 47633;

// The store page: counts its visits in local storage and reports them with the
// history length; then runs `script`.
std::string store_page(const std::string& script = "") {
    return "<!doctype html><html><head><title>store</title></head><body><script>"
           "const visits = Number(localStorage.getItem('visits') || 0) + 1;"
           "localStorage.setItem('visits', String(visits));"
           "fetch('/report', {method: 'POST', body: JSON.stringify({visits, history: history.length})});" +
           script + "</script></body></html>";
}
const std::string kStorePage = store_page();

// The processes whose parent is `parent` and whose name (truncated to 15 characters) is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && comm == name.substr(0, 15)) found.push_back(std::stoi(pid));
    }
    return found;
}

// Drives the shell through Debian's WebKitWebDriver, which starts it.
class Recovery : public ShellTest {
protected:
    void start(const std::string& program) {
        LaunchOptions driver_options = options();
        driver_options.env["PERCH_AUTOMATION"] = "true";
        driver_options.arguments = {"--port=" + std::to_string(kDriverPort)};
        driver_ = std::make_unique<ChildProcess>("/usr/bin/WebKitWebDriver", driver_options);
        for (int i = 0; i < 100 && !http_request(kDriverPort, "GET", "/status", "", 1000); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        const json request = {
            {"capabilities",
             {{"alwaysMatch",
               {{"webkitgtk:browserOptions", {{"binary", built_program(program)}, {"args", json::array()}}}}}}}};
        const auto created = http_request(kDriverPort, "POST", "/session", request.dump());
        ASSERT_TRUE(created && created->status == 200) << (created ? created->body : driver_->standard_error());
        session_ = json::parse(created->body)["value"]["sessionId"];
    }

    void TearDown() override {
        if (!session_.empty()) http_request(kDriverPort, "DELETE", "/session/" + session_, "", 10000);
        driver_.reset();
        ShellTest::TearDown();
    }

    // Runs `script` (a function body) in the current document; its return value.
    json run(const std::string& script) {
        const auto reply = http_request(kDriverPort, "POST", "/session/" + session_ + "/execute/sync",
                                        json{{"script", script}, {"args", json::array()}}.dump(), 10000);
        return reply ? json::parse(reply->body)["value"] : json("no reply from the driver");
    }

    // The shell's main heading once the document shows one, within `timeout`.
    std::string wait_for_heading(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        json heading;
        do {
            heading = run("const h = document.querySelector('h1'); return h ? h.textContent : null;");
            if (heading.is_string()) return heading;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return "no heading: " + heading.dump();
    }

    std::unique_ptr<ChildProcess> driver_;
    std::string session_;
};

TEST_F(Recovery, AStoreThatIsDownShowsTheShellsPageUntilItAnswers) {
    start("kestro-pos-recovery-store");
    EXPECT_EQ(wait_for_heading(20s), "Kestro POS can't reach the store. Check the shop's internet connection.");
    EXPECT_EQ(run("return document.title;"), "Kestro POS");
    EXPECT_EQ(run("return document.querySelector('#retry').textContent;"), "Try again");
    EXPECT_EQ(run("return document.querySelectorAll('a, link, script[src], iframe').length;"), 0);

    // The page stands at the store's address: it holds no command rights.
    const json refused = {
        {"script", "const done = arguments[arguments.length - 1];"
                   "window.__PERCH_INTERNALS__.invoke('uninstall_app').then((v) => done('resolved: ' + v), done);"},
        {"args", json::array()}};
    const auto invoked =
        http_request(kDriverPort, "POST", "/session/" + session_ + "/execute/async", refused.dump(), 20000);
    ASSERT_TRUE(invoked);
    EXPECT_EQ(json::parse(invoked->body)["value"], "Command uninstall_app not allowed by ACL");

    // The store comes up: it opens by itself within the retry period, and the
    // failed attempts left nothing in the history.
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage);
    const auto report = store.wait_for_report(40s);
    ASSERT_TRUE(report) << "the store never loaded";
    EXPECT_EQ(json::parse(*report), (json{{"visits", 1}, {"history", 1}}));
}

TEST_F(Recovery, TheNetworkComingBackRetriesAtOnce) {
    start("kestro-pos-recovery-store");
    ASSERT_EQ(wait_for_heading(20s), "Kestro POS can't reach the store. Check the shop's internet connection.");
    // Retries come 2, 6 and 14 s after the first failure; between the second
    // and the third, the store comes up and the network comes back.
    std::this_thread::sleep_for(7s);
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system("ip route add default dev lo"), 0);
    const auto report = store.wait_for_report(30s);
    ASSERT_TRUE(report);
    EXPECT_LT(std::chrono::steady_clock::now() - back, 4s) << "the store waited for the next scheduled retry";
}

// Without a driver: a WebDriver session does not survive the end of the page's process.
TEST_F(Recovery, AKilledPageProcessReloadsUntilItDiesThreeTimesInAMinute) {
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage);
    const auto shell = launch(options(), "kestro-pos-recovery-store");
    auto report = store.wait_for_report(30s);
    ASSERT_TRUE(report) << shell->standard_error();
    EXPECT_EQ(json::parse(*report)["visits"], 1);

    // Killed twice: the page runs again by itself each time, its local storage intact.
    for (int visit = 2; visit <= 3; ++visit) {
        const std::vector<pid_t> web = children_named(shell->pid(), "WebKitWebProcess");
        ASSERT_EQ(web.size(), 1u) << "no single web process";
        ASSERT_EQ(kill(web[0], SIGKILL), 0);
        report = store.wait_for_report(30s);
        ASSERT_TRUE(report) << "the page did not come back after kill " << visit - 1;
        EXPECT_EQ(json::parse(*report)["visits"], visit) << "local storage lost in the crash";
    }

    // The third end within the minute: the shell's page instead of another reload.
    const std::vector<pid_t> web = children_named(shell->pid(), "WebKitWebProcess");
    ASSERT_EQ(web.size(), 1u);
    ASSERT_EQ(kill(web[0], SIGKILL), 0);
    EXPECT_FALSE(store.wait_for_report(5s)) << "the page was reloaded a third time";

    // Its focused "Try again" button opens the store again, with everything it kept.
    const auto window = wait_for_window(x(), "Kestro POS", 5s);
    ASSERT_TRUE(window);
    LaunchOptions key = options();
    key.arguments = {"key", "--window", std::to_string(*window), "Return"};
    ChildProcess("/usr/bin/xdotool", key).wait(10s);
    report = store.wait_for_report(30s);
    ASSERT_TRUE(report) << "Try again did not open the store";
    EXPECT_EQ(json::parse(*report)["visits"], 4);

    request_close(x(), *window);
    EXPECT_EQ(shell->wait(20s).code, 0);
}

// How often `text` occurs in `haystack`.
int occurrences(const std::string& haystack, const std::string& text) {
    int count = 0;
    for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++count;
    return count;
}

// The shell says on its standard error when the notice over a hung page comes and goes.
constexpr const char* kNoticeUp = "[perch] notice: The page isn't responding";
constexpr const char* kNoticeGone = "[perch] notice gone";

// Waits until `shell` has written `text` `times` times in all.
bool wait_for_diagnostic(const ChildProcess& shell, const std::string& text, int times,
                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (occurrences(shell.standard_error(), text) < times) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A shell of the fast build (every wait of recovery ten times shorter) on a
// store page, without a driver: a WebDriver session does not survive the end
// of the page's process, and would answer for a page that hangs.
class HungPage : public ShellTest {
protected:
    void open(const std::string& script) {
        store_ = std::make_unique<LoopbackServer>(KESTRO_RECOVERY_STORE_PORT);
        ASSERT_TRUE(store_->ok());
        store_->serve("/store/login", store_page(script));
        shell_ = launch(options(), "kestro-pos-recovery-fast");
        const auto report = store_->wait_for_report(30s);
        ASSERT_TRUE(report) << shell_->standard_error();
        EXPECT_EQ(json::parse(*report)["visits"], 1);
        window_ = wait_for_window(x(), "Kestro POS", 5s);
        ASSERT_TRUE(window_);
        process_ = web_processes();
        ASSERT_EQ(process_.size(), 1u) << "no single web process";
    }
    std::vector<pid_t> web_processes() const { return children_named(shell_->pid(), "WebKitWebProcess"); }
    void press(const std::string& keys) const { xdotool({"key", "--window", std::to_string(*window_), keys}); }
    void xdotool(const std::vector<std::string>& arguments) const {
        LaunchOptions run = options();
        run.arguments = arguments;
        ChildProcess("/usr/bin/xdotool", run).wait(10s);
    }
    void close_shell() {
        request_close(x(), *window_);
        EXPECT_EQ(shell_->wait(20s).code, 0);
    }

    std::unique_ptr<LoopbackServer> store_;
    std::unique_ptr<ChildProcess> shell_;
    std::optional<Window> window_;
    std::vector<pid_t> process_;
};

TEST_F(HungPage, APageThatStopsRespondingGetsTheNoticeAndIsReloadedOnlyWhenTheCashierChooses) {
    // A page that locks up at the first key press.
    open("addEventListener('keydown', () => { for (;;) {} });");
    // WebKit counts the page as unresponsive once it leaves input unanswered
    // for 3 s; the shell gives it its grace (1 s in this build), then asks.
    press("space");
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeUp, 1, 30s)) << shell_->standard_error();
    EXPECT_EQ(web_processes(), process_) << "the page was ended without the cashier's word";

    // The keyboard is on "Wait", which loses nothing: the page gets its grace again, then the notice again.
    press("Return");
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeGone, 1, 10s)) << shell_->standard_error();
    ASSERT_TRUE(wait_for_diagnostic(*shell_, kNoticeUp, 2, 30s)) << shell_->standard_error();
    EXPECT_EQ(web_processes(), process_) << "Wait ended the page";

    // "Reload", the next choice: the page opens again, with everything it kept.
    press("Tab");
    press("Return");
    const auto report = store_->wait_for_report(30s);
    ASSERT_TRUE(report) << "Reload did not open the page again: " << shell_->standard_error();
    EXPECT_EQ(json::parse(*report)["visits"], 2) << "local storage lost with the hung page";
    EXPECT_EQ(json::parse(*report)["history"], 1) << "Reload added a history entry";
    EXPECT_NE(web_processes(), process_) << "the hung process is still there";
    close_shell();
}

// A https stand-in whose certificate no authority vouches for.
class UntrustedStore {
public:
    explicit UntrustedStore(const std::filesystem::path& folder) {
        const std::string key = (folder / "key.pem").string(), cert = (folder / "cert.pem").string();
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                                 key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        LaunchOptions server_options;
        server_options.arguments = {"s_server", "-accept", "127.0.0.1:" + std::to_string(KESTRO_UNTRUSTED_STORE_PORT),
                                    "-key",     key,       "-cert",
                                    cert,       "-www",    "-quiet"};
        server_ = std::make_unique<ChildProcess>("/usr/bin/openssl", server_options);
        for (int i = 0; i < 100 && !http_request(KESTRO_UNTRUSTED_STORE_PORT, "GET", "/", "", 200); ++i) {
            std::this_thread::sleep_for(50ms);
        }
    }
    bool ok() const { return server_ != nullptr; }

private:
    std::unique_ptr<ChildProcess> server_;
};

TEST_F(Recovery, AnUntrustedCertificateShowsTheIdentityMessageWithNoWayPast) {
    UntrustedStore store(home());
    ASSERT_TRUE(store.ok()) << "openssl could not make the stand-in";
    start("kestro-pos-untrusted-store");
    EXPECT_EQ(wait_for_heading(20s),
              "Kestro POS could not verify the store's identity, so it did not open the store.");
    EXPECT_EQ(run("return document.querySelectorAll('a, form').length;"), 0) << "no way past it";
    EXPECT_EQ(run("return document.querySelector('.reason').textContent;"),
              "The certificate could not be verified: its issuer is not trusted; it does not belong to this address.");
    // Trying again checks the certificate again and lands on the same page.
    run("document.querySelector('#retry').click(); return null;");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(wait_for_heading(20s),
              "Kestro POS could not verify the store's identity, so it did not open the store.");
}

}  // namespace
}  // namespace kestro::testing
