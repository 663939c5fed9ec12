#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e/shell_fixture.h"
#include "tests/support/http_server.h"

namespace kestro::testing {

// A shell under test whose store page posts JSON reports to the loopback store.
class ReportingShellTest : public ShellTest {
protected:
    // The next report that has `key`, skipping others.
    std::optional<nlohmann::json> report_with(const std::string& key,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        while (const std::optional<std::string> text = reports_.wait_for_report(timeout)) {
            nlohmann::json entry = nlohmann::json::parse(*text);
            if (entry.contains(key)) return entry;
        }
        return std::nullopt;
    }

    LoopbackServer reports_{KESTRO_LOOPBACK_STORE_PORT};
};

}  // namespace kestro::testing
