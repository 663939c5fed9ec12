/*
 * Checks the bridge that carries command calls from a page to native code and brings the replies
 * back. The byte encodings come first, because later payload tests rely on their formats. Raw
 * requests and channel messages are then parsed into an IpcCall, and a Receiver is driven with
 * such calls to show that the key, repeat and access checks stand before a handler runs. A
 * Recorder behind the receiver notes which handlers ran and what was answered. The last tests
 * cover argument reading and the scripts put into the page.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_scripts.h"
#include "bridge/caller_origin.h"
#include "bridge/invoke_key.h"
#include "bridge/ipc_call.h"
#include "bridge/packed_bytes.h"
#include "bridge/receiver.h"
#include "bridge/z85.h"
#include "capabilities/access_table.h"
#include "shell/base/base64.h"
#include "shell/commands/command_args.h"

namespace perch {
namespace {

using nlohmann::json;

TEST(Z85, EncodesTheReferenceVectorAndRoundTrips) {
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};  // ZeroMQ RFC 32
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld"), std::vector<std::uint8_t>(std::begin(hello), std::end(hello)));
    // Z85 turns 4 bytes into 5 characters, so the 8 bytes above give 10. Three bytes are no whole
    // group, and the encoder must return nothing instead of padding them.
    const std::uint8_t odd[] = {1, 2, 3};
    EXPECT_FALSE(z85_encode(odd));
    // Four characters are no whole group of 5. The next text has a valid length but ends in ~,
    // which is outside the alphabet, so length and alphabet are tested apart.
    EXPECT_FALSE(z85_decode("Hell"));
    EXPECT_FALSE(z85_decode("Hell~"));
}

TEST(Base64, RoundTripsAndRejectsWhatIsNotCanonical) {
    // Lengths 0 to 4 meet each form of padding: 3 bytes need no = sign, 2 bytes need one, and 1 or
    // 4 bytes need two.
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, {0}, {0, 255}, {1, 2, 3}, {250, 251, 252, 253}}) {
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    }
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
    // In order: a length that is not a multiple of 4, padding before the end, a character outside
    // the alphabet, and padding with no data.
    for (const char* bad : {"TWF", "TW=u", "T!Fu", "===="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

std::vector<std::uint8_t> every_byte_value() {
    // Index i holds value i, so a byte that is lost, moved or changed by sign extension shows up
    // in a comparison.
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The UTF-8 form of one packed unit (U+0800 + value, or any code point).
std::string unit(std::uint32_t code_point) {
    // The three bytes take 4, 6 and 6 bits of the code point, so U+0807 becomes E0 A0 87. The
    // range is not checked, which lets the refusal cases build forms a proper encoder would not
    // emit, such as U+07FF in three bytes or a surrogate.
    return {static_cast<char>(0xE0 | (code_point >> 12)), static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
            static_cast<char>(0x80 | (code_point & 0x3F))};
}

TEST(PackedBytes, RoundTripsEveryByteValueAndEveryLengthExactly) {
    std::vector<std::uint8_t> mebibyte(1 << 20);
    // The i >> 8 term shifts the pattern from one 256-byte block to the next, so neighbouring
    // blocks differ and a block that is skipped or copied twice cannot go unnoticed.
    for (std::size_t i = 0; i < mebibyte.size(); ++i) mebibyte[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    std::vector<std::vector<std::uint8_t>> inputs = {{}, every_byte_value(), mebibyte};
    // Eight units of 15 bits hold exactly 15 bytes, so the padding repeats every 15 lengths and 31
    // lengths pass through the cycle twice. Bytes of all ones put set bits right up to the
    // padding.
    for (std::size_t length = 1; length <= 31; ++length) inputs.emplace_back(length, std::uint8_t{0xFF});  // every padding
    for (const std::vector<std::uint8_t>& bytes : inputs) {
        const std::string packed = pack_bytes(bytes);
        // Each unit takes 3 bytes of UTF-8, and packed_units counts the leading padding unit too:
        // 1 byte needs 2 units, so 6 bytes of text.
        EXPECT_EQ(packed.size(), 3 * packed_units(bytes.size())) << bytes.size();
        EXPECT_EQ(packed_length(packed), bytes.size());
        EXPECT_EQ(unpack_bytes(packed), bytes) << bytes.size();
    }
    // No bytes still give one unit, which states padding 0. The single byte 0x80 fills 8 of 15
    // bits, so the padding is 7 and the value shifted left by 7 is 0x4000.
    EXPECT_EQ(pack_bytes({}), unit(0x0800));
    EXPECT_EQ(pack_bytes(std::vector<std::uint8_t>{0x80}), unit(0x0800 + 7) + unit(0x0800 + 0x4000));
}

TEST(PackedBytes, RefusesTextThatIsNotCanonical) {
    const std::string one = pack_bytes(std::vector<std::uint8_t>{0x80});  // padding 7, then 0x4000
    // Each text breaks one rule. Data units run from U+0800 to U+87FF, so 0x07FF and 0x8800 lie
    // just outside. Padding 15 would be a whole unused unit, padding 6 leaves 9 bits, which is not
    // a whole number of bytes, and 0x4001 sets a bit inside the 7 padding bits. The two-byte form
    // gets an extra letter so that its total length stays a multiple of 3 and length alone cannot
    // refuse it.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut_unit", one.substr(0, 4)},
        {"below_range", unit(0x0800 + 7) + unit(0x07FF)},
        {"above_range", unit(0x0800 + 7) + unit(0x8800)},
        {"surrogate", unit(0x0800 + 7) + unit(0xD800)},
        {"two_byte_form", unit(0x0800 + 7) + "\xC2\x80" + "a"},
        {"ascii", "abc"},
        {"padding_too_large", unit(0x0800 + 15) + unit(0x0800)},
        {"padding_not_whole_bytes", unit(0x0800 + 6) + unit(0x0800)},
        {"padding_without_units", unit(0x0800 + 7)},
        {"padding_bits_set", unit(0x0800 + 7) + unit(0x0800 + 0x4001)},
    };
    for (const auto& c : cases) EXPECT_FALSE(unpack_bytes(c.text)) << c.name;
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
    const std::string first = make_invoke_key().value();
    const std::string second = make_invoke_key().value();
    // Sixteen bytes are four Z85 groups of 5 characters, hence 20. Decoding the key proves that
    // its characters belong to the alphabet.
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(z85_decode(first)->size(), 16u);
    EXPECT_NE(first, second);
}

ProtocolRequest post(std::string path, std::vector<HttpHeader> headers, std::string body) {
    ProtocolRequest request;
    request.method = "POST";
    // The path is appended as given, so a caller that needs escapes such as %3A has to write them
    // itself.
    request.url = "ipc://localhost" + path;
    request.headers = std::move(headers);
    request.body.assign(body.begin(), body.end());
    return request;
}

// Gives callback and error different numbers, so a parser that mixed up the two headers would fail
// the tests.
std::vector<HttpHeader> ids(std::string type = "application/json") {
    return {{"Perch-Callback", "7"}, {"Perch-Error", "8"}, {"Perch-Invoke-Key", "key"}, {"Content-Type", type}};
}

TEST(ParseIpcRequest, ReadsCommandIdsKeyAndBody) {
    // %3A and %7C stand for the colon and the bar, so the command name must be percent-decoded
    // before it is compared.
    const IpcCall json_call = parse_ipc_request(post("/plugin%3Awindow%7Ctitle", ids(), R"({"label":"main"})")).value();
    EXPECT_EQ(json_call.command, "plugin:window|title");
    EXPECT_EQ(json_call.callback, 7u);
    EXPECT_EQ(json_call.error, 8u);
    EXPECT_EQ(json_call.invoke_key, "key");
    EXPECT_EQ(std::get<json>(json_call.payload), (json{{"label", "main"}}));

    // An empty JSON body counts as a call without arguments and becomes an empty object, not a
    // parse error.
    EXPECT_EQ(std::get<json>(parse_ipc_request(post("/x", ids(), "")).value().payload), json::object());
    // The body passes through a std::string made from a literal, which ends at the first zero
    // byte. Test bytes given this way must therefore not contain 0.
    const IpcCall bytes = parse_ipc_request(post("/x", ids("application/octet-stream"), "\x01\x02")).value();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes.payload), (std::vector<std::uint8_t>{1, 2}));
}

struct MalformedRequest {
    const char* name;
    ProtocolRequest request;
    const char* reason;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct. Without it a failure would print the struct's raw bytes.
void PrintTo(const MalformedRequest& c, std::ostream* os) { *os << c.name; }

class ParseIpcRequestRejects : public ::testing::TestWithParam<MalformedRequest> {};

TEST_P(ParseIpcRequestRejects, WithAReason) {
    const Result<IpcCall> parsed = parse_ipc_request(GetParam().request);
    // ASSERT ends the test here when parsing succeeds, because there would be no error to read on
    // the next line.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, GetParam().reason);
}

ProtocolRequest without(std::string header) {
    std::vector<HttpHeader> headers = ids();
    // Removes one header and leaves the rest valid, so the reason reported can only concern the
    // missing one.
    std::erase_if(headers, [&](const HttpHeader& h) { return h.name == header; });
    return post("/x", headers, "{}");
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
// The id 4294967296 is 2^32, one more than 32 bits can hold. The id cases carry no invoke key, yet
// the reason must name the bad id. The \xff case shows that the reason does not repeat the
// header's value.
INSTANTIATE_TEST_SUITE_P(
    Requests, ParseIpcRequestRejects,
    ::testing::Values(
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
    // On this path bytes arrive as base64 inside the JSON text: AP8= decodes to 0 and 255. The
    // message has no invokeKey and still parses, since judging the key is left to the receiver.
    const IpcCall bytes = parse_ipc_message(
        R"({"cmd":"x","callback":1,"error":2,"payload":"AP8=","contentType":"application/octet-stream"})").value();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes.payload), (std::vector<std::uint8_t>{0, 255}));
    // These fail as calls altogether: empty text, JSON that is not an object, a command that is
    // not a string, and a negative id.
    for (const char* bad : {"", "[]", R"({"cmd":1})", R"({"cmd":"x","callback":-1,"error":2})"}) {
        EXPECT_FALSE(parse_ipc_message(bad).ok()) << bad;
    }
}

TEST(ParseChannelMessage, TakesBytesBesideTheTextOrRefusesThem) {
    // This text is 50 characters long, which matters for the size limits used further down.
    const std::string text = R"({"cmd":"x","callback":1,"error":2,"invokeKey":"k"})";
    using Bytes = ChannelMessage::Bytes;
    const IpcCall json_call = parse_channel_message({text, Bytes::none, {}}).value();
    EXPECT_EQ(std::get<json>(json_call.payload), json::object());
    const IpcCall bytes_call = parse_channel_message({text, Bytes::packed, pack_bytes(every_byte_value())}).value();
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes_call.payload), every_byte_value());
    EXPECT_FALSE(bytes_call.refusal);

    const std::string not_packed = "the call's bytes payload is not packed text";
    // A call whose bytes cannot be used still parses, with its refusal text filled in, so its key
    // and ids are not lost. In text_too_large the 60 spaces bring the text to 110 characters
    // against a limit of 60 while the packed bytes are empty, so the limit covers the text as
    // well.
    const struct {
        const char* name;
        ChannelMessage message;
        std::size_t max_body;
        std::string refusal;
    } cases[] = {
        {"too_long", {text, Bytes::too_long, {}}, kMaxRequestBody, payload_too_large_text(kMaxRequestBody)},
        {"not_text", {text, Bytes::not_text, {}}, kMaxRequestBody, not_packed},
        {"not_packed", {text, Bytes::packed, "AP8="}, kMaxRequestBody, not_packed},
        {"over_the_limit", {text, Bytes::packed, pack_bytes(std::vector<std::uint8_t>(11))}, 10, payload_too_large_text(10)},
        {"text_too_large", {text + std::string(60, ' '), Bytes::packed, pack_bytes({})}, 60, payload_too_large_text(60)},
    };
    for (const auto& c : cases) {
        const Result<IpcCall> call = parse_channel_message(c.message, c.max_body);
        ASSERT_TRUE(call.ok()) << c.name;
        EXPECT_EQ(call.value().invoke_key, "k") << c.name;
        EXPECT_EQ(call.value().refusal, c.refusal) << c.name;
    }
    EXPECT_TRUE(parse_channel_message({text, Bytes::packed, pack_bytes(std::vector<std::uint8_t>(10))}, 10).ok());
    // When the text itself is no call, there is nothing to attach a refusal to, and parsing fails
    // outright.
    EXPECT_FALSE(parse_channel_message({"[]", Bytes::packed, pack_bytes({})}).ok());
}

TEST(ChannelReplyText, SaysStatusAndKindBeforeTheValue) {
    // The first character is + for success or - for failure, the second j for JSON or b for packed
    // bytes. A reader can thus choose how to decode before it looks at the value.
    EXPECT_EQ(channel_reply_text({true, json("0.1.0")}), "+j\"0.1.0\"");
    EXPECT_EQ(channel_reply_text({false, json{{"a", "\u00e9"}}}), "-j{\"a\":\"\u00e9\"}");
    EXPECT_EQ(channel_reply_text({true, every_byte_value()}), "+b" + pack_bytes(every_byte_value()));
    EXPECT_EQ(channel_reply_text({false, std::vector<std::uint8_t>{}}), "-b" + pack_bytes({}));
}

TEST(ReplyResponse, CarriesStatusHeaderAndBody) {
    const ProtocolResponse ok = reply_response({true, json("hi")});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Perch-Ipc-Response"), "ok");
    EXPECT_EQ(ok.header("Content-Type"), "application/json");
    EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "\"hi\"");
    // An error may carry bytes too: the ok or error header and the content type are set
    // independently of each other.
    const ProtocolResponse bytes = reply_response({false, std::vector<std::uint8_t>{9}});
    EXPECT_EQ(bytes.header("Perch-Ipc-Response"), "error");
    EXPECT_EQ(bytes.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reply_script(5, json{{"a", 1}}), "window.__PERCH_INTERNALS__.runCallback(5, {\"a\":1})");
    // Script source cannot hold raw bytes, so they travel as base64, where 1 and 2 become AQI=,
    // and the page turns them back into an ArrayBuffer.
    EXPECT_EQ(reply_script(5, std::vector<std::uint8_t>{1, 2}),
              "window.__PERCH_INTERNALS__.runCallback(5, Uint8Array.from(atob(\"AQI=\"), (c) => c.charCodeAt(0)).buffer)");
}

// The receiver's order of checks, with a recording handler and built-ins ------------

struct Recorder {
    // Holds the commands in the order handlers saw them. The answers are counted apart from the
    // last response, because a second answer would overwrite the first and otherwise go unnoticed.
    std::vector<std::string> handled;
    int answers = 0;
    std::optional<InvokeResponse> last;

    InvokeResponder responder() {
        // The callback keeps a pointer to this Recorder, so the Recorder must stay in place and
        // outlive each responder made from it.
        return InvokeResponder([this](InvokeResponse response) {
            ++answers;
            last = std::move(response);
        });
    }
};

struct ReceiverHarness {
    // Table and record are declared before the receiver because members are initialised in that
    // order and the receiver is built with the table. The handlers capture this, so a harness must
    // not be copied or moved.
    AccessTable table = kestro::access_table();
    Recorder record;
    Receiver receiver{table, "the-key", OwnOrigins{ProtocolUrlForm::custom_scheme, false, kProtocols},
                      [this](std::string_view area, std::string_view command, Invoke& call) {
                          // Returning false means the built-ins do not know the command. It is not
                          // recorded then, so a command that was not found leaves the list empty.
                          if (area != "app" || command != "version") return false;
                          record.handled.push_back(call.command);
                          call.responder.resolve(json("0.1.0"));
                          return true;
                      },
                      [this](Invoke& call) {
                          // Recorded before the name is looked at, so any call that gets past the
                          // checks by mistake would show up in the list.
                          record.handled.push_back(call.command);
                          if (call.command != "uninstall_app") return false;
                          call.responder.reject(json("not registered"));
                          return true;
                      }};
    static constexpr std::string_view kProtocols[] = {kAssetProtocol, kIpcProtocol};

    bool send(const std::string& command, const std::string& page, const std::string& key = "the-key",
              const std::string& window = "main") {
        // This call site names no ReceivedCalls. The repeat tests build their own site with one.
        return receiver.receive(IpcCall{command, 1, 2, key, json::object(), {}}, CallSite{page, window, window},
                                record.responder());
    }
};

constexpr const char* kLocal = "perch://localhost/index.html";
constexpr const char* kRemote = "https://app.kestro.pk/store/login";

TEST(Receiver, DropsAWrongKeyWithoutAnswerAndWithoutShowingKeys) {
    ReceiverHarness h;
    ::testing::internal::CaptureStderr();
    // The result is false only for a dropped call. Calls that are refused but answered return
    // true, as the tests below show.
    EXPECT_FALSE(h.send("uninstall_app", kLocal, "not-the-key"));
    const std::string diagnostic = ::testing::internal::GetCapturedStderr();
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

class ReceiverOrder : public ::testing::TestWithParam<ReceiveCase> {};

// Both the answer and the list of handled commands are compared, since a refusal sent after the
// handler had already run would give the right text too.
TEST_P(ReceiverOrder, ChecksAccessBeforeDispatch) {
    ReceiverHarness h;
    const ReceiveCase& c = GetParam();
    EXPECT_TRUE(h.send(c.command, c.page, "the-key", c.window));
    ASSERT_EQ(h.record.answers, 1);
    EXPECT_EQ(h.record.last->ok, c.ok);
    EXPECT_EQ(std::get<json>(h.record.last->body), json(c.answer));
    EXPECT_EQ(!h.record.handled.empty(), c.reaches_handler);
}

// The first four cases stop at the access check: a remote page, another window or an unlisted
// command. The text "not registered" comes from the harness's own handler and so proves that the
// call got through. The last two are allowed but unknown to the built-ins, and the error names the
// command without its plugin part.
INSTANTIATE_TEST_SUITE_P(
    Calls, ReceiverOrder,
    ::testing::Values(ReceiveCase{"uninstall_app", kRemote, "main", false, "Command uninstall_app not allowed by ACL", false},
                    ReceiveCase{"plugin:window|title", kRemote, "main", false, "Command plugin:window|title not allowed by ACL", false},
                    ReceiveCase{"uninstall_app", kLocal, "other", false, "Command uninstall_app not allowed by ACL", false},
                    ReceiveCase{"unknown", kLocal, "main", false, "Command unknown not allowed by ACL", false},
                    ReceiveCase{"uninstall_app", kLocal, "main", false, "not registered", true},
                    ReceiveCase{"plugin:app|version", kLocal, "main", true, "0.1.0", true},
                    ReceiveCase{"plugin:menu|new", kLocal, "main", false, "Command new not found", false},
                    ReceiveCase{"plugin:window|title", kLocal, "main", false, "Command title not found", false}));

// A call that arrives twice from one document (the bridge sends an aborted
// fetch again on the message channel) runs once; the second is refused.
struct RepeatCase {
    // Used only by PrintTo and not as a test name, so spaces are allowed here.
    const char* name;
    std::uint32_t second_callback;
    std::uint32_t second_error;
    int calls_between;  // other calls of the document between the two
    bool new_document;  // the web view commits a new document between the two
    int runs;
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class ReceiverRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(ReceiverRepeat, RunsACallOnceForItsDocument) {
    const RepeatCase& c = GetParam();
    ReceiverHarness h;
    ReceivedCalls received;
    const CallSite site{kLocal, "main", "main", &received};
    const auto send = [&](std::uint32_t callback, std::uint32_t error) {
        return h.receiver.receive(IpcCall{"uninstall_app", callback, error, "the-key", json::object(), {}}, site,
                                  h.record.responder());
    };
    EXPECT_TRUE(send(7, 9));
    // The ids start at 1000, well away from the 7 to 10 of the tested pairs, so these calls fill
    // the memory without matching any of them.
    for (int i = 0; i < c.calls_between; ++i) EXPECT_TRUE(send(1000 + i, 1000 + i));
    if (c.new_document) received.forget_all();
    // Forgets the first run, so the count below covers the second call alone.
    h.record.handled.clear();
    EXPECT_TRUE(send(c.second_callback, c.second_error));
    EXPECT_EQ(static_cast<int>(h.record.handled.size()), c.runs);
    EXPECT_FALSE(h.record.last->ok);
    // The handler rejects as well, so ok is false either way and only the text tells a run from a
    // refused repeat.
    EXPECT_EQ(std::get<json>(h.record.last->body),
              json(c.runs == 1 ? "not registered" : "Command uninstall_app was already received and is not run twice"));
}

// The first call plus capacity minus one others fill the record exactly and the first pair is
// still held. One more call pushes it out, which is the next constant.
constexpr int kJustHeld = static_cast<int>(ReceivedCalls::kCapacity) - 1;
constexpr int kOverflow = static_cast<int>(ReceivedCalls::kCapacity);

// A repeat means that both ids match in their own places. Sharing one id or swapping the two makes
// a different call, which has to run.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ReceiverRepeat,
    ::testing::Values(RepeatCase{"the same pair twice", 7, 9, 0, false, 0},
                      RepeatCase{"the same callback, another error", 7, 10, 0, false, 1},
                      RepeatCase{"the same error, another callback", 8, 9, 0, false, 1},
                      RepeatCase{"the two ids the other way round", 9, 7, 0, false, 1},
                      RepeatCase{"the same pair in a new document", 7, 9, 0, true, 1},
                      RepeatCase{"the same pair while the bound still holds it", 7, 9, kJustHeld, false, 0},
                      RepeatCase{"the same pair once the bound has dropped it", 7, 9, kOverflow, false, 1}));

TEST(Receiver, KnowsACallOnlyOnceItsKeyChecksOut) {
    ReceiverHarness h;
    ReceivedCalls received;
    const CallSite site{kLocal, "main", "main", &received};
    ::testing::internal::CaptureStderr();
    // The ids of a call with a wrong key must not be remembered. Otherwise the genuine call with
    // the same 7 and 9 would be refused as a repeat.
    EXPECT_FALSE(h.receiver.receive(IpcCall{"uninstall_app", 7, 9, "not-the-key", json::object(), {}}, site,
                                    h.record.responder()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        h.receiver.receive(IpcCall{"uninstall_app", 7, 9, "the-key", json::object(), {}}, site, h.record.responder()));
    EXPECT_EQ(h.record.handled.size(), 1U);
}

TEST(Receiver, AReplyFromAnotherThreadSettlesOnceOnly) {
    ReceiverHarness h;
    InvokeResponder responder = h.record.responder();
    InvokeResponder copy = responder;
    // Copies share one settled state, so the copy's answer also closes the original. Joining
    // before the reject fixes the order, and the answer kept must be the thread's.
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
    // A missing optional argument is no error: value() succeeds and gives an empty optional.
    EXPECT_FALSE(args.optional<std::string>("missing").value());
    EXPECT_EQ(args.required<int>("count").error().message, "invalid args `count` for command `title`: invalid type: string");

    // A lone value cannot be matched to a key, so a required argument fails with its own text,
    // while an optional one counts as absent.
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
    // The quote in the key and the backslash separator are chosen because they break a script when
    // pasted in without escaping.
    const BridgeValues values{"k\"ey", ProtocolUrlForm::localhost_host, false, "main", "main", true, "\\", ";", true};
    const std::vector<std::string> scripts = bridge_scripts(values);
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_NE(scripts[0].find("'isPerch'"), std::string::npos);  // the flag and bridge object come first
    // Searches all scripts for all names, because a placeholder left in one of them would reach
    // the page as an undefined identifier or a wrong string.
    for (const std::string& script : scripts) {
        for (const char* placeholder : {"__PERCH_INVOKE_KEY__", "__PERCH_IPC_ORIGIN__", "__PERCH_WINDOW_LABEL__",
                                        "__PERCH_PATTERN__", "__PERCH_FREEZE_PROTOTYPE__", "__PERCH_PROTOCOL_URL__",
                                        "__PERCH_PATH_SEP__", "__PERCH_PATH_DELIMITER__", "__PERCH_WEBVIEW_LABEL__",
                                        "__PERCH_CHANNEL_REPLIES__"}) {
            EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
        }
    }
    EXPECT_NE(scripts[1].find(R"(const invokeKey = "k\"ey";)"), std::string::npos);
    EXPECT_NE(scripts[1].find(R"(const ipcOrigin = "http://ipc.localhost";)"), std::string::npos);
    EXPECT_NE(scripts[1].find("replies: true"), std::string::npos);
    EXPECT_NE(scripts[2].find(R"(Object.freeze({"pattern":"brownfield"}))"), std::string::npos);
    EXPECT_NE(scripts[3].find("if (true) Object.freeze(Object.prototype);"), std::string::npos);
    // The raw string shows the script's own text: two backslashes in JavaScript source stand for
    // the single one given above.
    EXPECT_NE(scripts[3].find(R"(sep: "\\", delimiter: ";")"), std::string::npos);
    EXPECT_NE(scripts[3].find("((name) => 'http://' + name + '.localhost')"), std::string::npos);
}

}  // namespace
}  // namespace perch
