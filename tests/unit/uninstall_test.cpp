#include <gtest/gtest.h>

#include "src/lib/command_router.h"
#include "src/lib/uninstall.h"
#include "tests/unit/fake_registry.h"

namespace kestro {
namespace {

using testing::FakeRegistry;
using Root = perch::os::RegistryRoot;

FakeRegistry::Value sz(const std::string& text) { return FakeRegistry::string_value(text); }
FakeRegistry::Value typed(const std::string& text, std::uint32_t type) { return FakeRegistry::string_value(text, type); }
FakeRegistry::Value raw(std::uint32_t type, std::vector<unsigned char> bytes) { return {type, std::move(bytes)}; }

struct Entry {
    std::optional<FakeRegistry::Value> display_name;
    std::optional<FakeRegistry::Value> uninstall_string;
};

struct LookupCase {
    const char* name;
    std::vector<Entry> entries;
    std::optional<std::string> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class FindUninstallString : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindUninstallString, FindsTheFirstMatchingEntryAndClosesEveryKey) {
    FakeRegistry registry;
    int index = 0;
    for (const Entry& entry : GetParam().entries) {
        registry.add_entry(Root::current_user, u"entry" + std::u16string(1, static_cast<char16_t>(u'0' + index++)),
                           entry.display_name, entry.uninstall_string);
    }
    EXPECT_EQ(find_uninstall_string(registry, Root::current_user), GetParam().expected);
    EXPECT_TRUE(registry.still_open().empty());
    EXPECT_EQ(registry.opens, registry.closes);
    EXPECT_FALSE(registry.closed_a_root);
}

const std::string kLongName(3000, 'x');
const std::string kLongCommand = "C:\\Program Files\\Kestro POS\\uninstall.exe " + std::string(5000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FindUninstallString,
    ::testing::Values(
        LookupCase{"mixed_case_matches", {{sz("KESTRO pos"), sz("uninstall.exe")}}, "uninstall.exe"},
        LookupCase{"product_casing_matches", {{sz("Kestro POS"), sz("u")}}, "u"},
        LookupCase{"trailing_blank", {{sz("Kestro POS "), sz("u")}}, std::nullopt},
        LookupCase{"version_suffix", {{sz("Kestro POS 0.1.0"), sz("u")}}, std::nullopt},
        LookupCase{"leading_blank", {{sz(" Kestro POS"), sz("u")}}, std::nullopt},
        LookupCase{"two_blanks", {{sz("Kestro  POS"), sz("u")}}, std::nullopt},
        LookupCase{"non_ascii_letter_not_folded", {{sz("Kestro P\u00d6S"), sz("u")}}, std::nullopt},
        LookupCase{"multi_sz_name_matches", {{typed(std::string("Kestro POS\0", 11), perch::os::kRegMultiSz), sz("u")}}, "u"},
        LookupCase{"multi_sz_value_lines", {{sz("Kestro POS"), typed(std::string("a\0b\0", 4), perch::os::kRegMultiSz)}}, "a\nb"},
        LookupCase{"dword_name_skipped", {{raw(perch::os::kRegDword, {1, 0, 0, 0}), sz("u")}}, std::nullopt},
        LookupCase{"missing_name_skipped", {{std::nullopt, sz("u")}, {sz("kestro pos"), sz("second")}}, "second"},
        LookupCase{"first_lacks_uninstall_string", {{sz("Kestro POS"), std::nullopt}, {sz("Kestro POS"), sz("second")}}, "second"},
        LookupCase{"first_has_wrong_type", {{sz("Kestro POS"), raw(perch::os::kRegDword, {0, 0, 0, 0})}, {sz("Kestro POS"), sz("second")}}, "second"},
        LookupCase{"first_match_wins", {{sz("Kestro POS"), sz("first")}, {sz("Kestro POS"), sz("second")}}, "first"},
        LookupCase{"expand_sz_not_expanded", {{sz("Kestro POS"), typed("%ProgramFiles%\\Kestro\\u.exe", perch::os::kRegExpandSz)}}, "%ProgramFiles%\\Kestro\\u.exe"},
        LookupCase{"empty_uninstall_string", {{sz("Kestro POS"), sz("")}}, ""},
        LookupCase{"long_values_read_whole", {{sz(kLongName), sz("no")}, {sz("Kestro POS"), sz(kLongCommand)}}, kLongCommand},
        LookupCase{"odd_trailing_byte_ignored", {{sz("Kestro POS"), raw(perch::os::kRegSz, {'u', 0, 'x'})}}, "u"},
        LookupCase{"unpaired_surrogate_replaced", {{sz("Kestro POS"), raw(perch::os::kRegSz, {'u', 0, 0x00, 0xD8, 'v', 0})}}, "u\uFFFDv"},
        LookupCase{"no_entries", {}, std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FindUninstallStringFaults, NoUninstallKeyFailsWithoutEnumerating) {
    FakeRegistry registry;
    EXPECT_FALSE(find_uninstall_string(registry, Root::current_user));
    EXPECT_EQ(registry.calls, 1);
    EXPECT_EQ(registry.opens, 0);
}

TEST(FindUninstallStringFaults, EnumerationErrorsMidwaySkipOnlyThatIndex) {
    FakeRegistry registry;
    registry.add_entry(Root::current_user, u"broken", sz("Kestro POS"), sz("never read"));
    registry.add_entry(Root::current_user, u"fine", sz("Kestro POS"), sz("read"));
    registry.enum_fault = [](std::uint32_t index) { return index == 0 ? 5L : 0L; };  // ERROR_ACCESS_DENIED
    EXPECT_EQ(find_uninstall_string(registry, Root::current_user), "read");
    EXPECT_TRUE(registry.still_open().empty());
}

TEST(FindUninstallStringFaults, KeyDeletedDuringEnumerationEndsTheLookup) {
    FakeRegistry registry;
    registry.add_entry(Root::current_user, u"other", sz("Other"), sz("x"));
    registry.enum_fault = [](std::uint32_t index) { return index >= 1 ? perch::os::kErrorKeyDeleted : 0L; };
    EXPECT_FALSE(find_uninstall_string(registry, Root::current_user));
    EXPECT_TRUE(registry.still_open().empty());
    EXPECT_EQ(registry.opens, registry.closes);
}

TEST(FindUninstallStringFaults, SubkeyNameThatIsNotUtf16IsSkipped) {
    FakeRegistry registry;
    registry.add_entry(Root::current_user, std::u16string(1, char16_t{0xDC00}), sz("Kestro POS"), sz("bad name"));
    registry.add_entry(Root::current_user, u"good", sz("Kestro POS"), sz("good"));
    EXPECT_EQ(find_uninstall_string(registry, Root::current_user), "good");
}

// The router and the command body ------------------------------------------------

class RecordingLauncher final : public perch::os::CommandInterpreter {
public:
    std::optional<perch::Error> failure;
    std::vector<std::string> launches;

    perch::Result<void> start(const std::string& command) override {
        launches.push_back(command);
        if (failure) return *failure;
        return {};
    }
};

struct Answer {
    int count = 0;
    std::optional<perch::InvokeResponse> response;
};

perch::Invoke call(const std::string& command, Answer& answer) {
    perch::Invoke invoke;
    invoke.command = command;
    invoke.payload = nlohmann::json{{"ignored", true}};
    invoke.responder = perch::InvokeResponder([&answer](perch::InvokeResponse response) {
        ++answer.count;
        answer.response = std::move(response);
    });
    return invoke;
}

struct RouterHarness {
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    CommandRouter router{registry, launcher};
};

TEST(CommandRouter, OtherNamesAreNotHandledAndTouchNothing) {
    for (const char* name : {"Uninstall_app", "UNINSTALL_APP", "uninstall_app ", " uninstall_app", "uninstall-app",
                             "uninstall_ap", "uninstall_appx", "plugin:app|version", ""}) {
        RouterHarness h;
        Answer answer;
        perch::Invoke invoke = call(name, answer);
        EXPECT_FALSE(h.router.dispatch(invoke)) << name;
        EXPECT_EQ(answer.count, 0) << name;
        EXPECT_EQ(h.registry->calls, 0) << name;
        EXPECT_TRUE(h.launcher->launches.empty()) << name;
    }
}

TEST(CommandRouter, UserEntryWinsAndTheMachineRootIsNotRead) {
    RouterHarness h;
    h.registry->add_entry(Root::current_user, u"a", sz("Kestro POS"), sz("user-uninstall.exe"));
    h.registry->add_entry(Root::local_machine, u"b", sz("Kestro POS"), sz("machine-uninstall.exe"));
    Answer answer;
    perch::Invoke invoke = call("uninstall_app", answer);
    ASSERT_TRUE(h.router.dispatch(invoke));
    ASSERT_EQ(answer.count, 1);
    EXPECT_TRUE(answer.response->ok);
    EXPECT_EQ(std::get<nlohmann::json>(answer.response->body), nlohmann::json(std::string(kUninstallerLaunched)));
    EXPECT_EQ(h.registry->roots_opened, std::vector<Root>{Root::current_user});
    EXPECT_EQ(h.launcher->launches, std::vector<std::string>{"user-uninstall.exe"});
}

TEST(CommandRouter, MachineEntryIsUsedWhenTheUserHasNone) {
    RouterHarness h;
    h.registry->ensure_uninstall_key(Root::current_user);
    h.registry->add_entry(Root::local_machine, u"b", sz("kestro POS"), sz("machine-uninstall.exe"));
    Answer answer;
    perch::Invoke invoke = call("uninstall_app", answer);
    ASSERT_TRUE(h.router.dispatch(invoke));
    EXPECT_TRUE(answer.response->ok);
    EXPECT_EQ(h.registry->roots_opened, (std::vector<Root>{Root::current_user, Root::local_machine}));
    EXPECT_EQ(h.launcher->launches.at(0), "machine-uninstall.exe");
}

TEST(CommandRouter, NoEntryAnywhereRejectsWithTheNotRegisteredText) {
    RouterHarness h;
    Answer answer;
    perch::Invoke invoke = call("uninstall_app", answer);
    ASSERT_TRUE(h.router.dispatch(invoke));
    ASSERT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.response->ok);
    const std::string text = std::get<nlohmann::json>(answer.response->body).get<std::string>();
    EXPECT_EQ(text, kNoInstallerRegistered);
    EXPECT_EQ(text.size(), 158u);
    EXPECT_TRUE(h.launcher->launches.empty());
}

TEST(CommandRouter, LaunchFailureRejectsWithTheLauncherTextAndTriesNoOtherRoot) {
    struct FailureCase {
        perch::Error failure;
        std::string text;
    };
    for (const FailureCase& c : {FailureCase{{perch::ErrorKind::not_found, perch::os::kInterpreterNotFound},
                                             "Failed to launch uninstaller: program not found"},
                                 FailureCase{{perch::ErrorKind::os, "Access is denied. (os error 5)", 5},
                                             "Failed to launch uninstaller: Access is denied. (os error 5)"}}) {
        RouterHarness h;
        h.registry->add_entry(Root::current_user, u"a", sz("Kestro POS"), sz("u.exe"));
        h.registry->add_entry(Root::local_machine, u"b", sz("Kestro POS"), sz("m.exe"));
        h.launcher->failure = c.failure;
        Answer answer;
        perch::Invoke invoke = call("uninstall_app", answer);
        ASSERT_TRUE(h.router.dispatch(invoke));
        EXPECT_FALSE(answer.response->ok);
        EXPECT_EQ(std::get<nlohmann::json>(answer.response->body), nlohmann::json(c.text));
        EXPECT_EQ(h.launcher->launches.size(), 1u);
        EXPECT_EQ(h.registry->roots_opened, std::vector<Root>{Root::current_user});
    }
}

TEST(CommandRouter, TwoCallsStartTwoUninstallersWithTheSameText) {
    RouterHarness h;
    h.registry->add_entry(Root::current_user, u"a", sz("Kestro POS"), sz("u.exe"));
    Answer first, second;
    perch::Invoke one = call("uninstall_app", first);
    perch::Invoke two = call("uninstall_app", second);
    ASSERT_TRUE(h.router.dispatch(one));
    ASSERT_TRUE(h.router.dispatch(two));
    EXPECT_EQ(h.launcher->launches.size(), 2u);
    EXPECT_EQ(std::get<nlohmann::json>(first.response->body), std::get<nlohmann::json>(second.response->body));
}

TEST(UninstallTexts, HaveTheirExactLengths) {
    EXPECT_EQ(kUninstallerLaunched.size(), 112u);
    EXPECT_EQ(kNoInstallerRegistered.size(), 158u);
    EXPECT_EQ(kUninstallKeyPath.size(), 51u);
}

}  // namespace
}  // namespace kestro
