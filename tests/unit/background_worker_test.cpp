#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// Shutting down lets the running task finish and drops what is still queued.
TEST(BackgroundWorker, StoppingDropsQueuedTasks) {
    std::atomic<bool> release{false};
    std::atomic<bool> first_finished{false};
    std::atomic<bool> second_ran{false};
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
        releaser = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            release = true;
        });
    }  // the destructor asks the worker to stop while the first task still runs
    releaser.join();
    EXPECT_TRUE(first_finished);
    EXPECT_FALSE(second_ran);
}

}  // namespace
