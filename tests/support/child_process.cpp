/*
 * Launches a program as a forked child, captures its standard error in a temporary file, and
 * reports how it ended. The constructor prepares environment, limits and streams between fork and
 * exec, so they affect the child alone. wait() reaps the child and stores the result, which the
 * destructor consults before it kills the process group and deletes the file. The free functions
 * build program paths and launch options, and find child processes through /proc.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kestro::testing {

ChildProcess::ChildProcess(const std::string& program, const LaunchOptions& options) {
    char path_template[] = "/tmp/kestro-child-stderr-XXXXXX";
    const int stderr_fd = mkstemp(path_template);
    stderr_path_ = path_template;

    std::vector<std::string> argv_storage = {program};
    argv_storage.insert(argv_storage.end(), options.arguments.begin(), options.arguments.end());

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);  // its own process group: whatever it starts ends with it
        for (const auto& [name, value] : options.env) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // Resource limits survive execv, so setting this in the child limits the new program and
        // leaves the test process unlimited.
        if (options.address_space_limit) {
            const rlimit limit{*options.address_space_limit, *options.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.close_standard_error) {
            close(STDERR_FILENO);
        } else {
            dup2(stderr_fd, STDERR_FILENO);
        }
        // Descriptor 2 now refers to the file if it is wanted; the extra descriptor would
        // otherwise stay open in the executed program.
        close(stderr_fd);
        std::vector<char*> argv;
        for (std::string& argument : argv_storage) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, which wait() then reports as exit code 127. _exit skips
        // the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    close(stderr_fd);
}

ChildProcess::~ChildProcess() {
    if (!status_) wait(std::chrono::milliseconds(0));
    kill(-pid_, SIGKILL);  // anything it left behind in its group
    unlink(stderr_path_.c_str());
}

ExitStatus ChildProcess::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls get the stored result.
    if (status_) return *status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int raw = 0;
    bool timed_out = false;
    for (;;) {
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The negative pid signals the whole group; the blocking waitpid then collects the
            // child so no zombie remains.
            kill(-pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ExitStatus status;
    status.timed_out = timed_out;
    status.exited = !timed_out && WIFEXITED(raw);
    status.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : WTERMSIG(raw);
    status_ = status;
    return status;
}

std::string ChildProcess::standard_error() const {
    std::ifstream in(stderr_path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string built_program(const std::string& name) { return std::string(KESTRO_BUILD_DIR) + "/" + name; }

// Removing the Wayland and GDK variables keeps an inherited desktop session from overriding
// `display`.
LaunchOptions isolated_shell(const std::string& display, const std::string& home) {
    LaunchOptions launch;
    launch.env = {{"DISPLAY", display},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"GDK_BACKEND", std::nullopt},
                  {"HOME", home},
                  {"XDG_DATA_HOME", home + "/data"},
                  {"XDG_CACHE_HOME", home + "/cache"},
                  {"XDG_CONFIG_HOME", home + "/config"}};
    return launch;
}

std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The name may itself hold spaces or parentheses, hence the last ')'. For "42 (a) b) S 7",
        // open is 3 and close is 8, giving the name "a) b" and the rest "S 7".
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && comm == name.substr(0, 15)) found.push_back(std::stoi(pid));
    }
    return found;
}

}  // namespace kestro::testing
