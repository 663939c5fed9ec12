#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/close/close_sequence.h"
#include "tests/unit/fake_clock.h"

namespace perch {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// What happens to the window, step by step.
enum class CloseStep {
    request,  // its close button, the page, the menu or a signal
    end,      // the program ends (the end of the session)
    engine_starting,
    engine_started,    // the start ended, well or not
    marker_ran,        // the engine ran the marker script (or failed to)
    wait_half,         // half the grace period passes
    wait_grace,        // the whole grace period passes
    window_destroyed,  // the backend destroys the window another way (the end of its loop, a nested one)
};

// A window the way a backend holds one: the sequence goes with the native
// window, so a sequence that touched itself after destroying it would be
// caught (under the sanitizers) reading freed memory. Steps that come after
// the window went reach nothing, as the backends find no window for them.
class ClosingWindow final : public CloseHost {
public:
    explicit ClosingWindow(bool engine, std::optional<CloseStep> close_handler = std::nullopt)
        : engine_(engine),
          close_handler_(close_handler) {
        sequence_.emplace(*this);
    }

    void run(CloseStep step) {
        switch (step) {
            case CloseStep::wait_half:
                return advance(kCloseGrace / 2);
            case CloseStep::wait_grace:
                return advance(kCloseGrace);
            default:
                break;
        }
        if (!sequence_) return;
        if (step == CloseStep::window_destroyed) return destroy_window();
        switch (step) {
            case CloseStep::request:
                return sequence_->request();
            case CloseStep::end:
                return sequence_->end();
            case CloseStep::engine_starting:
                return sequence_->engine_starting();
            case CloseStep::engine_started:
                if (sequence_->engine_start_ended()) actions_.push_back("start gives way");
                return;
            case CloseStep::marker_ran:
                return sequence_->marker_ran();
            default:
                return;
        }
    }

    const std::vector<std::string>& actions() const { return actions_; }
    bool open() const { return sequence_.has_value(); }
    bool may_start_engine() const { return sequence_ && sequence_->may_start_engine(); }
    bool timer_armed() const { return grace_deadline_.has_value(); }

    // The shell's handler of the close request runs its step the first time:
    // it may ask for the close again, or pump messages in which the window goes.
    void report_close_requested() override {
        actions_.push_back("report");
        if (const std::optional<CloseStep> step = std::exchange(close_handler_, std::nullopt)) run(*step);
    }
    bool has_engine() const override { return engine_; }
    void run_marker_script() override { actions_.push_back("marker"); }
    void start_grace_timer(milliseconds delay) override {
        EXPECT_FALSE(grace_deadline_) << "one grace timer at a time";
        grace_deadline_ = clock_.now() + delay;
        actions_.push_back("grace " + std::to_string(delay.count()) + "ms");
    }
    void stop_grace_timer() override {
        grace_deadline_.reset();
        actions_.push_back("stop grace");
    }
    void request_close_later() override { actions_.push_back("close later"); }
    void destroy_window() override {
        EXPECT_TRUE(sequence_) << "a window is destroyed once";
        grace_deadline_.reset();  // a timer goes with its window
        sequence_.reset();
        actions_.push_back("destroy");
    }

private:
    void advance(milliseconds by) {
        clock_.set(clock_.elapsed() + by);
        if (grace_deadline_ && *grace_deadline_ <= clock_.now()) {
            grace_deadline_.reset();
            if (sequence_) sequence_->grace_ended();
        }
    }

    bool engine_;
    std::optional<CloseStep> close_handler_;
    FakeClock clock_;
    std::optional<CloseSequence> sequence_;
    std::optional<FakeClock::time_point> grace_deadline_;
    std::vector<std::string> actions_;
};

TEST(CloseSequence, EachWayToCloseAWindowEndsWithTheWindowGoneOnce) {
    using enum CloseStep;
    const struct {
        const char* name;
        bool engine;
        std::vector<CloseStep> steps;
        std::vector<std::string> actions;
        bool still_open;
    } cases[] = {
        {"the page answers: the window goes at the marker, before the grace ends",
         true,
         {request, wait_half, marker_ran},
         {"report", "grace 1000ms", "marker", "stop grace", "destroy"},
         false},
        {"a page that does not answer has the grace period, and not a moment less",
         true,
         {request, wait_half},
         {"report", "grace 1000ms", "marker"},
         true},
        {"a page that does not answer goes when the grace ends",
         true,
         {request, wait_grace},
         {"report", "grace 1000ms", "marker", "destroy"},
         false},
        {"the marker's answer after the grace ended reaches no window",
         true,
         {request, wait_grace, marker_ran},
         {"report", "grace 1000ms", "marker", "destroy"},
         false},
        {"a second request while the page hears of the first changes nothing",
         true,
         {request, request, end, marker_ran},
         {"report", "grace 1000ms", "marker", "stop grace", "destroy"},
         false},
        {"a window without an engine goes at once, its close still reported",
         false,
         {request},
         {"report", "destroy"},
         false},
        {"a close while the engine starts waits, unreported, for the start to end",
         true,
         {engine_starting, request, request, wait_grace},
         {},
         true},
        {"the waiting close is asked for again once the start ended, and then goes its way",
         true,
         {engine_starting, request, engine_started, request, marker_ran},
         {"close later", "start gives way", "report", "grace 1000ms", "marker", "stop grace", "destroy"},
         false},
        {"a start without a close asked for goes on, and the window closes as any other",
         true,
         {engine_starting, engine_started, request, wait_grace},
         {"report", "grace 1000ms", "marker", "destroy"},
         false},
        {"the end of the program takes a window whose engine is starting at once",
         true,
         {engine_starting, end},
         {"destroy"},
         false},
        {"the end of the program takes it at once, too, when a close already waited",
         true,
         {engine_starting, request, end, engine_started},
         {"destroy"},
         false},
        {"the end of the program lets a started page hear of the close",
         true,
         {end, marker_ran},
         {"report", "grace 1000ms", "marker", "stop grace", "destroy"},
         false},
        {"the end of the program takes a window without an engine at once", false, {end}, {"report", "destroy"}, false},
        {"an engine start asked for while the window closes does not hold the close",
         true,
         {request, engine_starting, request, marker_ran},
         {"report", "grace 1000ms", "marker", "stop grace", "destroy"},
         false},
    };
    for (const auto& c : cases) {
        ClosingWindow window(c.engine);
        for (const CloseStep step : c.steps) window.run(step);
        EXPECT_EQ(window.actions(), c.actions) << c.name;
        EXPECT_EQ(window.open(), c.still_open) << c.name;
        if (!c.still_open) {
            EXPECT_FALSE(window.timer_armed()) << c.name;
        }
    }
}

// The shell's handler of the close request runs while the page hears of it:
// whatever it does, the window is asked once, and goes once.
TEST(CloseSequence, WhatTheCloseHandlerDoesStartsNoSecondClose) {
    using enum CloseStep;
    const struct {
        const char* name;
        CloseStep handler;
        std::vector<std::string> actions;
        bool still_open;
    } cases[] = {
        {"it asks for the close again", request, {"report", "grace 1000ms", "marker"}, true},
        {"the session ends meanwhile", end, {"report", "grace 1000ms", "marker"}, true},
        {"the window goes meanwhile: the sequence touches nothing after",
         window_destroyed,
         {"report", "destroy"},
         false},
    };
    for (const auto& c : cases) {
        ClosingWindow window(true, c.handler);
        window.run(request);
        EXPECT_EQ(window.actions(), c.actions) << c.name;
        EXPECT_EQ(window.open(), c.still_open) << c.name;
        if (c.still_open) {
            window.run(marker_ran);
            EXPECT_FALSE(window.open()) << c.name << ": the marker's answer did not close it";
        }
        EXPECT_FALSE(window.timer_armed()) << c.name;
    }
}

// The engine is made again (after its browser process ended) only in a window
// that neither closes nor already starts one.
TEST(CloseSequence, TheEngineStartsAgainOnlyInAWindowAtRest) {
    using enum CloseStep;
    const struct {
        const char* name;
        std::vector<CloseStep> steps;
        bool may_start;
    } cases[] = {
        {"a window at rest", {}, true},
        {"a window whose engine starts", {engine_starting}, false},
        {"a window whose engine started", {engine_starting, engine_started}, true},
        {"a window whose page hears of its close", {request}, false},
        {"a window whose close waits for its engine", {engine_starting, request}, false},
    };
    for (const auto& c : cases) {
        ClosingWindow window(true);
        for (const CloseStep step : c.steps) window.run(step);
        EXPECT_EQ(window.may_start_engine(), c.may_start) << c.name;
    }
}

}  // namespace
}  // namespace perch
