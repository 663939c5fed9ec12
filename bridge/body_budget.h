#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace perch {

// The bytes that request bodies may hold while the shell reads them, counted
// across every request at once. Each body being read holds a share of it and
// gives its bytes back when the share goes. Shares may go on any thread.
class BodyBudget {
    struct State {
        explicit State(std::size_t bytes) : limit(bytes) {}
        const std::size_t limit;
        std::atomic<std::size_t> held{0};
    };

public:
    explicit BodyBudget(std::size_t limit) : state_(std::make_shared<State>(limit)) {}

    class Share {
    public:
        Share(Share&& other) noexcept : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, 0)) {}
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share() { shrink_to(0); }

        // Holds `total` bytes in all; false, still holding what it held, when
        // the budget cannot give the difference.
        [[nodiscard]] bool grow_to(std::size_t total);
        // Gives back all but `total` bytes (nothing when it holds no more).
        void shrink_to(std::size_t total);
        std::size_t bytes() const { return bytes_; }
        // The budget's limit.
        std::size_t limit() const { return state_ ? state_->limit : 0; }

    private:
        friend class BodyBudget;
        explicit Share(std::shared_ptr<State> state) : state_(std::move(state)) {}

        std::shared_ptr<State> state_;
        std::size_t bytes_ = 0;
    };

    // A share of `bytes`, or nothing when they do not fit beside the bytes already held.
    std::optional<Share> take(std::size_t bytes);
    std::size_t limit() const { return state_->limit; }
    std::size_t held() const { return state_->held.load(); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace perch
