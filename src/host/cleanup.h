// The clean-up registry: host paths to remove if the process is
// interrupted before it removes them itself (busy flags, temporary files).
// Its slots are fixed, so that an interrupt handler can read them without
// allocating; a path too long for a slot, or one more than the slots hold,
// is not registered (it is then left behind only by an interruption).
#pragma once

#include <cstddef>

constexpr int CLEANUP_SLOTS = 64;
constexpr size_t CLEANUP_PATH = 4096;

// The host path in slot `slot`, or null when the slot is free. Safe to
// call from an interrupt handler.
const char* cleanup_slot(int slot);

// Called by the host's interrupt handler with the interruption's signal
// number (or the host's equivalent): true when the clean-up may run now;
// false when it waits for the last interruptions_wait to end, which then
// ends the process through sys_end_by_interrupt. Safe in a handler.
bool interruption_may_run(int signal_number);
