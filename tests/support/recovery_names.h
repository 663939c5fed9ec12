#pragma once

// The recovery driver's enumerations as the words the scenario logs and the
// random sequences write.

#include "shell/recovery/recovery_driver.h"

namespace perch::testing {

inline const char* trouble_name(Trouble trouble) {
    switch (trouble) {
        case Trouble::unreachable: return "unreachable";
        case Trouble::untrusted: return "untrusted";
        case Trouble::crashed: return "crashed";
        case Trouble::unsure: return "unsure";
    }
    return "?";
}

inline const char* notice_name(Notice notice) {
    switch (notice) {
        case Notice::none: return "none";
        case Notice::unresponsive: return "unresponsive";
        case Notice::engine_failed: return "engine failed";
        case Notice::slow_store: return "slow store";
    }
    return "?";
}

inline const char* timer_name(RecoveryTimer timer) {
    switch (timer) {
        case RecoveryTimer::retry: return "retry";
        case RecoveryTimer::load_deadline: return "load deadline";
        case RecoveryTimer::unresponsive: return "unresponsive";
        case RecoveryTimer::engine_restart: return "engine restart";
    }
    return "?";
}

}  // namespace perch::testing
