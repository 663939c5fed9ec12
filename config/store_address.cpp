#include "config/kestro_config.h"

// Test builds point the window at a stand-in store (or at an address that does
// not parse) by defining KESTRO_STORE_ORIGIN, and make recovery's waits
// KESTRO_RECOVERY_SPEEDUP times shorter; the product uses the real values.
#ifndef KESTRO_STORE_ORIGIN
#define KESTRO_STORE_ORIGIN "https://app.kestro.pk"
#endif
#ifndef KESTRO_RECOVERY_SPEEDUP
#define KESTRO_RECOVERY_SPEEDUP 1
#endif

namespace kestro {

std::string_view store_origin() { return KESTRO_STORE_ORIGIN; }

perch::RecoveryTimings recovery_timings() {
    constexpr int speedup = KESTRO_RECOVERY_SPEEDUP;
    static_assert(speedup >= 1);
    perch::RecoveryTimings timings;
    for (std::chrono::milliseconds* wait :
         {&timings.first_retry, &timings.max_retry, &timings.untrusted_retry, &timings.process_end_window,
          &timings.unresponsive_grace, &timings.load_deadline, &timings.longest_load_deadline}) {
        *wait /= speedup;
    }
    return timings;
}

}  // namespace kestro
