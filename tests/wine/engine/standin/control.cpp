#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "object.h"
#include "standin_control.h"

namespace standin {
namespace {

using Reply = std::function<void(json)>;

// Each engine instance made, in order: what a scenario with several web views tells apart.
json engines_json() {
    json all = json::array();
    for (const Engine* engine : all_engines()) {
        all.push_back({{"source", narrow(engine->source)},
                       {"closed", engine->closed},
                       {"hung", engine->hung},
                       {"renderer_ends", engine->renderer_ends},
                       {"documents", engine->documents},
                       {"host_navigations", engine->host_navigations}});
    }
    return all;
}

// Builds a snapshot of the whole state, so it belongs on the UI thread, where commands change that
// state. The counters read with load() are atomic because other threads may read them too. Window
// handles are given as integers, and before an engine exists its fields read as an empty source
// and false.
json records_json() {
    const Runtime& state = runtime();
    const Records& records = state.records;
    json calls = json::object();
    for (const auto& [name, count] : records.calls) calls[name] = count;
    json handlers = json::object();
    for (const auto& [name, count] : records.handlers) handlers[name] = count;
    return {{"violations", records.violations},
            {"not_implemented", records.not_implemented},
            {"calls", calls},
            {"order", records.order},
            {"environment", records.environment},
            {"at_navigate", records.at_navigate},
            {"at_each_navigate", records.at_each_navigate},
            {"navigations", records.navigations},
            {"executed_scripts", records.executed_scripts},
            {"injected_scripts", records.injected_scripts},
            {"filters", records.filters},
            {"removed_filters", records.removed_filters},
            {"page", records.page},
            {"page_headers", records.page_headers},
            {"loads", records.loads},
            {"documents", records.documents},
            {"pagehides", records.pagehides.load()},
            {"source", state.engine != nullptr ? narrow(state.engine->source) : std::string()},
            {"resubmission_prompt", state.engine != nullptr && state.engine->resubmission_prompt},
            {"settings", records.settings},
            {"handlers", handlers},
            {"allow_external_drop", records.allow_external_drop},
            {"close_calls", records.close_calls.load()},
            {"parent_position_notifications", records.parent_position_notifications},
            {"reloads", records.reloads},
            {"renderer_ends", records.renderer_ends},
            {"engines", engines_json()},
            {"error_pages", records.error_pages},
            {"browser_exits_heard", records.browser_exits_heard.load()},
            {"browser_running", state.engine != nullptr && state.engine->browser_running},
            {"external_drops_refused", records.external_drops_refused},
            {"external_drops_taken", records.external_drops_taken},
            {"bounds", {records.bounds.left, records.bounds.top, records.bounds.right, records.bounds.bottom}},
            {"parent", reinterpret_cast<std::uintptr_t>(records.parent)},
            {"child", reinterpret_cast<std::uintptr_t>(records.child)},
            {"ui_thread", state.ui_thread.load()},
            {"live_objects", state.live_objects.load()},
            {"handlers_held", state.held_handlers.size()},
            {"navigated", state.navigated},
            {"navigation_completed", state.navigation_completed}};
}

// Simple flags and results are written on each call, so one left out returns to its default: an
// empty object means a runtime that is present and creations that succeed with S_OK.
void configure(const json& given) {
    Config& config = runtime().config;
    config.runtime_missing = given.value("runtime_missing", false);
    config.old_runtime = given.value("old_runtime", false);
    config.environment_result = given.value("environment_result", S_OK);
    config.controller_result = given.value("controller_result", S_OK);
    config.environment_never_answers = given.value("environment_never_answers", false);
    config.controller_held = given.value("controller_held", false);
    config.scripts_never_answer = given.value("scripts_never_answer", false);
    config.browser_never_exits = given.value("browser_never_exits", false);
    config.runtime_before_frame_ids = given.value("runtime_before_frame_ids", false);
    config.main_frame_unlisted = given.value("main_frame_unlisted", false);
    config.renderer_end_unreported = given.value("renderer_end_unreported", false);
    config.renderer_ends_while_listed = given.value("renderer_ends_while_listed", false);
    // Held in a named variable because items() refers to the object it walks; a temporary would be
    // gone before the loop body ran.
    const json failing = given.value("failing_methods", json::object());
    for (const auto& [name, result] : failing.items()) {
        config.failing_methods[name] = result.get<HRESULT>();
    }
    // {"2": {"result": hr}} or {"2": {"never": true}}: the second creation fails or never answers.
    const auto faults = [&](const char* key, std::map<int, Config::CreationFault>& into) {
        const json listed = given.value(key, json::object());
        for (const auto& [nth, fault] : listed.items()) {
            // The key is the creation's number as text, so "2" becomes 2, and a key that is not a
            // number makes stoi throw. {"never": true} gives the pair S_OK and true.
            into[std::stoi(nth)] = {fault.value("result", S_OK), fault.value("never", false)};
        }
    };
    faults("environment_faults", config.environment_faults);
    faults("controller_faults", config.controller_faults);
    config.network_silent = given.value("network_silent", false);
    config.server_statuses = given.value("server_statuses", std::vector<int>{});
    // Presence decides, not the value: 0 is itself a valid error status, so it cannot mean that
    // the network works.
    if (given.contains("network_failure")) {
        config.network_failure = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(given.value("network_failure", 0));
    }
}

// The engine a command is for: {"engine": n} the n-th made (from 1), else the last made.
Engine* engine_or_error(const json& command, const Reply& reply) {
    // Sends the error reply itself when it returns null, so a caller must then do nothing more.
    Engine* engine = runtime().engine;
    if (command.contains("engine")) {
        const std::vector<Engine*> all = all_engines();
        const int nth = command.value("engine", 0);
        // With two engines made, 2 picks all[1] and 3 gives the error. Testing for at least 1
        // before the cast keeps a negative number from turning into a huge unsigned one.
        engine = nth >= 1 && static_cast<std::size_t>(nth) <= all.size() ? all[nth - 1] : nullptr;
    }
    if (engine == nullptr) reply({{"error", "no such engine"}});
    return engine;
}

// Runs one command; `reply` is called once, now or later, on the UI thread.
void run(const json& command, const Reply& reply) {
    // A branch may pass `reply` on and return before it is called, so whatever an answer needs
    // later must be captured by value.
    const std::string op = command.value("op", "");
    if (op == "configure") {
        // Comes before anything else, so that later commands from other threads are queued to this
        // thread instead of running where they were sent.
        adopt_ui_thread();
        configure(command);
        reply({{"ok", true}});
    } else if (op == "records") {
        reply(records_json());
    } else if (op == "network") {
        // {"failure": status} takes the network down with that error, {"silent": true} leaves
        // every load unanswered; without either, brings it back.
        auto& failure = runtime().config.network_failure;
        // Cleared first in all cases, so {"silent": true} also removes an earlier failure, and a
        // command with neither field restores a working network.
        failure.reset();
        runtime().config.network_silent = command.value("silent", false);
        if (command.contains("failure")) failure = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command.value("failure", 0));
        reply({{"ok", true}});
    } else if (op == "release_controller") {
        // Lets a held controller creation go on. The stored function is dropped afterwards, so a
        // second release does nothing and still answers ok.
        if (runtime().release_controller) runtime().release_controller();
        runtime().release_controller = nullptr;
        reply({{"ok", true}});
    } else if (op == "request") {
        if (Engine* engine = engine_or_error(command, reply)) {
            // The context matters to the filter check as well as the address: the same URL can be
            // filtered as a document and not as a fetch. Anything but "document" counts as a
            // fetch.
            const auto context = command.value("context", "") == "document" ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                                                                            : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
            // A request no filter takes goes to the network; the shell never sees it.
            if (!filtered(*engine, wide_with_markers(command.value("url", "")), context)) {
                reply({{"outcome", "not filtered"}});
                return;
            }
            // Passes the reply along, since the shell may answer the request after this function
            // has returned.
            fire_resource_request(*engine, command, reply);
        }
    } else if (op == "message") {
        if (Engine* engine = engine_or_error(command, reply)) {
            // The sender defaults to the engine's current page; a scenario names another source to
            // test a message from elsewhere.
            fire_web_message(*engine, wide_with_markers(command.value("source", narrow(engine->source))),
                             wide_with_markers(command.value("text", "")));
            reply({{"ok", true}});
        }
    } else if (op == "close_requested") {
        if (Engine* engine = engine_or_error(command, reply)) {
            fire_window_close_requested(*engine);
            reply({{"ok", true}});
        }
    } else if (op == "process_failed") {
        if (Engine* engine = engine_or_error(command, reply)) {
            // Kind 0 is the browser process exiting, so a command without "kind" takes the browser
            // path below.
            const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 0));
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                // A browser exit involves two events, not one, so it goes through the same
                // function as "browser_exit", with its default order.
                browser_process_exits(*engine, false);
            } else {
                fire_process_failed(*engine, kind);
            }
            reply({{"ok", true}});
        }
    } else if (op == "browser_exit") {
        // {"exited_event_first": bool}: which of the two events comes first.
        if (Engine* engine = engine_or_error(command, reply)) {
            browser_process_exits(*engine, command.value("exited_event_first", false));
            reply({{"ok", true}});
        }
    } else if (op == "hang") {
        // {"cadence_ms": n}: the page hangs; RENDER_PROCESS_UNRESPONSIVE every n ms until "recover".
        if (Engine* engine = engine_or_error(command, reply)) {
            // Answers as soon as the hang has begun; the reports go on at the given interval, by
            // default every 5000 ms.
            hang_page(*engine, command.value("cadence_ms", 5000u));
            reply({{"ok", true}});
        }
    } else if (op == "recover") {
        if (Engine* engine = engine_or_error(command, reply)) {
            recover_page(*engine);
            reply({{"ok", true}});
        }
    } else if (op == "answer_prompt") {
        // {"resend": bool}: the user answers the form resubmission prompt.
        if (Engine* engine = engine_or_error(command, reply)) {
            // Saved before the prompt is cleared, so that the answer can tell whether there was a
            // prompt at all. Without one, "resend" navigates nowhere.
            const bool was_up = engine->resubmission_prompt;
            engine->resubmission_prompt = false;
            if (was_up && command.value("resend", false)) {
                // Repeats the current entry with the method it was first requested by, so a page
                // reached by POST is posted again.
                navigate(*engine, NavigationRequest(engine->source, engine->entry_method));
            }
            reply({{"ok", true}, {"was_up", was_up}});
        }
    } else if (op == "external_drop") {
        // {"x", "y" (screen), "paths": [...], "allowed": DROPEFFECT bits}: a drag from another program.
        std::vector<std::wstring> paths;
        for (const auto& path : command.value("paths", json::array())) paths.push_back(wide(path.get<std::string>()));
        reply(external_drop({command.value("x", 0), command.value("y", 0)}, paths,
                            command.value("allowed", static_cast<DWORD>(DROPEFFECT_COPY))));
    } else if (op == "accelerator_key") {
        // {"key": virtual key, "held": [virtual keys], "system": bool, "repeat": bool, "up": bool}:
        // answers {"reported": bool, "handled": bool}.
        if (Engine* engine = engine_or_error(command, reply)) {
            // The two flags choose among four event kinds: system true with up false gives
            // SYSTEM_KEY_DOWN, the kind for keys pressed together with Alt.
            const bool system = command.value("system", false);
            const bool up = command.value("up", false);
            const auto kind = system ? (up ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                                     : (up ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
            // The outcome separates a key the shell was never told about from one it was told
            // about and left unhandled.
            const KeyOutcome outcome = fire_accelerator_key(*engine, kind, command.value("key", 0u),
                                                            command.value("held", std::vector<UINT>{}),
                                                            command.value("repeat", false));
            reply({{"ok", true}, {"reported", outcome.reported}, {"handled", outcome.handled}});
        }
    } else if (op == "navigate_page") {
        // The page goes to {"url"} itself ({"method"}: how it asked); with
        // "ask" the shell's NavigationStarting handlers are asked first, without
        // it the scenario just puts the page there. Answers once it is over.
        if (Engine* engine = engine_or_error(command, reply)) {
            NavigationRequest request{wide(command.value("url", "")), command.value("method", "GET"),
                                      command.value("ask", false)};
            // Set just when the command names it; otherwise the request keeps its own default
            // instead of being forced to succeed.
            if (command.contains("success")) request.success = command.value("success", true);
            request.status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(command.value("status", 0));
            // {"history": "POST"}: Back or Forward to an entry first requested so.
            if (command.contains("history")) {
                // The entry's method is kept apart from the request's own: going Back to a page
                // once reached by POST is a history navigation whose entry says POST.
                request.kind = COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
                request.entry_method = command.value("history", "GET");
            }
            // {"wait": false}: answers at once, for a load that may never end.
            const bool wait = command.value("wait", true);
            // Captures `reply` and `wait` by value, because the load can end long after run() has
            // returned. When `wait` is false this callback stays silent and the line after it
            // answers instead.
            navigate(*engine, request, [reply, wait](const std::string& how) {
                if (wait) reply({{"ok", true}, {"outcome", how}, {"cancelled", how == "cancelled"}});
            });
            if (!wait) reply({{"ok", true}});
        }
    } else {
        reply({{"error", "unknown op `" + op + "`"}});
    }
}

char* copy_out(const json& answer) {
    // Invalid UTF-8 is replaced rather than thrown on, so text taken from a page cannot raise an
    // exception through the C interface.
    const std::string text = answer.dump(-1, ' ', false, json::error_handler_t::replace);
    // The extra byte holds the terminating zero. If the allocation fails the result is null, which
    // the caller has to handle.
    auto* copy = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Where the asking thread and the UI thread meet. Both hold it through a shared_ptr, so a reply
// that comes after the asker has timed out still writes to live memory.
struct Waiter {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<json> answer;
};

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" char* standin_control(const char* command_text) {
    // Null text is parsed as an empty string, which is not JSON, so it gets the error answer
    // below.
    const json command = json::parse(command_text != nullptr ? command_text : "", nullptr, false);
    if (command.is_discarded()) return copy_out({{"error", "the command is not JSON"}});
    Runtime& state = runtime();
    if (command.value("op", "") == "progress") {
        // Answered on the calling thread: what the engine saw of the shell's end so far.
        const Records& records = state.records;
        // Reads atomics and takes no lock, so it answers even while the UI thread is busy or its
        // loop has ended.
        return copy_out({{"close_calls", records.close_calls.load()},
                         {"pagehides", records.pagehides.load()},
                         {"browser_exits_heard", records.browser_exits_heard.load()}});
    }
    // The scenario configures the engine on the thread that will run the shell;
    // until then, and on that thread, commands run at once.
    const bool inline_run = state.ui_thread.load() == 0 || GetCurrentThreadId() == state.ui_thread.load();
    auto waiter = std::make_shared<Waiter>();
    auto reply = [waiter](json answer) {
        const std::lock_guard lock(waiter->mutex);
        // The first answer stays; a second reply to the same command is ignored.
        if (!waiter->answer) waiter->answer = std::move(answer);
        waiter->ready.notify_all();
    };
    if (inline_run) {
        // Runs to its end before the lock below is taken, because a reply made during it locks the
        // same mutex on this thread. A command that answers later should come from another thread:
        // the wait below would block the UI thread that has to produce the answer.
        run(command, reply);
    } else {
        // Copies the command and the reply, since the queued work may run after this call has
        // timed out and returned.
        later([command, reply] { run(command, reply); });
    }
    std::unique_lock lock(waiter->mutex);
    const int seconds = command.value("timeout_seconds", 20);
    // The condition is tested before sleeping, so an answer already given returns at once. A
    // timeout ends just the wait: the queued command is not withdrawn and may still take effect. A
    // records command from the driver waits 2 seconds, one without the field 20.
    if (!waiter->ready.wait_for(lock, std::chrono::seconds(seconds), [&] { return waiter->answer.has_value(); })) {
        return copy_out({{"error", "timed out: the UI thread did not run the command"}});
    }
    return copy_out(*waiter->answer);
}

// Matches the CoTaskMemAlloc in copy_out, so the text is freed by the allocator that made it. Null
// is accepted.
extern "C" void standin_free(char* answer) { CoTaskMemFree(answer); }
