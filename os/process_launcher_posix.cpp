/*
 * Launches a program by name, detached from the caller. The name is first resolved to a full path,
 * then a double fork runs it, and a close-on-exec pipe carries back the errno of a failed exec.
 * launch waits for that pipe to yield a code or close, not for the program to end.
 */
#include "os/process_launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace perch::os {
namespace {

std::optional<std::string> find_program(const std::string& name) {
    std::vector<std::filesystem::path> directories;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // The executable's own directory goes first, so a program beside it wins over one of the same
    // name in PATH.
    if (!error) directories.push_back(self.parent_path());
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            // Without another colon, find gives npos and min turns it into the remaining length:
            // "/a:/b" yields "/a", then "/b".
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            const std::filesystem::path directory(rest.substr(0, colon));
            if (directory.is_absolute()) directories.push_back(directory);  // never the current directory
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    for (const auto& directory : directories) {
        const auto candidate = directory / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// Starts the program as a grandchild so that it is adopted by init and never
// lingers as a zombie of ours; the intermediate child is reaped at once.
class PosixLauncher final : public ProcessLauncher {
public:
    std::optional<LaunchFailure> launch(const std::string& program, const std::vector<std::string>& arguments) override {
        const std::optional<std::string> path = find_program(program);
        if (!path) return LaunchFailure{true, 0, {}};

        // The argument array is complete before fork, so the grandchild only has to call execv.
        // `argv` points into `storage`, which must not change after this.
        std::vector<std::string> storage = {program};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage) argv.push_back(argument.data());
        argv.push_back(nullptr);

        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) return failure(errno);
        const pid_t child = fork();
        if (child < 0) {
            const int code = errno;
            close(report[0]);
            close(report[1]);
            return failure(code);
        }
        if (child == 0) {
            close(report[0]);
            if (fork() == 0) {
                execv(path->c_str(), argv.data());
                const int code = errno;
                (void)!write(report[1], &code, sizeof code);
                // _exit skips the exit handlers and stdio buffers copied from the parent, which
                // would otherwise run or be flushed twice.
                _exit(127);
            }
            _exit(0);
        }
        // The parent drops its own write end first; otherwise read would never see end of file
        // after a successful exec.
        close(report[1]);
        waitpid(child, nullptr, 0);
        int exec_error = 0;
        const ssize_t got = read(report[0], &exec_error, sizeof exec_error);
        close(report[0]);
        if (got == sizeof exec_error) return failure(exec_error);
        return std::nullopt;
    }

private:
    static LaunchFailure failure(int code) { return LaunchFailure{false, code, std::strerror(code)}; }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_platform_launcher() { return std::make_unique<PosixLauncher>(); }

}  // namespace perch::os
