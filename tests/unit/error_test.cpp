#include <gtest/gtest.h>

#include <glib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bridge/ipc_call.h"
#include "os/os_error.h"
#include "shell/base/result.h"

namespace {

using perch::Error;
using perch::ErrorKind;
using perch::Result;

struct AdapterCase {
    const char* name;
    Error error;
    ErrorKind kind;
    const char* message;
    long os_code;
};

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class OsErrorAdapter : public testing::TestWithParam<AdapterCase> {};

TEST_P(OsErrorAdapter, KeepsTheKindTheTextAndTheCode) {
    const AdapterCase& c = GetParam();
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_EQ(c.error.os_code, c.os_code);
}

// The GError cases free what they are given; the sanitized run of this suite
// reports a leak if one does not.
INSTANTIATE_TEST_SUITE_P(
    Adapters, OsErrorAdapter,
    testing::Values(AdapterCase{"errno with a step", perch::os::errno_error(ENOENT, "cannot open x"), ErrorKind::os,
                                "cannot open x: No such file or directory (os error 2)", ENOENT},
                    AdapterCase{"errno alone", perch::os::errno_error(EAGAIN), ErrorKind::os,
                                "Resource temporarily unavailable (os error 11)", EAGAIN},
                    AdapterCase{"GError with a step",
                                perch::os::gerror_error(ErrorKind::invalid_argument, "cannot decode",
                                                        g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "gone")),
                                ErrorKind::invalid_argument, "cannot decode: gone", 0},
                    AdapterCase{
                        "GError alone",
                        perch::os::gerror_error(ErrorKind::os, "",
                                                g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_FAILED, "bus down")),
                        ErrorKind::os, "bus down", 0},
                    AdapterCase{"no GError", perch::os::gerror_error(ErrorKind::os, "the bus did not answer", nullptr),
                                ErrorKind::os, "the bus did not answer: unknown error", 0},
                    AdapterCase{"no GError, said otherwise",
                                perch::os::gerror_error(ErrorKind::invalid_argument, "cannot decode", nullptr,
                                                        "the data ends early"),
                                ErrorKind::invalid_argument, "cannot decode: the data ends early", 0}));

TEST(Error, WithinAWiderStepKeepsTheKindAndTheCode) {
    const Error inner = perch::os::errno_error(EACCES);
    const Error outer = inner.within("failed to create window `main`");
    EXPECT_EQ(outer.kind, ErrorKind::os);
    EXPECT_EQ(outer.os_code, EACCES);
    EXPECT_EQ(outer.message, "failed to create window `main`: " + inner.message);
}

// What PERCH_TRY does, seen from the function that uses it: the value goes on,
// the first failure returns as it was and nothing after it runs.
Result<int> number(bool ok, int value) {
    if (!ok) return Error{ErrorKind::not_found, "no number " + std::to_string(value)};
    return value;
}

Result<void> step(bool ok, std::vector<int>& ran, int id) {
    if (!ok) return Error{ErrorKind::limit, "step " + std::to_string(id) + " failed", id};
    ran.push_back(id);
    return {};
}

Result<int> sum(bool first, bool second, std::vector<int>& ran) {
    const int a = PERCH_TRY(number(first, 1));
    ran.push_back(a);
    const int b = PERCH_TRY(number(second, 2));
    ran.push_back(b);
    return a + b;
}

Result<void> steps(bool first, bool second, std::vector<int>& ran) {
    PERCH_TRY(step(first, ran, 1));
    PERCH_TRY(step(second, ran, 2));
    return {};
}

Result<std::string> moved_out(Result<std::string> given) {
    std::string taken = PERCH_TRY(std::move(given));
    return taken + "!";
}

TEST(PerchTry, PassesTheValueOnOrReturnsTheFirstError) {
    struct Case {
        bool first, second;
        std::vector<int> ran;
        const char* error;  // nullptr: the sum ran to the end
    };
    for (const Case& c : {Case{true, true, {1, 2}, nullptr}, Case{false, true, {}, "no number 1"},
                          Case{true, false, {1}, "no number 2"}}) {
        std::vector<int> ran;
        const Result<int> result = sum(c.first, c.second, ran);
        EXPECT_EQ(ran, c.ran);
        if (c.error == nullptr) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result.value(), 3);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, ErrorKind::not_found);
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

TEST(PerchTry, RunsVoidStepsUntilTheFirstFailure) {
    struct Case {
        bool first, second;
        std::vector<int> ran;
        long failed;  // the failed step's id, kept as its code; 0: none failed
    };
    for (const Case& c : {Case{true, true, {1, 2}, 0}, Case{false, true, {}, 1}, Case{true, false, {1}, 2}}) {
        std::vector<int> ran;
        const Result<void> result = steps(c.first, c.second, ran);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(result.ok(), c.failed == 0);
        if (!result.ok()) {
            EXPECT_EQ(result.error().kind, ErrorKind::limit);
            EXPECT_EQ(result.error().os_code, c.failed);
        }
    }
}

TEST(PerchTry, MovesTheValueOut) {
    EXPECT_EQ(moved_out(std::string(64, 'x')).value(), std::string(64, 'x') + "!");
    EXPECT_EQ(moved_out(Error{ErrorKind::internal, "none"}).error().message, "none");
}

// Taken twice from one named Result: each time from a copy, so the name keeps
// its value or its error (texts too long to sit inside the string, which a
// move would empty).
Result<std::size_t> taken_twice(Result<std::string>& named) {
    const std::string first = PERCH_TRY(named);
    const std::string second = PERCH_TRY(named);
    return first.size() + second.size();
}

TEST(PerchTry, LeavesANamedResultWhole) {
    const std::string text(64, 'x');
    Result<std::string> value = text;
    EXPECT_EQ(taken_twice(value).value(), 2 * text.size());
    EXPECT_EQ(value.value(), text);
    Result<std::string> failure = Error{ErrorKind::internal, text};
    EXPECT_EQ(taken_twice(failure).error().message, text);
    EXPECT_EQ(failure.error().message, text);
}

// The message channel tells a payload nested too deeply from one that is not
// JSON by the parse error's kind, and refuses it with the depth's text.
TEST(Error, TooDeepAPayloadIsARefusalNotAMalformedCall) {
    const std::string deep =
        R"({"cmd":"x","callback":1,"error":2,"payload":)" + std::string(200, '[') + std::string(200, ']') + "}";
    const Result<perch::IpcCall> call = perch::parse_ipc_message(deep);
    ASSERT_TRUE(call.ok()) << call.error().message;
    EXPECT_EQ(call.value().refusal, "the call's payload is JSON nested deeper than 128 levels");
    const Result<perch::IpcCall> broken = perch::parse_ipc_message(R"({"cmd":"x",)");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, ErrorKind::invalid_argument);
}

}  // namespace
