// The context-creation thread on Windows: its stack is an 8 MiB reservation,
// and a reservation the system refuses comes back as an error, not a crash.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <thread>

#include "os/thread.h"

namespace {

TEST(OwnThread, ReservesTheStackItIsGiven) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    std::thread::id ran_on;
    const auto ran = perch::os::run_on_own_thread("kestro-context", 8u << 20, [&] {
        GetCurrentThreadStackLimits(&low, &high);
        ran_on = std::this_thread::get_id();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().message;
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(high - low, 8u << 20);
}

TEST(OwnThread, ARefusedReservationIsAnErrorWithTheSystemsText) {
    bool ran_body = false;
    // More address space than a process can reserve.
    const auto ran = perch::os::run_on_own_thread("kestro-context", std::size_t{1} << 62, [&] { ran_body = true; });
    ASSERT_FALSE(ran.ok());
    EXPECT_FALSE(ran_body);
    EXPECT_NE(ran.error().os_code, 0);
    EXPECT_NE(ran.error().message.find("(os error " + std::to_string(ran.error().os_code) + ")"), std::string::npos)
        << ran.error().message;
}

}  // namespace
