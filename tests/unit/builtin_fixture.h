#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "shell/acl/access_table.h"
#include "shell/app/app.h"
#include "shell/commands/builtin_commands.h"
#include "tests/unit/fake_backend.h"

namespace perch::testing {

using nlohmann::json;


// `actual` has the shape of `expected`: the same JSON kind, the same object
// keys (recursively), array members shaped like the expected first member.
// Numbers of any kind match numbers; a non-empty string in `expected` must
// match exactly, an empty one matches any string.
inline ::testing::AssertionResult same_shape(const json& actual, const json& expected, const std::string& where = "reply") {
    if (expected.is_number() && actual.is_number()) return ::testing::AssertionSuccess();
    if (expected.type() != actual.type()) {
        return ::testing::AssertionFailure() << where << " is " << actual.dump() << ", expected the shape of "
                                             << expected.dump();
    }
    if (expected.is_string() && !expected.get<std::string>().empty() && actual != expected) {
        return ::testing::AssertionFailure() << where << " is " << actual << ", expected " << expected;
    }
    if (expected.is_object()) {
        if (actual.size() != expected.size()) {
            return ::testing::AssertionFailure() << where << " has keys " << actual.dump() << ", expected "
                                                 << expected.dump();
        }
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) return ::testing::AssertionFailure() << where << " lacks `" << key << "`";
            if (auto inner = same_shape(actual.at(key), value, where + "." + key); !inner) return inner;
        }
    }
    if (expected.is_array() && !expected.empty()) {
        if (actual.empty()) return ::testing::AssertionFailure() << where << " is an empty array";
        for (const json& member : actual) {
            if (auto inner = same_shape(member, expected.front(), where + "[]"); !inner) return inner;
        }
    }
    return ::testing::AssertionSuccess();
}

// A 2 × 1 PNG: one red pixel, one half-transparent blue one.
inline std::vector<std::uint8_t> tiny_png() {
    return {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
            0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
            0x7e, 0x6a, 0x81, 0x31, 0xe1, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
}

// The shell with the program's own configuration on a fake window system,
// its main window created; commands run as a local page in that window calls them.
class BuiltinCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeBackend>(log_);
        backend_ = owned.get();
        backend_->state.inner_position = {10, 20};
        backend_->state.inner_size = {1280, 800};
        backend_->state.scale_factor = 1.5;
        backend_->monitors = {{"Left", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.5, true},
                              {"Right", {1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 1, false}};
        perch::StartupContext context = kestro::build_startup_context(kestro::packaged_files()).value();
        access_ = context.access;
        app_ = std::make_unique<perch::App>(std::move(context), std::move(owned), perch::AppHandlers{});
        ASSERT_TRUE(app_->run().ok());
        image_ = call("plugin:image|new", {{"rgba", std::vector<int>(2 * 1 * 4, 7)}, {"width", 2}, {"height", 1}});
    }

    struct Answer {
        bool ok = false;
        perch::InvokeBody body;
        int times = 0;
    };

    // Calls `command` as the main window's local page does, waiting for answers
    // that come from the shell's background thread.
    Answer call(const std::string& command, json payload = json::object()) {
        return call_with_body(command, std::move(payload));
    }
    Answer call_with_body(const std::string& command, perch::InvokeBody payload) {
        const std::shared_ptr<Answer> answer = start_call(command, std::move(payload));
        wait_for_answer(*answer, command);
        return *answer;
    }

    // Starts `command` without waiting: its answer lands in the result once the
    // UI thread's queue has run (wait_for_answer).
    std::shared_ptr<Answer> start_call(const std::string& command, perch::InvokeBody payload) {
        EXPECT_TRUE(access_.decide(command, perch::Caller{true, "perch://localhost/index.html", "main", "main"}))
            << command << " is not granted to the main window's own pages";
        auto answer = std::make_shared<Answer>();
        // Every answer is taken on this (the UI) thread, as the shell delivers
        // replies: one made on the background thread comes through the queue.
        const std::thread::id ui_thread = std::this_thread::get_id();
        FakeBackend* backend = backend_;
        auto take = [answer](perch::InvokeResponse reply) {
            answer->ok = reply.ok;
            answer->body = std::move(reply.body);
            ++answer->times;
        };
        perch::InvokeResponder responder([take, ui_thread, backend](perch::InvokeResponse reply) {
            if (std::this_thread::get_id() == ui_thread) return take(std::move(reply));
            backend->post_to_ui_thread([take, reply = std::move(reply)]() mutable { take(std::move(reply)); });
        });
        const std::string page = "perch://localhost/index.html";
        perch::Invoke invoke{command, std::move(payload), page, "main", "main", {}, std::move(responder)};
        const std::string name = command.substr(std::string_view("plugin:").size());
        const auto bar = name.find('|');
        EXPECT_TRUE(perch::run_builtin_command(*app_, name.substr(0, bar), name.substr(bar + 1), invoke)) << command;
        return answer;
    }

    // Answers made off the UI thread may hop back to it through the backend's queue.
    void wait_for_answer(const Answer& answer, const std::string& command) {
        using namespace std::chrono_literals;
        for (auto waited = 0ms; answer.times == 0 && waited < 5s; waited += 5ms) {
            if (backend_->run_posted_tasks() == 0) std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(answer.times, 1) << command;
    }

    FakeBackend::Log log_;
    FakeBackend* backend_ = nullptr;
    perch::AccessTable access_;
    std::unique_ptr<perch::App> app_;
    Answer image_;
};

}  // namespace perch::testing
