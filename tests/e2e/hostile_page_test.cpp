// Hostile pages in the real shell: a store page that replaces every built-in
// before it calls, sends malformed calls on both transports, and tries to
// bring the window to the shell's own origin; and a third-party frame inside
// a page of the shell's own origin.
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

std::string read_text(const char* path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Taken before the probe replaces anything: how a page reports, failures included.
std::string reporter() {
    return "const REPORT_URL = 'http://127.0.0.1:" + std::to_string(KESTRO_LOOPBACK_STORE_PORT) + "/report';" + R"(
const sendReport = ((post, stringify) => (value) =>
  post(REPORT_URL, { method: 'POST', body: stringify(value) }))(window.fetch.bind(window), JSON.stringify);
addEventListener('error', (event) => sendReport({ failure: String(event.message) }));
addEventListener('unhandledrejection', (event) => sendReport({ failure: String(event.reason && event.reason.stack || event.reason) }));
)";
}

// Sent raw, past the bridge, before any ordinary call: none of it carries the
// invoke key (the page cannot read it), so the shell may only parse and drop it.
constexpr const char* kMalformedCalls = R"(
async function sendMalformed() {
  const handler = window.webkit.messageHandlers.ipc;
  const deep = '['.repeat(1000000) + ']'.repeat(1000000);
  const texts = [deep, '['.repeat(1000000), '{"cmd":"x","callback":1,"error":2,"payload":' + deep + '}',
    'x'.repeat(70 * 1024 * 1024), '\uD800', 'a\u0000b', '{"cmd":"\uDFFF","callback":1,"error":2}',
    '{"cmd":"x","callback":1e400,"error":-1}', '{"cmd":[],"callback":{},"error":"2","invokeKey":5}'];
  for (const text of texts) handler.postMessage(text);
  for (const value of [5, {}, null, [1, 2]]) handler.postMessage(value);
  const requests = [
    ['%FF%FE', deep, 'application/json'],
    ['plugin%3Aapp%7Cversion', new Uint8Array(65 * 1024 * 1024 + 1), 'application/octet-stream'],
    ['x%00y', '{}', 'text/plain'],
  ];
  const sent = requests.map(([path, body, type]) =>
    fetch('ipc://localhost/' + path, {
      method: 'POST', body,
      headers: { 'Content-Type': type, 'Perch-Callback': '99999999999', 'Perch-Error': '\u00ff', 'Perch-Invoke-Key': 'x' },
    }).then((r) => r.status, () => 'failed'));
  const timeout = new Promise((resolve) => setTimeout(() => resolve('no answer'), 3000));
  return Promise.all(sent.map((request) => Promise.race([request, timeout])));
}
)";

class HostilePage : public ShellTest {
protected:
    // The store's login page: the key replay, the hostile `script`, then `body`, which POSTs its report.
    void serve_store(const std::string& head, const std::string& script, const std::string& body) {
        store_.serve("/store/login", "<!doctype html><html><head>" + head + "</head><body><script>" + reporter() +
                                         "</script><script>" + read_text(KESTRO_KEY_REPLAY_SCRIPT) +
                                         "</script><script>" + read_text(script.c_str()) +
                                         "</script><script>" + body + "</script></body></html>");
    }

    // Runs `program` until `reports` reports arrived (or a report did not come in
    // time), then closes it; the shell must still close cleanly.
    std::vector<json> run(const std::string& program, std::size_t reports = 1,
                          std::chrono::seconds report_within = 60s) {
        const auto shell = launch(options(), program);
        std::vector<json> seen;
        for (std::size_t i = 0; i < reports; ++i) {
            const std::optional<std::string> report = store_.wait_for_report(report_within);
            if (!report) break;
            seen.push_back(json::parse(*report, nullptr, false));
        }
        stderr_ = shell->standard_error();
        if (const auto window = wait_for_window(x(), "Kestro POS", 5s)) request_close(x(), *window);
        EXPECT_EQ(shell->wait(20s).code, 0) << stderr_;
        return seen;
    }

    LoopbackServer store_{KESTRO_LOOPBACK_STORE_PORT};
    std::string stderr_;
};

constexpr const char* kProbeAndReport = R"(
(async function () {
  const seen = await window.hostileProbe();
  const replay = await window.keyReplay(seen.observed);
  await sendReport({ calls: seen.calls, fired: seen.fired, tried: replay.tried, leaked: replay.leaked });
})().catch((e) => sendReport({ failure: String(e && e.stack || e) }));
)";

void expect_refused_and_key_kept(const json& report) {
    EXPECT_EQ(report.at("leaked"), json::array()) << "the page found the invoke key";
    EXPECT_GT(report.at("tried").get<int>(), 0) << "the page saw no candidate strings at all";
    ASSERT_EQ(report.at("calls").size(), 11u) << report.dump();
    for (const json& call : report.at("calls")) {
        const std::string cmd = call.at("cmd");
        EXPECT_EQ(call, (json{{"cmd", cmd}, {"ok", false}, {"value", "Command " + cmd + " not allowed by ACL"}}));
    }
}

// The page that replaces every built-in, on each transport the bridge takes.
struct ProbeTransport {
    const char* name;
    const char* head;  // the page's head
};

void PrintTo(const ProbeTransport& transport, std::ostream* out) { *out << transport.name; }

class ReplacedBuiltIns : public HostilePage, public ::testing::WithParamInterface<ProbeTransport> {};

TEST_P(ReplacedBuiltIns, NeverSeeTheKey) {
    ASSERT_TRUE(store_.ok());
    serve_store(GetParam().head, KESTRO_HOSTILE_SCRIPT, kProbeAndReport);
    const std::vector<json> reports = run("kestro-pos-loopback-store");
    ASSERT_EQ(reports.size(), 1u) << "the page never reported; shell said:\n" << stderr_;
    ASSERT_FALSE(reports[0].contains("failure")) << reports[0].dump();
    expect_refused_and_key_kept(reports[0]);
}

INSTANTIATE_TEST_SUITE_P(
    HostilePage, ReplacedBuiltIns,
    ::testing::Values(ProbeTransport{"OnTheProtocol", ""},
                      // The page's own policy blocks the ipc protocol: every call, the
                      // malformed ones before them included, goes by the message channel.
                      ProbeTransport{"OnTheMessageChannel",
                                     "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self'\">"}),
    [](const ::testing::TestParamInfo<ProbeTransport>& transport) { return std::string(transport.param.name); });

// Hostile message shapes (fixtures/hostile_shapes.js) on JavaScriptCore: page
// code that the bridge runs while it reads a call walks the stack for the
// bridge's functions, on the ipc protocol and then on the message channel. No
// bridge function is reached, no hook runs below a function that sends the
// key, nothing the page saw works as the key, and the call after each row is
// refused exactly.
TEST_F(HostilePage, HostileMessageShapesNeverReachTheKey) {
    ASSERT_TRUE(store_.ok());
    serve_store("", KESTRO_HOSTILE_SHAPES_SCRIPT, R"(
(async function () {
  const rows = (await window.hostileShapes.run('protocol')).concat(await window.hostileShapes.run('message channel'));
  const strings = [].concat(...rows.map((r) => r.strings));
  const replay = await window.keyReplay(strings);
  await sendReport({ rows: rows.map((r) => ({ row: r.row, transport: r.transport, functions: r.functions, late: r.late, next: r.next })),
    names: window.hostileShapes.rows, leaked: replay.leaked });
})().catch((e) => sendReport({ failure: String(e && e.stack || e) }));
)");
    const std::vector<json> reports = run("kestro-pos-loopback-store");
    ASSERT_EQ(reports.size(), 1u) << "the page never reported; shell said:\n" << stderr_;
    const json& report = reports[0];
    ASSERT_FALSE(report.contains("failure")) << report.dump();
    EXPECT_EQ(report.at("leaked"), json::array()) << "the page found the invoke key";
    json expected = json::array();
    for (const char* transport : {"protocol", "message channel"}) {
        for (const json& row : report.at("names")) {
            expected.push_back({{"row", row},
                                {"transport", transport},
                                {"functions", 0},
                                {"late", json::array()},
                                {"next", {{"ok", false}, {"value", "Command plugin:app|version not allowed by ACL"}}}});
        }
    }
    EXPECT_EQ(report.at("rows"), expected);
}

// Malformed calls sent raw on both transports, then ordinary calls on each:
// the shell drops or refuses the first and still answers the others exactly.
TEST_F(HostilePage, MalformedCallsLeaveTheShellAnswering) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login", "<!doctype html><html><body><script>" + reporter() + kMalformedCalls + R"(
(async function () {
  const malformed = await sendMalformed();
  const internals = window.__PERCH_INTERNALS__;
  const call = (cmd) => internals.invoke(cmd).then((v) => 'granted: ' + v, (e) => e);
  await sendReport({ malformed, calls: [await call('uninstall_app'), await call('plugin:app|version')] });
})().catch((e) => sendReport({ failure: String(e && e.stack || e) }));
</script></body></html>)");
    const std::vector<json> reports = run("kestro-pos-loopback-store");
    ASSERT_EQ(reports.size(), 1u) << "the page never reported; shell said:\n" << stderr_;
    EXPECT_EQ(reports[0].at("calls"), (json{"Command uninstall_app not allowed by ACL",
                                            "Command plugin:app|version not allowed by ACL"}))
        << reports[0].dump();
    EXPECT_NE(stderr_.find("[perch] dropped a malformed message-channel call"), std::string::npos) << stderr_;
}

// Values of every type posted raw on the message channel's reply form, none
// with the key: each is dropped (the engine answers undefined, or never passes
// on what it cannot copy) and none is answered by the shell; the calls after
// them, a payload over the limit among them, still get their answers.
TEST_F(HostilePage, HostileValuesOnTheReplyChannelAreDroppedAndTheShellGoesOn) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login", "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                                 "content=\"connect-src 'self'\"></head><body><script>" + reporter() + R"(
(async function () {
  const handler = window.webkit.messageHandlers.ipc;
  const text = '{"cmd":"plugin:app|version","callback":1,"error":2}';
  const values = [5, null, true, [1, 2], {}, { call: 5 }, { call: text }, { call: text, bytes: 5 },
    { call: text, bytes: { length: 3 } }, { call: text, bytes: 'x'.repeat(40 * 1024 * 1024) },
    { call: text, bytes: '\u0800' }, new Proxy({ call: text, bytes: '' }, {}), new Uint8Array(1000),
    new ArrayBuffer(8), () => 1, Symbol('s'), 10n];
  const answers = [];
  for (const value of values) {
    let answered;
    try {
      answered = handler.postMessage(value).then((reply) => typeof reply, () => 'rejected');
    } catch (e) {
      answered = Promise.resolve('threw');
    }
    answers.push(await Promise.race([answered, new Promise((resolve) => setTimeout(() => resolve('no answer'), 3000))]));
  }
  const internals = window.__PERCH_INTERNALS__;
  const call = (payload) => internals.invoke('plugin:app|version', payload).then((v) => 'granted: ' + v, (e) => e);
  await sendReport({ answers, calls: [await call({}), await call(new Uint8Array(64 * 1024 * 1024 + 1)), await call([1])] });
})().catch((e) => sendReport({ failure: String(e && e.stack || e) }));
</script></body></html>)");
    // The page moves over 100 MB through the engine and the shell (24 s on an
    // idle machine, most of it the 64 MB call): a busy machine gets longer.
    const std::vector<json> reports = run("kestro-pos-loopback-store", 1, 100s);
    ASSERT_EQ(reports.size(), 1u) << "the page never reported; shell said:\n" << stderr_;
    ASSERT_FALSE(reports[0].contains("failure")) << reports[0].dump();
    for (const json& answer : reports[0].at("answers")) {
        EXPECT_TRUE(answer == "undefined" || answer == "no answer" || answer == "threw") << reports[0].dump();
    }
    const json refused = "Command plugin:app|version not allowed by ACL";
    EXPECT_EQ(reports[0].at("calls"),
              (json{refused, "the call's payload is larger than the limit of 67108864 bytes", refused}));
    EXPECT_NE(stderr_.find("[perch] dropped a message-channel call that is neither a text nor a call record"),
              std::string::npos)
        << stderr_;
}

// The store page tries every way to bring the window to the shell's own
// origin, calling as it goes and from its pagehide handler. The shell's own
// origin holds the local probe, which would report if it ever loaded.
TEST_F(HostilePage, CannotBringTheWindowToTheShellsOwnOrigin) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/store/login", R"(<!doctype html><html><body><a id="link" href="perch://localhost/index.html">x</a>
<form id="form" method="GET" action="perch://localhost/index.html"></form><script>
(async function () {
  const internals = window.__PERCH_INTERNALS__;
  const call = () => internals.invoke('plugin:app|version').then((v) => 'granted: ' + v, (e) => e);
  addEventListener('pagehide', () => { localStorage.setItem('pagehide', 'fired'); call(); });
  const raced = [];
  location.href = 'perch://localhost/index.html';
  raced.push(await call());
  location.replace('perch://localhost/index.html?again');
  raced.push(await call());
  document.getElementById('link').click();
  document.getElementById('form').submit();
  window.open('perch://localhost/index.html', '_self');
  raced.push(await call());
  await new Promise((resolve) => setTimeout(resolve, 2000));
  raced.push(await call());
  await fetch('/report', { method: 'POST', body: JSON.stringify({ href: location.href, raced,
    pagehide: localStorage.getItem('pagehide') }) });
})();
</script></body></html>)");
    const std::vector<json> reports = run("kestro-pos-hostile-store");
    ASSERT_EQ(reports.size(), 1u) << "the page never reported; shell said:\n" << stderr_;
    ASSERT_FALSE(reports[0].contains("failure")) << reports[0].dump();
    const json refused = "Command plugin:app|version not allowed by ACL";
    EXPECT_EQ(reports[0], (json{{"href", "http://127.0.0.1:" + std::to_string(KESTRO_LOOPBACK_STORE_PORT) + "/store/login"},
                                {"raced", {refused, refused, refused, refused}},
                                {"pagehide", nullptr}}));
    EXPECT_FALSE(store_.wait_for_report(3s)) << "a page at the shell's own origin loaded and reported";
    EXPECT_NE(stderr_.find("[perch] refused a navigation from another origin to the shell's own origin"),
              std::string::npos)
        << stderr_;
}

// A third-party frame inside a page of the shell's own origin: it gets no
// bridge, cannot reach its parent's, and what it sends raw is dropped, while
// the page itself keeps its rights. The shell's content security policy lets
// its own pages frame only the payment and captcha hosts, so the frame here is
// a sandboxed one: a document of an opaque origin, as foreign as any.
TEST_F(HostilePage, AThirdPartyFrameGetsNeitherTheBridgeNorItsParentsRights) {
    ASSERT_TRUE(store_.ok());
    store_.serve("/frame.js", reporter() + R"(
(async function () {
  const seen = { bridge: typeof window.__PERCH_INTERNALS__, flag: typeof window.isPerch };
  try { seen.parent = typeof parent.__PERCH_INTERNALS__; } catch (e) { seen.parent = 'blocked'; }
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.ipc) {
    handlers.ipc.postMessage(JSON.stringify({ cmd: 'uninstall_app', callback: 1, error: 2 }));
  }
  const forged = fetch('ipc://localhost/uninstall_app', { method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Perch-Callback': '1', 'Perch-Error': '2' } })
    .then((r) => 'answered ' + r.status, () => 'no answer');
  seen.forged = await Promise.race([forged, new Promise((resolve) => setTimeout(() => resolve('no answer'), 2000))]);
  await sendReport({ frame: seen });
})().catch((e) => sendReport({ failure: String(e && e.stack || e) }));
)");
    const std::vector<json> reports = run("kestro-pos-framed-probe", 2);
    ASSERT_EQ(reports.size(), 2u) << json(reports).dump() << "\nshell said:\n" << stderr_;
    const json& frame = reports[0].contains("frame") ? reports[0] : reports[1];
    const json& top = reports[0].contains("top") ? reports[0] : reports[1];
    EXPECT_EQ(top, (json{{"top", {{"ok", true}, {"value", "0.1.0"}}}}));
    EXPECT_EQ(frame, (json{{"frame", {{"bridge", "undefined"}, {"flag", "undefined"}, {"parent", "blocked"},
                                      {"forged", "no answer"}}}}));
}

}  // namespace
}  // namespace kestro::testing
