// Linked into a test build of the program: every allocation on the thread that
// builds the startup context fails, as it does when memory runs out there.
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool on_context_thread() {
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "kestro-context") == 0;
}

}  // namespace

void* operator new(std::size_t size) {
    if (!on_context_thread()) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
