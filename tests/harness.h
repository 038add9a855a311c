// Running the real kavri binary in a scratch directory, and reading back
// what it left there.
#pragma once

#include <gtest/gtest.h>

#include "scratch.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What a run printed. run_program gives the exact bytes; kavri_test::kavri
// checks that every line ends as the host's text streams end them (LF on
// POSIX, CR LF on Windows) and gives the text with each line end as "\n",
// so that one expected text serves both builds.
struct run_result {
  int status = -1;      // exit status, or -1 when killed by a signal
  std::string out;      // standard output
  std::string err;      // the console channel (standard error)
};

// `text` with each of the host's line ends as "\n"; a line end of the other
// host's kind fails the test.
std::string host_lines(const std::string& text, const char* channel);

struct process_options {
  std::string cwd;  // defaults to the scratch root
  // Changes to the environment that the fixture gives: a value sets the
  // variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  long long file_size_limit = -1;  // RLIMIT_FSIZE for the run, with SIGXFSZ ignored
  int time_limit_ms = 20000;       // the run is killed and the test fails after it
  std::string binary;              // defaults to kavri
  bool exact_bytes = false;        // out and err as written, line ends too
};

// Runs `binary` with `args` (the program name not included) in a clean
// environment of exactly `env`. A run that outlasts `time_limit_ms` is
// killed, with its process group, and fails the test; its status is -2.
run_result run_program(const std::string& binary,
                       const std::vector<std::string>& args,
                       const std::string& cwd,
                       const std::map<std::string, std::string>& env,
                       long long file_size_limit, int time_limit_ms = 20000);

// Sets a file's last-access and last-write times.
void set_times(const std::string& path, long long accessed, long long written);

// The binary under test: KAVRI_TEST_BINARY when set (a wrapper that runs
// another build, such as kavri.exe under Wine), else the one built here.
std::string kavri_binary();
std::string kavri_faults_binary();

// A copy of the binary under test in `dir` (made if need be, searchable
// for all), for a
// test that runs it as another user: that user may not reach the build
// tree, wherever the checkout lies.
std::string binary_for_another_user(const std::string& dir);

// True when the binary under test is the Windows build (KAVRI_TEST_HOST=
// windows): cases that only a POSIX host can show are skipped.
bool testing_windows_build();

// The names Kavri gives a node's files are lower case where the host's
// names keep their case and upper case where they do not. A text with the
// suffix states them as the Windows build spells them ("00010002.DLO"
// _host): on POSIX each such name in it (eight hexadecimal digits, a dot
// and an extension of the outbound: ?LO, ?UT, REQ, $$?, TMP, JOB) is
// lower-cased. Test files set up in the host's case use it too, as a
// tosser of that host would write them.
std::string host_case(const std::string& text);
inline std::string operator""_host(const char* text, size_t size) {
  return host_case(std::string(text, size));
}
// The same names in the case the host's build does not give them (upper
// case on POSIX, lower case on Windows): files of another program, found
// and worked whatever their case.
std::string other_case(const std::string& text);
inline std::string operator""_other(const char* text, size_t size) {
  return other_case(std::string(text, size));
}

// A run that the injected kill ended: a signal on POSIX, status 137 from
// TerminateProcess on Windows.
inline bool was_killed(const run_result& r) {
  return r.status == -1 || (testing_windows_build() && r.status == 137);
}

// Options for a run of the test build (kavri-faults) with the fault plan
// KAVRI_FAULT=`plan`.
process_options faulty(const std::string& plan);

#define POSIX_ONLY(reason)                                    \
  do {                                                        \
    if (testing_windows_build())                              \
      GTEST_SKIP() << "POSIX only: " << (reason);             \
  } while (0)

// A scratch root mapped as drive C, with an empty Outbound directory in it,
// TZ set to UTC0 and nothing else in the environment but PATH.
// A sweep of injected faults: for each call class, the N-th call fails
// (or, with an action, the process is killed there, "kill"), for each N
// from 1 until the fault no longer fires.
struct sweep_plan {
  std::vector<std::string> classes;  // "write", "rename@.kavri-*", ...
  std::string action;                // "" to fail the call
  int limit = 200;                   // an N that still fires fails the test
};

class kavri_test : public scratch_test {
 protected:
  run_result kavri(const std::vector<std::string>& args,
                   const process_options& options = process_options());

  // Runs the sweep: before each run, `lay_out` makes the fixture again;
  // `run` runs the verb with the options it is given (the faulty binary,
  // its plan and the mark that tells whether the fault fired); `check`
  // gets each run whose fault fired, with where it fired ("write:3"), and
  // holds the verb's own invariant. The sweep stops at the first failure.
  // Returns the runs whose fault fired.
  int sweep_each_call(
      const sweep_plan& plan, const std::function<void()>& lay_out,
      const std::function<run_result(const process_options&)>& run,
      const std::function<void(const std::string& where,
                               const run_result& r)>& check);
};

// The usage screen as it must appear on standard output.
extern const char* const usage_screen;
