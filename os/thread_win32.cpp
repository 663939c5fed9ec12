#include <windows.h>

#include "os/os_error.h"
#include "os/thread.h"
#include "os/wide_text.h"

namespace perch::os {
namespace {

struct ThreadStart {
    std::function<void()> body;
};

DWORD WINAPI thread_main(void* data) {
    static_cast<ThreadStart*>(data)->body();
    return 0;
}

}  // namespace

// STACK_SIZE_PARAM_IS_A_RESERVATION: the size is reserved address space, not
// committed memory; pages are committed as the thread touches them.
Result<void> run_on_own_thread(const char* name, std::size_t stack_reservation, std::function<void()> body) {
    ThreadStart start{std::move(body)};
    HANDLE thread = CreateThread(nullptr, stack_reservation, &thread_main, &start, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr);
    if (thread == nullptr) return win32_error(GetLastError());
    // Naming is a diagnostic aid; older systems lack it, so it is looked up.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto set_description =
                reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))) {
            set_description(thread, wide(name).c_str());
        }
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

}  // namespace perch::os
