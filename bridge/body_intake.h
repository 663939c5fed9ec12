#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge/body_budget.h"
#include "shell/base/protocol.h"

namespace perch {

// One call's body as the backend reads it from the engine, a part at a time:
// the backend asks where the next bytes go, reads into that space and says how
// many came. The intake decides how much is read and where it is held: a
// declared length is reserved once, at the start; a body of unknown length
// grows in steps, each one taken from the budget first (a growth counts the
// old and the new buffer while both exist). It ends with the body, or with the
// answer that refuses the call. The bytes stay counted until the intake goes.
class BodyIntake {
public:
    // `declared` (at most `max_body`) is the body's length as its request
    // states it; nothing when it states none. `share` holds what the declared
    // length reserves: one byte past it, to tell a longer body.
    BodyIntake(BodyBudget::Share share, std::optional<std::size_t> declared, std::size_t max_body);

    // Where up to `part` bytes go next (part > 0); empty once the intake is done.
    std::span<std::uint8_t> space(std::size_t part);
    // `count` bytes came into the last space; 0: the stream has ended.
    void took(std::size_t count);
    // The stream failed: the call cannot be taken.
    void failed();
    bool done() const { return state_ != State::reading; }

    // Once done: the answer that refuses the call, when it is refused.
    std::optional<ProtocolResponse> take_refusal() { return std::exchange(refusal_, std::nullopt); }
    // Once done and not refused: the body.
    std::vector<std::uint8_t> take_body() { return std::move(bytes_); }

private:
    enum class State { reading, complete, refused };
    void refuse(ProtocolResponse answer);
    bool make_room(std::size_t size);

    BodyBudget::Share share_;
    std::optional<std::size_t> declared_;
    std::size_t max_body_;
    std::vector<std::uint8_t> bytes_;
    std::size_t offered_ = 0;  // the size of the last space
    State state_ = State::reading;
    std::optional<ProtocolResponse> refusal_;
};

// The refusal of a call whose payload does not fit in the bytes the shell may
// hold for the bodies it is reading.
std::string bodies_in_flight_text(std::size_t limit);

}  // namespace perch
