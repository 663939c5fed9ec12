// Folder lookups on the platform's own calls, with UTF-8 names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/folder.h"

namespace {

// u8string yields char8_t, which does not convert to std::string; the bytes are copied unchanged.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class FolderExists : public testing::Test {
protected:
    void SetUp() override {
        const int seed = testing::UnitTest::GetInstance()->random_seed();
        root_ = std::filesystem::temp_directory_path() / ("kestro-folder-test-" + std::to_string(seed));
        // Creates root_ too, as the parent, so the file below has a place to go.
        std::filesystem::create_directories(root_ / u8"caf\u00e9 \u0645\u062a\u062c\u0631");
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the test looks.
        std::ofstream(root_ / "receipt.txt") << "not a folder";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
};

TEST_F(FolderExists, OnlyForAFolderThatIsThere) {
    const struct {
        std::filesystem::path path;
        bool folder;
    } cases[] = {
        {root_, true},
        {root_ / u8"caf\u00e9 \u0645\u062a\u062c\u0631", true},
        {root_ / "receipt.txt", false},
        {root_ / "missing", false},
        {root_ / "missing" / "deeper", false},
    };
    // A plain file and a path whose parent is missing must both give false, not an error.
    for (const auto& [path, folder] : cases) EXPECT_EQ(perch::os::folder_exists(utf8(path)), folder) << utf8(path);
    EXPECT_FALSE(perch::os::folder_exists(""));
}

}  // namespace
