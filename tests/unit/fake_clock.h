#pragma once

#include <chrono>

#include "shell/recovery/recovery.h"

namespace perch {

// A clock that moves only when a test moves it.
class FakeClock final : public Clock {
public:
    time_point now() const override { return now_; }
    void set(std::chrono::milliseconds since_start) { now_ = time_point{} + since_start; }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - time_point{});
    }

private:
    time_point now_{};
};

}  // namespace perch
