// The Windows Installer package under Wine, installed and removed with
// msiexec's standard switches, and read back through the registry, the file
// system, the Windows Installer's own product data and the program's own
// uninstall code (router, registry, command interpreter).
#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/lib/command_router.h"
#include "src/lib/uninstall.h"
#include "tests/package/wine_package_support.h"

namespace kestro::package {
namespace {

using Root = perch::os::RegistryRoot;

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kPackage[] = KESTRO_MSI;
// A second package with a higher version and its own product code. The upgrade and downgrade tests
// install the two in opposite orders.
constexpr wchar_t kNextPackage[] = KESTRO_NEXT_MSI;
constexpr wchar_t kProductCode[] = KESTRO_PRODUCT_CODE;
constexpr wchar_t kNextProductCode[] = KESTRO_NEXT_PRODUCT_CODE;
constexpr wchar_t kNextVersion[] = KESTRO_NEXT_VERSION;
constexpr wchar_t kBuiltProgram[] = KESTRO_POS_EXE;
constexpr wchar_t kBuiltLoader[] = KESTRO_LOADER_DLL;
constexpr wchar_t kIcon[] = KESTRO_ICON;
// Searched for word for word in the message box, so it has to change together with the text in the
// package.
constexpr wchar_t kDowngradeMessage[] =
    L"A newer version of Kestro POS is already installed. Uninstall it before installing this older version.";
constexpr DWORD kInstallFailure = 1603;  // ERROR_INSTALL_FAILURE

// Adds the quotes only; text that contains a quote itself is not escaped.
std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

const fs::path& log_file() {
    // The path is worked out on the first call and kept, so msiexec and the check of the log name
    // the same file.
    static const fs::path file = [] {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        return fs::path(temp) / L"kestro-msi-test.log";
    }();
    return file;
}

// msiexec with a package or product code, silent, with a verbose log.
std::optional<DWORD> msiexec(const std::wstring& action, const std::wstring& target, const std::wstring& ui = L"/qn") {
    std::error_code ignored;
    // Clears the log of the run before, so that a log found afterwards comes from this one. A
    // missing file is no error here.
    fs::remove(log_file(), ignored);
    // An uninstall becomes: msiexec /x "<product code>" /qn /l*v "<log file>". The exit code comes
    // back to the caller, with 0 for success.
    return run(L"msiexec " + action + L" " + quoted(target) + L" " + ui + L" /l*v " + quoted(log_file().wstring()));
}

const fs::path& program_folder() {
    static const fs::path folder = known_folder(FOLDERID_ProgramFiles) / L"Kestro POS";
    return folder;
}

std::optional<std::wstring> string_value(const std::wstring& key, const wchar_t* name) {
    // Takes both plain and expandable strings, and RRF_NOEXPAND returns the latter as stored, with
    // any variables left in, so that tests compare what was written.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, flags, nullptr, value.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size is in bytes with the terminator: "0.1.0" takes 12, which makes 6 characters, and 5
    // remain.
    value.resize(size / sizeof(wchar_t) - 1);
    return value;
}

std::optional<DWORD> dword_value(const std::wstring& key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// The names of the machine's uninstall entries whose display name is the product's.
std::vector<std::wstring> product_entries() {
    std::vector<std::wstring> names;
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &uninstall) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // Reset in each round, because RegEnumKeyExW replaces it with the length of the name it
        // found; a short name would otherwise leave too little room for the next. Key names have
        // at most 255 characters, so 256 is enough with the terminator.
        DWORD length = 256;
        // Running out of subkeys is the normal end, but another error ends the loop in the same
        // way with the names found so far.
        if (RegEnumKeyExW(uninstall, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // An entry without a DisplayName gives nullopt, which never equals the text, so it is
        // skipped.
        if (string_value(std::wstring(kUninstallKey) + L"\\" + name, L"DisplayName") == L"Kestro POS") {
            names.emplace_back(name);
        }
    }
    RegCloseKey(uninstall);
    return names;
}

// Windows Installer names a product's uninstall entry after its product code.
std::wstring entry_key(const std::wstring& product_code) { return std::wstring(kUninstallKey) + L"\\" + product_code; }

std::wstring product_info(const wchar_t* product_code, const wchar_t* property) {
    wchar_t value[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    // A product that is not installed also ends here. The upgrade test uses the empty result as
    // proof that the old version is gone.
    if (MsiGetProductInfoW(product_code, property, value, &length) != ERROR_SUCCESS) return {};
    return value;
}

// The file a shortcut starts, read through the shell's link object.
std::wstring shortcut_target(const fs::path& link) {
    std::wstring target;
    IShellLinkW* shell_link = nullptr;
    // Needs COM on this thread, which the fixture's SetUp starts. On failure the result is an
    // empty path, which no expected target equals.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell_link)))) {
        return target;
    }
    IPersistFile* file = nullptr;
    // The link object reads a .lnk file through its IPersistFile interface. Both interfaces are
    // counted references, released by hand below whether or not the loading works.
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        // SLGP_RAWPATH asks for the path as the link stores it, without expanding variables.
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) {
            target = path;
        }
        file->Release();
    }
    shell_link->Release();
    return target;
}

// The Start-menu shortcut. Windows puts a per-machine install's into the
// common Start menu; Wine's installer resolves ProgramMenuFolder to the
// user's own even per machine, so either counts here.
std::optional<fs::path> start_menu_shortcut() {
    for (REFKNOWNFOLDERID folder : {FOLDERID_CommonPrograms, FOLDERID_Programs}) {
        const fs::path link = known_folder(folder) / L"Kestro POS.lnk";
        // The common Start menu comes first in the list, so its shortcut wins if both exist.
        if (fs::exists(link)) return link;
    }
    return std::nullopt;
}

// Text of every visible message box of the product, each answered with OK.
std::wstring answer_message_boxes() {
    std::wstring texts;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t class_name[64] = {};
            GetClassNameW(window, class_name, 64);
            if (!IsWindowVisible(window) || std::wstring(class_name) != L"#32770") return TRUE;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM texts) -> BOOL {
                    wchar_t text[512] = {};
                    GetWindowTextW(child, text, 512);
                    *reinterpret_cast<std::wstring*>(texts) += std::wstring(text) + L"\n";
                    return TRUE;
                },
                data);
            if (const HWND ok = GetDlgItem(window, IDOK)) {
                // Posted so that the enumeration goes on without waiting for the installer to
                // handle the click. A box without an OK button is read but stays open.
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Starts and ends COM around each case and gives it a machine without the product. The tests drive
// msiexec themselves and use the checks here to compare the result on disk and in the registry.
class MsiPackage : public testing::Test {
protected:
    // Each case starts from a machine without Kestro POS (earlier runs share the prefix).
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Removes by the codes found in the registry, so it clears either version that an earlier
        // run left. The exit codes are not looked at, as the next line decides: if an entry is
        // still there, the test body does not run.
        for (const std::wstring& code : product_entries()) msiexec(L"/x", code);
        ASSERT_EQ(product_entries(), std::vector<std::wstring>{});
        std::error_code ignored;
        // Takes away files that the uninstall left or that have no entry. Errors are ignored,
        // since a folder that is not there is the usual case.
        fs::remove_all(program_folder(), ignored);
        fs::remove_all(user_data(), ignored);
    }
    void TearDown() override { CoUninitialize(); }

    static void expect_installed_files() {
        EXPECT_EQ(file_bytes(program_folder() / L"kestro-pos.exe"), file_bytes(kBuiltProgram));
        EXPECT_EQ(file_bytes(program_folder() / L"WebView2Loader.dll"), file_bytes(kBuiltLoader));
    }

    // Checks entry, folder and shortcut together, because each can be left behind without the
    // others.
    static void expect_removed() {
        EXPECT_EQ(product_entries(), std::vector<std::wstring>{});
        EXPECT_FALSE(fs::exists(program_folder())) << utf8(program_folder().wstring());
        EXPECT_EQ(start_menu_shortcut(), std::nullopt);
    }
};

TEST_F(MsiPackage, SilentInstallWritesTheFilesTheShortcutAndTheInstallersEntry) {
    ASSERT_EQ(msiexec(L"/i", kPackage), 0u);
    expect_installed_files();
    std::vector<std::wstring> files;
    for (const auto& file : fs::directory_iterator(program_folder())) files.push_back(file.path().filename().wstring());
    // The iterator promises no order. Capitals sort before small letters, so WebView2Loader.dll
    // comes before kestro-pos.exe in the expected list.
    std::sort(files.begin(), files.end());
    // Compares the whole list, so an extra file in the folder fails as surely as a missing one.
    EXPECT_EQ(files, (std::vector<std::wstring>{L"WebView2Loader.dll", L"kestro-pos.exe"}));
    const auto shortcut = start_menu_shortcut();
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(fs::path(shortcut_target(*shortcut)), program_folder() / L"kestro-pos.exe");

    // Windows Installer writes the entry under the product code, as an all-users install.
    ASSERT_EQ(product_entries(), std::vector<std::wstring>{kProductCode});
    const std::wstring key = entry_key(kProductCode);
    const std::wstring uninstall = std::wstring(L"MsiExec.exe /X") + kProductCode;
    EXPECT_EQ(string_value(key, L"DisplayName"), L"Kestro POS");
    EXPECT_EQ(string_value(key, L"DisplayVersion"), L"0.1.0");
    EXPECT_EQ(string_value(key, L"Publisher"), L"kestro");
    // Here the folder is stored with a trailing backslash, so the text differs from
    // program_folder() by that one character.
    EXPECT_EQ(string_value(key, L"InstallLocation"), program_folder().wstring() + L"\\");
    EXPECT_EQ(string_value(key, L"UninstallString"), uninstall);
    EXPECT_EQ(dword_value(key, L"WindowsInstaller"), 1u);
    EXPECT_EQ(dword_value(key, L"NoModify"), 1u);
    EXPECT_EQ(dword_value(key, L"NoRepair"), 1u);

    // The icon Apps & Features shows: the product's icon, kept by Windows Installer.
    const std::wstring icon = product_info(kProductCode, INSTALLPROPERTY_PRODUCTICON);
    // An empty path would leave nothing to compare, so the test stops here.
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(file_bytes(icon), file_bytes(kIcon));
    EXPECT_EQ(product_info(kProductCode, INSTALLPROPERTY_VERSIONSTRING), L"0.1.0");

    // The verbose log was written where /l*v asked.
    EXPECT_NE(file_bytes(log_file()).size(), 0u);

    const auto registry = perch::os::make_platform_registry();
    // The program's lookup has to return the msiexec command unchanged, though it carries no
    // quotes and no path.
    EXPECT_EQ(find_uninstall_string(*registry, Root::local_machine), utf8(uninstall));
    EXPECT_EQ(find_uninstall_string(*registry, Root::current_user), std::nullopt);

    ASSERT_EQ(msiexec(L"/x", kProductCode), 0u);
    expect_removed();
}

TEST_F(MsiPackage, UninstallAppRunsTheEntrysCommandWhichRemovesTheProductAndKeepsTheUserData) {
    ASSERT_EQ(msiexec(L"/i", kPackage), 0u);
    // Written before the uninstall, so that the last check can show it was left alone.
    write_user_data();

    CommandRouter router(perch::os::make_platform_registry(), perch::os::make_platform_command_interpreter());
    std::optional<perch::InvokeResponse> answer;
    perch::Invoke call;
    call.command = "uninstall_app";
    // The response is read straight after dispatch, so it has to arrive during that call; it
    // reports the launch and not the end of the removal.
    call.responder = perch::InvokeResponder([&](perch::InvokeResponse response) { answer = std::move(response); });
    ASSERT_TRUE(router.dispatch(call));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(std::get<nlohmann::json>(answer->body).get<std::string>(), kUninstallerLaunched);

    // The launched command runs on by itself, so the test polls for the entry and the folder
    // before it checks the rest.
    EXPECT_TRUE(eventually([] { return product_entries().empty() && !fs::exists(program_folder()); }));
    expect_removed();
    EXPECT_EQ(user_data_cookies(), "signed in");
}

TEST_F(MsiPackage, ANewerVersionReplacesTheInstalledOneAndKeepsTheUserData) {
    ASSERT_EQ(msiexec(L"/i", kPackage), 0u);
    write_user_data();

    ASSERT_EQ(msiexec(L"/i", kNextPackage), 0u);
    // Exactly one entry, under the new code: an upgrade that left the old product registered would
    // give two names.
    ASSERT_EQ(product_entries(), std::vector<std::wstring>{kNextProductCode});
    EXPECT_EQ(string_value(entry_key(kNextProductCode), L"DisplayVersion"), kNextVersion);
    EXPECT_EQ(product_info(kProductCode, INSTALLPROPERTY_VERSIONSTRING), L"");
    // Both packages are expected to carry the same built program and loader, so the same
    // comparison serves after the upgrade.
    expect_installed_files();
    EXPECT_TRUE(start_menu_shortcut());
    EXPECT_EQ(user_data_cookies(), "signed in");

    ASSERT_EQ(msiexec(L"/x", kNextProductCode), 0u);
    expect_removed();
    EXPECT_EQ(user_data_cookies(), "signed in");
}

TEST_F(MsiPackage, AnOlderVersionOverANewerOneIsRefusedWithAClearMessage) {
    ASSERT_EQ(msiexec(L"/i", kNextPackage), 0u);

    // Silently: the failure exit code, and the newer version stays.
    EXPECT_EQ(msiexec(L"/i", kPackage), kInstallFailure);
    EXPECT_EQ(product_entries(), std::vector<std::wstring>{kNextProductCode});

    // With the basic interface: the message says why.
    const HANDLE installer = start(L"msiexec /i " + quoted(kPackage) + L" /qb");
    ASSERT_NE(installer, nullptr);
    std::wstring shown;
    EXPECT_TRUE(eventually([&] {
        // Text is added up over the rounds: a box is answered in the round that reads it and may
        // be gone in the next.
        shown += answer_message_boxes();
        return shown.find(kDowngradeMessage) != std::wstring::npos;
    }, 60s)) << utf8(shown);
    std::optional<DWORD> exit_code;
    EXPECT_TRUE(eventually([&] {
        // Goes on answering while it waits, since a further box, or one whose click was lost,
        // would keep the installer from ending.
        answer_message_boxes();
        // A timeout of 0 only looks whether the process has ended, which leaves the pace to the
        // polling.
        return WaitForSingleObject(installer, 0) == WAIT_OBJECT_0;
    }, 60s));
    exit_code = finish(installer);
    EXPECT_EQ(exit_code, kInstallFailure);
    EXPECT_EQ(product_entries(), std::vector<std::wstring>{kNextProductCode});
    EXPECT_EQ(string_value(entry_key(kNextProductCode), L"DisplayVersion"), kNextVersion);
    // The refused package must not have replaced or removed the newer version's files on its way
    // to failing.
    expect_installed_files();

    ASSERT_EQ(msiexec(L"/x", kNextProductCode), 0u);
    expect_removed();
}

}  // namespace
}  // namespace kestro::package
