#pragma once

// Random sequences of what engines report and what the cashier presses, played
// against the recovery driver through a model of the engine on a fake clock.
// After every step the driver's promises are checked; a sequence that breaks
// one comes back with its steps written out, to be made a scenario row.
//
// The promises:
//   * a request that carried a body is never issued again (no reload of its
//     entry) and never turned into a GET of its address;
//   * a request that carried a body is never stopped without the cashier's "Stop";
//   * a page's process is ended only from the cashier's "Reload";
//   * no timer is left pending without its reason (a retry without the shell's
//     page that retries, a deadline without a load, a count of a hang without
//     a visible hung page, a restart without an engine to make);
//   * once the store is healthy and the clock runs on with no input, the till
//     ends on an engine document, or on a page or notice that waits for the
//     cashier — never with nothing pending and nothing shown.

#include <cstddef>
#include <string>
#include <vector>

namespace perch::testing {

// Where a sequence takes its choices from: a seeded generator, or a fuzzer's bytes.
class Choices {
public:
    virtual ~Choices() = default;
    // A number in [0, bound), bound > 0.
    virtual std::size_t below(std::size_t bound) = 0;
    // True when the source has nothing more to give: the sequence ends.
    virtual bool exhausted() const = 0;
};

struct SequenceOutcome {
    std::vector<std::string> steps;       // what happened, one line a step, the driver's actions indented
    std::vector<std::string> violations;  // empty: every promise held
};

// Plays one sequence of at most `max_steps` random steps, then lets the store
// be healthy and the clock run.
SequenceOutcome play_recovery_sequence(Choices& choices, std::size_t max_steps);

}  // namespace perch::testing
