#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_server.h"

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string probe_script() {
    std::ifstream in(KESTRO_PROBE_SCRIPT);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Bridge : public ShellTest {
protected:
    // Runs `program`, waits for its page's probe report, then closes the shell.
    json run_probe(const std::string& program) {
        const auto shell = launch(options(), program);
        // The probe moves mebibytes both ways: on a machine busy with other
        // suites that takes far longer than the few seconds it takes alone.
        const std::optional<std::string> report = store_.wait_for_report(90s);
        EXPECT_TRUE(report) << "the page never reported; shell said:\n" << shell->standard_error();
        stderr_ = shell->standard_error();
        if (const auto window = wait_for_window(x(), "Kestro POS", 5s)) request_close(x(), *window);
        EXPECT_EQ(shell->wait(20s).code, 0);
        return report ? json::parse(*report) : json::object();
    }

    static json call(const json& report, std::size_t index) { return report.at("calls").at(index); }

    LoopbackServer store_{KESTRO_LOOPBACK_STORE_PORT};
    std::string stderr_;
};

TEST_F(Bridge, TheRemoteStoreIsRefusedEveryCommandButSeesTheBridge) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login",
                 "<!doctype html><html><body><script>window.PROBE_REPORT = '/report';"
                 "window.PROBE_CALLS = [['uninstall_app', {}], ['plugin:window|title', {label: 'main'}],"
                 "['plugin:app|version', {}], ['uninstall_ap', {}]];</script><script>" +
                     probe_script() + "</script></body></html>");
    const json report = run_probe("kestro-pos-loopback-store");
    EXPECT_EQ(report.value("flag", false), true);
    EXPECT_EQ(report.value("window", ""), "main");
    EXPECT_EQ(report.value("webview", ""), "main");
    EXPECT_EQ(report.value("pattern", ""), "brownfield");
    const char* expected[] = {"Command uninstall_app not allowed by ACL", "Command plugin:window|title not allowed by ACL",
                              "Command plugin:app|version not allowed by ACL", "Command uninstall_ap not allowed by ACL"};
    ASSERT_EQ(report.at("calls").size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(call(report, i), (json{{"cmd", call(report, i).at("cmd")}, {"ok", false}, {"value", expected[i]}}));
    }
}

TEST_F(Bridge, ALocalPageInTheMainWindowReachesItsGrantedCommands) {
    ASSERT_TRUE(store_.ok());
    const json report = run_probe("kestro-pos-local-probe");
    EXPECT_EQ(report.value("flag", false), true);
    EXPECT_EQ(report.value("window", ""), "main");
    EXPECT_EQ(report.value("pattern", ""), "brownfield");
    const json expected = json::array({
        {{"ok", true}, {"value", "Kestro POS"}},
        {{"ok", false},
         {"value", "No installer is registered for Kestro POS on this computer. If you used the portable .exe, just "
                   "delete it. Otherwise, try uninstalling from Settings \u2192 Apps."}},
        {{"ok", true}, {"value", "0.1.0"}},
        {{"ok", true}, {"value", "Kestro POS"}},
        {{"ok", true}, {"value", "pk.kestro.pos"}},
        {{"ok", true}, {"value", "0.1.0"}},
        {{"ok", false}, {"value", "Command no_such_command not allowed by ACL"}},
        {{"ok", false}, {"value", "Command plugin:window|close not allowed by ACL"}},
        {{"ok", false}, {"value", "invalid args `label` for command `title`: command title missing required key label"}},
        {{"ok", false},
         {"value", "invalid args `label` for command `title`: command title expected a value for key label but the IPC "
                   "call used a bytes payload"}},
        {{"ok", false}, {"value", "invalid args `kind` for command `new`: command new missing required key kind"}},
    });
    ASSERT_EQ(report.at("calls").size(), expected.size()) << report.dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        json seen = call(report, i);
        const std::string cmd = seen.at("cmd");
        seen.erase("cmd");
        EXPECT_EQ(seen, expected[i]) << cmd;
    }
}

// The message channel answers through its own reply: bytes replies arrive as
// ArrayBuffers holding exactly what the shell sent, bytes payloads reach the
// command as bytes, and one over the limit is refused before it is unpacked.
TEST_F(Bridge, TheMessageChannelCarriesBytesAndRepliesExactly) {
    ASSERT_TRUE(store_.ok());
    const json report = run_probe("kestro-pos-channel-probe");
    const json bytes_refused = {{"ok", false},
                                {"value", "invalid args `label` for command `title`: command title expected a value for "
                                          "key label but the IPC call used a bytes payload"}};
    EXPECT_EQ(report, (json{{"json", {{"ok", true}, {"value", "0.1.0"}}},
                            {"everyByte", true},
                            {"mebibyte", true},
                            {"emptyPayload", bytes_refused},
                            {"everyBytePayload", bytes_refused},
                            {"overTheLimit",
                             {{"ok", false}, {"value", "the call's payload is larger than the limit of 67108864 bytes"}}},
                            {"after", {{"ok", true}, {"value", "0.1.0"}}}}))
        << stderr_;
}

// A call that reaches the shell again with the ids it came with is refused,
// whichever transport each copy took, and still after the page moved within
// its document or a frame loaded another one; after a reload the new document
// may use the same ids again. window.stop() fails a request that the shell
// already holds (the request left before the stop, in order on the engine's
// connection, and the shell answers it at once): the bridge then sends the
// call again by the message channel, which carries the document's later calls.
// The other calls go through the bridge's own sender, which adds the key, with
// given ids and callbacks that stay registered: a second answer is counted.
TEST_F(Bridge, ACallReceivedTwiceRunsOnceAndANewDocumentMayUseItsIdsAgain) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/frame", "<!doctype html><html><body>framed</body></html>");
    store_.serve("/store/login", R"(<!doctype html><html><body><script>
(async function () {
  const internals = window.__PERCH_INTERNALS__;
  let answers = 0;
  const deadline = () => new Promise((resolve) => setTimeout(() => resolve('no answer'), 10000));
  // Sends one call with the given ids and waits for its first answer.
  const send = (cmd, callback, error) => {
    const answered = new Promise((resolve) => {
      internals.callbacks.set(callback, (value) => { answers++; resolve({ ok: true, value }); });
      internals.callbacks.set(error, (value) => { answers++; resolve({ ok: false, value }); });
    });
    internals.postMessage({ cmd, callback, error, payload: {} });
    return Promise.race([answered, deadline()]);
  };
  const sendAndStop = (cmd) => {
    const answered = internals.invoke(cmd).then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
    window.stop();
    return Promise.race([answered, deadline()]);
  };
  if (sessionStorage.getItem('first') === null) {
    const first = [];
    first.push(await send('uninstall_app', 4294967295, 0));
    first.push(await sendAndStop('plugin:app|version'));
    first.push(await send('uninstall_app', 4294967295, 0));
    history.pushState(null, '', '#pushed');
    const moved = new Promise((resolve) => addEventListener('hashchange', resolve, { once: true }));
    location.hash = 'moved';
    await moved;
    const frame = document.createElement('iframe');
    const framed = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    frame.src = '/store/frame';
    document.body.appendChild(frame);
    await framed;
    first.push(await send('plugin:window|title', 4294967295, 0));
    first.push(await send('uninstall_app', 0, 4294967295));
    sessionStorage.setItem('first', JSON.stringify({ calls: first, answers }));
    location.reload();
    return;
  }
  const second = [];
  second.push(await send('uninstall_app', 4294967295, 0));
  second.push(await send('uninstall_app', 4294967295, 0));
  await fetch('/report', { method: 'POST', body: JSON.stringify({ first: JSON.parse(sessionStorage.getItem('first')), second, answers }) });
})().catch((e) => fetch('/report', { method: 'POST', body: JSON.stringify({ failure: String(e && e.stack || e) }) }));
</script></body></html>)");
    const json report = run_probe("kestro-pos-loopback-store");
    const auto refused = [](const std::string& cmd) {
        return json{{"ok", false}, {"value", "Command " + cmd + " not allowed by ACL"}};
    };
    const auto repeated = [](const std::string& cmd) {
        return json{{"ok", false}, {"value", "Command " + cmd + " was already received and is not run twice"}};
    };
    EXPECT_EQ(report, (json{{"first",
                             {{"calls",
                               {refused("uninstall_app"), repeated("plugin:app|version"), repeated("uninstall_app"),
                                repeated("plugin:window|title"), refused("uninstall_app")}},
                              {"answers", 4}}},
                            {"second", {refused("uninstall_app"), repeated("uninstall_app")}},
                            {"answers", 2}}))
        << stderr_;
}

}  // namespace
}  // namespace kestro::testing
