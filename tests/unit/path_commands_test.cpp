/*
 * Checks which folder each named base directory resolves to and how the path text functions
 * normalise, join and split. The fixture saves five environment variables, sets or clears them so
 * that the expected folders are known, and puts them back after the test. The text tests use no
 * fixture, since their results come from the arguments alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/commands/path_commands.h"

namespace perch {
namespace {

// Fixed user folders for the test, restored afterwards.
class UserFolders : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
            const char* value = std::getenv(name);
            // An empty optional records that the variable was unset, so TearDown can unset it
            // again instead of leaving it set to an empty string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", "/home/cashier", 1);
        setenv("XDG_DATA_HOME", "/data", 1);
        unsetenv("XDG_CACHE_HOME");
        // A relative value is passed over: the config cases expect /home/cashier/.config, built
        // from HOME.
        setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
        unsetenv("TMPDIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UserFolders, ResolveDirectoryCoversTheUsualBases) {
    const std::pair<const char*, const char*> cases[] = {
        {"appData", "/data/pk.kestro.pos"},
        {"appLocalData", "/data/pk.kestro.pos"},
        {"appCache", "/home/cashier/.cache/pk.kestro.pos"},
        {"appConfig", "/home/cashier/.config/pk.kestro.pos"},
        {"appLog", "/data/pk.kestro.pos/logs"},
        {"home", "/home/cashier"},
        {"data", "/data"},
        {"cache", "/home/cashier/.cache"},
        {"config", "/home/cashier/.config"},
        {"temp", "/tmp"},
    };
    for (const auto& [directory, expected] : cases) {
        EXPECT_EQ(resolve_directory(directory, "pk.kestro.pos", std::nullopt).value(), expected) << directory;
    }
    EXPECT_EQ(resolve_directory("appData", "pk.kestro.pos", "receipts/today.txt").value(),
              "/data/pk.kestro.pos/receipts/today.txt");
    // An absolute third argument does not replace the base; it is appended below it.
    EXPECT_EQ(resolve_directory("appData", "pk.kestro.pos", "/etc/passwd").value(), "/data/pk.kestro.pos/etc/passwd");
    EXPECT_EQ(resolve_directory("desktopish", "pk.kestro.pos", std::nullopt).error().message,
              "unknown directory `desktopish`");
}

TEST(PathText, NormalizeJoinAndParts) {
    EXPECT_EQ(normalize_path("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(normalize_path(""), ".");
    // The slash of /b does not start the path over: a, b and ../c join to a/b/../c, which
    // normalises to a/c.
    EXPECT_EQ(join_paths({"a", "/b", "", "../c"}), "a/c");
    EXPECT_EQ(join_paths({"/root", "x"}), "/root/x");
    // Here a later absolute piece does start over: /c discards /a/b, then d is added.
    EXPECT_EQ(resolve_paths({"/a", "b", "/c", "d"}), "/c/d");
    EXPECT_EQ(path_dirname("/a/b/c.txt").value(), "/a/b");
    EXPECT_FALSE(path_dirname("file").ok());
    EXPECT_EQ(path_extname("/a/b.tar.gz").value(), "gz");
    EXPECT_EQ(path_extname("/a/b").error().message, "`/a/b` has no extension");
    EXPECT_EQ(path_basename("/a/b/report.pdf", std::nullopt).value(), "report.pdf");
    EXPECT_EQ(path_basename("/a/b/report.pdf", ".pdf").value(), "report");
    EXPECT_FALSE(path_basename("/", std::nullopt).ok());
    EXPECT_TRUE(path_is_absolute("/a"));
    EXPECT_FALSE(path_is_absolute("a/b"));
}

}  // namespace
}  // namespace perch
