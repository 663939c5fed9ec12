// Linked into a test program, this puts the program into user and network
// namespaces of its own before main, while it still has one thread, and fails
// every case when that is refused. Its loopback ports are then its own, so
// fixed ports never meet another test program or another checkout's run, and
// adding a default route tells the shell that the network is back.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kestro::testing {
namespace {

bool enter_private_network() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // The same user inside as outside, so that files and sockets stay ours.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    return std::system("ip link set lo up") == 0;
}

const bool kEntered = enter_private_network();

class PrivateNetworkRequired : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(kEntered) << "this program needs a network namespace of its own (unshare of a user and a "
                                 "network namespace, and `ip` from iproute2 to bring its loopback up)";
    }
};

[[maybe_unused]] ::testing::Environment* const kRequired =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkRequired);

}  // namespace

}  // namespace kestro::testing
