#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/app/background_worker.h"

namespace {

using namespace std::chrono_literals;

TEST(BackgroundWorker, RunsTasksInOrderOffTheCallingThread) {
    std::vector<int> order;
    std::thread::id ran_on;
    std::promise<void> done;
    {
        perch::BackgroundWorker worker;
        for (int i = 0; i < 3; ++i) worker.post([&order, i] { order.push_back(i); });
        worker.post([&] {
            ran_on = std::this_thread::get_id();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

// Whether the thread `thread` of this process sleeps (blocked, as in a join).
bool sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'S';
}

// Shutting down lets the running task finish and drops what is still queued.
TEST(BackgroundWorker, StoppingDropsQueuedTasks) {
    std::atomic<bool> release{false};
    std::atomic<bool> first_finished{false};
    std::atomic<bool> second_ran{false};
    std::atomic<bool> released_while_joining{false};
    std::promise<void> first_started;
    std::thread releaser;
    {
        perch::BackgroundWorker worker;
        worker.post([&] {
            first_started.set_value();
            while (!release) std::this_thread::sleep_for(1ms);
            first_finished = true;
        });
        worker.post([&] { second_ran = true; });
        ASSERT_EQ(first_started.get_future().wait_for(5s), std::future_status::ready);
        // The first task goes on once this thread sleeps in the destructor's
        // join, after it asked the worker to stop: seen asleep at every look
        // for 20 ms, longer than any passing wait for a lock. After 20 s
        // without that, it goes on anyway and the case fails.
        releaser = std::thread([&, destroying = gettid()] {
            int asleep = 0;
            for (auto waited = 0ms; waited < 20s && asleep < 20; waited += 1ms) {
                asleep = sleeping(destroying) ? asleep + 1 : 0;
                std::this_thread::sleep_for(1ms);
            }
            released_while_joining = asleep == 20;
            release = true;
        });
    }  // the destructor asks the worker to stop while the first task still runs
    releaser.join();
    EXPECT_TRUE(released_while_joining) << "the destructor never waited for the running task";
    EXPECT_TRUE(first_finished);
    EXPECT_FALSE(second_ran);
}

}  // namespace
