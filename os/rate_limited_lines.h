#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace perch {

// Diagnostic lines about what pages sent (dropped calls, refused navigations)
// go through here: a page that sends thousands of bad calls must not keep the
// UI thread writing to a slow or full standard error stream. At most `burst`
// lines per `window`; the rest are counted and the next line that is written
// says how many were left out. Page-supplied text is cut to a bounded length
// and control or non-ASCII bytes become '?', so a page cannot write terminal
// escape sequences.
class RateLimitedLines {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(std::string_view)>;

    RateLimitedLines(std::size_t burst, std::chrono::steady_clock::duration window, Sink sink,
                     Clock clock = &std::chrono::steady_clock::now);

    // `text` without its newline.
    void write(std::string_view text);

private:
    std::size_t burst_;
    std::chrono::steady_clock::duration window_;
    Sink sink_;
    Clock clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point window_start_{};
    std::size_t written_in_window_ = 0;
    std::size_t left_out_ = 0;
};

// The longest page-supplied fragment a diagnostic line carries.
inline constexpr std::size_t kMaxDiagnosticFragment = 160;

// `text` made safe for one diagnostic line (see above).
std::string printable_fragment(std::string_view text);

// The process's standard-error line writer for diagnostics caused by pages:
// 20 lines a second at most.
void write_page_diagnostic(std::string_view text);

}  // namespace perch
