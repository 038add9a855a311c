// Injected failures, for the test build of the host only (kavri-faults).
// Each host primitive asks fault_at before its system call; in the normal
// build the answer is always 0 and the call costs nothing.
//
// In the test build, KAVRI_FAULT="<class>:<n>" makes the n-th call of that
// class (write, read, open, create, close, sync, rename, remove, truncate)
// fail with EIO, and "<class>:<n>:kill" kills the process there with
// SIGKILL, as a power loss or a kill -9 would; "<class>:<n>:term" sends
// the process SIGTERM there, as a sysop's kill would. Several such items
// may be given, separated by commas. When KAVRI_FAULT_MARK names a file, it is
// created at the moment the fault fires, so that a test can tell when n has
// gone past the last call of the class.
#pragma once

#ifdef KAVRI_FAULTS
int fault_at(const char* call_class);

// Per host: end the process as SIGKILL would, and interrupt it as SIGTERM
// would (the interrupt clean-up runs).
void fault_kill();
void fault_interrupt();
#else
inline int fault_at(const char*) { return 0; }
#endif
