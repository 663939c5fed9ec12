// The uninstall lookup and launch against Wine's real registry, process
// creation and cmd.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "src/lib/command_router.h"
#include "src/lib/uninstall.h"
#include "tests/package/wine_package_support.h"
#include "tests/wine/registry_fixture.h"

namespace kestro::wine {
namespace {

using Root = perch::os::RegistryRoot;

struct Entry {
    Root root;
    std::wstring suffix;
    std::optional<RegValue> display_name;
    std::optional<RegValue> uninstall_string;
};

struct LookupCase {
    const char* name;
    std::vector<Entry> entries;
    Root looked_up;
    std::optional<std::string> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class RealRegistryLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(RealRegistryLookup, FindsTheProductEntry) {
    UninstallEntries entries;
    for (const Entry& entry : GetParam().entries) {
        entries.add(entry.root, entry.suffix, entry.display_name, entry.uninstall_string);
    }
    const auto registry = perch::os::make_platform_registry();
    EXPECT_EQ(find_uninstall_string(*registry, GetParam().looked_up), GetParam().expected);
}

const std::wstring kLongName(3000, L'x');
const std::wstring kLongCommand = L"C:\\Kestro POS\\uninstall.exe " + std::wstring(4000, L'a');

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealRegistryLookup,
    testing::Values(
        LookupCase{"mixed_case", {{Root::current_user, L"a", string_value(L"kEsTrO pOs"), string_value(L"u.exe")}},
                   Root::current_user, "u.exe"},
        LookupCase{"trailing_blank", {{Root::current_user, L"a", string_value(L"Kestro POS "), string_value(L"u")}},
                   Root::current_user, std::nullopt},
        LookupCase{"version_suffix", {{Root::current_user, L"a", string_value(L"Kestro POS 0.1.0"), string_value(L"u")}},
                   Root::current_user, std::nullopt},
        LookupCase{"leading_blank", {{Root::current_user, L"a", string_value(L" Kestro POS"), string_value(L"u")}},
                   Root::current_user, std::nullopt},
        LookupCase{"two_blanks", {{Root::current_user, L"a", string_value(L"Kestro  POS"), string_value(L"u")}},
                   Root::current_user, std::nullopt},
        LookupCase{"multi_sz_name",
                   {{Root::current_user, L"a", string_value(std::wstring(L"Kestro POS\0", 11), REG_MULTI_SZ), string_value(L"u")}},
                   Root::current_user, "u"},
        LookupCase{"dword_name_skipped", {{Root::current_user, L"a", dword_value(1), string_value(L"u")}},
                   Root::current_user, std::nullopt},
        LookupCase{"first_lacks_uninstall_string",
                   {{Root::current_user, L"a", string_value(L"Kestro POS"), std::nullopt},
                    {Root::current_user, L"b", string_value(L"Kestro POS"), string_value(L"second")}},
                   Root::current_user, "second"},
        LookupCase{"expand_sz_unexpanded",
                   {{Root::current_user, L"a", string_value(L"Kestro POS"), string_value(L"%ProgramFiles%\\K\\u.exe", REG_EXPAND_SZ)}},
                   Root::current_user, "%ProgramFiles%\\K\\u.exe"},
        LookupCase{"long_values_read_whole",
                   {{Root::current_user, L"a", string_value(kLongName), string_value(L"no")},
                    {Root::current_user, L"b", string_value(L"Kestro POS"), string_value(kLongCommand)}},
                   Root::current_user, "C:\\Kestro POS\\uninstall.exe " + std::string(4000, 'a')},
        LookupCase{"machine_root", {{Root::local_machine, L"a", string_value(L"Kestro POS"), string_value(L"m.exe")}},
                   Root::local_machine, "m.exe"},
        LookupCase{"machine_entry_invisible_to_user_lookup",
                   {{Root::local_machine, L"a", string_value(L"Kestro POS"), string_value(L"m.exe")}},
                   Root::current_user, std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The command through the router, with cmd.exe really started -------------------

class UninstallCommand : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir_ = std::filesystem::path(temp) / L"kestro test";
        remove_once_released(dir_);
        std::filesystem::create_directories(dir_);
        marker_ = dir_ / L"marker.txt";
        // A stand-in uninstaller that records the arguments cmd handed it.
        std::ofstream(dir_ / L"mark.cmd") << "@echo off\r\necho args:%*> \"" << marker_.string() << "\"\r\n";
    }
    void TearDown() override { remove_once_released(dir_); }

    // The started uninstaller runs on after the call has answered: while its
    // cmd.exe still holds the script or the marker open, Windows refuses to
    // delete them. Tries again for a while; a folder still held then fails the case.
    static void remove_once_released(const std::filesystem::path& dir) {
        std::error_code error;
        EXPECT_TRUE(package::eventually(
            [&] { return std::filesystem::remove_all(dir, error) != static_cast<std::uintmax_t>(-1); },
            std::chrono::seconds(10)))
            << "cannot remove " << dir.string() << ": " << error.message();
    }

    std::wstring mark_cmd() const { return (dir_ / L"mark.cmd").wstring(); }

    // Waits for the marker the started uninstaller writes; empty when it never comes.
    std::string marker() const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(marker_);
            std::string line;
            if (std::getline(in, line) && !line.empty()) {
                while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    std::pair<bool, std::string> call_uninstall_app() {
        CommandRouter router(perch::os::make_platform_registry(), perch::os::make_platform_command_interpreter());
        std::optional<perch::InvokeResponse> answer;
        perch::Invoke invoke;
        invoke.command = "uninstall_app";
        invoke.responder = perch::InvokeResponder([&](perch::InvokeResponse response) { answer = std::move(response); });
        EXPECT_TRUE(router.dispatch(invoke));
        EXPECT_TRUE(answer);
        if (!answer) return {false, ""};
        return {answer->ok, std::get<nlohmann::json>(answer->body).get<std::string>()};
    }

    std::filesystem::path dir_;
    std::filesystem::path marker_;
};

TEST_F(UninstallCommand, QuotedPathWithBlanksAndQuotedArgumentsReachesTheUninstallerExactly) {
    UninstallEntries entries;
    entries.add(Root::current_user, L"a", string_value(L"Kestro POS"),
                string_value(L"\"" + mark_cmd() + L"\" /S \"second arg\""));
    const auto [ok, text] = call_uninstall_app();
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, kUninstallerLaunched);
    EXPECT_EQ(marker(), "args:/S \"second arg\"");
}

TEST_F(UninstallCommand, UnquotedPathWithBlanksRuns) {
    UninstallEntries entries;
    entries.add(Root::current_user, L"a", string_value(L"Kestro POS"), string_value(mark_cmd()));
    EXPECT_TRUE(call_uninstall_app().first);
    EXPECT_EQ(marker(), "args:");
}

TEST_F(UninstallCommand, UserEntryWinsOverTheMachineEntry) {
    UninstallEntries entries;
    entries.add(Root::current_user, L"a", string_value(L"Kestro POS"), string_value(L"\"" + mark_cmd() + L"\" user"));
    entries.add(Root::local_machine, L"a", string_value(L"Kestro POS"), string_value(L"\"" + mark_cmd() + L"\" machine"));
    EXPECT_TRUE(call_uninstall_app().first);
    EXPECT_EQ(marker(), "args:user");
}

TEST_F(UninstallCommand, MachineEntryIsUsedWhenTheUserHasNone) {
    UninstallEntries entries;
    entries.add(Root::local_machine, L"a", string_value(L"Kestro POS"), string_value(L"\"" + mark_cmd() + L"\" machine"));
    EXPECT_TRUE(call_uninstall_app().first);
    EXPECT_EQ(marker(), "args:machine");
}

TEST_F(UninstallCommand, EmptyUninstallStringStillStartsTheInterpreter) {
    UninstallEntries entries;
    entries.add(Root::current_user, L"a", string_value(L"Kestro POS"), string_value(L""));
    EXPECT_EQ(call_uninstall_app(), (std::pair{true, std::string(kUninstallerLaunched)}));
}

TEST_F(UninstallCommand, NoEntryAnywhereAnswersTheNotRegisteredText) {
    UninstallEntries entries;
    EXPECT_EQ(call_uninstall_app(), (std::pair{false, std::string(kNoInstallerRegistered)}));
}

TEST_F(UninstallCommand, TwoCallsStartTwoUninstallers) {
    UninstallEntries entries;
    const std::filesystem::path counter = dir_ / L"count.txt";
    entries.add(Root::current_user, L"a", string_value(L"Kestro POS"), string_value(L"echo x>> \"" + counter.wstring() + L"\""));
    EXPECT_TRUE(call_uninstall_app().first);
    EXPECT_TRUE(call_uninstall_app().first);
    int lines = 0;
    for (int i = 0; i < 200 && lines < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(counter);
        lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
    }
    EXPECT_EQ(lines, 2);
}

// A program named as the uninstall string names Windows' installer, planted in
// the folder the till was started from (Downloads, say): the uninstaller starts
// in the system folder, so the system's own MsiExec.exe runs, never the planted one.
TEST_F(UninstallCommand, ProgramPlantedInTheCurrentFolderIsNotRun) {
    // A folder without blanks, so the command below needs no quotes.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path downloads = std::filesystem::path(temp) / L"kestro-downloads";
    remove_once_released(downloads);
    std::filesystem::create_directories(downloads);
    std::filesystem::copy_file(PLANTED_PROGRAM, downloads / L"MsiExec.exe");
    const std::filesystem::path planted_ran = downloads / L"planted-program-ran.txt";
    const std::filesystem::path finished = downloads / L"finished.txt";

    UninstallEntries entries;
    entries.add(Root::current_user, L"a", string_value(L"Kestro POS"),
                string_value(L"MsiExec.exe /x {00000000-0000-0000-0000-000000000000} /qn & echo done> " +
                             finished.wstring()));
    wchar_t started_in[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, started_in), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(downloads.c_str()));
    const auto [ok, text] = call_uninstall_app();
    SetCurrentDirectoryW(started_in);
    EXPECT_TRUE(ok) << text;

    // The interpreter has run the whole command once the second part has written its file.
    EXPECT_TRUE(package::eventually([&] { return std::filesystem::exists(finished); }, std::chrono::seconds(20)))
        << "the uninstall command never finished";
    EXPECT_FALSE(std::filesystem::exists(planted_ran)) << "the MsiExec.exe planted in the current folder ran";
    remove_once_released(downloads);
}

}  // namespace
}  // namespace kestro::wine
