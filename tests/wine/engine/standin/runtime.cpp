#include <deque>
#include <map>
#include <mutex>

#include "object.h"

namespace standin {
namespace {

constexpr UINT kRunTask = WM_APP + 7;
std::mutex g_tasks_mutex;
std::deque<std::function<void()>> g_tasks;

std::string thread_text(DWORD thread) { return std::to_string(thread); }

std::map<UINT_PTR, std::function<void()>> g_timed_tasks;  // UI thread only
UINT_PTR g_next_timer = 1;

LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        // A Win32 timer keeps firing until it is killed, and each entry runs once.
        KillTimer(window, wparam);
        const auto found = g_timed_tasks.find(wparam);
        if (found == g_timed_tasks.end()) return 0;
        // Moved out and erased before it runs, so the task can call `later` and change the map
        // freely.
        std::function<void()> task = std::move(found->second);
        g_timed_tasks.erase(found);
        task();
        return 0;
    }
    if (message != kRunTask) return DefWindowProcW(window, message, wparam, lparam);
    std::function<void()> task;
    {
        const std::lock_guard lock(g_tasks_mutex);
        if (g_tasks.empty()) return 0;
        task = std::move(g_tasks.front());
        g_tasks.pop_front();
    }
    // Runs with the mutex released: a task that calls `later` locks the same non-recursive mutex
    // and would otherwise deadlock.
    task();
    return 0;
}

HWND task_window() {
    Runtime& state = runtime();
    if (state.message_window == nullptr) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &task_window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"StandInEngineTasks";
        RegisterClassExW(&window_class);
        state.message_window = CreateWindowExW(0, L"StandInEngineTasks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                               GetModuleHandleW(nullptr), nullptr);
    }
    return state.message_window;
}

}  // namespace

Runtime& runtime() {
    static Runtime state;
    return state;
}

void adopt_ui_thread() {
    Runtime& state = runtime();
    DWORD expected = 0;
    // A failed exchange loads the stored id into `expected`, so a repeat call from the same thread
    // passes quietly and another thread is recorded as a violation.
    if (!state.ui_thread.compare_exchange_strong(expected, GetCurrentThreadId())) {
        if (expected != GetCurrentThreadId()) violation("the engine was started on a thread other than the UI thread");
        return;
    }
    task_window();
}

void violation(const std::string& text) { runtime().records.violations.push_back(text); }

void enter(const char* name) {
    Runtime& state = runtime();
    ++state.records.calls[name];
    const DWORD thread = GetCurrentThreadId();
    const DWORD ui_thread = state.ui_thread.load();
    if (ui_thread != 0 && thread != ui_thread) {
        violation(std::string(name) + " called on thread " + thread_text(thread) + ", not the UI thread " +
                  thread_text(ui_thread));
    }
}

HRESULT injected(const char* name) {
    const auto& failing = runtime().config.failing_methods;
    const auto found = failing.find(name);
    return found == failing.end() ? S_OK : found->second;
}

void later(std::function<void()> task) {
    HWND window = task_window();
    {
        const std::lock_guard lock(g_tasks_mutex);
        g_tasks.push_back(std::move(task));
    }
    // Posted after the push: in the other order the procedure could find the queue empty and leave
    // the task waiting for a later message.
    PostMessageW(window, kRunTask, 0, 0);
}

void later(std::function<void()> task, UINT delay) {
    const UINT_PTR timer = g_next_timer++;
    g_timed_tasks.emplace(timer, std::move(task));
    SetTimer(task_window(), timer, delay, nullptr);
}

void hold(IUnknown* handler) {
    if (handler == nullptr) return;
    handler->lpVtbl->AddRef(handler);
    ++runtime().held_handlers[handler];
}

// The last drop checks the count Release returns. A handler made with one reference goes to 2 on
// hold, to 1 when the shell releases its own and to 0 here; had the shell kept its reference, 1
// would be left and recorded as a violation. While other holds on the handler remain, the check is
// skipped.
void drop(IUnknown* handler) {
    if (handler == nullptr) return;
    Runtime& state = runtime();
    const auto found = state.held_handlers.find(handler);
    const bool last_of_ours = found != state.held_handlers.end() && --found->second == 0;
    if (last_of_ours) state.held_handlers.erase(found);
    const ULONG left = handler->lpVtbl->Release(handler);
    if (last_of_ours && left != 0) {
        violation("the shell still holds " + std::to_string(left) + " reference(s) to a handler the engine released");
    }
}

LPWSTR hand_out(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

std::wstring wide(const std::string& text) {
    // The conversion call fails on a length of 0, so empty text returns early.
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::wstring wide_with_markers(const std::string& text) {
    std::wstring result = wide(text);
    for (const auto& [marker, replacement] : {std::pair{std::wstring(L"{lone-surrogate}"), std::wstring(1, wchar_t(0xD800))},
                                              std::pair{std::wstring(L"{nul}"), std::wstring(1, L'\0')}}) {
        // Each marker shrinks to one unit, so the search resumes just past it: in "a{nul}b" the
        // match at 1 is replaced, the next search starts at 2 and the result has 3 units.
        for (std::size_t at = result.find(marker); at != std::wstring::npos; at = result.find(marker, at + 1)) {
            result.replace(at, marker.size(), replacement);
        }
    }
    return result;
}

std::string from_hex(const std::string& digits) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

void record_not_implemented(const char* interface_name, std::size_t slot) {
    runtime().records.not_implemented.push_back(std::string(interface_name) + " vtable slot " + std::to_string(slot));
}

HRESULT STDMETHODCALLTYPE query_interface(ObjectBase* self, REFIID iid, void** out) {
    enter((std::string(self->interface_name) + "::QueryInterface").c_str());
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* candidate : self->interfaces) known = known || IsEqualIID(iid, *candidate);
    if (!known) return E_NOINTERFACE;
    // Counted directly rather than through add_ref, which would record an AddRef the shell never
    // made.
    ++self->references;
    *out = self;
    return S_OK;
}

ULONG STDMETHODCALLTYPE add_ref(ObjectBase* self) {
    enter((std::string(self->interface_name) + "::AddRef").c_str());
    return ++self->references;
}

ULONG STDMETHODCALLTYPE release(ObjectBase* self) {
    enter((std::string(self->interface_name) + "::Release").c_str());
    // Kept in a local because `self` may be gone once destroy returns.
    const ULONG left = --self->references;
    if (left == 0) {
        --runtime().live_objects;
        self->destroy(self);
    }
    return left;
}

// The common start of a method: a failure returned here is what the caller reports, before it
// changes anything. A gone browser process is tested before `closed`, so such a call is counted
// but leaves no "after Close: " entry in the order. Injected results apply only while the engine
// is usable; an object without an engine goes straight to them.
HRESULT begin_call(ObjectBase* self, const char* name) {
    enter(name);
    if (self->engine != nullptr && self->engine->browser_gone) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (self->engine != nullptr && self->engine->closed) {
        runtime().records.order.push_back(std::string("after Close: ") + name);
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return injected(name);
}

}  // namespace standin
