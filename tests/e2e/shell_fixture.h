#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

namespace kestro::testing {

// One private X server and one private home for the shell under test.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
        home_ = std::filesystem::temp_directory_path() /
                ("kestro-e2e-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_);
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // Options that run the shell on this test's display with this test's home.
    LaunchOptions options() const { return isolated_shell(display_.name(), home_.string()); }

    std::unique_ptr<ChildProcess> launch(const LaunchOptions& launch_options,
                                         const std::string& program = "kestro-pos") const {
        return std::make_unique<ChildProcess>(built_program(program), launch_options);
    }

    Display* x() const { return display_.x(); }
    // Ends this test's X server under whatever runs on it; x() is null from then on.
    void kill_display() { display_.kill_server(); }
    const std::filesystem::path& home() const { return home_; }

private:
    VirtualDisplay display_;
    std::filesystem::path home_;
};

}  // namespace kestro::testing
