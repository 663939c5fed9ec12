#include "bridge/body_intake.h"

#include <algorithm>
#include <string>

#include "bridge/ipc_call.h"

namespace perch {

std::string bodies_in_flight_text(std::size_t limit) {
    return "the call was not run: the shell is already reading as many payloads of other calls as it holds at once (" +
           std::to_string(limit) + " bytes); send it again once they are answered";
}

BodyIntake::BodyIntake(BodyBudget::Share share, std::optional<std::size_t> declared, std::size_t max_body)
    : share_(std::move(share)), declared_(declared), max_body_(max_body) {
    if (declared_) bytes_.reserve(*declared_ + 1);
}

void BodyIntake::refuse(ProtocolResponse answer) {
    std::vector<std::uint8_t>().swap(bytes_);
    share_.shrink_to(0);
    refusal_ = std::move(answer);
    state_ = State::refused;
}

bool BodyIntake::make_room(std::size_t size) {
    const std::size_t capacity = bytes_.capacity();
    // Doubling, and past half the largest body straight to the largest: the
    // buffer left behind by the last growth is never more than half of it.
    std::size_t grown = std::max(2 * capacity, size);
    if (grown > max_body_ / 2) grown = std::max(grown, max_body_ + 1);
    grown = std::min(grown, max_body_ + 1);
    // The old buffer and the new one are both held while the bytes move over.
    if (!share_.grow_to(capacity + grown)) return false;
    bytes_.reserve(grown);
    share_.shrink_to(bytes_.capacity());
    return true;
}

std::span<std::uint8_t> BodyIntake::space(std::size_t part) {
    if (done()) return {};
    const std::size_t size = bytes_.size();
    // One byte past the declared length, or past the limit, tells a body that is longer.
    const std::size_t end = (declared_ ? *declared_ : max_body_) + 1;
    const std::size_t wanted = std::min(part, end - size);
    // A body of unknown length grows only once it has filled what it holds.
    if (bytes_.capacity() == size && !make_room(size + wanted)) {
        refuse(reply_response({false, nlohmann::json(bodies_in_flight_text(share_.limit()))}));
        return {};
    }
    const std::size_t offered = std::min(wanted, bytes_.capacity() - size);
    bytes_.resize(size + offered);
    offered_ = offered;
    return {bytes_.data() + size, offered};
}

void BodyIntake::took(std::size_t count) {
    if (done()) return;
    count = std::min(count, offered_);
    bytes_.resize(bytes_.size() - offered_ + count);
    offered_ = 0;
    const std::size_t size = bytes_.size();
    if (count == 0) {
        if (declared_ && size != *declared_) {
            refuse(malformed_response("the web engine handed over " + std::to_string(size) +
                                      " bytes of a call body whose declared length is " + std::to_string(*declared_)));
            return;
        }
        state_ = State::complete;
    } else if (declared_ && size > *declared_) {
        refuse(malformed_response("the call's body is longer than its declared length of " +
                                  std::to_string(*declared_) + " bytes"));
    } else if (size > max_body_) {
        refuse(reply_response({false, nlohmann::json(payload_too_large_text(max_body_))}));
    }
}

void BodyIntake::failed() {
    if (done()) return;
    refuse(malformed_response("the web engine failed to hand over this call's body"));
}

}  // namespace perch
