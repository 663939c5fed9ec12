#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/command_interpreter.h"
#include "os/registry.h"

namespace kestro {

namespace os = perch::os;

// What a command answers: a success text or an error text.
struct CommandOutcome {
    bool ok = false;
    std::string text;
    bool operator==(const CommandOutcome&) const = default;
};

inline constexpr std::string_view kUninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kProductDisplayName = "kestro pos";
inline constexpr std::string_view kUninstallerLaunched =
    "Uninstaller launched. Please follow its prompts. The Kestro POS window will close when the uninstaller is ready.";
inline constexpr std::string_view kNoInstallerRegistered =
    "No installer is registered for Kestro POS on this computer. If you used the portable .exe, just delete it. "
    "Otherwise, try uninstalling from Settings \u2192 Apps.";

// The "UninstallString" of the first entry under `root`'s uninstall key whose
// "DisplayName" is the product's name (ASCII case ignored, nothing trimmed);
// nothing when there is none. Every key it opens is closed again.
std::optional<std::string> find_uninstall_string(os::Registry& registry, os::RegistryRoot root);

// Reads one string value: REG_SZ, REG_EXPAND_SZ (unexpanded) or REG_MULTI_SZ
// (inner NULs become line feeds), trailing NULs removed. Returns the Windows
// error code on failure (kErrorBadFileType for any other type).
long read_string_value(os::Registry& registry, os::RegistryKey key, std::u16string_view name, std::string& value);

// Has the command interpreter run the uninstall command, and returns at once.
CommandOutcome launch_uninstaller(os::CommandInterpreter& interpreter, const std::string& uninstall_command);

// The command body: the user's root, then the machine's, then the launch.
CommandOutcome uninstall_app(os::Registry& registry, os::CommandInterpreter& interpreter);

}  // namespace kestro
