#include "tests/e2e/recovery_fixture.h"

namespace kestro::testing {
namespace {

TEST_F(Recovery, AStoreThatIsDownShowsTheShellsPageUntilItAnswers) {
    start("kestro-pos-recovery-store");
    EXPECT_EQ(wait_for_heading(20s), "Kestro POS can't reach the store. Check the shop's internet connection.");
    EXPECT_EQ(run("return document.title;"), "Kestro POS");
    EXPECT_EQ(run("return document.querySelector('#retry').textContent;"), "Try again");
    EXPECT_EQ(run("return document.querySelectorAll('a, link, script[src], iframe').length;"), 0);
    // Its content security policy is in force: a script it did not bring does not run.
    EXPECT_EQ(run("const s = document.createElement('script'); s.textContent = 'document.title = \"ran\"';"
                  "document.head.append(s); return document.title;"),
              "Kestro POS");

    // The page stands at the store's address: it holds no command rights.
    // Each retry opens the page anew, and a call whose document a retry
    // replaced never answers (the driver reports the unload): it is made again
    // in the new document.
    const json refused = {
        {"script", "const done = arguments[arguments.length - 1];"
                   "window.__PERCH_INTERNALS__.invoke('uninstall_app').then((v) => done('resolved: ' + v), done);"},
        {"args", json::array()}};
    json answer;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !answer.is_string() && std::chrono::steady_clock::now() < until;) {
        const auto invoked =
            http_request(kDriverPort, "POST", "/session/" + session_ + "/execute/async", refused.dump(), 20000);
        ASSERT_TRUE(invoked);
        answer = json::parse(invoked->body)["value"];
    }
    EXPECT_EQ(answer, "Command uninstall_app not allowed by ACL");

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
    const std::string unreachable = "Kestro POS can't reach the store. Check the shop's internet connection.";
    ASSERT_EQ(wait_for_heading(20s), unreachable);
    // Retries come 2, 6, 14 and 30 s after the first failure, each failing to
    // a new shell's page; right after the third, the store comes up and the
    // network comes back, 16 s before the fourth.
    for (int retry = 1; retry <= 3; ++retry) {
        mark_document();
        ASSERT_EQ(wait_for_heading_of_a_new_document(20s), unreachable) << "retry " << retry << " did not come";
    }
    LoopbackServer store(KESTRO_RECOVERY_STORE_PORT);
    ASSERT_TRUE(store.ok());
    store.serve("/store/login", kStorePage);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_EQ(std::system("ip route add default dev lo"), 0);
    const auto report = store.wait_for_report(30s);
    ASSERT_TRUE(report);
    // Well short of the 16 s, even on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - back, 10s) << "the store waited for the next scheduled retry";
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
    // A reload would follow the end at once; nothing marks its absence, so a few seconds are watched.
    EXPECT_FALSE(store.wait_for_report(5s)) << "the page was reloaded a third time";

    // Its focused "Try again" button opens the store again, with everything it kept.
    // The key is pressed again while the store stays silent: a busy machine can
    // still be loading the shell's page, whose button only then takes the focus.
    const auto window = wait_for_window(x(), "Kestro POS", 5s);
    ASSERT_TRUE(window);
    LaunchOptions key = options();
    key.arguments = {"key", "--window", std::to_string(*window), "Return"};
    report.reset();
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !report && std::chrono::steady_clock::now() < until;) {
        ChildProcess("/usr/bin/xdotool", key).wait(10s);
        report = store.wait_for_report(5s);
    }
    ASSERT_TRUE(report) << "Try again did not open the store";
    EXPECT_EQ(json::parse(*report)["visits"], 4);

    request_close(x(), *window);
    EXPECT_EQ(shell->wait(20s).code, 0);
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
    // Trying again checks the certificate again and lands on the same page, a new document of it.
    mark_document();
    run("document.querySelector('#retry').click(); return null;");
    EXPECT_EQ(wait_for_heading_of_a_new_document(20s),
              "Kestro POS could not verify the store's identity, so it did not open the store.")
        << "Try again did nothing";
}

}  // namespace
}  // namespace kestro::testing
