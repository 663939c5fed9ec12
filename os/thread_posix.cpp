#include "os/thread.h"

#include <pthread.h>

#include <string>

#include "os/os_error.h"

namespace perch::os {
namespace {

struct ThreadStart {
    const char* name;
    std::function<void()> body;
};

void* thread_main(void* data) {
    auto* start = static_cast<ThreadStart*>(data);
    pthread_setname_np(pthread_self(), start->name);
    start->body();
    return nullptr;
}

}  // namespace

// glibc maps thread stacks lazily, so the size given here reserves address
// space; pages are committed only as the thread touches them.
Result<void> run_on_own_thread(const char* name, std::size_t stack_reservation, std::function<void()> body) {
    pthread_attr_t attributes;
    if (const int code = pthread_attr_init(&attributes); code != 0) return errno_error(code);
    if (const int code = pthread_attr_setstacksize(&attributes, stack_reservation); code != 0) {
        pthread_attr_destroy(&attributes);
        return errno_error(code);
    }
    ThreadStart start{name, std::move(body)};
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, &thread_main, &start);
    pthread_attr_destroy(&attributes);
    if (created != 0) return errno_error(created);
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace perch::os
