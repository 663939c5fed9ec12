#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace perch {

// One thread for the commands whose work must not hold up the UI thread (file
// reads, image decoding), started by the first task so that start-up pays
// nothing for it. Tasks run in the order given; the destructor lets the running
// task finish, drops the rest and joins. Post from one thread (the UI thread).
class BackgroundWorker {
public:
    BackgroundWorker() = default;
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    void post(std::function<void()> task);

private:
    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> tasks_;
    std::jthread thread_;  // last: stopped and joined before the queue goes
};

}  // namespace perch
