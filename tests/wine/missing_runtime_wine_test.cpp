// The Windows program on a machine without the WebView2 runtime (Wine has
// none): the task dialog appears with its three paragraphs, cancelling it dismisses it,
// and the process ends with the start-up failure code and its report, never
// having shown a main window.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Found {
    DWORD process;
    std::wstring title;
    std::vector<HWND> windows;
};

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Top-level windows of `process` titled `title` (every one when `title` is empty).
std::vector<HWND> windows_of(DWORD process, const std::wstring& title) {
    Found found{process, title, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Found*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == wanted->process && IsWindowVisible(window) &&
                (wanted->title.empty() || text_of(window) == wanted->title)) {
                wanted->windows.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

std::wstring child_texts(HWND dialog) {
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            *reinterpret_cast<std::wstring*>(data) += text_of(child) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// kestro-pos.exe, started with its standard error on a pipe.
class Program {
public:
    Program() {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE write_end = nullptr;
        CreatePipe(&read_end_, &write_end, &inherit, 0);
        SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = write_end;
        startup.hStdOutput = write_end;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring command = L"\"" KESTRO_POS_EXE L"\"";
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process_) != FALSE;
        CloseHandle(write_end);
    }
    ~Program() {
        if (started_) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        CloseHandle(read_end_);
    }

    bool started() const { return started_; }
    DWORD id() const { return process_.dwProcessId; }

    // Waits for the end; the exit code, or nothing on time-out.
    std::optional<DWORD> wait(std::chrono::milliseconds timeout) {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    // What the program wrote, once it has ended. Only what is in the pipe is
    // read: a process the system started meanwhile may still hold its write end.
    std::string standard_error() {
        std::string text;
        char buffer[4096];
        DWORD available = 0;
        while (PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            DWORD read = 0;
            if (!ReadFile(read_end_, buffer, sizeof(buffer), &read, nullptr) || read == 0) break;
            text.append(buffer, read);
        }
        return text;
    }

private:
    PROCESS_INFORMATION process_{};
    HANDLE read_end_ = nullptr;
    bool started_ = false;
};

// The close box, as the user clicks it. The dialog is cancellable, so this
// dismisses it; Esc does the same on Windows, but Wine's task dialog takes Esc
// only when it has a Cancel button, so the close box stands in for it here.
void click_close_box(HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

TEST(MissingRuntime, ShowsTheDialogThenEndsWithoutAMainWindow) {
    Program program;
    ASSERT_TRUE(program.started()) << "could not start " << KESTRO_POS_EXE_TEXT;

    std::vector<HWND> dialogs;
    for (auto waited = 0ms; dialogs.empty() && waited < 60s; waited += 100ms) {
        std::this_thread::sleep_for(100ms);
        dialogs = windows_of(program.id(), L"Error");
    }
    ASSERT_EQ(dialogs.size(), 1u) << "no task dialog titled Error appeared";
    const HWND dialog = dialogs.front();
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);  // no owner window

    const std::wstring texts = child_texts(dialog);
    for (const wchar_t* paragraph :
         {L"Could not find the WebView2 Runtime.",
          L"Make sure it is installed or download it from <a href=\"https://developer.microsoft.com/microsoft-edge/"
          L"webview2/\">https://developer.microsoft.com/microsoft-edge/webview2/</a>",
          L"You may have it installed on another user account, but it is not available for this one."}) {
        EXPECT_NE(texts.find(paragraph), std::wstring::npos) << "missing paragraph; the dialog holds:\n"
                                                               << std::string(texts.begin(), texts.end());
    }
    EXPECT_EQ(windows_of(program.id(), L"").size(), 1u) << "a window besides the dialog is showing";

    click_close_box(dialog);
    const std::optional<DWORD> code = program.wait(30s);
    ASSERT_TRUE(code) << "the close box did not dismiss the dialog";
    EXPECT_EQ(*code, 101u);
    EXPECT_NE(program.standard_error().find("failed to create window `main`: Could not find the webview runtime, make "
                                            "sure it is installed"),
              std::string::npos);
}

}  // namespace
