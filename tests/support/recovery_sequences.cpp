#include "tests/support/recovery_sequences.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "shell/recovery/recovery_driver.h"
#include "tests/support/recovery_names.h"
#include "tests/unit/fake_clock.h"

namespace perch::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kStart = "https://store.example/login";
constexpr const char* kTill = "https://store.example/till";
constexpr const char* kSale = "https://store.example/sale";
constexpr const char* kSaleMoved = "https://store.example/sale/";
constexpr const char* kLocal = "perch://localhost/index.html";

// How long the healthy store is watched at the end, on the fake clock.
constexpr milliseconds kHealthyWatch = 2h;

// The engine's top-level load underway.
struct Load {
    std::string url;
    bool with_body = false;
    bool shell_page = false;  // the shell's page on its way
    bool started = false;     // reported to the driver (a load the shell asked for waits for its start)
    bool committed = false;
    bool told_body = false;  // the driver was told of a body (a redirect whose status it was not told keeps one)
};

// The document shown.
struct Entry {
    std::string url;
    bool with_body = false;
    bool shell_page = false;
};

// A scope in which the cashier's press is being carried out.
class Pressing {
public:
    explicit Pressing(bool& flag) : flag_(flag) { flag_ = true; }
    ~Pressing() { flag_ = false; }
    Pressing(const Pressing&) = delete;
    Pressing& operator=(const Pressing&) = delete;

private:
    bool& flag_;
};

// One window: its engine, as far as recovery sees it, and the driver.
class Window final : public RecoveryHost {
public:
    Window()
        : driver_(*this, clock_, ProductMark{"Kestro POS", {}}, kStart, RecoveryTimings{}) {}

    void open() {
        step("the window opens the start address");
        load_ = Load{kStart, false, false, true, false};
        driver_.navigation_started(kStart, RequestMethod::get);
        check();
    }

    // One random step among those the state allows.
    void random_step(Choices& choices) {
        std::vector<std::function<void()>> steps;
        collect_steps(choices, steps);
        steps[choices.below(steps.size())]();
        check();
    }

    // The store answers everything from now on; the clock runs with no input.
    void run_healthy() {
        step("the store is healthy from now on");
        const milliseconds until = clock_.elapsed() + kHealthyWatch;
        for (int round = 0; round < 10000; ++round) {
            if (progress_engine()) {
                check();
                continue;
            }
            const auto next = next_timer();
            if (!next || next->second > until) break;
            fire(next->first, next->second);
            check();
        }
        clock_.set(std::max(clock_.elapsed(), until));
        check_settled();
    }

    SequenceOutcome outcome() { return {std::move(steps_), std::move(violations_)}; }
    bool broken() const { return !violations_.empty(); }

    // RecoveryHost
    void show_shell_page(const RecoveryPage& page) override {
        std::string line = std::string("page ") + trouble_name(page.trouble) + " " + page.address;
        if (page.open_address != page.address) line += " opens " + page.open_address;
        action(line);
        if (!engine_up_) violation("the shell's page was shown with no engine");
        if (page.trouble != Trouble::unsure && page.trouble != Trouble::crashed && is_body_address(page.open_address)) {
            violation("a page that retries by itself opens the address of a request that carried a body");
        }
        replace_load(Load{page.address, false, true, true, false});
    }
    void load_with_get(const std::string& address) override {
        action("get " + address);
        if (is_body_address(address)) violation("a GET of the address of a request that carried a body: " + address);
        if (!engine_up_) violation("a load asked for with no engine");
        replace_load(Load{address, false, false, false, false});
    }
    void reload() override {
        action("reload");
        if (!entry_) return;  // nothing to reload: the engine does nothing
        if (entry_->with_body || is_body_address(entry_->url)) {
            violation("a reload of an entry reached with a body: " + entry_->url);
        }
        replace_load(Load{entry_->url, false, false, false, false});
    }
    void stop_loading() override {
        action("stop");
        if (!load_) return;
        if (load_->with_body && !stopping_) violation("a request that carried a body was stopped without the cashier");
        const Load stopped = *load_;
        load_.reset();
        // Stopped at once: the engine reports the cancellation of the load it had started.
        if (stopped.started && !stopped.shell_page) driver_.load_failed(stopped.url, LoadFailure::other, "cancelled");
    }
    void end_hung_page() override {
        action("end hung page");
        if (!reloading_) violation("a page's process was ended without the cashier's Reload");
        responsive_ = true;
        load_.reset();
    }
    std::string current_address() const override { return entry_ ? entry_->url : std::string(); }
    void start_timer(RecoveryTimer timer, milliseconds delay) override { timers_[timer] = clock_.elapsed() + delay; }
    void cancel_timer(RecoveryTimer timer) override { timers_.erase(timer); }
    void show_notice(Notice notice) override {
        action(std::string("notice ") + notice_name(notice));
        notice_ = notice;
    }
    void restart_engine() override {
        action("restart engine");
        if (engine_up_) violation("the engine was made again while it ran");
        restart_asked_ = true;
    }

private:
    void collect_steps(Choices& choices, std::vector<std::function<void()>>& steps) {
        const auto add = [&](std::function<void()> run) { steps.push_back(std::move(run)); };
        add([this, &choices] {
            static constexpr milliseconds kSpans[] = {100ms, 1s, 3s, 10s, 30s, 2min};
            const milliseconds span = kSpans[choices.below(std::size(kSpans))];
            step("time passes: " + std::to_string(span.count()) + " ms");
            run_until(clock_.elapsed() + span);
        });
        add([this, &choices] {
            const bool available = choices.below(2) == 0;
            step(std::string("the network ") + (available ? "is back" : "is gone"));
            driver_.network_changed(available);
        });
        add([this] {
            visible_ = !visible_;
            step(std::string("the window is ") + (visible_ ? "shown" : "hidden"));
            driver_.visibility_changed(visible_);
        });
        if (engine_up_) engine_steps(choices, add);
        if (!engine_up_ && restart_asked_) {
            add([this] {
                step("the engine has started");
                restart_asked_ = false;
                engine_up_ = true;
                driver_.engine_started();
            });
            add([this] {
                step("the engine could not be started");
                restart_asked_ = false;
                driver_.engine_start_failed();
            });
        }
        cashier_steps(add);
    }

    template <typename Add>
    void engine_steps(Choices& choices, const Add& add) {
        if (responsive_ && entry_ && !entry_->shell_page) {
            add([this, &choices] {
                static constexpr const char* kPages[] = {kStart, kTill, kLocal};
                const char* url = kPages[choices.below(std::size(kPages))];
                step(std::string("the page opens ") + url);
                replace_load(Load{url, false, false, true, false});
                driver_.navigation_started(url, RequestMethod::get);
            });
            add([this] {
                step(std::string("the page sends the sale form to ") + kSale);
                body_addresses_.insert(kSale);
                replace_load(Load{kSale, true, false, true, false, true});
                driver_.navigation_started(kSale, RequestMethod::with_body);
            });
        }
        if (load_ && !load_->shell_page && !load_->started) {
            add([this] {
                step("the load the shell asked for starts: " + load_->url);
                load_->started = true;
                driver_.navigation_started(load_->url, RequestMethod::get);
            });
        }
        if (load_ && !load_->shell_page && load_->started && !load_->committed) {
            add([this, &choices] {
                static constexpr int kStatuses[] = {301, 302, 303, 307, 308};
                const int status = kStatuses[choices.below(std::size(kStatuses))];
                // The host tells the status, or not (0), or the method the engine goes on with.
                enum class Told { its_status, nothing, its_method };
                const auto told = static_cast<Told>(choices.below(3));
                const bool keeps = status == 307 || status == 308;
                load_->with_body = load_->with_body && keeps;
                load_->told_body = load_->told_body && (told == Told::nothing || keeps);
                load_->url = load_->with_body ? kSaleMoved : kTill;
                if (load_->with_body) body_addresses_.insert(kSaleMoved);
                const char* how = told == Told::its_status ? "" : told == Told::nothing ? ", not told" : ", its method told";
                step("the load is redirected (" + std::to_string(status) + how + ") to " + load_->url);
                if (told == Told::its_method) {
                    driver_.navigation_redirected(load_->url,
                                                  load_->with_body ? RequestMethod::with_body : RequestMethod::get);
                } else {
                    driver_.navigation_redirected(load_->url, told == Told::its_status ? status : 0);
                }
            });
            if (responsive_) {
                add([this, &choices] {
                    static constexpr int kStatuses[] = {200, 200, 404, 500, 502, 503};
                    const int status = kStatuses[choices.below(std::size(kStatuses))];
                    commit(status);
                });
            }
        }
        if (load_ && !load_->shell_page && load_->committed) {
            add([this] { finish(); });
        }
        // Only the store's server fails: the shell's own pages are answered by the shell.
        if (load_ && !load_->shell_page && load_->started && is_store_address(load_->url)) {
            add([this, &choices] {
                const bool untrusted = choices.below(4) == 0;
                const std::string url = load_->url;
                step("the load of " + url + (untrusted ? " meets an unverified certificate" : " fails: unreachable"));
                load_.reset();
                driver_.load_failed(url, untrusted ? LoadFailure::untrusted : LoadFailure::unreachable, "failed");
            });
        }
        if (load_ && load_->shell_page) {
            add([this] { commit_shell_page(); });
        }
        if (!replaced_.empty()) {
            add([this] {
                const std::string url = replaced_.front();
                replaced_.erase(replaced_.begin());
                step("the replaced load of " + url + " reports its cancellation");
                driver_.load_failed(url, LoadFailure::other, "cancelled");
            });
        }
        add([this] {
            step("the page's process ends");
            load_.reset();
            replaced_.clear();
            responsive_ = true;
            if (dialog_open_) {
                dialog_open_ = false;
                driver_.engine_dialog_changed(false);
            }
            driver_.web_process_ended("crashed");
        });
        if (entry_) {
            add([this] {
                step(responsive_ ? "the page stops responding" : "the engine says again that the page hangs");
                responsive_ = false;
                driver_.responsiveness_changed(false);
            });
        }
        if (!responsive_) {
            add([this] {
                step("the page answers again");
                responsive_ = true;
                driver_.responsiveness_changed(true);
            });
        }
        add([this] {
            dialog_open_ = !dialog_open_;
            step(std::string("an engine dialog ") + (dialog_open_ ? "opens" : "closes"));
            driver_.engine_dialog_changed(dialog_open_);
        });
        add([this] {
            step("the engine's browser process exits");
            if (dialog_open_) {
                dialog_open_ = false;
                driver_.engine_dialog_changed(false);
            }
            engine_up_ = false;
            driver_.browser_process_exited();
            entry_.reset();
            load_.reset();
            replaced_.clear();
            responsive_ = true;
        });
    }

    template <typename Add>
    void cashier_steps(const Add& add) {
        if (engine_up_ && entry_ && entry_->shell_page && !load_) {
            add([this] {
                step("the cashier presses the button of the shell's page");
                driver_.shell_page_button_pressed();
            });
        }
        const auto choose = [&](NoticeChoice choice, const char* name, bool* scope) {
            add([this, choice, name, scope] {
                step(std::string("the cashier chooses ") + name);
                if (scope == nullptr) {
                    driver_.notice_choice(choice);
                    return;
                }
                Pressing pressing(*scope);
                driver_.notice_choice(choice);
            });
        };
        switch (notice_) {
            case Notice::none: return;
            case Notice::unresponsive:
                choose(NoticeChoice::wait, "Wait", nullptr);
                choose(NoticeChoice::reload, "Reload", &reloading_);
                return;
            case Notice::engine_failed: choose(NoticeChoice::try_again, "Try again", nullptr); return;
            case Notice::slow_store:
                choose(NoticeChoice::keep_waiting, "Keep waiting", nullptr);
                choose(NoticeChoice::stop, "Stop", &stopping_);
                return;
        }
    }

    void commit(int status) {
        step("the store answers " + std::to_string(status) + " and its document commits: " + load_->url);
        load_->committed = true;
        entry_ = Entry{load_->url, load_->with_body, false};
        const std::string url = load_->url;
        driver_.document_committed(url);
        driver_.document_status(url, status);
    }

    void finish() {
        step("the document finishes loading: " + load_->url);
        load_.reset();
        driver_.document_loaded();
    }

    void commit_shell_page() {
        step("the shell's page commits");
        entry_ = Entry{load_->url, false, true};
        load_.reset();
        driver_.shell_page_committed();
    }

    // One piece of the healthy engine's work; false when there is none.
    bool progress_engine() {
        if (!engine_up_ && restart_asked_) {
            step("the engine has started");
            restart_asked_ = false;
            engine_up_ = true;
            driver_.engine_started();
            return true;
        }
        if (!replaced_.empty()) {
            const std::string url = replaced_.front();
            replaced_.erase(replaced_.begin());
            step("the replaced load of " + url + " reports its cancellation");
            driver_.load_failed(url, LoadFailure::other, "cancelled");
            return true;
        }
        if (!engine_up_ || !load_) return false;
        if (load_->shell_page) {
            commit_shell_page();
            return true;
        }
        if (!load_->started) {
            step("the load the shell asked for starts: " + load_->url);
            load_->started = true;
            driver_.navigation_started(load_->url, RequestMethod::get);
            return true;
        }
        if (!load_->committed) {
            if (!responsive_) return false;  // a hung page commits nothing
            commit(200);
            return true;
        }
        finish();
        return true;
    }

    void check_settled() {
        const std::optional<Trouble> shown = driver_.shown();
        if (engine_up_ && entry_ && !entry_->shell_page && !load_) return;  // an engine document
        if (entry_ && entry_->shell_page && !load_ && (shown == Trouble::unsure || shown == Trouble::crashed)) return;
        if (notice_ != Notice::none) return;
        if (engine_up_ && !responsive_) return;  // a hung page: the notice comes once the window is seen
        std::string state = std::string("engine ") + (engine_up_ ? "up" : "down") + ", document " +
                            (entry_ ? entry_->url + (entry_->shell_page ? " (the shell's page)" : "") : "none") +
                            ", load " + (load_ ? load_->url : "none") + ", page " +
                            (shown ? trouble_name(*shown) : "none");
        violation("the healthy store was never reached and nothing waits for the cashier: " + state);
    }

    // The timers, each with its reason.
    void check() {
        for (const auto& [timer, due] : timers_) {
            bool reasoned = true;
            switch (timer) {
                case RecoveryTimer::retry:
                    reasoned = driver_.shown() == Trouble::unreachable || driver_.shown() == Trouble::untrusted;
                    break;
                case RecoveryTimer::load_deadline:
                    reasoned = load_ && !load_->shell_page && !load_->committed;
                    break;
                case RecoveryTimer::unresponsive:
                    reasoned = engine_up_ && !responsive_ && visible_ && !dialog_open_;
                    break;
                case RecoveryTimer::engine_restart:
                    reasoned = !engine_up_;
                    break;
            }
            if (!reasoned) violation(std::string("the ") + timer_name(timer) + " timer is pending without its reason");
        }
        if (notice_ == Notice::slow_store && !(load_ && load_->told_body && !load_->committed)) {
            violation("the notice asks about a slow answer to a request that is not waiting");
        }
        if (notice_ == Notice::unresponsive && responsive_) violation("the notice says a page that answers hangs");
    }

    void replace_load(Load load) {
        if (load_ && load_->started && !load_->shell_page && !load_->committed) replaced_.push_back(load_->url);
        constexpr std::size_t kKept = 4;
        if (replaced_.size() > kKept) replaced_.erase(replaced_.begin());
        load_ = std::move(load);
    }

    bool is_body_address(const std::string& url) const { return body_addresses_.contains(url); }

    std::optional<std::pair<RecoveryTimer, milliseconds>> next_timer() const {
        std::optional<std::pair<RecoveryTimer, milliseconds>> next;
        for (const auto& [timer, due] : timers_) {
            if (!next || due < next->second) next = std::pair{timer, due};
        }
        return next;
    }

    void fire(RecoveryTimer timer, milliseconds due) {
        clock_.set(std::max(clock_.elapsed(), due));
        timers_.erase(timer);
        step(std::string("the ") + timer_name(timer) + " timer fires");
        driver_.timer_fired(timer);
    }

    void run_until(milliseconds until) {
        for (auto next = next_timer(); next && next->second <= until; next = next_timer()) {
            fire(next->first, next->second);
            check();
        }
        clock_.set(std::max(clock_.elapsed(), until));
    }

    void step(const std::string& line) { steps_.push_back(std::to_string(clock_.elapsed().count()) + " " + line); }
    void action(const std::string& line) {
        steps_.push_back("    " + std::to_string(clock_.elapsed().count()) + " " + line);
    }
    void violation(const std::string& what) {
        violations_.push_back(what);
        steps_.push_back("    !! " + what);
    }

    FakeClock clock_;
    RecoveryDriver driver_;
    std::map<RecoveryTimer, milliseconds> timers_;
    std::optional<Load> load_;
    std::optional<Entry> entry_;
    std::vector<std::string> replaced_;  // loads replaced before they committed, whose cancellation is still to come
    std::set<std::string> body_addresses_;
    Notice notice_ = Notice::none;
    bool engine_up_ = true;
    bool restart_asked_ = false;
    bool responsive_ = true;
    bool visible_ = true;
    bool dialog_open_ = false;
    bool reloading_ = false;  // the cashier's Reload is being carried out
    bool stopping_ = false;   // the cashier's Stop is being carried out
    std::vector<std::string> steps_;
    std::vector<std::string> violations_;
};

}  // namespace

SequenceOutcome play_recovery_sequence(Choices& choices, std::size_t max_steps) {
    Window window;
    window.open();
    for (std::size_t step = 0; step < max_steps && !choices.exhausted() && !window.broken(); ++step) {
        window.random_step(choices);
    }
    if (!window.broken()) window.run_healthy();
    return window.outcome();
}

}  // namespace perch::testing
