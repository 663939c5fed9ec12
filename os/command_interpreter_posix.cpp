#include "os/command_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/os_error.h"

namespace perch::os {
namespace {

constexpr const char* kShell = "/bin/sh";

// Runs `/bin/sh -c COMMAND` as a grandchild so that init adopts it and it never
// lingers as a zombie of ours; the intermediate child is reaped at once. An
// exec failure travels back through a close-on-exec pipe.
class PosixShell final : public CommandInterpreter {
public:
    Result<void> start(const std::string& command) override {
        if (access(kShell, X_OK) != 0) return Error{ErrorKind::not_found, kInterpreterNotFound};
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) return errno_error(errno);
        const pid_t child = fork();
        if (child < 0) {
            const int code = errno;
            close(report[0]);
            close(report[1]);
            return errno_error(code);
        }
        if (child == 0) {
            close(report[0]);
            if (fork() == 0) {
                // The program starts with no signal blocked, whichever thread asked for it.
                sigset_t none;
                sigemptyset(&none);
                sigprocmask(SIG_SETMASK, &none, nullptr);
                execl(kShell, "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                const int code = errno;
                (void)!write(report[1], &code, sizeof code);
                _exit(127);
            }
            _exit(0);
        }
        close(report[1]);
        waitpid(child, nullptr, 0);
        int exec_error = 0;
        const ssize_t got = read(report[0], &exec_error, sizeof exec_error);
        close(report[0]);
        if (got == sizeof exec_error) return errno_error(exec_error);
        return {};
    }
};

}  // namespace

std::unique_ptr<CommandInterpreter> make_platform_command_interpreter() { return std::make_unique<PosixShell>(); }

}  // namespace perch::os
