// The Windows installer and uninstaller under Wine, run the way administrators
// and users run them, and read back through the registry, the file system and
// the program's own uninstall code (router, registry, command interpreter).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/lib/command_router.h"
#include "src/lib/uninstall.h"
#include "tests/package/wine_package_support.h"

namespace kestro::package {
namespace {

using Root = perch::os::RegistryRoot;

// The same path serves both roots: a per-user install writes it under HKEY_CURRENT_USER, an
// all-users install under HKEY_LOCAL_MACHINE.
constexpr wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\pk.kestro.pos";
constexpr wchar_t kSetup[] = KESTRO_SETUP;
constexpr wchar_t kBuiltProgram[] = KESTRO_POS_EXE;
constexpr wchar_t kWindowStandIn[] = KESTRO_WINDOW_STAND_IN;
const wchar_t* const kInstalledFiles[] = {L"kestro-pos.exe", L"WebView2Loader.dll", L"uninstall.exe"};

// The setup path is quoted against blanks, while the switches are passed on as written. The result
// is the exit code, and the tests take 0 as success.
std::optional<DWORD> install(const std::wstring& switches) { return run(L"\"" + std::wstring(kSetup) + L"\" " + switches); }

bool entry_exists(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kEntryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Asks for the size first, then reads. The size is in bytes and includes the terminator: "kestro"
// takes 14 bytes, so 7 characters are allocated and the last resize leaves 6. A missing entry, a
// missing value and a value that is not REG_SZ all give nullopt.
std::optional<std::wstring> string_value(HKEY root, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(root, kEntryKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, kEntryKey, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Uses the size the second call reported, which is that of the data really written, and cuts
    // off the terminator so that comparisons with plain strings hold.
    value.resize(size / sizeof(wchar_t) - 1);
    return value;
}

// Accepts REG_DWORD only, so a number stored as text counts as missing.
std::optional<DWORD> dword_value(HKEY root, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(root, kEntryKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::wstring version_string(const wchar_t* file, const wchar_t* name) {
    DWORD ignored = 0;
    std::string block(GetFileVersionInfoSizeW(file, &ignored), '\0');
    // A file without a version resource gives size 0 and so an empty block; the result is then an
    // empty string, as it is for a name the resource lacks.
    if (block.empty() || !GetFileVersionInfoW(file, 0, static_cast<DWORD>(block.size()), block.data())) return {};
    void* text = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + std::wstring(name);
    if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || length == 0) return {};
    // The length counts the terminator, hence the -1. The text points into block, so it is copied
    // before block goes.
    return std::wstring(static_cast<const wchar_t*>(text), length - 1);
}

const fs::path& per_user_folder() {
    static const fs::path folder = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Kestro POS";
    return folder;
}

// Answers the interactive uninstaller on the display: "Uninstall" on its
// confirmation page, "No" to the question about the user's data. Returns
// whether the question was seen.
bool answer_uninstaller() {
    struct Answers {
        bool asked = false;
    } answers;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t title[128] = {}, class_name[64] = {};
            GetWindowTextW(window, title, 128);
            GetClassNameW(window, class_name, 64);
            // rfind with position 0 is a test for a prefix, so both the uninstaller's page and its
            // question match. TRUE goes on to the next window; FALSE would end the enumeration.
            if (!IsWindowVisible(window) || std::wstring(class_name) != L"#32770" ||
                std::wstring(title).rfind(L"Kestro POS", 0) != 0) {
                return TRUE;
            }
            // A No button tells the question from the confirmation page, so it is looked for
            // before the OK button.
            if (const HWND no = GetDlgItem(window, IDNO)) {
                reinterpret_cast<Answers*>(data)->asked = true;
                // Posted, not sent: the test does not wait for the other process to handle the
                // click.
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(no));
            } else if (const HWND next = GetDlgItem(window, IDOK); next != nullptr && IsWindowEnabled(next)) {
                // A disabled button is passed over; the caller polls, so a later round finds it
                // once it is enabled.
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(next));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&answers));
    return answers.asked;
}

class Installer : public testing::Test {
protected:
    // Each case starts from a machine without Kestro POS (earlier runs share the prefix).
    void SetUp() override {
        // The entry is the only record of a folder chosen with /D=, so InstallLocation is read and
        // its folder removed before the key is deleted.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            if (const auto folder = string_value(root, L"InstallLocation")) remove(*folder);
            RegDeleteTreeW(root, kEntryKey);
        }
        // Also covers files left behind without an entry, for which the loop above has no folder
        // to go by.
        remove(per_user_folder());
        remove(user_data());
        for (REFKNOWNFOLDERID folder : {FOLDERID_Programs, FOLDERID_CommonPrograms, FOLDERID_Desktop}) {
            remove(known_folder(folder) / L"Kestro POS.lnk");
        }
    }

    static void remove(const fs::path& path) {
        std::error_code error;
        // remove_all returns the largest uintmax_t on failure and 0 for a path that does not
        // exist, so a missing path passes at once. Retrying for up to 10 seconds helps when a
        // process that is just ending still holds a file.
        ASSERT_TRUE(eventually([&] { return fs::remove_all(path, error) != static_cast<std::uintmax_t>(-1); }, 10s))
            << utf8(path.wstring()) << ": " << error.message();
    }

    static void expect_installed_files(const fs::path& folder) {
        for (const wchar_t* name : kInstalledFiles) EXPECT_TRUE(fs::exists(folder / name)) << utf8(name);
        EXPECT_EQ(file_bytes(folder / L"kestro-pos.exe"), file_bytes(kBuiltProgram));
    }

    static void expect_removed(const fs::path& folder) {
        EXPECT_FALSE(fs::exists(folder)) << utf8(folder.wstring());
    }

    static void expect_user_data_kept() { EXPECT_EQ(user_data_cookies(), "signed in"); }

    // The quiet uninstall command, through the program's own interpreter code.
    static void uninstall_quietly(HKEY root, const fs::path& folder) {
        // Takes the command from the registry, as Windows would, so a wrongly written or badly
        // quoted entry makes the test fail.
        const auto quiet = string_value(root, L"QuietUninstallString");
        ASSERT_TRUE(quiet);
        const auto interpreter = perch::os::make_platform_command_interpreter();
        EXPECT_TRUE(launch_uninstaller(*interpreter, utf8(*quiet)).ok);
        // A successful launch does not mean the removal is over, so the test polls until both the
        // entry and the folder are gone.
        EXPECT_TRUE(eventually([&] { return !entry_exists(root) && !fs::exists(folder); }));
    }
};

TEST_F(Installer, SilentPerUserInstallWritesFilesShortcutAndEveryEntryValue) {
    ASSERT_EQ(install(L"/S"), 0u);
    const fs::path& folder = per_user_folder();
    expect_installed_files(folder);
    EXPECT_TRUE(fs::exists(known_folder(FOLDERID_Programs) / L"Kestro POS.lnk"));
    // This shortcut needs the /DESKTOPSHORTCUT switch, which the test of a second install passes.
    EXPECT_FALSE(fs::exists(known_folder(FOLDERID_Desktop) / L"Kestro POS.lnk"));

    const std::wstring dir = folder.wstring();
    const std::wstring uninstaller = L"\"" + dir + L"\\uninstall.exe\"";
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"DisplayName"), L"Kestro POS");
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"DisplayVersion"), L"0.1.0");
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"Publisher"), L"kestro");
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"DisplayIcon"), dir + L"\\kestro-pos.exe");
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"InstallLocation"), dir);
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"UninstallString"), uninstaller);
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"QuietUninstallString"), uninstaller + L" /S");
    std::uintmax_t bytes = 0;
    for (const wchar_t* name : kInstalledFiles) bytes += fs::file_size(folder / name);
    const auto estimated = dword_value(HKEY_CURRENT_USER, L"EstimatedSize");
    ASSERT_TRUE(estimated);
    // EstimatedSize is in kilobytes. If each of the three files is rounded up by itself, the sum
    // is at most 3 above the rounded-down total: three files of 1 byte give 3 against 0. The
    // margin of 4 leaves room for that.
    EXPECT_GE(*estimated, bytes / 1024);
    EXPECT_LE(*estimated, bytes / 1024 + 4);
    EXPECT_EQ(dword_value(HKEY_CURRENT_USER, L"NoModify"), 1u);
    EXPECT_EQ(dword_value(HKEY_CURRENT_USER, L"NoRepair"), 1u);
    EXPECT_FALSE(entry_exists(HKEY_LOCAL_MACHINE));

    const auto registry = perch::os::make_platform_registry();
    // The program's own lookup has to find the very string the installer wrote, quotes included,
    // and has to keep the two roots apart.
    EXPECT_EQ(find_uninstall_string(*registry, Root::current_user), utf8(uninstaller));
    EXPECT_EQ(find_uninstall_string(*registry, Root::local_machine), std::nullopt);
}

TEST_F(Installer, SaysWhatItIsInItsVersionResource) {
    EXPECT_EQ(version_string(kSetup, L"ProductName"), L"Kestro POS");
    EXPECT_EQ(version_string(kSetup, L"ProductVersion"), L"0.1.0");
    EXPECT_EQ(version_string(kSetup, L"CompanyName"), L"kestro");
}

TEST_F(Installer, UninstallAppLaunchesTheUninstallerWhichClosesTheWindowAndKeepsTheUserData) {
    ASSERT_EQ(install(L"/S"), 0u);
    write_user_data();
    const HANDLE window_process = start(L"\"" + std::wstring(kWindowStandIn) + L"\"");
    ASSERT_NE(window_process, nullptr);
    // The window must be there before the uninstaller starts, or the test could not show that the
    // uninstaller closes it.
    ASSERT_TRUE(eventually([] { return FindWindowW(L"KestroPosWindow", L"Kestro POS") != nullptr; }, 30s));

    CommandRouter router(perch::os::make_platform_registry(), perch::os::make_platform_command_interpreter());
    std::optional<perch::InvokeResponse> answer;
    perch::Invoke call;
    call.command = "uninstall_app";
    // The responder stores the response in a local variable that is checked right after dispatch,
    // so the command has to answer before dispatch returns.
    call.responder = perch::InvokeResponder([&](perch::InvokeResponse response) { answer = std::move(response); });
    ASSERT_TRUE(router.dispatch(call));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(std::get<nlohmann::json>(answer->body).get<std::string>(), kUninstallerLaunched);

    // Its question about the data comes after the removal: driven to its end, it is gone.
    bool asked_about_data = false;
    const bool finished = eventually([&] {
        // answer_uninstaller() stands on the left so that it runs in every round. The other way
        // round, the || would skip it once the question had been seen, and a dialog still open
        // would get no answer.
        asked_about_data = answer_uninstaller() || asked_about_data;
        return asked_about_data && FindWindowW(L"#32770", L"Kestro POS Uninstall") == nullptr;
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(asked_about_data);
    EXPECT_FALSE(entry_exists(HKEY_CURRENT_USER));
    EXPECT_EQ(WaitForSingleObject(window_process, 10'000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed query cannot pass for the exit code 0 expected below.
    DWORD window_exit = 1;
    GetExitCodeProcess(window_process, &window_exit);
    EXPECT_EQ(window_exit, 0u);
    CloseHandle(window_process);

    expect_removed(per_user_folder());
    EXPECT_FALSE(fs::exists(known_folder(FOLDERID_Programs) / L"Kestro POS.lnk"));
    expect_user_data_kept();
}

TEST_F(Installer, SilentAllUsersInstallWritesUnderTheMachineRoot) {
    ASSERT_EQ(install(L"/S /ALLUSERS"), 0u);
    const fs::path folder = known_folder(FOLDERID_ProgramFiles) / L"Kestro POS";
    expect_installed_files(folder);
    EXPECT_TRUE(fs::exists(known_folder(FOLDERID_CommonPrograms) / L"Kestro POS.lnk"));
    EXPECT_EQ(string_value(HKEY_LOCAL_MACHINE, L"DisplayName"), L"Kestro POS");
    EXPECT_EQ(string_value(HKEY_LOCAL_MACHINE, L"InstallLocation"), folder.wstring());
    // An all-users install must leave no per-user entry, or the product would be listed twice.
    EXPECT_FALSE(entry_exists(HKEY_CURRENT_USER));

    const auto registry = perch::os::make_platform_registry();
    EXPECT_EQ(find_uninstall_string(*registry, Root::local_machine),
              utf8(L"\"" + folder.wstring() + L"\\uninstall.exe\""));
    EXPECT_EQ(find_uninstall_string(*registry, Root::current_user), std::nullopt);

    uninstall_quietly(HKEY_LOCAL_MACHINE, folder);
    EXPECT_FALSE(fs::exists(known_folder(FOLDERID_CommonPrograms) / L"Kestro POS.lnk"));
}

TEST_F(Installer, InstallingAgainReplacesTheProgramAndKeepsTheUserData) {
    ASSERT_EQ(install(L"/S /DESKTOPSHORTCUT"), 0u);
    EXPECT_TRUE(fs::exists(known_folder(FOLDERID_Desktop) / L"Kestro POS.lnk"));
    write_user_data();
    // The temporary stream closes at the end of the statement, so the damaged file is on disk
    // before setup runs. The byte comparison below can then pass only if the second install really
    // rewrites the program.
    std::ofstream(per_user_folder() / L"kestro-pos.exe", std::ios::binary | std::ios::trunc) << "damaged";

    ASSERT_EQ(install(L"/S"), 0u);
    expect_installed_files(per_user_folder());
    expect_user_data_kept();
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"InstallLocation"), per_user_folder().wstring());

    uninstall_quietly(HKEY_CURRENT_USER, per_user_folder());
    // The second install ran without the desktop switch, yet no shortcut from the first may
    // outlive the uninstall.
    EXPECT_FALSE(fs::exists(known_folder(FOLDERID_Desktop) / L"Kestro POS.lnk"));
    expect_user_data_kept();
}

TEST_F(Installer, InstallsIntoAFolderWithBlanksAndNonAsciiLetters) {
    const fs::path folder = known_folder(FOLDERID_LocalAppData) / L"Kassen Größe ÅØ" / L"Kestro POS";
    // SetUp removes the install folder at most, so the parent folder of an earlier run is cleared
    // here.
    fs::remove_all(folder.parent_path());
    // The folder is not quoted although it contains blanks: setup has to take all that follows /D=
    // as the path, which is why the switch comes last.
    ASSERT_EQ(install(L"/S /D=" + folder.wstring()), 0u);
    expect_installed_files(folder);
    EXPECT_EQ(string_value(HKEY_CURRENT_USER, L"InstallLocation"), folder.wstring());
    const auto registry = perch::os::make_platform_registry();
    EXPECT_EQ(find_uninstall_string(*registry, Root::current_user),
              utf8(L"\"" + folder.wstring() + L"\\uninstall.exe\""));

    uninstall_quietly(HKEY_CURRENT_USER, folder);
    // The uninstaller is expected to remove its own folder only; the parent belongs to the test.
    fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace kestro::package
