/*
 * Connects the path commands that a page sends to the plain functions of path_commands.h. The
 * handlers read their arguments, call one function and answer with its value or its error, and
 * they keep no state between calls. Commands with a single path and a text result share on_path,
 * while those that take a list or answer with a boolean read their arguments themselves.
 */
#include "shell/commands/area.h"
#include "shell/commands/command_host.h"
#include "shell/commands/path_commands.h"

namespace perch {
namespace {

// Runs `work` on the named string argument and answers with its text result.
template <typename Work>
void on_path(Invoke& call, const CommandArgs& args, Work work) {
    // A missing or unreadable path is answered here, so `work` runs only with a string.
    const Result<std::string> path = args.required<std::string>("path");
    if (!path) return answer(call, path.error());
    // `work` may be a lambda or a plain function, as long as its result converts to
    // Result<std::string>. It has finished when on_path returns, so it may capture the caller's
    // locals by reference.
    Result<std::string> result = work(path.value());
    if (!result) return answer(call, result.error());
    answer(call, nlohmann::json(std::move(result).value()));
}

}  // namespace

const Area& path_area() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const Area area = {
        {"resolve_directory",
         [](CommandHost& app, Invoke& call, const CommandArgs& args) {
             const Result<std::string> directory = args.required<std::string>("directory");
             if (!directory) return answer(call, directory.error());
             const Result<std::optional<std::string>> path = args.optional<std::string>("path");
             if (!path) return answer(call, path.error());
             // The identifier comes from the app's configuration and not from the page, which
             // chooses only the directory name and the path below it.
             Result<std::string> resolved =
                 resolve_directory(directory.value(), app.config().identifier, path.value());
             if (!resolved) return answer(call, resolved.error());
             answer(call, nlohmann::json(std::move(resolved).value()));
         }},
        {"resolve",
         [](CommandHost&, Invoke& call, const CommandArgs& args) {
             const Result<std::vector<std::string>> paths = args.required<std::vector<std::string>>("paths");
             if (!paths) return answer(call, paths.error());
             // resolve_paths returns plain text and has no error to pass on, unlike
             // resolve_directory.
             answer(call, nlohmann::json(resolve_paths(paths.value())));
         }},
        {"normalize",
         [](CommandHost&, Invoke& call, const CommandArgs& args) {
             // normalize_path returns a plain string, so the lambda names its return type to wrap
             // it in the Result that on_path checks.
             on_path(call, args, [](const std::string& path) -> Result<std::string> { return normalize_path(path); });
         }},
        {"join",
         [](CommandHost&, Invoke& call, const CommandArgs& args) {
             const Result<std::vector<std::string>> paths = args.required<std::vector<std::string>>("paths");
             if (!paths) return answer(call, paths.error());
             answer(call, nlohmann::json(join_paths(paths.value())));
         }},
        {"dirname", [](CommandHost&, Invoke& call, const CommandArgs& args) { on_path(call, args, &path_dirname); }},
        {"extname", [](CommandHost&, Invoke& call, const CommandArgs& args) { on_path(call, args, &path_extname); }},
        {"basename",
         [](CommandHost&, Invoke& call, const CommandArgs& args) {
             // Read before on_path, so when both arguments are bad the error about `ext` is the
             // one answered.
             const Result<std::optional<std::string>> ext = args.optional<std::string>("ext");
             if (!ext) return answer(call, ext.error());
             on_path(call, args, [&](const std::string& path) { return path_basename(path, ext.value()); });
         }},
        {"is_absolute",
         [](CommandHost&, Invoke& call, const CommandArgs& args) {
             // The result is a boolean, which on_path cannot carry, so the argument is read here.
             const Result<std::string> path = args.required<std::string>("path");
             if (!path) return answer(call, path.error());
             answer(call, nlohmann::json(path_is_absolute(path.value())));
         }},
    };
    return area;
}

}  // namespace perch
