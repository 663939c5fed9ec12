// libFuzzer target for the recovery driver: the input chooses a sequence of
// what engines report and what the cashier presses (tests/support/
// recovery_sequences.h), played on a fake clock; every promise of recovery is
// checked after every step, and a broken one ends the run with the sequence
// written out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/recovery_sequences.h"

namespace {

// Each choice takes one byte of the input, or two when the bound needs them.
class InputChoices final : public perch::testing::Choices {
public:
    InputChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t below(std::size_t bound) override {
        std::size_t value = take();
        if (bound > 256) value = value << 8 | take();
        return value % bound;
    }
    bool exhausted() const override { return at_ >= size_; }

private:
    std::size_t take() { return at_ < size_ ? data_[at_++] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputChoices choices(data, size);
    const perch::testing::SequenceOutcome outcome = perch::testing::play_recovery_sequence(choices, 400);
    if (outcome.violations.empty()) return 0;
    for (const std::string& step : outcome.steps) std::fprintf(stderr, "%s\n", step.c_str());
    std::fprintf(stderr, "recovery promise broken: %s\n", outcome.violations.front().c_str());
    std::abort();
}
