#include <windows.h>

#include <string>
#include <vector>

#include "os/command_interpreter.h"
#include "os/os_error.h"
#include "os/utf16.h"
#include "os/windows_command_line.h"

namespace perch::os {
namespace {

std::wstring wide(const std::string& text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

// Fills a buffer through one of the Get…DirectoryW-style calls that return the length written.
template <typename Getter>
std::wstring system_text(Getter get) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_absolute(const std::wstring& directory) {
    return (directory.size() >= 3 && directory[1] == L':' && (directory[2] == L'\\' || directory[2] == L'/')) ||
           directory.starts_with(L"\\\\");
}

// cmd.exe in the program's own directory, the system directory, the Windows
// directory, then each absolute directory of PATH. The current directory is
// never searched, so a cmd.exe planted there is never run.
std::optional<std::wstring> find_cmd() {
    std::vector<std::wstring> directories;
    std::wstring program = system_text([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); });
    if (const auto slash = program.find_last_of(L"\\/"); slash != std::wstring::npos) {
        directories.push_back(program.substr(0, slash));
    }
    directories.push_back(system_text([](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); }));
    directories.push_back(system_text([](wchar_t* b, DWORD n) { return GetWindowsDirectoryW(b, n); }));
    const std::wstring path = system_text([](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(L"PATH", b, n); });
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        std::wstring entry = path.substr(start, end - start);
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
        if (is_absolute(entry)) directories.push_back(entry);
        start = end + 1;
    }
    for (const std::wstring& directory : directories) {
        if (directory.empty()) continue;
        const std::wstring candidate = directory + (directory.back() == L'\\' ? L"" : L"\\") + L"cmd.exe";
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// A failed start's description when the system has no text for its code.
constexpr std::string_view kUnexplainedFailure = "Unknown error";

class Cmd final : public CommandInterpreter {
public:
    Result<void> start(const std::string& command) override {
        const std::optional<std::wstring> application = find_cmd();
        if (!application) return Error{ErrorKind::not_found, kInterpreterNotFound};

        // Started in the system folder, not in whatever folder the program was
        // started from: the interpreter looks there first for a program that
        // the command names without a folder (MsiExec.exe, say).
        const std::wstring folder = system_text([](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); });
        if (folder.empty()) return win32_error(GetLastError(), {}, kUnexplainedFailure);
        std::wstring line = wide(cmd_command_line(command));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                            &startup, &process)) {
            return win32_error(GetLastError(), {}, kUnexplainedFailure);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {};
    }
};

}  // namespace

std::unique_ptr<CommandInterpreter> make_platform_command_interpreter() { return std::make_unique<Cmd>(); }

}  // namespace perch::os
