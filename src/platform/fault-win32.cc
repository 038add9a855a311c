// How the test build ends the process at an injected fault on Windows.
#include <windows.h>

#include "platform/fault.h"

// As a kill -9 would: no clean-up runs. 137 is what a shell reports for it.
void fault_kill() { TerminateProcess(GetCurrentProcess(), 137); }

// Windows has no signal a process can send itself and then run its
// clean-up for in order; the interruption ends the process as a kill.
void fault_interrupt() { fault_kill(); }
