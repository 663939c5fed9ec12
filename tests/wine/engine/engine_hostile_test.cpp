// Hostile input on both of the Windows engine's transports: whatever one call
// carries, the shell answers or drops it, stays up, and answers the next call.
#include <gtest/gtest.h>

#include "src/lib/uninstall.h"
#include "tests/wine/engine/shell_run.h"

namespace engine_test {
namespace {

using Strings = std::vector<std::string>;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct HostileCase {
    const char* name;
    // Sends the hostile call; the key is the real one, so only the content is hostile.
    std::function<json(Driver&, const std::string& key)> send;
};

void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

json ipc(const std::string& path, const json& headers, const json& body) {
    json request = {{"op", "request"}, {"url", std::string(kIpcOrigin) + path}, {"method", "POST"}, {"headers", headers}};
    if (body.is_string()) request["body"] = body;
    if (body.is_object()) request["body_hex"] = body["hex"];
    return control(request);
}

json call_headers(const std::string& key, const std::string& callback = "11") {
    return {{"Content-Type", "application/json"},
            {"Origin", "http://perch.localhost"},
            {"Perch-Callback", callback},
            {"Perch-Error", fresh_error_id()},
            {"Perch-Invoke-Key", key}};
}

json message(const std::string& text) { return control({{"op", "message"}, {"source", kLocalPage}, {"text", text}}); }

std::string message_call(const std::string& key, const std::string& payload) {
    return R"({"cmd":"uninstall_app","callback":1,"error":)" + fresh_error_id() + R"(,"payload":)" + payload +
           R"(,"invokeKey":")" + key + "\"}";
}

class EngineHostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(EngineHostileInput, IsRefusedOrDroppedAndTheNextCallIsAnswered) {
    json hostile_answer;
    json next;
    const ShellRun run = run_shell({}, [&](Driver& driver) {
        driver.expect(driver.wait_for_first_load(), "the store page never finished loading");
        driver.page_navigates(kLocalPage);
        const std::string key = driver.invoke_key();
        hostile_answer = GetParam().send(driver, key);
        next = driver.ipc_request(kLocalPage, "uninstall_app", "{}", key);
        if (HWND window = driver.main_window()) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.result.ok()) << run.result.error().message;
    EXPECT_EQ(run.result.value(), 0);
    EXPECT_NE(hostile_answer.value("outcome", ""), "sent to the network") << hostile_answer.dump();
    EXPECT_EQ(next["status"], 200) << next.dump();
    EXPECT_EQ(next["body"], json(std::string(kestro::kNoInstallerRegistered)).dump()) << next.dump();
    EXPECT_EQ(run.records["violations"], json::array()) << run.records["violations"].dump(2);
    EXPECT_EQ(run.failures, Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    BothTransports, EngineHostileInput,
    testing::Values(
        HostileCase{"DeeplyNestedBody",
                    [](Driver&, const std::string& key) { return ipc("/uninstall_app", call_headers(key), nested(200000)); }},
        HostileCase{"CommandNameNotUtf8",
                    [](Driver&, const std::string& key) { return ipc("/uninstall%FF%FE_app", call_headers(key), "{}"); }},
        HostileCase{"CommandNameWithNul",
                    [](Driver&, const std::string& key) { return ipc("/uninstall%00_app", call_headers(key), "{}"); }},
        HostileCase{"BodyBytesNotUtf8",
                    [](Driver&, const std::string& key) {
                        return ipc("/uninstall_app", call_headers(key), json{{"hex", "7b2261223a22fffe227d"}});
                    }},
        HostileCase{"HeaderWithLoneSurrogate",
                    [](Driver&, const std::string& key) {
                        return ipc("/uninstall_app", call_headers(key, "1{lone-surrogate}"), "{}");
                    }},
        HostileCase{"CallbackIdOutOfRange",
                    [](Driver&, const std::string& key) {
                        return ipc("/uninstall_app", call_headers(key, "99999999999999999999"), "{}");
                    }},
        HostileCase{"MessageDeeplyNested",
                    [](Driver&, const std::string& key) { return message(message_call(key, nested(200000))); }},
        HostileCase{"MessageWithLoneSurrogate",
                    [](Driver&, const std::string& key) {
                        return message(message_call(key, "\"{lone-surrogate}\""));
                    }},
        HostileCase{"MessageWrongTypes",
                    [](Driver&, const std::string& key) {
                        return message(R"({"cmd":7,"callback":"a","error":-1,"payload":null,"invokeKey":")" + key + "\"}");
                    }},
        HostileCase{"MessageNotJson", [](Driver&, const std::string&) { return message("{nul}{\"cmd\""); }},
        HostileCase{"MessageCallbackNotUtf8",
                    [](Driver&, const std::string& key) {
                        return message(R"({"cmd":"uninstall_app","callback":"{lone-surrogate}","error":2,"payload":{},"invokeKey":")" +
                                       key + "\"}");
                    }}),
    [](const testing::TestParamInfo<HostileCase>& test) { return test.param.name; });

}  // namespace
}  // namespace engine_test
