#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "os/command_interpreter.h"
#include "os/utf16.h"
#include "os/windows_command_line.h"

namespace {

namespace os = perch::os;

struct CmdCase {
    const char* command;
    const char* line;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const CmdCase& c, std::ostream* os) { *os << c.command; }

class CmdCommandLine : public testing::TestWithParam<CmdCase> {};

// cmd takes the rest of the line after /C and strips only the outer quotes,
// so the command is never escaped.
TEST_P(CmdCommandLine, WrapsTheCommandInOnePairOfQuotes) {
    EXPECT_EQ(os::cmd_command_line(GetParam().command), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CmdCommandLine,
    testing::Values(CmdCase{"", R"("cmd" /C "")"},
                    CmdCase{R"(C:\Program Files\Kestro POS\uninstall.exe)",
                            R"("cmd" /C "C:\Program Files\Kestro POS\uninstall.exe")"},
                    CmdCase{R"("C:\Program Files\Kestro POS\uninstall.exe" /S)",
                            R"("cmd" /C ""C:\Program Files\Kestro POS\uninstall.exe" /S")"},
                    CmdCase{R"(MsiExec.exe /X{1234})", R"("cmd" /C "MsiExec.exe /X{1234}")"}));

TEST(Utf16, ConvertsBothWaysAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(os::utf16_to_utf8_lossy(u"Kestro \u2192 \U0001F600"), "Kestro \u2192 \U0001F600");
    EXPECT_EQ(os::utf8_to_utf16("Kestro \u2192 \U0001F600"), u"Kestro \u2192 \U0001F600");
    const std::u16string lone_high = {u'a', char16_t{0xD83D}, u'b'};
    const std::u16string lone_low = {char16_t{0xDE00}};
    EXPECT_EQ(os::utf16_to_utf8_lossy(lone_high), "a\uFFFDb");
    EXPECT_EQ(os::utf16_to_utf8_lossy(lone_low), "\uFFFD");
    EXPECT_FALSE(os::utf16_to_utf8(lone_high));
    EXPECT_EQ(os::utf16_to_utf8(u"ok"), "ok");
    EXPECT_EQ(os::utf8_to_utf16("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong form
    EXPECT_EQ(os::utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(Utf16, BytesAreLittleEndianAndAnOddByteIsDropped) {
    const unsigned char bytes[] = {'K', 0, 0x92, 0x21, 'x'};
    EXPECT_EQ(os::utf16_from_bytes(bytes), u"K\u2192");
}

// On Linux the interpreter is the POSIX shell; it is started, not waited for:
// the command writes its marker only once the test lets it (or after 30 s, so
// that an interpreter that waited would fail the case rather than hang it).
TEST(PosixCommandInterpreter, RunsTheCommandThroughTheShellWithoutWaiting) {
    const auto marker = std::filesystem::temp_directory_path() / ("kestro-interpreter-" + std::to_string(getpid()));
    const auto go = std::filesystem::path(marker.string() + "-go");
    std::filesystem::remove(marker);
    std::filesystem::remove(go);
    EXPECT_TRUE(os::make_platform_command_interpreter()
                    ->start("i=0; while [ ! -e " + go.string() +
                            " ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
                            "printf '%s|' first 'second arg' > " +
                            marker.string())
                    .ok());
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the command ran to its end before start returned";
    std::ofstream{go};
    std::string line;
    for (int i = 0; i < 300 && line != "first|second arg|"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(marker);
        std::getline(in, line);
    }
    EXPECT_EQ(line, "first|second arg|");
    std::filesystem::remove(marker);
    std::filesystem::remove(go);
}

// The shell's UI thread blocks the signals that end the program; a program
// started from it must not inherit that and become deaf to them.
TEST(PosixCommandInterpreter, TheProgramStartsWithNoSignalBlocked) {
    const auto marker = std::filesystem::temp_directory_path() / ("kestro-interpreter-mask-" + std::to_string(getpid()));
    std::filesystem::remove(marker);
    std::thread blocking([&] {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGHUP);
        sigaddset(&ending, SIGINT);
        pthread_sigmask(SIG_BLOCK, &ending, nullptr);
        EXPECT_TRUE(os::make_platform_command_interpreter()
                        ->start("exec grep SigBlk /proc/self/status > " + marker.string())
                        .ok());
    });
    blocking.join();
    std::string line;
    for (int i = 0; i < 300 && line.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(marker);
        std::getline(in, line);
    }
    EXPECT_EQ(line, "SigBlk:\t0000000000000000");
    std::filesystem::remove(marker);
}

}  // namespace
