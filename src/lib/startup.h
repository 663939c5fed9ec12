#pragma once

namespace kestro {

// The program's one path from process start to the shell's event loop. Never
// returns: the process ends with the loop's exit code, or with 101 when
// start-up fails.
[[noreturn]] void run_kestro_pos();

}  // namespace kestro
