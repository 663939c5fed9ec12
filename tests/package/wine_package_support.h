// What the package round trips under Wine share: starting programs and waiting
// for them, known folders, file contents and the user's data folder.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace kestro::package {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &path);
    fs::path folder(path);
    CoTaskMemFree(path);
    return folder;
}

inline std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

inline std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts a program; the caller owns the process handle.
inline HANDLE start(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for a started program's end and returns its exit code; closes the handle.
inline std::optional<DWORD> finish(HANDLE process) {
    if (process == nullptr) return std::nullopt;
    std::optional<DWORD> code;
    DWORD exit_code = 0;
    if (WaitForSingleObject(process, 180'000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exit_code)) {
        code = exit_code;
    }
    CloseHandle(process);
    return code;
}

// Runs a program to its end and returns its exit code.
inline std::optional<DWORD> run(const std::wstring& command_line) { return finish(start(command_line)); }

inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// The web view's profile folder: sign-in, storage and cache that no installer touches.
inline const fs::path& user_data() {
    static const fs::path folder = known_folder(FOLDERID_LocalAppData) / L"pk.kestro.pos";
    return folder;
}

inline void write_user_data() {
    fs::create_directories(user_data() / L"EBWebView");
    std::ofstream(user_data() / L"EBWebView" / L"Cookies") << "signed in";
}

inline std::string user_data_cookies() { return file_bytes(user_data() / L"EBWebView" / L"Cookies"); }

}  // namespace kestro::package
