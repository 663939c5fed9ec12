/*
 * Limits how fast diagnostic lines reach a sink. Under the lock, write either counts the text as
 * left out or cleans it with printable_fragment and passes it on; write_page_diagnostic feeds one
 * process-wide instance. The sink runs with the mutex held, so it must not call write on the same
 * object.
 */
#include "os/rate_limited_lines.h"

#include "os/standard_error.h"

namespace perch {

RateLimitedLines::RateLimitedLines(std::size_t burst, std::chrono::steady_clock::duration window, Sink sink,
                                   Clock clock)
    : burst_(burst), window_(window), sink_(std::move(sink)), clock_(std::move(clock)) {}

void RateLimitedLines::write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (written_in_window_ == 0 || now - window_start_ >= window_) {
        window_start_ = now;
        written_in_window_ = 0;
    }
    if (written_in_window_ >= burst_) {
        ++left_out_;
        return;
    }
    ++written_in_window_;
    std::string line = printable_fragment(text);
    // The count outlives its window: 25 lines in one window with a burst of 20 leave out 5, which
    // the first line of a later window reports.
    if (left_out_ > 0) {
        line += " (" + std::to_string(left_out_) + " similar lines left out)";
        left_out_ = 0;
    }
    line += '\n';
    sink_(line);
}

std::string printable_fragment(std::string_view text) {
    // Lines are built from our own words and a page-supplied fragment; cutting
    // the whole line keeps the fragment bounded without knowing where it starts.
    constexpr std::size_t kMaxLine = 96 + kMaxDiagnosticFragment;
    std::string line;
    // At most 96 + 160 = 256 bytes are kept, so a cut line is 259 characters long with its dots.
    const std::size_t kept = std::min(text.size(), kMaxLine);
    line.reserve(kept + 3);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        line += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    if (kept < text.size()) line += "...";
    return line;
}

void write_page_diagnostic(std::string_view text) {
    static RateLimitedLines lines(20, std::chrono::seconds(1),
                                  [](std::string_view line) { os::write_standard_error(line); });
    lines.write(text);
}

}  // namespace perch
