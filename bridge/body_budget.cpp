#include "bridge/body_budget.h"

namespace perch {

BodyBudget::Share& BodyBudget::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        shrink_to(0);
        state_ = std::move(other.state_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BodyBudget::Share::grow_to(std::size_t total) {
    if (!state_) return false;
    if (total <= bytes_) return true;
    const std::size_t more = total - bytes_;
    std::size_t held = state_->held.load();
    do {
        if (held > state_->limit || more > state_->limit - held) return false;
    } while (!state_->held.compare_exchange_weak(held, held + more));
    bytes_ = total;
    return true;
}

void BodyBudget::Share::shrink_to(std::size_t total) {
    if (!state_ || total >= bytes_) return;
    state_->held.fetch_sub(bytes_ - total);
    bytes_ = total;
}

std::optional<BodyBudget::Share> BodyBudget::take(std::size_t bytes) {
    Share share(state_);
    if (!share.grow_to(bytes)) return std::nullopt;
    return share;
}

}  // namespace perch
