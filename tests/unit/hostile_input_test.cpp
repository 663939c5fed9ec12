// What a hostile page can send, from the bytes up: every input is refused with
// a clear answer or dropped, nothing ends the process, and the next ordinary
// call is still answered.
#include <gtest/gtest.h>

#include <regex>

#include "bridge/caller_origin.h"
#include "bridge/ipc_call.h"
#include "bridge/json_text.h"
#include "bridge/packed_bytes.h"
#include "bridge/receiver.h"
#include "capabilities/access_table.h"
#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "os/rate_limited_lines.h"
#include "shell/app/app.h"
#include "shell/commands/command_args.h"
#include "tests/unit/fake_backend.h"

namespace perch {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Wraps `inside` in `depth` pairs: nested(2) is [[1]], and with the object delimiters used below
// it is {"a":{"a":1}}.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inside = "1") {
    std::string text;
    // The exact final length, so strings of a million levels are built without growing step by
    // step.
    text.reserve(depth * (open.size() + close.size()) + inside.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inside;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// JSON text in and out ------------------------------------------------------------

TEST(JsonText, ParsesUpToTheDepthLimitAndRefusesDeeperWithoutRecursing) {
    const std::string too_deep(kTooDeep);
    struct Case {
        std::string text;
        std::optional<std::string> error;
    };
    // The limit itself passes and one level more fails, for arrays and objects alike. The `[{"a":`
    // case adds two levels per repetition. Brackets that never close still report the depth, so
    // the limit is hit before the missing end is noticed. 1e400 is well-formed JSON text but too
    // large for a double, and it is refused as well.
    const Case cases[] = {
        {nested(kMaxJsonDepth), std::nullopt},
        {nested(kMaxJsonDepth + 1), too_deep},
        {nested(kMaxJsonDepth, "{\"a\":", "}"), std::nullopt},
        {nested(kMaxJsonDepth + 1, "{\"a\":", "}"), too_deep},
        {nested(1'000'000), too_deep},
        {std::string(1'000'000, '['), too_deep},  // never closed
        {nested(600'000, "[{\"a\":", "}]"), too_deep},
        {"\"\xff\"", "not valid JSON"},
        {"\"a\0b\""s, "not valid JSON"},
        {"1e400", "not valid JSON"},
        {"", "not valid JSON"},
    };
    for (const Case& c : cases) {
        const Result<json> parsed = parse_json_text(c.text);
        EXPECT_EQ(parsed.ok(), !c.error) << c.text.substr(0, 40);
        // Reads the error only when parsing did fail; a wrong success is already reported by the
        // line above.
        if (c.error && !parsed) {
            EXPECT_EQ(parsed.error().message, *c.error) << c.text.substr(0, 40);
        }
    }
}

TEST(JsonText, WritesBytesThatAreNotUtf8AsReplacementCharacters) {
    // Each bad byte gets a replacement character of its own: two bytes in, two times EF BF BD out.
    EXPECT_EQ(write_json_text(json("Command \xff\xfe not allowed")), "\"Command \xEF\xBF\xBD\xEF\xBF\xBD not allowed\"");
    EXPECT_EQ(write_json_text(json("a\xe2\x80\xa8"), Ascii::escape), "\"a\\u2028\"");  // a line separator, in a script
    // The explicit length makes a string of one NUL; without it the literal would end at once and
    // give an empty string.
    EXPECT_EQ(write_json_text(json(std::string("\0", 1))), "\"\\u0000\"");
}

// Parsing calls -------------------------------------------------------------------

ProtocolRequest post(std::string path, std::string body, std::string type = "application/json") {
    // Builds a request whose ids and key are fine, so a refusal can only come from the body, its
    // type or the path a test passes in.
    ProtocolRequest request;
    request.method = "POST";
    request.url = "ipc://localhost" + std::move(path);
    request.headers = {{"Perch-Callback", "7"}, {"Perch-Error", "8"}, {"Perch-Invoke-Key", "key"}, {"Content-Type", type}};
    request.body.assign(body.begin(), body.end());
    return request;
}

TEST(ParseIpcRequest, TurnsPayloadsItCannotTakeIntoRefusals) {
    struct Case {
        const char* name;
        ProtocolRequest request;
        std::size_t max_body;
        std::string refusal;
    };
    // Each of these still parses to a call, with the refusal stored in it, because the ids come
    // from headers and stay readable whatever the body holds. In the size cases the body has 7
    // bytes against a limit of 6, and the limit holds for JSON and raw bytes alike.
    const Case cases[] = {
        {"deep", post("/x", nested(100'000)), kMaxRequestBody, "the call's payload is JSON nested deeper than 128 levels"},
        {"not_json", post("/x", "{\"a\":\"\xff\"}"), kMaxRequestBody, "the call's payload is not valid JSON"},
        {"type", post("/x", "<a/>", "text/xml"), kMaxRequestBody,
         "the call's payload has an unsupported content type `text/xml`"},
        {"too_large", post("/x", "[1,2,3]"), 6, "the call's payload is larger than the limit of 6 bytes"},
        {"too_large_bytes", post("/x", "1234567", "application/octet-stream"), 6,
         "the call's payload is larger than the limit of 6 bytes"},
    };
    for (const Case& c : cases) {
        const Result<IpcCall> call = parse_ipc_request(c.request, c.max_body);
        // Stops the test here, since value() below needs a call that parsed.
        ASSERT_TRUE(call.ok()) << c.name;
        EXPECT_EQ(call.value().callback, 7u) << c.name;
        EXPECT_EQ(call.value().invoke_key, "key") << c.name;
        EXPECT_EQ(call.value().refusal, c.refusal) << c.name;
    }
    // "[1,2]" is exactly 5 bytes, so a body as long as the limit is still accepted.
    const IpcCall at_limit = parse_ipc_request(post("/x", "[1,2]"), 5).value();
    EXPECT_FALSE(at_limit.refusal);
    // The path is percent-decoded to three raw bytes, FF 00 78. Neither the invalid UTF-8 nor the
    // NUL cuts the command short; the length 3 keeps the NUL in the expected string.
    const IpcCall not_utf8 = parse_ipc_request(post("/%FF%00x", "{}")).value();
    EXPECT_EQ(not_utf8.command, std::string("\xff\0x", 3));
}

TEST(ParseIpcMessage, ReadsIdsOfPayloadsItCannotTakeAndDropsTheRest) {
    // All ids a message needs for an answer. Cases that include them can be refused by name; those
    // that lack a usable id have nobody to answer and are dropped.
    const std::string ids = R"("cmd":"c","callback":1,"error":2,"invokeKey":"k")";
    struct Case {
        const char* name;
        std::string text;
        std::size_t max_body;
        std::optional<std::string> refusal;  // nothing: the message is dropped
    };
    // The limit is not measured on the payload alone: in "too_large" the array has 19 bytes, but
    // the whole message has 80, over the 60 allowed. "deep_before_ids" shows that ids are found
    // even behind a payload that is too deep. 4294967296 is one more than a 32-bit id can hold.
    // "AP8" lacks the padding that fills a base64 group of four. Broken UTF-8 or a raw NUL drops
    // the message even when its ids are fine.
    const Case cases[] = {
        {"deep_payload", "{" + ids + ",\"payload\":" + nested(1'000'000) + "}", kMaxRequestBody,
         "the call's payload is JSON nested deeper than 128 levels"},
        {"deep_before_ids", R"({"payload":)" + nested(300) + "," + ids + "}", kMaxRequestBody,
         "the call's payload is JSON nested deeper than 128 levels"},
        {"too_large", "{" + ids + R"(,"payload":[1,2,3,4,5,6,7,8,9]})", 60,
         "the call's payload is larger than the limit of 60 bytes"},
        {"not_base64", "{" + ids + R"(,"payload":"AP8","contentType":"application/octet-stream"})", kMaxRequestBody,
         "the call's bytes payload is not base64"},
        {"bytes_as_array", "{" + ids + R"(,"payload":[0,255],"contentType":"application/octet-stream"})",
         kMaxRequestBody, "the call's bytes payload is not base64"},
        {"deep_without_ids", R"({"cmd":"c","payload":)" + nested(300) + "}", kMaxRequestBody, std::nullopt},
        {"too_large_without_ids", R"({"cmd":"c","callback":1,"payload":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})", 40,
         std::nullopt},
        {"deep_not_an_object", nested(1'000'000), kMaxRequestBody, std::nullopt},
        {"not_utf8", "{" + ids + ",\"payload\":\"\xc3\x28\"}", kMaxRequestBody, std::nullopt},
        {"nul", "{\"cmd\":\"c"s + '\0' + "\",\"callback\":1,\"error\":2}", kMaxRequestBody, std::nullopt},
        {"id_too_large", R"({"cmd":"c","callback":4294967296,"error":2})", kMaxRequestBody, std::nullopt},
        {"id_float", R"({"cmd":"c","callback":1.5,"error":2})", kMaxRequestBody, std::nullopt},
        {"id_string", R"({"cmd":"c","callback":"1","error":2})", kMaxRequestBody, std::nullopt},
        {"cmd_array", R"({"cmd":["c"],"callback":1,"error":2})", kMaxRequestBody, std::nullopt},
        {"too_large_id_too_large", R"({"cmd":"c","callback":4294967296,"error":2,"payload":[1,2,3,4,5,6]})", 20,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<IpcCall> call = parse_ipc_message(c.text, c.max_body);
        ASSERT_EQ(call.ok(), c.refusal.has_value()) << c.name;
        // A dropped message has no call to inspect.
        if (!call) continue;
        EXPECT_EQ(call.value().command, "c") << c.name;
        EXPECT_EQ(call.value().callback, 1u) << c.name;
        EXPECT_EQ(call.value().error, 2u) << c.name;
        EXPECT_EQ(call.value().invoke_key, "k") << c.name;
        EXPECT_EQ(call.value().refusal, c.refusal) << c.name;
    }
}

// The receiver -------------------------------------------------------------------

TEST(Receiver, AnswersARefusalOnlyWithTheRightKeyAndCatchesWhatACommandThrows) {
    const AccessTable table = kestro::access_table();
    static constexpr std::string_view protocols[] = {kAssetProtocol, kIpcProtocol};
    // The handler always throws, so "boom" in an answer proves that the command ran, and its
    // absence that it did not.
    const Receiver receiver(table, "the-key", OwnOrigins{ProtocolUrlForm::custom_scheme, false, protocols}, nullptr,
                            [](Invoke&) -> bool { throw std::runtime_error("boom"); });
    std::vector<InvokeResponse> answers;
    // Makes a new responder for each call; all of them append to the same list, so the order of
    // answers is the order of calls.
    const auto record = [&] { return InvokeResponder([&](InvokeResponse r) { answers.push_back(std::move(r)); }); };
    const CallSite local{"perch://localhost/index.html", "main", "main"};

    // The fields are command, callback id, error id, key, payload and refusal.
    IpcCall refused{"uninstall_app", 1, 2, "the-key", json::object(), "the call's payload is not valid JSON"};
    IpcCall wrong_key = refused;
    wrong_key.invoke_key = "not-the-key";
    ::testing::internal::CaptureStderr();
    // The key is checked before the refusal is answered: a caller with the wrong key gets false
    // and no answer at all, not even the reason.
    EXPECT_FALSE(receiver.receive(wrong_key, local, record()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answers.empty());

    // With the right key the same call is answered with its refusal text, and the handler is not
    // reached.
    EXPECT_TRUE(receiver.receive(refused, local, record()));
    // An empty refusal lets the call through to the handler; its exception becomes an error answer
    // instead of leaving receive().
    EXPECT_TRUE(receiver.receive(IpcCall{"uninstall_app", 1, 2, "the-key", json::object(), {}}, local, record()));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::get<json>(answers[0].body), "the call's payload is not valid JSON");
    EXPECT_EQ(std::get<json>(answers[1].body), "Command uninstall_app failed: boom");
    EXPECT_FALSE(answers[1].ok);
}

// Argument readers -----------------------------------------------------------------

TEST(CommandArgs, RefusesNumbersOutsideTheArgumentsRange) {
    Invoke call;
    // Gives the number as text or the error message, so good and bad values can be compared the
    // same way.
    const auto read_id = [&](json value) {
        call.payload = json{{"id", std::move(value)}};
        const Result<std::uint32_t> id = CommandArgs(call, "c").required<std::uint32_t>("id");
        return id ? std::to_string(id.value()) : id.error().message;
    };
    const std::string out_of_range = "invalid args `id` for command `c`: invalid value: a number out of range";
    EXPECT_EQ(read_id(7), "7");
    // A fraction within the range is cut off, not rounded: 7.9 gives 7.
    EXPECT_EQ(read_id(7.9), "7");
    EXPECT_EQ(read_id(4294967295u), "4294967295");
    // The values lie just outside 0 to 4294967295 or far beyond it. The last is -1.5, which would
    // be cut to -1 and so is refused too.
    for (const json& bad : {json(1e300), json(-1), json(4294967296u), json(-1e300), json(-0.0 - 1.5)}) {
        EXPECT_EQ(read_id(bad), out_of_range) << bad.dump();
    }
    // One bad element refuses the whole list, and the message names the argument, not the element.
    call.payload = json{{"id", {1, 2, 1e300}}};
    EXPECT_EQ(CommandArgs(call, "c").required<std::vector<long long>>("id").error().message, out_of_range);
    // The range belongs to the type asked for: the same 1e300 that fails as an integer is a valid
    // double.
    call.payload = json{{"id", 1e300}};
    EXPECT_EQ(CommandArgs(call, "c").required<double>("id").value(), 1e300);
}

// Diagnostic lines ------------------------------------------------------------------

TEST(RateLimitedLines, WritesABurstThenCountsWhatItLeftOut) {
    std::vector<std::string> written;
    // The limiter reads the time through a lambda that refers to this variable, so changing it
    // moves the clock without waiting.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    RateLimitedLines lines(3, 1s, [&](std::string_view line) { written.emplace_back(line); }, [&] { return now; });
    for (int i = 0; i < 10; ++i) lines.write("dropped " + std::to_string(i));
    EXPECT_EQ(written, (std::vector<std::string>{"dropped 0\n", "dropped 1\n", "dropped 2\n"}));
    now += 999ms;
    // 999 ms is still within the second, so this becomes the eighth line left out.
    lines.write("still too soon");
    now += 1ms;
    lines.write("dropped 11");
    // At exactly 1 s writing resumes, and the first line carries the count: 7 from the loop plus
    // the one at 999 ms.
    EXPECT_EQ(written.back(), "dropped 11 (8 similar lines left out)\n");
    EXPECT_EQ(written.size(), 4u);
}

TEST(RateLimitedLines, KeepsPageTextPrintableAndShort) {
    // The escape byte, the newline and the byte that is not UTF-8 each become one question mark,
    // while the printable rest of the colour sequence stays. A page therefore cannot recolour the
    // terminal or start a line of its own.
    EXPECT_EQ(printable_fragment("cmd \x1b[31mred\n\xff"), "cmd ?[31mred??");
    const std::string cut = printable_fragment(std::string(10'000, 'a'));
    EXPECT_EQ(cut.size(), 96 + kMaxDiagnosticFragment + 3);
    EXPECT_TRUE(cut.ends_with("..."));
}

// Navigation ---------------------------------------------------------------------

TEST(MayNavigate, NeverBringsAWindowFromAnotherOriginToTheShellsOwn) {
    static constexpr std::string_view protocols[] = {kAssetProtocol, kIpcProtocol};
    const OwnOrigins own(ProtocolUrlForm::custom_scheme, false, protocols);
    struct Case {
        const char* committed;
        const char* target;
        bool allowed;
    };
    // The first address is the document now shown, the second the one asked for. Leaving the
    // shell's origin is allowed, as is moving within either side. Coming back from elsewhere is
    // refused, also for the ipc scheme and for upper-case spelling. A blank page or an address
    // that cannot be parsed counts as foreign; only an empty one, before any document, may enter.
    const Case cases[] = {
        {"", "perch://localhost/index.html", true},  // the window's first document
        {"perch://localhost/index.html", "https://app.kestro.pk/store/", true},
        {"perch://localhost/index.html", "perch://localhost/.placeholder", true},
        {"https://app.kestro.pk/store/login", "https://app.kestro.pk/store/", true},
        {"https://app.kestro.pk/store/login", "perch://localhost/index.html", false},
        {"https://app.kestro.pk/store/login", "PERCH://LOCALHOST/index.html", false},
        {"https://app.kestro.pk/store/login", "ipc://localhost/uninstall_app", false},
        {"about:blank", "perch://localhost/index.html", false},
        {"not an address", "perch://localhost/index.html", false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_navigate(own, c.committed, c.target), c.allowed) << c.committed << " -> " << c.target;
}

// The whole path through the shell ----------------------------------------------------

// The shell with the program's own configuration on a fake window system: calls
// enter where the engine hands them over and leave as the engine would get them.
class HostileCalls : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<testing::FakeBackend>(log_);
        // The App takes ownership of the backend, so this plain pointer is valid only while app_
        // lives.
        backend_ = owned.get();
        app_ = std::make_unique<App>(kestro::build_startup_context(kestro::packaged_files()).value(), std::move(owned),
                                     AppHandlers{});
        // The fake loop runs the start callback and returns at once without closing windows, so
        // the shell goes on answering calls after run().
        ASSERT_TRUE(app_->run().ok());
        std::smatch found;
        // Takes the key out of the injected scripts just as a page's own script would see it.
        // at(1) throws if there are fewer than two scripts, and the pattern wants exactly 20
        // characters between the quotes.
        ASSERT_TRUE(std::regex_search(log_.injected.at(1), found, std::regex("const invokeKey = \"([^\"]{20})\"")));
        key_ = found[1].str();
    }

    struct Answer {
        // Stays 0 when no response came, which matches none of the expected statuses.
        int status = 0;
        std::string reply;  // the reply header: ok, error or nothing
        std::string body;
    };

    Answer request(std::string path, std::string body, std::vector<HttpHeader> extra = {},
                   std::optional<std::string> origin = "perch://localhost") {
        // Window 1 is the first id the fake backend hands out, here the window that SetUp's run
        // created.
        ProtocolRequest request{1, "perch://localhost/index.html", "POST", "ipc://localhost" + std::move(path), {}, {}};
        request.headers = {{"Content-Type", "application/json"}, {"Perch-Callback", "7"}, {"Perch-Error", "8"},
                           {"Perch-Invoke-Key", key_}};
        // Without a value the header is left out entirely, which differs from sending the text
        // "null".
        if (origin) request.headers.push_back({"Origin", *origin});
        for (HttpHeader& header : extra) {
            // A header passed in replaces the default of the same name instead of standing beside
            // it, so a bad id is the only one the shell sees.
            std::erase_if(request.headers, [&](const HttpHeader& h) { return h.name == header.name; });
            request.headers.push_back(std::move(header));
        }
        request.body.assign(body.begin(), body.end());
        Answer answer;
        new_document();
        // The responder writes to a local variable, so the shell must answer before request()
        // returns, as it does for the commands used here.
        backend_->request("ipc", std::move(request), [&answer](ProtocolResponse response) {
            answer.status = response.status;
            answer.reply = std::string(response.header("Perch-Ipc-Response").value_or(""));
            answer.body.assign(response.body.begin(), response.body.end());
        });
        return answer;
    }

    // The script the shell evaluated for a message-channel text, or nothing.
    std::optional<std::string> message(const std::string& text, const std::string& document = "perch://localhost/index.html") {
        // A dropped message leaves the count of scripts unchanged; without the comparison an older
        // script would pass for its answer.
        const std::size_t before = log_.scripts.size();
        ::testing::internal::CaptureStderr();
        new_document();
        backend_->message(1, document, text);
        ::testing::internal::GetCapturedStderr();
        if (log_.scripts.size() == before) return std::nullopt;
        return log_.scripts.back();
    }

    // What a call on a channel with a reply form got back: its reply text, or
    // nothing when it was dropped. No script is ever evaluated for it.
    std::optional<std::string> replied(ChannelMessage sent, const std::string& document = "perch://localhost/index.html") {
        const std::size_t scripts = log_.scripts.size();
        std::optional<std::string> reply;
        // Counted apart from the text, so that a second reply would be noticed even if it said the
        // same.
        int replies = 0;
        ::testing::internal::CaptureStderr();
        new_document();
        backend_->message(1, document, std::move(sent), [&](std::string text) {
            reply = std::move(text);
            ++replies;
        });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log_.scripts.size(), scripts);
        // None is allowed, for a dropped call; more than one never is.
        EXPECT_LE(replies, 1);
        return reply;
    }

    // The probes reuse their ids, which a real page never does (every call
    // gets fresh random ones): each probe comes from a document of its own, or
    // the shell would refuse it as a call sent twice.
    void new_document() { backend_->events().on_document_committed(1); }

    // Puts valid ids and the real key around `fields`. A success then runs callback 5 and a
    // failure callback 6, so the number in a script tells which it was. The fields come last, so a
    // huge payload stands behind the ids.
    std::string envelope(const std::string& fields) const {
        return R"({"callback":5,"error":6,"invokeKey":")" + key_ + "\"," + fields + "}";
    }

    // Sends one ordinary call over the protocol and one over the message channel, to show that the
    // input before it broke neither. The path decodes to plugin:app|version. It must not be called
    // while stderr is captured, because message() starts a capture of its own and GoogleTest
    // allows one at a time.
    void expect_the_next_calls_answered() {
        const Answer version = request("/plugin%3Aapp%7Cversion", "{}");
        EXPECT_EQ(version.status, 200);
        EXPECT_EQ(version.body, "\"0.1.0\"");
        EXPECT_EQ(message(envelope(R"("cmd":"plugin:app|version")")), "window.__PERCH_INTERNALS__.runCallback(5, \"0.1.0\")");
    }

    // Declared first and so destroyed last: the backend inside app_ keeps a reference to it.
    testing::FakeBackend::Log log_;
    testing::FakeBackend* backend_ = nullptr;
    std::unique_ptr<App> app_;
    std::string key_;
};

TEST_F(HostileCalls, MalformedProtocolRequestsAreRefusedAndTheShellGoesOn) {
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::vector<HttpHeader> headers;
        int status;
        std::string reply;
        std::string answer;
    };
    // The common start of the messages for a bad label; each case adds its own reason.
    const std::string title = "invalid args `label` for command `title`: ";
    // A refused call still has status 200, with "error" in the reply header and a JSON string as
    // its body. Bad id headers give 400, no reply header and plain text, since there is no
    // callback to name. A million `{` are reported as invalid rather than too deep, because a
    // second `{` cannot follow the first. The 120 levels in "deep_argument" are below the limit of
    // 128, so that call reaches the command and fails on the type. The lone surrogate escape
    // already fails in the parser.
    const Case cases[] = {
        {"command_not_utf8", "/%FF%FE", "{}", {}, 200, "error", "\"Command \xEF\xBF\xBD\xEF\xBF\xBD not allowed by ACL\""},
        {"command_with_nul", "/app%00x", "{}", {}, 200, "error", "\"Command app\\u0000x not allowed by ACL\""},
        {"deep_body", "/plugin%3Aapp%7Cversion", nested(1'000'000), {}, 200, "error",
         "\"the call's payload is JSON nested deeper than 128 levels\""},
        {"deep_unclosed_body", "/plugin%3Aapp%7Cversion", std::string(1'000'000, '{'), {}, 200, "error",
         "\"the call's payload is not valid JSON\""},
        {"body_not_utf8", "/plugin%3Aapp%7Cversion", "\"\xff\"", {}, 200, "error", "\"the call's payload is not valid JSON\""},
        {"body_too_large", "/plugin%3Aapp%7Cversion", std::string(kMaxRequestBody + 1, ' '), {}, 200, "error",
         "\"the call's payload is larger than the limit of 67108864 bytes\""},
        {"callback_out_of_range", "/plugin%3Aapp%7Cversion", "{}", {{"Perch-Callback", "99999999999"}}, 400, "",
         "invalid Perch-Callback header: not an unsigned 32-bit number"},
        {"callback_not_utf8", "/plugin%3Aapp%7Cversion", "{}", {{"Perch-Error", "\xff\xfe"}}, 400, "",
         "invalid Perch-Error header: not an unsigned 32-bit number"},
        {"wrong_type", "/plugin%3Awindow%7Ctitle", R"({"label":5})", {}, 200, "error",
         "\"" + title + "invalid type: number\""},
        {"deep_argument", "/plugin%3Awindow%7Ctitle", "{\"label\":" + nested(120) + "}", {}, 200, "error",
         "\"" + title + "invalid type: array\""},
        {"number_out_of_range", "/plugin%3Aimage%7Cnew", R"({"rgba":[1,2,3,4],"width":1e300,"height":1})", {}, 200,
         "error", "\"invalid args `width` for command `new`: invalid value: a number out of range\""},
        {"label_not_utf8", "/plugin%3Awindow%7Cset_title", "{\"label\":\"main\",\"value\":\"\\udc00\"}", {}, 200, "error",
         "\"the call's payload is not valid JSON\""},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // request() does not capture stderr itself, so the capture is taken around it here and
        // ended before the follow-up calls.
        const Answer answer = request(c.path, c.body, c.headers);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.reply, c.reply) << c.name;
        EXPECT_EQ(answer.body, c.answer) << c.name;
        expect_the_next_calls_answered();
    }
}

TEST_F(HostileCalls, MalformedMessagesAreRefusedOrDroppedAndTheShellGoesOn) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> script;  // nothing: dropped
    };
    // Without a valid key nothing is answered, however the message is broken, as
    // "deep_without_key" and "key_number" show. An escaped NUL in a command is legal JSON, so that
    // call is refused by name, whereas a lone surrogate spoils the text and drops it. A
    // contentType that is not a string is ignored and the command runs. The length 9 in "raw_nul"
    // keeps the NUL and the brace after it. The callback 18446744073709551616 is 2 to the power
    // 64, beyond even 64 bits.
    const Case cases[] = {
        {"deep_without_key", R"({"cmd":"x","callback":1,"error":2,"payload":)" + nested(1'000'000) + "}", std::nullopt},
        {"deep_payload", envelope(R"("cmd":"plugin:app|version","payload":)" + nested(1'000'000)),
         "window.__PERCH_INTERNALS__.runCallback(6, \"the call's payload is JSON nested deeper than 128 levels\")"},
        {"too_large", envelope(R"("cmd":"plugin:app|version","payload":")" + std::string(kMaxRequestBody, 'A') + "\""),
         "window.__PERCH_INTERNALS__.runCallback(6, \"the call's payload is larger than the limit of 67108864 bytes\")"},
        {"not_utf8", envelope("\"cmd\":\"\xff\""), std::nullopt},
        {"command_with_nul", envelope(R"("cmd":"a\u0000b")"),
         "window.__PERCH_INTERNALS__.runCallback(6, \"Command a\\u0000b not allowed by ACL\")"},
        {"command_lone_surrogate", envelope(R"("cmd":"\ud800")"), std::nullopt},
        {"raw_nul", std::string("{\"cmd\":\0}", 9), std::nullopt},
        {"callback_out_of_range", R"({"cmd":"x","callback":18446744073709551616,"error":2,"invokeKey":")" + key_ + "\"}",
         std::nullopt},
        {"cmd_number", envelope(R"("cmd":1)"), std::nullopt},
        {"content_type_object", envelope(R"("cmd":"plugin:app|version","contentType":{})"),
         "window.__PERCH_INTERNALS__.runCallback(5, \"0.1.0\")"},
        {"key_number", R"({"cmd":"plugin:app|version","callback":5,"error":6,"invokeKey":1})", std::nullopt},
        {"not_an_object", "[" + key_ + "]", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Compares optionals, so a dropped message must give no script at all, not an empty one.
        EXPECT_EQ(message(c.text), c.script) << c.name;
        expect_the_next_calls_answered();
    }
}

// The reply form: bytes beside the call's text, replies as text on the
// channel's own reply. Whatever a page puts there is refused or dropped.
TEST_F(HostileCalls, CallsOnTheReplyFormAreAnsweredRefusedOrDropped) {
    using Bytes = ChannelMessage::Bytes;
    // Needs a label argument, so it fails on a bytes payload, and its own message shows that the
    // bytes got as far as the command.
    const std::string title = envelope(R"("cmd":"plugin:window|title")");
    const std::string version = envelope(R"("cmd":"plugin:app|version")");
    // Replies begin with + for success or - for failure, then j before the JSON text.
    const std::string not_packed = R"(-j"the call's bytes payload is not packed text")";
    struct Case {
        const char* name;
        ChannelMessage sent;
        std::optional<std::string> reply;  // nothing: dropped
    };
    // Bytes arrive with a state beside the text, so "bytes_too_long" needs only the marker and not
    // 64 MB of data. Bytes that were no string, or whose text is not in the packed form, get the
    // same refusal; base64, which the other message form takes, is one of them. A wrong key or a
    // text that is not an object drops the call even though its bytes are well packed.
    const Case cases[] = {
        {"json", {version, Bytes::none, {}}, R"(+j"0.1.0")"},
        {"bytes_reach_the_command", {title, Bytes::packed, pack_bytes(std::vector<std::uint8_t>{0, 255})},
         R"(-j"invalid args `label` for command `title`: command title expected a value for key label but the IPC call used a bytes payload")"},
        {"bytes_too_long", {title, Bytes::too_long, {}}, R"(-j"the call's payload is larger than the limit of 67108864 bytes")"},
        {"bytes_not_a_string", {title, Bytes::not_text, {}}, not_packed},
        {"bytes_not_packed", {title, Bytes::packed, "\x01\x02\x03"}, not_packed},
        {"bytes_base64", {title, Bytes::packed, "AP8="}, not_packed},
        {"bytes_with_a_wrong_key", {R"({"cmd":"x","callback":5,"error":6,"invokeKey":"k"})", Bytes::packed, pack_bytes({})},
         std::nullopt},
        {"bytes_beside_a_malformed_text", {"[1]", Bytes::packed, pack_bytes({})}, std::nullopt},
        {"deep_text", {envelope(R"("cmd":"x","payload":)" + nested(1'000'000)), Bytes::none, {}},
         R"(-j"the call's payload is JSON nested deeper than 128 levels")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replied(c.sent), c.reply) << c.name;
        // An ordinary call after each case shows that the channel still replies.
        EXPECT_EQ(replied({version, Bytes::none, {}}), R"(+j"0.1.0")") << c.name;
    }
    // The same text with the right key is refused once the document is a remote one: the key alone
    // does not grant the command.
    EXPECT_EQ(replied({version, Bytes::none, {}}, "https://app.kestro.pk/store/login"),
              R"(-j"Command plugin:app|version not allowed by ACL")");
}

TEST_F(HostileCalls, ACallIsAttributedToTheDocumentThatMadeIt) {
    // Quoted, because the answers compared with it are JSON text.
    const std::string refused = "\"Command plugin:app|version not allowed by ACL\"";
    struct Case {
        const char* name;
        std::optional<std::string> origin;
        std::string body;
    };
    // The web view's address (the request's page_url) says local in every case:
    // during a navigation it already shows the target.
    const Case cases[] = {
        {"own_origin", "perch://localhost", "\"0.1.0\""},
        {"remote_origin", "https://app.kestro.pk", refused},
        {"framed_third_party", "https://www.google.com", refused},
        {"opaque_origin", "null", refused},
        {"no_origin", std::nullopt, refused},
    };
    for (const Case& c : cases) {
        // The origin header alone decides, and only the shell's own origin is let in; "null" and a
        // missing header count as foreign.
        EXPECT_EQ(request("/plugin%3Aapp%7Cversion", "{}", {}, c.origin).body, c.body) << c.name;
    }
    // The message channel has no origin header, so the document's address given with the message
    // takes its place.
    EXPECT_EQ(message(envelope(R"("cmd":"plugin:app|version")"), "https://app.kestro.pk/store/login"),
              "window.__PERCH_INTERNALS__.runCallback(6, " + refused + ")");
    // An unknown document is treated like a remote one, not like the shell's own.
    EXPECT_EQ(message(envelope(R"("cmd":"plugin:app|version")"), ""),
              "window.__PERCH_INTERNALS__.runCallback(6, " + refused + ")");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(backend_->navigate(1, "https://app.kestro.pk/store/login", "perch://localhost/index.html"));
    // The refusal must also leave a line on stderr, not just return false.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused a navigation"), std::string::npos);
    // The way out to the remote site stays open.
    EXPECT_TRUE(backend_->navigate(1, "perch://localhost/index.html", "https://app.kestro.pk/store/login"));
}

}  // namespace
}  // namespace perch
