#pragma once

#include "shell/app/app.h"

namespace kestro {

// Gives the main window the application's default window icon once more.
// A failure is written to the standard error stream; the hook always succeeds.
perch::Result<void> set_main_window_icon(perch::App& app);

}  // namespace kestro
