// An access decision sits on the path of every command call: a granted call
// must not allocate. This binary counts every allocation in the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "capabilities/access_table.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

TEST(AccessDecisionCost, GrantedAndRefusedCallsAllocateNothing) {
    const perch::AccessTable table = kestro::access_table();
    const perch::Caller local{true, "perch://localhost/index.html", "main", "main"};
    const perch::Caller remote{false, "https://app.kestro.pk/store/login", "main", "main"};
    const long before = allocations.load();
    for (int i = 0; i < 1000; ++i) {
        const auto granted = table.decide("plugin:window|title", local);
        const auto refused = table.decide("uninstall_app", remote);
        const auto unknown = table.decide("no_such_command", local);
        ASSERT_TRUE(granted && !refused && !unknown);
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
