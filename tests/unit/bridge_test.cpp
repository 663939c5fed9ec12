#include <gtest/gtest.h>

#include "bridge/base64.h"
#include "bridge/bridge_scripts.h"
#include "bridge/caller_origin.h"
#include "bridge/invoke_key.h"
#include "bridge/ipc_call.h"
#include "bridge/receiver.h"
#include "bridge/z85.h"
#include "capabilities/access_table.h"
#include "shell/commands/command_args.h"

namespace perch {
namespace {

using nlohmann::json;

TEST(Z85, EncodesTheReferenceVectorAndRoundTrips) {
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};  // ZeroMQ RFC 32
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld"), std::vector<std::uint8_t>(std::begin(hello), std::end(hello)));
    const std::uint8_t odd[] = {1, 2, 3};
    EXPECT_FALSE(z85_encode(odd));
    EXPECT_FALSE(z85_decode("Hell"));
    EXPECT_FALSE(z85_decode("Hell~"));
}

TEST(Base64, RoundTripsAndRejectsWhatIsNotCanonical) {
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, {0}, {0, 255}, {1, 2, 3}, {250, 251, 252, 253}}) {
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    }
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
    for (const char* bad : {"TWF", "TW=u", "T!Fu", "===="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
    const std::string first = make_invoke_key().value();
    const std::string second = make_invoke_key().value();
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(z85_decode(first)->size(), 16u);
    EXPECT_NE(first, second);
}

ProtocolRequest post(std::string path, std::vector<HttpHeader> headers, std::string body) {
    ProtocolRequest request;
    request.method = "POST";
    request.url = "ipc://localhost" + path;
    request.headers = std::move(headers);
    request.body.assign(body.begin(), body.end());
    return request;
}

std::vector<HttpHeader> ids(std::string type = "application/json") {
    return {{"Perch-Callback", "7"}, {"Perch-Error", "8"}, {"Perch-Invoke-Key", "key"}, {"Content-Type", type}};
}

TEST(ParseIpcRequest, ReadsCommandIdsKeyAndBody) {
    const IpcCall json_call = parse_ipc_request(post("/plugin%3Awindow%7Ctitle", ids(), R"({"label":"main"})")).value();
    EXPECT_EQ(json_call.command, "plugin:window|title");
    EXPECT_EQ(json_call.callback, 7u);
    EXPECT_EQ(json_call.error, 8u);
    EXPECT_EQ(json_call.invoke_key, "key");
    EXPECT_EQ(std::get<json>(json_call.payload), (json{{"label", "main"}}));

    EXPECT_EQ(std::get<json>(parse_ipc_request(post("/x", ids(), "")).value().payload), json::object());
    const IpcCall bytes = parse_ipc_request(post("/x", ids("application/octet-stream"), "\x01\x02")).value();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes.payload), (std::vector<std::uint8_t>{1, 2}));
}

struct MalformedRequest {
    const char* name;
    ProtocolRequest request;
    const char* reason;
};

void PrintTo(const MalformedRequest& c, std::ostream* os) { *os << c.name; }

class ParseIpcRequestRejects : public testing::TestWithParam<MalformedRequest> {};

TEST_P(ParseIpcRequestRejects, WithAReason) {
    const Result<IpcCall> parsed = parse_ipc_request(GetParam().request);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, GetParam().reason);
}

ProtocolRequest without(std::string header) {
    std::vector<HttpHeader> headers = ids();
    std::erase_if(headers, [&](const HttpHeader& h) { return h.name == header; });
    return post("/x", headers, "{}");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ParseIpcRequestRejects,
    testing::Values(
        MalformedRequest{"get", [] { auto r = post("/x", ids(), "{}"); r.method = "GET"; return r; }(),
                         "the ipc protocol takes POST requests only"},
        MalformedRequest{"no_command", post("/", ids(), "{}"), "missing command name in the request path"},
        MalformedRequest{"no_callback", without("Perch-Callback"), "missing Perch-Callback header"},
        MalformedRequest{"no_error", without("Perch-Error"), "missing Perch-Error header"},
        MalformedRequest{"non_numeric_id",
                         post("/x", {{"Perch-Callback", "7x"}, {"Perch-Error", "8"}, {"Content-Type", "application/json"}}, "{}"),
                         "invalid Perch-Callback header: not an unsigned 32-bit number"},
        MalformedRequest{"id_too_large",
                         post("/x", {{"Perch-Callback", "4294967296"}, {"Perch-Error", "8"}, {"Content-Type", "application/json"}}, "{}"),
                         "invalid Perch-Callback header: not an unsigned 32-bit number"},
        MalformedRequest{"id_negative",
                         post("/x", {{"Perch-Callback", "7"}, {"Perch-Error", "-8"}, {"Content-Type", "application/json"}}, "{}"),
                         "invalid Perch-Error header: not an unsigned 32-bit number"},
        MalformedRequest{"id_not_utf8",
                         post("/x", {{"Perch-Callback", "\xff"}, {"Perch-Error", "8"}, {"Content-Type", "application/json"}}, "{}"),
                         "invalid Perch-Callback header: not an unsigned 32-bit number"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ParseIpcMessage, ReadsTheChannelsJsonAndBytes) {
    const IpcCall call =
        parse_ipc_message(R"({"cmd":"uninstall_app","callback":1,"error":2,"payload":{},"invokeKey":"k"})").value();
    EXPECT_EQ(call.command, "uninstall_app");
    EXPECT_EQ(call.invoke_key, "k");
    const IpcCall bytes = parse_ipc_message(
        R"({"cmd":"x","callback":1,"error":2,"payload":"AP8=","contentType":"application/octet-stream"})").value();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes.payload), (std::vector<std::uint8_t>{0, 255}));
    for (const char* bad : {"", "[]", R"({"cmd":1})", R"({"cmd":"x","callback":-1,"error":2})"}) {
        EXPECT_FALSE(parse_ipc_message(bad).ok()) << bad;
    }
}

TEST(ReplyResponse, CarriesStatusHeaderAndBody) {
    const ProtocolResponse ok = reply_response({true, json("hi")});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Perch-Ipc-Response"), "ok");
    EXPECT_EQ(ok.header("Content-Type"), "application/json");
    EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "\"hi\"");
    const ProtocolResponse bytes = reply_response({false, std::vector<std::uint8_t>{9}});
    EXPECT_EQ(bytes.header("Perch-Ipc-Response"), "error");
    EXPECT_EQ(bytes.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reply_script(5, json{{"a", 1}}), "window.__PERCH_INTERNALS__.runCallback(5, {\"a\":1})");
    EXPECT_EQ(reply_script(5, std::vector<std::uint8_t>{1, 2}),
              "window.__PERCH_INTERNALS__.runCallback(5, Uint8Array.from(atob(\"AQI=\"), (c) => c.charCodeAt(0)).buffer)");
}

struct OriginCase {
    const char* url;
    ProtocolUrlForm form;
    bool local;
};

void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.url; }

class CallerOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(CallerOrigin, IsLocalOnlyForTheShellsOwnOrigins) {
    static constexpr std::string_view protocols[] = {kAssetProtocol, kIpcProtocol};
    EXPECT_EQ(OwnOrigins(GetParam().form, false, protocols).is_local(GetParam().url), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, CallerOrigin,
    testing::Values(OriginCase{"perch://localhost/index.html", ProtocolUrlForm::custom_scheme, true},
                    OriginCase{"ipc://localhost/", ProtocolUrlForm::custom_scheme, true},
                    OriginCase{"https://app.kestro.pk/store/login", ProtocolUrlForm::custom_scheme, false},
                    OriginCase{"http://localhost/", ProtocolUrlForm::custom_scheme, false},
                    OriginCase{"perch://evil.example/", ProtocolUrlForm::custom_scheme, false},
                    OriginCase{"http://perch.localhost/index.html", ProtocolUrlForm::localhost_host, true},
                    OriginCase{"http://ipc.localhost/x", ProtocolUrlForm::localhost_host, true},
                    OriginCase{"https://perch.localhost/", ProtocolUrlForm::localhost_host, false},
                    OriginCase{"http://perch.localhost.evil.example/", ProtocolUrlForm::localhost_host, false},
                    OriginCase{"http://evil.localhost/", ProtocolUrlForm::localhost_host, false},
                    OriginCase{"not a url", ProtocolUrlForm::localhost_host, false}));

// The receiver's order of checks, with a recording handler and built-ins ------------

struct Recorder {
    std::vector<std::string> handled;
    int answers = 0;
    std::optional<InvokeResponse> last;

    InvokeResponder responder() {
        return InvokeResponder([this](InvokeResponse response) {
            ++answers;
            last = std::move(response);
        });
    }
};

struct ReceiverHarness {
    AccessTable table = kestro::access_table();
    Recorder record;
    Receiver receiver{table, "the-key", OwnOrigins{ProtocolUrlForm::custom_scheme, false, kProtocols},
                      [this](std::string_view area, std::string_view command, Invoke& call) {
                          if (area != "app" || command != "version") return false;
                          record.handled.push_back(call.command);
                          call.responder.resolve(json("0.1.0"));
                          return true;
                      },
                      [this](Invoke& call) {
                          record.handled.push_back(call.command);
                          if (call.command != "uninstall_app") return false;
                          call.responder.reject(json("not registered"));
                          return true;
                      }};
    static constexpr std::string_view kProtocols[] = {kAssetProtocol, kIpcProtocol};

    bool send(const std::string& command, const std::string& page, const std::string& key = "the-key",
              const std::string& window = "main") {
        return receiver.receive(IpcCall{command, 1, 2, key, json::object(), {}}, CallSite{page, window, window},
                                record.responder());
    }
};

constexpr const char* kLocal = "perch://localhost/index.html";
constexpr const char* kRemote = "https://app.kestro.pk/store/login";

TEST(Receiver, DropsAWrongKeyWithoutAnswerAndWithoutShowingKeys) {
    ReceiverHarness h;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.send("uninstall_app", kLocal, "not-the-key"));
    const std::string diagnostic = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.record.answers, 0);
    EXPECT_TRUE(h.record.handled.empty());
    EXPECT_EQ(diagnostic, "[perch] dropped a command call that carried a wrong invoke key\n");
    EXPECT_EQ(diagnostic.find("the-key"), std::string::npos);
    EXPECT_EQ(diagnostic.find("not-the-key"), std::string::npos);
}

struct ReceiveCase {
    const char* command;
    const char* page;
    const char* window;
    bool ok;
    const char* answer;
    bool reaches_handler;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.command << " from " << c.page << " in " << c.window; }

class ReceiverOrder : public testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiverOrder, ChecksAccessBeforeDispatch) {
    ReceiverHarness h;
    const ReceiveCase& c = GetParam();
    EXPECT_TRUE(h.send(c.command, c.page, "the-key", c.window));
    ASSERT_EQ(h.record.answers, 1);
    EXPECT_EQ(h.record.last->ok, c.ok);
    EXPECT_EQ(std::get<json>(h.record.last->body), json(c.answer));
    EXPECT_EQ(!h.record.handled.empty(), c.reaches_handler);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ReceiverOrder,
    testing::Values(ReceiveCase{"uninstall_app", kRemote, "main", false, "Command uninstall_app not allowed by ACL", false},
                    ReceiveCase{"plugin:window|title", kRemote, "main", false, "Command plugin:window|title not allowed by ACL", false},
                    ReceiveCase{"uninstall_app", kLocal, "other", false, "Command uninstall_app not allowed by ACL", false},
                    ReceiveCase{"unknown", kLocal, "main", false, "Command unknown not allowed by ACL", false},
                    ReceiveCase{"uninstall_app", kLocal, "main", false, "not registered", true},
                    ReceiveCase{"plugin:app|version", kLocal, "main", true, "0.1.0", true},
                    ReceiveCase{"plugin:menu|new", kLocal, "main", false, "Command new not found", false},
                    ReceiveCase{"plugin:window|title", kLocal, "main", false, "Command title not found", false}));

TEST(Receiver, AReplyFromAnotherThreadSettlesOnceOnly) {
    ReceiverHarness h;
    InvokeResponder responder = h.record.responder();
    InvokeResponder copy = responder;
    std::thread([copy]() mutable { copy.resolve(json(1)); }).join();
    responder.reject(json(2));
    EXPECT_EQ(h.record.answers, 1);
    EXPECT_TRUE(h.record.last->ok);
}

// The argument reader's texts --------------------------------------------------

TEST(CommandArgs, GivesTheThreeExactTexts) {
    Invoke call;
    call.command = "plugin:window|title";
    call.payload = json{{"label", "main"}, {"count", "x"}};
    const CommandArgs args(call, "title");
    EXPECT_EQ(args.required<std::string>("label").value(), "main");
    EXPECT_EQ(args.required<std::string>("missing").error().message,
              "invalid args `missing` for command `title`: command title missing required key missing");
    EXPECT_FALSE(args.optional<std::string>("missing").value());
    EXPECT_EQ(args.required<int>("count").error().message, "invalid args `count` for command `title`: invalid type: string");

    call.payload = json("main");  // a lone value: an argument without a name
    EXPECT_EQ(CommandArgs(call, "title").required<std::string>("label").error().message,
              "invalid args `label` for command `title`: command title has an argument with no name with a "
              "non-optional value");
    EXPECT_FALSE(CommandArgs(call, "title").optional<std::string>("label").value());

    call.payload = std::vector<std::uint8_t>{1};
    EXPECT_EQ(CommandArgs(call, "title").required<std::string>("label").error().message,
              "invalid args `label` for command `title`: command title expected a value for key label but the IPC call "
              "used a bytes payload");
}

// The injected scripts ------------------------------------------------------------

TEST(BridgeScripts, FillEveryPlaceholderWithAJavaScriptLiteral) {
    const BridgeValues values{"k\"ey", ProtocolUrlForm::localhost_host, false, "main", "main", true, "\\", ";"};
    const std::vector<std::string> scripts = bridge_scripts(values);
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_NE(scripts[0].find("'isPerch'"), std::string::npos);  // the flag and bridge object come first
    for (const std::string& script : scripts) {
        for (const char* placeholder : {"__PERCH_INVOKE_KEY__", "__PERCH_IPC_ORIGIN__", "__PERCH_WINDOW_LABEL__",
                                        "__PERCH_PATTERN__", "__PERCH_FREEZE_PROTOTYPE__", "__PERCH_PROTOCOL_URL__",
                                        "__PERCH_PATH_SEP__", "__PERCH_PATH_DELIMITER__", "__PERCH_WEBVIEW_LABEL__"}) {
            EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
        }
    }
    EXPECT_NE(scripts[1].find(R"(const invokeKey = "k\"ey";)"), std::string::npos);
    EXPECT_NE(scripts[1].find(R"(const ipcOrigin = "http://ipc.localhost";)"), std::string::npos);
    EXPECT_NE(scripts[2].find(R"(Object.freeze({"pattern":"brownfield"}))"), std::string::npos);
    EXPECT_NE(scripts[3].find("if (true) Object.freeze(Object.prototype);"), std::string::npos);
    EXPECT_NE(scripts[3].find(R"(sep: "\\", delimiter: ";")"), std::string::npos);
    EXPECT_NE(scripts[3].find("((name) => 'http://' + name + '.localhost')"), std::string::npos);
}

}  // namespace
}  // namespace perch
