// What the shell does with a request's body before reading it, and how it
// reads one: the invoke key and the declared length first, then the bytes,
// within one budget shared by every body being read.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bridge/body_gate.h"
#include "bridge/ipc_call.h"

namespace perch {
namespace {

using nlohmann::json;

constexpr std::size_t kMax = 100;                   // the largest body, small for the tests
// Works out to 2 * 101 + 50 = 252. The extra byte for each body is the one that shows it running
// past its length.
constexpr std::size_t kInFlight = 2 * (kMax + 1) + kMax / 2;  // two of them, and half of one as one grows
// The tests derive their bad keys from this one. It ends in letters so that a change of case gives
// a different key of the same length.
const std::string kKey = "0123456789abcdefghij";

std::string text_of(const ProtocolResponse& response) { return {response.body.begin(), response.body.end()}; }

// --- the plan, from the request's head ----------------------------------------

enum class Key { right, wrong, missing, prefix, other_case };

// The defaults describe a valid call with no declared length and an empty budget, which is to be
// read. A row names just what differs, in the order of the fields here, as designated initializers
// require.
struct PlanCase {
    const char* name;
    std::string protocol = "ipc";
    std::string method = "POST";
    Key key = Key::right;
    std::vector<std::string> lengths = {};  // Content-Length headers
    // With kInFlight - 100 = 152 held, 100 bytes are left: a declared length of 100 needs 101 and
    // is refused, while 99 needs exactly 100 and fits.
    std::size_t held_before = 0;            // bytes other bodies already hold
    BodyPlan::Action action = BodyPlan::Action::read;
    // Leaves out held_before, so it is the plan's own share: a declared length of 10 gives 11, and
    // an undeclared one gives 0 because nothing is reserved until bytes are read.
    std::size_t held_after = 0;             // what the budget holds once planned
    int status = 0;                         // for an answer
    // Empty also stands for a header that is absent, as in the plain 400 answers.
    std::string reply_header = {};          // Perch-Ipc-Response of an answer
    std::string text = {};                  // an answer's body
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

// Builds a request without a body, since the plan has to be made before one is read. The protocol
// is not part of it; the test passes that to the gate separately.
ProtocolRequest head_of(const PlanCase& c) {
    ProtocolRequest head;
    head.method = c.method;
    head.url = "http://ipc.localhost/uninstall_app";
    head.headers = {{"Content-Type", "application/json"}, {"Perch-Callback", "1"}, {"Perch-Error", "2"}};
    switch (c.key) {
    case Key::right: head.headers.push_back({"Perch-Invoke-Key", kKey}); break;
    // As long as the real key, so comparing lengths alone would not turn it away.
    case Key::wrong: head.headers.push_back({"Perch-Invoke-Key", std::string(kKey.size(), 'x')}); break;
    case Key::missing: break;
    // The first 19 of the 20 characters: a comparison that stops at the end of the shorter string
    // would accept it.
    case Key::prefix: head.headers.push_back({"Perch-Invoke-Key", kKey.substr(0, kKey.size() - 1)}); break;
    // The header's name is in lower case too, which HTTP allows; the value differs from the key
    // only in the case of its letters and must still be refused.
    case Key::other_case: head.headers.push_back({"perch-invoke-key", "0123456789ABCDEFGHIJ"}); break;
    }
    // Two entries give two separate headers, which are accepted when they agree and refused when
    // they differ.
    for (const std::string& length : c.lengths) head.headers.push_back({"Content-Length", length});
    return head;
}

class BodyPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BodyPlans, AreDecidedFromTheHeadAlone) {
    const PlanCase& c = GetParam();
    BodyGate gate(kKey, kMax, kInFlight);
    BodyBudget& budget = gate.budget();
    // This share stands in for other bodies being read. It must live to the end of the test,
    // because its bytes go back to the budget when it is destroyed.
    std::optional<BodyBudget::Share> others = budget.take(c.held_before);
    ASSERT_TRUE(others);

    BodyPlan plan = gate.plan(c.protocol, head_of(c));
    EXPECT_EQ(plan.action, c.action);
    // An intake comes with a plan to read and with no other, so whoever carries out the plan must
    // check the action before using it.
    EXPECT_EQ(plan.intake.has_value(), c.action == BodyPlan::Action::read);
    EXPECT_EQ(budget.held() - c.held_before, c.held_after);
    if (c.action == BodyPlan::Action::answer) {
        EXPECT_EQ(plan.response.status, c.status);
        EXPECT_EQ(plan.response.header("Perch-Ipc-Response").value_or(""), c.reply_header);
        EXPECT_EQ(text_of(plan.response), c.text);
    }
    // Assigning an empty plan destroys the old intake along with its share, which is what returns
    // the reserved bytes.
    plan = {};
    EXPECT_EQ(budget.held(), c.held_before) << "a plan that went still holds bytes";
}

// Refusals for size or lack of room reach the page as a failed call, so their text is a JSON
// string, quotes included. The answer to a malformed length is plain text.
const std::string kTooLarge = json(payload_too_large_text(kMax)).dump();
const std::string kBusy = json(bodies_in_flight_text(kInFlight)).dump();
// Also expected for 184467440737095516160, which is ten times 2 to the 64th: arithmetic that
// wrapped around would take it for a length of 0 and let the call in.
const std::string kBadLength = "the call's Content-Length header is not one length in digits";
using Action = BodyPlan::Action;

// The order of the checks shows in the rows that break two rules at once: a wrong key is dropped
// even when the length is too large or the budget is full, so such a sender gets no answer about
// either.
INSTANTIATE_TEST_SUITE_P(
    Heads, BodyPlans,
    ::testing::Values(
        // Nothing in these bodies is needed: the request goes on without it.
        PlanCase{.name = "asset_protocol", .protocol = "perch", .action = Action::hand_on},
        PlanCase{.name = "get", .method = "GET", .action = Action::hand_on},
        PlanCase{.name = "preflight", .method = "OPTIONS", .key = Key::missing, .action = Action::hand_on},
        // Without the key nothing of the body is read, whatever it declares.
        PlanCase{.name = "wrong_key", .key = Key::wrong, .lengths = {"10"}, .action = Action::drop},
        PlanCase{.name = "missing_key", .key = Key::missing, .action = Action::drop},
        PlanCase{.name = "key_prefix", .key = Key::prefix, .action = Action::drop},
        PlanCase{.name = "key_in_other_case", .key = Key::other_case, .action = Action::drop},
        PlanCase{.name = "wrong_key_declaring_too_much", .key = Key::wrong, .lengths = {"999999"}, .action = Action::drop},
        PlanCase{.name = "wrong_key_with_no_room_left", .key = Key::wrong, .held_before = kInFlight, .action = Action::drop},
        // Declared lengths: reserved once, one byte past them.
        PlanCase{.name = "declared", .lengths = {"10"}, .held_after = 11},
        PlanCase{.name = "declared_empty", .lengths = {"0"}, .held_after = 1},
        PlanCase{.name = "declared_largest", .lengths = {"100"}, .held_after = 101},
        PlanCase{.name = "declared_twice_alike", .lengths = {"10", "10"}, .held_after = 11},
        PlanCase{.name = "declared_beside_a_largest", .lengths = {"100"}, .held_before = kMax + 1, .held_after = 101},
        PlanCase{.name = "undeclared_takes_nothing_yet"},
        PlanCase{.name = "declared_too_large", .lengths = {"101"}, .action = Action::answer, .status = 200,
                 .reply_header = "error", .text = kTooLarge},
        PlanCase{.name = "declared_past_64_bits", .lengths = {"184467440737095516160"}, .action = Action::answer,
                 .status = 400, .text = kBadLength},
        PlanCase{.name = "declared_twice_unlike", .lengths = {"10", "11"}, .action = Action::answer, .status = 400,
                 .text = kBadLength},
        PlanCase{.name = "declared_negative", .lengths = {"-1"}, .action = Action::answer, .status = 400, .text = kBadLength},
        PlanCase{.name = "declared_signed", .lengths = {"+5"}, .action = Action::answer, .status = 400, .text = kBadLength},
        PlanCase{.name = "declared_blank", .lengths = {""}, .action = Action::answer, .status = 400, .text = kBadLength},
        PlanCase{.name = "declared_with_space", .lengths = {" 5"}, .action = Action::answer, .status = 400, .text = kBadLength},
        PlanCase{.name = "declared_in_hex", .lengths = {"0x10"}, .action = Action::answer, .status = 400, .text = kBadLength},
        // The budget: a declared body that does not fit beside the others is refused at once.
        PlanCase{.name = "no_room_for_the_declared", .lengths = {"100"}, .held_before = kInFlight - 100,
                 .action = Action::answer, .status = 200, .reply_header = "error", .text = kBusy},
        PlanCase{.name = "room_for_a_smaller_one", .lengths = {"99"}, .held_before = kInFlight - 100, .held_after = 100},
        PlanCase{.name = "undeclared_with_no_room_left_starts", .held_before = kInFlight}),
    [](const ::testing::TestParamInfo<PlanCase>& row) { return std::string(row.param.name); });

TEST(BodyPlans, SixteenLargestDeclaredCallsAtOnceReadTwoAndRefuseTheRestUntilOneGoes) {
    BodyGate gate(kKey, kMax, kInFlight);
    const PlanCase largest{.name = "largest", .lengths = {"100"}};
    std::vector<BodyPlan> plans;
    // The plans are kept, since one that was thrown away would give back its bytes and let a later
    // call in. Two calls take 101 bytes each, and the 50 that remain are too few for any of the
    // other fourteen.
    for (int i = 0; i < 16; ++i) plans.push_back(gate.plan("ipc", head_of(largest)));
    const auto reading = std::count_if(plans.begin(), plans.end(),
                                       [](const BodyPlan& plan) { return plan.action == Action::read; });
    EXPECT_EQ(reading, 2);
    EXPECT_EQ(gate.budget().held(), 2 * (kMax + 1));
    for (const BodyPlan& plan : plans) {
        if (plan.action != Action::read) {
            EXPECT_EQ(text_of(plan.response), kBusy);
        }
    }
    // Removing one reading plan brings the held bytes from 202 down to 101. That leaves 151 free,
    // enough for another 101.
    plans.erase(std::find_if(plans.begin(), plans.end(), [](const BodyPlan& plan) { return plan.action == Action::read; }));
    EXPECT_EQ(gate.plan("ipc", head_of(largest)).action, Action::read);
}

// --- reading: the bytes a stream gives, as the backend hands them over ----------

struct IntakeCase {
    const char* name;
    std::optional<std::size_t> declared = std::nullopt;
    std::size_t stream = 0;                    // bytes the stream holds
    // The default is larger than kPart, so a read fills the space it is offered as long as the
    // stream has bytes.
    std::size_t per_read = 1000;               // at most this many come from one read
    bool stream_fails = false;                 // the stream fails once it has given its bytes
    std::size_t held_before = 0;               // bytes other bodies already hold
    // When this is left empty the case expects a refusal, described by the three fields after it.
    std::optional<std::size_t> body = {};      // the body taken, when it is taken
    int status = 0;                            // else the answer that refuses it
    std::string reply_header = {};
    std::string text = {};
};

void PrintTo(const IntakeCase& c, std::ostream* out) { *out << c.name; }

class BodyIntakes : public ::testing::TestWithParam<IntakeCase> {};

// The most asked for in one read. It is far below kMax, so a body of 100 bytes takes at least
// seven reads and crosses several parts.
constexpr std::size_t kPart = 16;

// Plays the backend's part: it asks the intake for space, writes stream bytes there and reports
// how many came, until the intake is done. Then either the body or the refusal is taken, and the
// budget is checked at each stage.
TEST_P(BodyIntakes, TakeTheBodyOrRefuseItWithinTheBudget) {
    const IntakeCase& c = GetParam();
    BodyBudget budget(kInFlight);
    std::optional<BodyBudget::Share> others = budget.take(c.held_before);
    ASSERT_TRUE(others);
    // Reserves what the gate would: one byte more than a declared length, or an empty share that
    // has to grow as an undeclared body arrives.
    std::optional<BodyBudget::Share> share = budget.take(c.declared ? *c.declared + 1 : 0);
    ASSERT_TRUE(share);
    // Held in an optional so that the test can destroy it before the last look at the budget.
    std::optional<BodyIntake> intake(std::in_place, std::move(*share), c.declared, kMax);

    std::size_t given = 0;
    std::vector<std::uint8_t*> buffers;
    for (int reads = 0; !intake->done(); ++reads) {
        // Stops an intake that never refuses: the endless case offers 100000 bytes, which at 16 a
        // read would take 6250 reads.
        ASSERT_LT(reads, 1000) << "the intake never ended";
        const std::span<std::uint8_t> space = intake->space(kPart);
        // No space means that nothing more can be read, for instance because the budget has no
        // room for a larger buffer. The check after the loop requires the intake to count this as
        // its end.
        if (space.empty()) break;
        ASSERT_LE(space.size(), kPart);
        // Taking off the bytes already given leads back to the start of the buffer. After 16 bytes
        // the space begins at start + 16, so the same address is noted unless the buffer has
        // moved.
        buffers.push_back(space.data() - given);
        const std::size_t count = std::min({space.size(), c.stream - given, c.per_read});
        // Each byte holds its own position in the body, so a part that is lost, repeated or out of
        // place shows up when the body is compared.
        for (std::size_t i = 0; i < count; ++i) space[i] = static_cast<std::uint8_t>(given + i);
        given += count;
        // A read of zero bytes is how the intake learns that the stream has ended, so a failure
        // must be reported by its own call or a cut-off body would pass for a whole one.
        if (count == 0 && c.stream_fails) intake->failed();
        else intake->took(count);
    }
    ASSERT_TRUE(intake->done());
    if (c.declared) {
        // Reserved once: every part went into the one buffer.
        EXPECT_EQ(std::count(buffers.begin(), buffers.end(), buffers.front()), static_cast<long>(buffers.size()));
    }
    // Read before anything is taken out. A refusal must already have given up its share by now,
    // not just when the intake is destroyed.
    const std::size_t held_while_taken = budget.held();
    std::optional<ProtocolResponse> refusal = intake->take_refusal();
    if (c.body) {
        ASSERT_FALSE(refusal) << text_of(*refusal);
        const std::vector<std::uint8_t> body = intake->take_body();
        ASSERT_EQ(body.size(), *c.body);
        for (std::size_t i = 0; i < body.size(); ++i) ASSERT_EQ(body[i], static_cast<std::uint8_t>(i));
        // At least, not exactly: the share may also cover spare room, such as the extra byte past
        // a declared length.
        EXPECT_GE(held_while_taken - c.held_before, body.size()) << "the body is held beyond the budget's count";
    } else {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->status, c.status);
        EXPECT_EQ(refusal->header("Perch-Ipc-Response").value_or(""), c.reply_header);
        EXPECT_EQ(text_of(*refusal), c.text);
        EXPECT_EQ(held_while_taken, c.held_before) << "a refused body still holds bytes";
    }
    intake.reset();
    EXPECT_EQ(budget.held(), c.held_before);
}

// A declared 50 is refused at its 51st byte, without reading the rest, and a stream that ends at
// 40 is refused as well. In the last group, 101 bytes held leave 151: room for a full buffer of
// 101 beside an old one of up to 50. With 212 held, the 40 that remain cannot take a body of 100.
INSTANTIATE_TEST_SUITE_P(
    Streams, BodyIntakes,
    ::testing::Values(
        IntakeCase{.name = "undeclared_small", .stream = 10, .body = 10},
        IntakeCase{.name = "undeclared_empty", .stream = 0, .body = 0},
        IntakeCase{.name = "undeclared_largest", .stream = kMax, .body = kMax},
        IntakeCase{.name = "undeclared_a_byte_at_a_time", .stream = 40, .per_read = 1, .body = 40},
        IntakeCase{.name = "undeclared_one_past_the_largest", .stream = kMax + 1, .status = 200, .reply_header = "error",
                   .text = kTooLarge},
        IntakeCase{.name = "undeclared_endless", .stream = 100000, .status = 200, .reply_header = "error", .text = kTooLarge},
        IntakeCase{.name = "declared", .declared = 50, .stream = 50, .body = 50},
        IntakeCase{.name = "declared_in_small_reads", .declared = 50, .stream = 50, .per_read = 3, .body = 50},
        IntakeCase{.name = "declared_empty", .declared = 0, .stream = 0, .body = 0},
        IntakeCase{.name = "declared_largest", .declared = kMax, .stream = kMax, .body = kMax},
        IntakeCase{.name = "declared_but_shorter", .declared = 50, .stream = 40, .status = 400,
                   .text = "the web engine handed over 40 bytes of a call body whose declared length is 50"},
        IntakeCase{.name = "declared_but_longer", .declared = 50, .stream = 60, .status = 400,
                   .text = "the call's body is longer than its declared length of 50 bytes"},
        IntakeCase{.name = "stream_fails", .stream = 30, .stream_fails = true, .status = 400,
                   .text = "the web engine failed to hand over this call's body"},
        IntakeCase{.name = "declared_stream_fails", .declared = 50, .stream = 30, .stream_fails = true, .status = 400,
                   .text = "the web engine failed to hand over this call's body"},
        // Growing needs room beside the others: the old and the new buffer count while both exist.
        IntakeCase{.name = "undeclared_largest_beside_a_largest", .stream = kMax, .held_before = kMax + 1,
                   .body = kMax},
        IntakeCase{.name = "undeclared_finds_no_room_to_grow", .stream = kMax, .held_before = kInFlight - 40,
                   .status = 200, .reply_header = "error", .text = kBusy},
        IntakeCase{.name = "undeclared_small_beside_a_full_budget", .stream = 10, .held_before = kInFlight - kPart,
                   .body = 10}),
    [](const ::testing::TestParamInfo<IntakeCase>& row) { return std::string(row.param.name); });

TEST(BodyBudgets, ShareOutAtMostTheLimitAndTakeBackWhatGoes) {
    BodyBudget budget(10);
    std::optional<BodyBudget::Share> a = budget.take(4);
    ASSERT_TRUE(a);
    // 4 + 7 would pass the limit of 10, so nothing is given and the count stays at 4; the 6 taken
    // next fill the budget exactly.
    EXPECT_FALSE(budget.take(7));
    std::optional<BodyBudget::Share> b = budget.take(6);
    ASSERT_TRUE(b);
    EXPECT_EQ(budget.held(), 10u);
    // A refused growth leaves the share as it was, so its holder can go on using the 4 bytes it
    // has.
    EXPECT_FALSE(a->grow_to(5));
    EXPECT_EQ(a->bytes(), 4u);
    b->shrink_to(2);
    // The argument is the new total, not the increase: shrinking the other share to 2 freed 4
    // bytes, just what going from 4 to 8 needs.
    EXPECT_TRUE(a->grow_to(8));
    EXPECT_EQ(budget.held(), 10u);
    BodyBudget::Share moved = std::move(*a);
    a.reset();
    EXPECT_EQ(budget.held(), 10u) << "a moved share gave its bytes back twice";
    // Assigning over a share first returns the 8 bytes it held, then takes over the other's 2.
    moved = std::move(*b);
    EXPECT_EQ(budget.held(), 2u);
    b.reset();
    EXPECT_EQ(budget.held(), 2u);
    // The remaining 8 bytes fit exactly, and the temporary share returns them at once, which the
    // next check relies on.
    EXPECT_TRUE(budget.take(8));
    EXPECT_EQ(budget.held(), 2u) << "a share that went kept its bytes";
}

}  // namespace
}  // namespace perch
