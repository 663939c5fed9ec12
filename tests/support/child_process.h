#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {

struct LaunchOptions {
    std::vector<std::string> arguments;                   // after the program path
    std::map<std::string, std::optional<std::string>> env;  // value: set it; nullopt: remove it
    std::optional<rlim_t> address_space_limit;            // RLIMIT_AS, bytes
    bool close_standard_error = false;
};

struct ExitStatus {
    bool exited = false;  // false: killed by a signal, or still running at the deadline
    int code = -1;        // exit code, or the signal number when !exited
    bool timed_out = false;
};

// A child process whose standard error stream is captured in a file.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const LaunchOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to `timeout`; kills the child (SIGKILL) if it is still running then.
    ExitStatus wait(std::chrono::milliseconds timeout);
    std::string standard_error() const;

private:
    pid_t pid_ = -1;
    std::string stderr_path_;
    std::optional<ExitStatus> status_;
};

// The path of a program in the build tree ("kestro-pos", "bench/…").
std::string built_program(const std::string& name);

// Options that run a shell on `display` with every per-user folder under `home`,
// so that runs share nothing with the user's own profile or each other.
LaunchOptions isolated_shell(const std::string& display, const std::string& home);

// The processes whose parent is `parent` and whose name (truncated to 15 characters) is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name);

}  // namespace kestro::testing
