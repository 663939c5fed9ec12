#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "os/process_launcher.h"
#include "os/utf16.h"
#include "os/windows_command_line.h"

namespace {

namespace os = perch::os;

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

class QuoteWindowsArgument : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteWindowsArgument, FollowsTheCommandLineToArgvConvention) {
    EXPECT_EQ(os::quote_windows_argument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, QuoteWindowsArgument,
    testing::Values(QuoteCase{"", R"("")"}, QuoteCase{"/C", "/C"}, QuoteCase{"plain", "plain"},
                    QuoteCase{"a b", R"("a b")"}, QuoteCase{"a\tb", "\"a\tb\""},
                    QuoteCase{R"(C:\Program Files\Kestro POS\uninstall.exe)", R"("C:\Program Files\Kestro POS\uninstall.exe")"},
                    QuoteCase{R"("C:\Program Files\Kestro\u.exe" /S)", R"("\"C:\Program Files\Kestro\u.exe\" /S")"},
                    QuoteCase{R"(a"b)", R"(a\"b)"}, QuoteCase{R"(a\"b)", R"(a\\\"b)"},
                    QuoteCase{R"(dir\)", R"(dir\)"}, QuoteCase{R"(my dir\)", R"("my dir\\")"},
                    QuoteCase{R"(a\\b c)", R"("a\\b c")"}));

TEST(WindowsCommandLine, QuotesTheProgramAndEachArgument) {
    EXPECT_EQ(os::windows_command_line("cmd", {"/C", R"(C:\Program Files\K\u.exe /S)"}),
              R"("cmd" /C "C:\Program Files\K\u.exe /S")");
    EXPECT_EQ(os::windows_command_line("cmd", {"/C", ""}), R"("cmd" /C "")");
}

TEST(Utf16, ConvertsBothWaysAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(os::utf16_to_utf8_lossy(u"Kestro \u2192 \U0001F600"), "Kestro \u2192 \U0001F600");
    EXPECT_EQ(os::utf8_to_utf16("Kestro \u2192 \U0001F600"), u"Kestro \u2192 \U0001F600");
    const std::u16string lone_high = {u'a', char16_t{0xD83D}, u'b'};
    const std::u16string lone_low = {char16_t{0xDE00}};
    EXPECT_EQ(os::utf16_to_utf8_lossy(lone_high), "a\uFFFDb");
    EXPECT_EQ(os::utf16_to_utf8_lossy(lone_low), "\uFFFD");
    EXPECT_FALSE(os::utf16_to_utf8(lone_high));
    EXPECT_EQ(os::utf16_to_utf8(u"ok"), "ok");
    EXPECT_EQ(os::utf8_to_utf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
    EXPECT_EQ(os::utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

TEST(Utf16, BytesAreLittleEndianAndAnOddByteIsDropped) {
    const unsigned char bytes[] = {'K', 0, 0x92, 0x21, 'x'};
    EXPECT_EQ(os::utf16_from_bytes(bytes), u"K\u2192");
}

// The Linux launcher finds programs in PATH (never the current directory) and
// does not wait for them.
class PosixLauncher : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("kestro-launcher-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        saved_path_ = std::getenv("PATH");
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    void write_program(const std::filesystem::path& where, const std::string& body) {
        std::ofstream(where) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(where, std::filesystem::perms::owner_all);
    }
    std::filesystem::path dir_;
    std::string saved_path_;
};

TEST_F(PosixLauncher, StartsTheProgramFoundInPathWithItsArguments) {
    const auto marker = dir_ / "marker";
    write_program(dir_ / "cmd", "printf '%s|' \"$@\" > " + marker.string());
    setenv("PATH", dir_.c_str(), 1);
    EXPECT_FALSE(os::make_platform_launcher()->launch("cmd", {"/C", "a \"b\" c"}));
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(marker);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "/C|a \"b\" c|");
}

TEST_F(PosixLauncher, IgnoresTheCurrentDirectoryAndReportsAMissingProgram) {
    write_program(dir_ / "cmd", "exit 0");
    setenv("PATH", ".", 1);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const auto failure = os::make_platform_launcher()->launch("cmd", {"/C", "x"});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->program_not_found);
}

}  // namespace
