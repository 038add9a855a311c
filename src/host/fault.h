// Injected failures, for the test build of the host only (kavri-faults).
// The portable host layer asks fault_at before each system call that a
// test may make fail (host/boundary.h), naming the file it works on; in the
// normal build the answer is always 0 and the call costs nothing.
//
// In the test build, KAVRI_FAULT holds items separated by commas:
//
//   CLASS[@PATTERN][:N][:ACTION]
//
// CLASS is the kind of call: write, read, open, create, close, sync,
// rename, remove, truncate, stat (a file's length, times or identity),
// seek, or list (the reading of a directory). PATTERN, a wildcard pattern
// ("*" and "?", case ignored), narrows the item to the calls on a file
// whose name (the last component of its path) matches it: remove@*.$$1,
// sync@.kavri-*. N counts the calls that the item covers, from 1 (the
// default): the N-th of them is hit. ACTION is what happens there:
//   fail  the call fails with EIO (the default);
//   eof   for read: the call reads nothing, as at the end of the file;
//   kill  the process is killed with SIGKILL, as a power loss would;
//   term, int, hup  the process is interrupted with SIGTERM, SIGINT or
//         SIGHUP, as a sysop's kill would (the interrupt clean-up runs);
//   kill-after, term-after, int-after, hup-after  the call is made, and
//         succeeds or fails as the host says; then the process is killed
//         or interrupted, before the caller sees the result.
// An item that cannot be read (a misspelt class or action) is reported on
// standard error and the process aborts: a fault that never fires would
// let a test pass for the wrong reason.
//
// When KAVRI_FAULT_MARK names a file, it is created at the moment a fault
// fires, so that a test can tell when N has gone past the last call.
//
// When KAVRI_TRACE names a file, every call that succeeds and changes a
// file or its place is appended to it, one line each, fields separated by
// tabs: the call, the handle, the host path (or two), a number, and the
// bytes written in hexadecimal. A test replays them to build the states a
// power loss could leave (tests/power_loss.py):
//   open FD PATH ACCESS    create FD PATH      close FD
//   read FD GOT            write FD HEX        seek FD OFFSET
//   truncate FD LENGTH     sync FD             syncdir PATH
//   rename FROM TO REPLACE remove PATH         mkdir PATH
//   say 0 HEX              (standard output written: what the run says)
#pragma once

#include <cstdint>
#include <string>

// The kinds of call that a plan names, in the words of KAVRI_FAULT.
enum class call_class {
  write, read, open, create, close, sync, rename, remove, truncate, stat,
  seek, list,
};

// What fault_at returns for the eof action: the read returns 0 bytes.
constexpr int FAULT_EOF = -2;

#ifdef KAVRI_FAULTS
int fault_at(call_class kind, const std::string& path);
// Called once the call that fault_at was asked about has returned: an
// "-after" action that fault_at chose fires here.
void fault_done();
// A line of the trace (KAVRI_TRACE), when one is asked for.
void trace_call(const char* call, intptr_t handle, const std::string& path,
                const std::string& other, int64_t number, const void* bytes,
                size_t count);

// Per host: end the process as SIGKILL would, and interrupt it with the
// signal (SIGTERM 15, SIGINT 2, SIGHUP 1) so that the clean-up runs.
void fault_kill();
void fault_interrupt(int signal_number);
#else
inline int fault_at(call_class, const std::string&) { return 0; }
inline void fault_done() {}
inline void trace_call(const char*, intptr_t, const std::string&,
                       const std::string&, int64_t, const void*, size_t) {}
#endif
