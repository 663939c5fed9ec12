// The lexical path functions against std::filesystem on the platform they run
// on: natively the POSIX style, under Wine the Windows style.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/commands/path_lexical.h"

namespace perch {
namespace {

namespace fs = std::filesystem;

// On POSIX a backslash or a drive prefix is plain file name text, while the Windows style reads it
// as structure, so the same list tests different rules on each platform.
const char* const kPaths[] = {
    "", ".", "..", "/", "//", "///a", "a", "a/", "a/.", "a/..", "a/../..", "../a", "/..", "/../a", "/a/./b/../c/",
    "a//b", "a/b/../../..", "./a/./", ".hidden", "a/.hidden", "a/b.tar.gz", "a/b.", "a/..b", "../", "a/./../b/",
    "C:", "C:\\", "C:a", "C:\\a\\..\\..", "c:/x/y/", "\\\\server\\share\\x", "//server/share/../x", "\\a", "a\\b",
    "x/y\\z", "\\\\server", "C:..\\x", "1:/a",
};
const char* const kAppended[] = {"", "b", "/b", "..", "C:b", "C:\\b", "D:\\b", "\\\\h\\s", "\\b", "b/"};

std::string text(const fs::path& path) { return path.string(); }

class LexicalPath : public testing::TestWithParam<const char*> {
protected:
    // The style has to match the platform, because std::filesystem::path parses by native rules
    // and serves as the reference.
    static PathStyle style() { return platform_path_style(); }
};

TEST_P(LexicalPath, AgreesWithTheStandardLibrary) {
    const std::string path = GetParam();
    const fs::path standard(path);
    // libstdc++ keeps "//" as it is; the standard's normal form, and ours, is "/".
    if (path != "//") {
        EXPECT_EQ(lexically_normal(path, style()), path.empty() ? "" : text(standard.lexically_normal()));
    }
    EXPECT_EQ(relative_path(path, style()), text(standard.relative_path()));
    EXPECT_EQ(parent_path(path, style()), text(standard.parent_path()));
    EXPECT_EQ(file_name(path, style()), text(standard.filename()));
    EXPECT_EQ(extension(path, style()), text(standard.extension()));
    EXPECT_EQ(is_absolute(path, style()), standard.is_absolute());
    // The reference is operator/, under which an absolute right side replaces the left: "a" with
    // "/b" gives "/b" on POSIX.
    for (const std::string other : kAppended) {
        EXPECT_EQ(append_path(path, other, style()), text(standard / fs::path(other))) << "appending " << other;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LexicalPath, testing::ValuesIn(kPaths));

// The style is passed explicitly, so these Windows expectations hold on a POSIX machine too.
TEST(LexicalPathStyles, WindowsStyleReadsDrivesHostsAndBothSeparators) {
    EXPECT_EQ(lexically_normal("c:/x/./y/../z/", PathStyle::windows), "c:\\x\\z\\");
    // The leading double slash becomes a single backslash, and the dot-dot cancels share.
    EXPECT_EQ(lexically_normal("//server/share/../x", PathStyle::windows), "\\server\\x");
    EXPECT_EQ(append_path("C:\\Users", "AppData\\Local", PathStyle::windows), "C:\\Users\\AppData\\Local");
    // A path with a root but no drive keeps the drive on the left and replaces the rest.
    EXPECT_EQ(append_path("C:\\Users", "\\Temp", PathStyle::windows), "C:\\Temp");
    EXPECT_EQ(append_path("C:\\Users", "D:\\x", PathStyle::windows), "D:\\x");
    EXPECT_EQ(parent_path("C:\\a", PathStyle::windows), "C:\\");
    EXPECT_TRUE(is_absolute("C:\\a", PathStyle::windows));
    // A drive alone is not enough, nor is a root alone in the next line: absolute needs both.
    EXPECT_FALSE(is_absolute("C:a", PathStyle::windows));
    EXPECT_FALSE(is_absolute("/a", PathStyle::windows));
    EXPECT_EQ(lexically_normal("//", PathStyle::posix), "/");
    // In POSIX style the backslash is an ordinary character, so nothing is split or converted.
    EXPECT_EQ(lexically_normal("a\\b", PathStyle::posix), "a\\b");
    EXPECT_EQ(file_name("a\\b", PathStyle::posix), "a\\b");
}

}  // namespace
}  // namespace perch
