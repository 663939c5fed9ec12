#include <gtest/gtest.h>

#include <thread>

#include "capabilities/access_table.h"
#include "shell/acl/glob.h"
#include "shell/acl/permissions.h"

namespace {

using perch::AccessTable;
using perch::Caller;
using perch::ResolvedCommand;

// Every key the main-window capability grants, written out so that a command
// that silently drops out of the table fails here.
const std::vector<std::string> kGrantedKeys = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|perch_version",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|version", "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new",
    "plugin:image|rgba", "plugin:image|size", "plugin:menu|append", "plugin:menu|create_default",
    "plugin:menu|get", "plugin:menu|insert", "plugin:menu|is_checked", "plugin:menu|is_enabled",
    "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text", "plugin:path|basename",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute", "plugin:path|join",
    "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory", "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible", "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
    "plugin:window|title", "uninstall_app",
};

const AccessTable& table() {
    static const AccessTable resolved = kestro::access_table();
    return resolved;
}

TEST(ResolvedAccessTable, GrantsExactlyTheDefaultSetsAndUninstallToLocalMainPages) {
    std::vector<std::string> keys;
    for (const auto& [key, entries] : table().allowed) {
        keys.push_back(key);
        ASSERT_EQ(entries.size(), 1u) << key;
        EXPECT_EQ(entries[0], (ResolvedCommand{perch::LocalContext{}, {"main"}, {}, std::nullopt})) << key;
    }
    EXPECT_EQ(keys, kGrantedKeys);
    EXPECT_EQ(keys.size(), 93u);
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().command_scopes.empty());
    EXPECT_TRUE(table().global_scopes.empty());
    EXPECT_TRUE(table().has_app_manifest);
}

struct DecisionCase {
    const char* command;
    bool local;
    const char* window;
    bool allowed;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.command << " from " << (c.local ? "local " : "remote ") << c.window; }

class AccessDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(AccessDecision, FollowsTheTable) {
    const DecisionCase& c = GetParam();
    const Caller caller{c.local, c.local ? "perch://localhost/index.html" : "https://app.kestro.pk/store/login",
                        c.window, c.window};
    const auto grants = table().decide(c.command, caller);
    EXPECT_EQ(grants.has_value(), c.allowed);
    if (grants) {
        EXPECT_EQ(grants->size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AccessDecision,
    testing::Values(DecisionCase{"uninstall_app", false, "main", false},
                    DecisionCase{"plugin:window|title", false, "main", false},
                    DecisionCase{"plugin:app|version", false, "main", false},
                    DecisionCase{"plugin:window|title", true, "main", true},
                    DecisionCase{"plugin:event|listen", true, "main", true},
                    DecisionCase{"uninstall_app", true, "main", true},
                    DecisionCase{"plugin:app|perch_version", true, "main", true},
                    DecisionCase{"plugin:window|close", true, "main", false},
                    DecisionCase{"plugin:window|set_title", true, "main", false},
                    DecisionCase{"plugin:webview|print", true, "main", false},
                    DecisionCase{"plugin:app|app_hide", true, "main", false},
                    DecisionCase{"plugin:window|title", true, "settings", false},
                    DecisionCase{"uninstall_app", true, "Main", false},
                    DecisionCase{"uninstall_app", true, "main2", false},
                    DecisionCase{"Uninstall_app", true, "main", false},
                    DecisionCase{"uninstall_app ", true, "main", false},
                    DecisionCase{"uninstall-app", true, "main", false},
                    DecisionCase{"plugin:window|", true, "main", false},
                    DecisionCase{"", true, "main", false}));

// A hand-made table shows the rules the real one has no case for.
AccessTable test_table() {
    AccessTable t;
    t.allowed["both"].push_back({perch::LocalContext{}, {"*"}, {}, std::nullopt});
    t.denied["both"].push_back({perch::LocalContext{}, {"*"}, {}, std::nullopt});
    t.allowed["glob"].push_back({perch::LocalContext{}, {"pos-*", "till-?", "drawer-[0-9]", "[!x]y"}, {}, std::nullopt});
    t.allowed["by_webview"].push_back({perch::LocalContext{}, {}, {"preview-*"}, std::nullopt});
    t.allowed["remote"].push_back({perch::RemoteContext{"https://*.kestro.pk/store/*"}, {"main"}, {}, std::nullopt});
    t.allowed["many"] = std::vector<ResolvedCommand>(6, {perch::LocalContext{}, {"main"}, {}, std::nullopt});
    return t;
}

TEST(AccessDecisionRules, DeniedWinsOverAllowed) {
    EXPECT_FALSE(test_table().decide("both", {true, "", "main", "main"}));
}

TEST(AccessDecisionRules, WindowPatternsAreGlobs) {
    const AccessTable t = test_table();
    for (const char* label : {"pos-1", "pos-", "till-a", "drawer-7", "ay"}) {
        EXPECT_TRUE(t.decide("glob", {true, "", label, "other"})) << label;
    }
    for (const char* label : {"pos", "till-ab", "drawer-x", "xy", "main"}) {
        EXPECT_FALSE(t.decide("glob", {true, "", label, "other"})) << label;
    }
}

TEST(AccessDecisionRules, WebviewPatternsAdmitOnTheirOwn) {
    const AccessTable t = test_table();
    EXPECT_TRUE(t.decide("by_webview", {true, "", "main", "preview-3"}));
    EXPECT_FALSE(t.decide("by_webview", {true, "", "preview-3", "main"}));
}

TEST(AccessDecisionRules, RemoteEntriesAdmitOnlyMatchingUrlsAndNeverLocalPages) {
    const AccessTable t = test_table();
    EXPECT_TRUE(t.decide("remote", {false, "https://app.kestro.pk/store/login", "main", "main"}));
    EXPECT_FALSE(t.decide("remote", {false, "https://evil.example/store/login", "main", "main"}));
    EXPECT_FALSE(t.decide("remote", {false, "https://app.kestro.pk.evil.example/store/x", "main", "main"}));
    EXPECT_FALSE(t.decide("remote", {true, "https://app.kestro.pk/store/login", "main", "main"}));
    EXPECT_FALSE(table().decide("plugin:app|name", {false, "perch://localhost/", "main", "main"}));
}

struct RemotePatternCase {
    const char* pattern;
    const char* caller;
    bool granted;
};

void PrintTo(const RemotePatternCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.caller; }

// A remote pattern matches the caller's whole address: one without a trailing
// wildcard names exactly one address, never every address that starts with it.
class RemotePattern : public testing::TestWithParam<RemotePatternCase> {};

TEST_P(RemotePattern, MatchesTheWholeAddress) {
    AccessTable t;
    t.allowed["remote"].push_back({perch::RemoteContext{GetParam().pattern}, {"main"}, {}, std::nullopt});
    EXPECT_EQ(t.decide("remote", {false, GetParam().caller, "main", "main"}).has_value(), GetParam().granted);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RemotePattern,
    testing::Values(RemotePatternCase{"https://app.kestro.pk", "https://app.kestro.pk", true},
                    RemotePatternCase{"https://app.kestro.pk", "https://app.kestro.pk.evil.example", false},
                    RemotePatternCase{"https://app.kestro.pk", "https://app.kestro.pk.evil.example/", false},
                    RemotePatternCase{"https://app.kestro.pk", "https://app.kestro.pk:8443", false},
                    RemotePatternCase{"https://app.kestro.pk", "https://app.kestro.pk@evil.example/", false},
                    RemotePatternCase{"https://app.kestro.pk", "https://app.kestro.pk/store/login", false},
                    RemotePatternCase{"https://app.kestro.pk/store/login", "https://app.kestro.pk/store/login", true},
                    RemotePatternCase{"https://app.kestro.pk/store/login", "https://app.kestro.pk/store/login2", false},
                    RemotePatternCase{"https://app.kestro.pk/store/login", "https://app.kestro.pk/store/login?a", false},
                    RemotePatternCase{"https://app.kestro.pk/store/*", "https://app.kestro.pk/store/sale", true},
                    RemotePatternCase{"https://app.kestro.pk/store/*", "https://app.kestro.pk/storefront", false}));

TEST(AccessDecisionRules, KeepsEveryMatchingEntryBeyondTheInlineFour) {
    const AccessTable t = test_table();
    const auto grants = t.decide("many", {true, "", "main", "main"});
    ASSERT_TRUE(grants);
    ASSERT_EQ(grants->size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(&(*grants)[i], &t.allowed.at("many")[i]);
}

TEST(AccessDecisionRules, ManyThreadsDecideAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                if (!table().decide("plugin:window|title", {true, "", "main", "main"})) ++wrong;
                if (table().decide("uninstall_app", {false, "https://app.kestro.pk/", "main", "main"})) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.text; }

class Glob : public testing::TestWithParam<GlobCase> {};

TEST_P(Glob, MatchesLikeAShell) {
    EXPECT_EQ(perch::glob_match(GetParam().pattern, GetParam().text), GetParam().matches)
        << GetParam().pattern << " vs " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Glob,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "main2", false}, GlobCase{"main", "mai", false},
                    GlobCase{"*", "", true}, GlobCase{"*", "anything", true}, GlobCase{"a*b*c", "axxbyyc", true},
                    GlobCase{"a*b*c", "axxbyy", false}, GlobCase{"?", "", false}, GlobCase{"??", "ab", true},
                    GlobCase{"[abc]", "b", true}, GlobCase{"[abc]", "d", false}, GlobCase{"[a-c]x", "cx", true},
                    GlobCase{"[!a-c]", "d", true}, GlobCase{"[!a-c]", "a", false}, GlobCase{"[]]", "]", true},
                    GlobCase{"[a", "[a", true}, GlobCase{"**a", "bba", true},
                    GlobCase{"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

// Malformed definitions -------------------------------------------------------------

perch::PermissionManifest manifest(const std::string& key, std::vector<std::string> commands,
                                   std::map<std::string, std::vector<std::string>> sets = {}) {
    return perch::manifest_from_commands(key, commands, sets).value();
}

perch::Capability capability(std::vector<std::string> permissions) {
    return perch::Capability{"test", {"main"}, {}, true, {}, std::move(permissions)};
}

struct MalformedCase {
    const char* name;
    std::function<perch::Result<AccessTable>()> resolve;
    const char* message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedDefinition : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDefinition, FailsNamingTheFault) {
    const perch::Result<AccessTable> resolved = GetParam().resolve();
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedDefinition,
    testing::Values(
        MalformedCase{"unknown_permission",
                      [] { return perch::resolve_access_table({manifest("core:app", {"version"})}, {capability({"core:app:allow-nope"})}); },
                      "unknown permission `core:app:allow-nope` referenced by `test`"},
        MalformedCase{"unknown_manifest",
                      [] { return perch::resolve_access_table({manifest("core", {}, {{"default", {"core:tray:default"}}})}, {capability({"core:default"})}); },
                      "unknown permission `core:tray:default` referenced by `core:default`: no manifest `core:tray`"},
        MalformedCase{"set_refers_to_itself",
                      [] { return perch::resolve_access_table({manifest("core:app", {"version"}, {{"default", {"allow-version", "default"}}})}, {capability({"core:app:default"})}); },
                      "permission set `core:app:default` refers to itself: core:app:default -> core:app:default"},
        MalformedCase{"sets_refer_to_each_other",
                      [] { return perch::resolve_access_table({manifest("core", {}, {{"default", {"core:app:default"}}}),
                                                               manifest("core:app", {"version"}, {{"default", {"core:default"}}})},
                                                              {capability({"core:default"})}); },
                      "permission set `core:default` refers to itself: core:default -> core:app:default -> core:default"},
        MalformedCase{"manifest_defined_twice",
                      [] { return perch::resolve_access_table({manifest("core:app", {"version"}), manifest("core:app", {"name"})}, {capability({})}); },
                      "duplicate identifier: manifest `core:app` is defined twice"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MalformedManifest, DuplicateCommandOrSetNamedLikeAPermission) {
    const auto twice = perch::manifest_from_commands("core:app", {"version", "name", "version"}, {});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message, "duplicate identifier `allow-version` in manifest `core:app`");
    const auto clash = perch::manifest_from_commands("core:app", {"version"}, {{"allow-version", {}}});
    ASSERT_FALSE(clash.ok());
    EXPECT_EQ(clash.error().message,
              "duplicate identifier `allow-version` in manifest `core:app`: a set and a permission");
}

TEST(Resolution, DenyingPermissionsFillTheDeniedMap) {
    const auto resolved = perch::resolve_access_table(
        {manifest("core:window", {"close", "title"}), manifest("__app-acl__", {"uninstall_app"})},
        {capability({"core:window:allow-title", "core:window:deny-close", "deny-uninstall-app"})});
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value().allowed.size(), 1u);
    EXPECT_TRUE(resolved.value().allowed.contains("plugin:window|title"));
    EXPECT_EQ(resolved.value().denied.size(), 2u);
    EXPECT_TRUE(resolved.value().denied.contains("plugin:window|close"));
    EXPECT_TRUE(resolved.value().denied.contains("uninstall_app"));
}

TEST(Resolution, NamingRuleTurnsUnderscoresIntoHyphens) {
    const auto m = manifest("core:window", {"set_always_on_top"});
    ASSERT_EQ(m.permissions.size(), 2u);
    EXPECT_EQ(m.permissions.at("allow-set-always-on-top").allow, std::vector<std::string>{"set_always_on_top"});
    EXPECT_EQ(m.permissions.at("deny-set-always-on-top").deny, std::vector<std::string>{"set_always_on_top"});
}

}  // namespace
