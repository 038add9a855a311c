// The two ways in which a run ends early.
#pragma once

// Writes the usage screen to standard output and exits with status 1.
[[noreturn]] void show_usage();

// Reports a fatal error on the console ("ERR: message (detail)"), then
// shows the usage screen. `detail` may be null.
[[noreturn]] void fatal_error(const char* message, const char* detail);
