#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/support/recovery_sequences.h"

namespace perch::testing {
namespace {

class SeededChoices final : public Choices {
public:
    explicit SeededChoices(std::uint32_t seed) : random_(seed) {}
    std::size_t below(std::size_t bound) override { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
    bool exhausted() const override { return false; }

private:
    std::mt19937 random_;
};

std::string written_out(const SequenceOutcome& outcome) {
    std::ostringstream text;
    for (const std::string& step : outcome.steps) text << step << "\n";
    return text.str();
}

// The fuzz target's check, on a fixed seed: every promise of recovery holds
// after every step of a thousand random sequences.
TEST(RecoverySequences, EveryPromiseHoldsOverRandomSequencesOfEngineReportsAndCashiersPresses) {
    constexpr int kSequences = 1000;
    constexpr std::size_t kSteps = 80;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        SeededChoices choices(static_cast<std::uint32_t>(sequence));
        const SequenceOutcome outcome = play_recovery_sequence(choices, kSteps);
        ASSERT_TRUE(outcome.violations.empty())
            << "sequence " << sequence << ": " << outcome.violations.front() << "\n" << written_out(outcome);
    }
}

}  // namespace
}  // namespace perch::testing
