#include "harness.h"

#include <regex>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// The monotonic clock does not jump when the wall clock is set, so a deadline built on it stays
// valid. A reading of 5 s and 250000000 ns gives 5250.
static long long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Reads both pipes to their ends together, so that neither child stream
// can fill its pipe and stall the child. False when the time limit passed
// first.
static bool drain(int out_fd, int err_fd, std::string* out, std::string* err,
                  long long deadline) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    // Worked out anew each round, so a child that trickles output cannot stretch the limit. It
    // also bounds how long poll may sleep.
    long long left = deadline - now_ms();
    if (left <= 0) {
      // A stream that already ended has descriptor -1 and must not be closed again.
      for (auto& f : fds)
        if (f.fd >= 0)
          close(f.fd);
      return false;
    }
    int ready = poll(fds, 2, static_cast<int>(left));
    // A timeout goes back to the top, where the deadline check closes the pipes and reports
    // failure.
    if (ready == 0)
      continue;
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as readable, since the pipe may still hold bytes after its writer closed;
      // reads return those first and 0 only after them.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file and a real read error both finish the stream; an interrupted read leaves it
        // open for the next round.
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished slot stays in the array without waking
        // it.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

run_result run_program(const std::string& binary,
                       const std::vector<std::string>& args,
                       const std::string& cwd,
                       const std::map<std::string, std::string>& env,
                       long long file_size_limit, int time_limit_ms) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    return run_result();
  // Filled completely before envp takes pointers into it, because a growing vector could move the
  // strings.
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : env)
    env_texts.push_back(name + "=" + value);
  // Both pointer lists are built before the fork, so the child has nothing to allocate before
  // execve.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_texts)
    envp.push_back(&e[0]);
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // The child leads a process group of its own, so the kill below also reaches processes it
    // starts, such as those of a wrapper.
    setpgid(0, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Status 126 means the directory could not be entered, 127 that the program could not be
    // started. _exit keeps the child from running the test process's exit handlers or flushing its
    // copied buffers.
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    if (file_size_limit >= 0) {
      // An ignored signal stays ignored across execve, so a write beyond the limit fails with an
      // error instead of killing the program. A limit of 0 is a real one; only negative values
      // mean none.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends: a pipe reports its end only when no writer is left,
  // and drain would otherwise wait until the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  run_result result;
  long long deadline = now_ms() + time_limit_ms;
  bool in_time = drain(out_pipe[0], err_pipe[0], &result.out, &result.err,
                       deadline);
  int status = 0;
  // Closed pipes do not prove that the process has ended, so its exit is polled for under the same
  // deadline.
  while (in_time && waitpid(pid, &status, WNOHANG) == 0) {
    if (now_ms() >= deadline) {
      in_time = false;
      break;
    }
    usleep(1000);
  }
  if (!in_time) {
    // The group goes first, then the process itself in case it has not reached setpgid yet. The
    // blocking wait afterwards reaps it.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << binary << " ran longer than " << time_limit_ms
                  << " ms and was killed";
    result.status = -2;
    return result;
  }
  // Exit codes lie between 0 and 255, so -1 for a signal and -2 for a timeout cannot be mistaken
  // for one.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void set_times(const std::string& path, long long accessed,
               long long written) {
  struct timespec times[2];
  times[0].tv_sec = accessed;
  times[0].tv_nsec = 0;
  times[1].tv_sec = written;
  times[1].tv_nsec = 0;
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
  // failure.
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

std::string kavri_binary() {
  const char* wrapper = getenv("KAVRI_TEST_BINARY");
  // A variable that is set but empty counts as unset.
  return wrapper && *wrapper ? wrapper : KAVRI_BINARY;
}

std::string binary_for_another_user(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::string copy = dir + "/kavri";
  std::filesystem::copy_file(kavri_binary(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  chmod(dir.c_str(), 0755);
  return copy;
}

std::string kavri_faults_binary() {
  const char* wrapper = getenv("KAVRI_TEST_FAULTS_BINARY");
  return wrapper && *wrapper ? wrapper : KAVRI_FAULTS_BINARY;
}

bool testing_windows_build() {
  const char* host = getenv("KAVRI_TEST_HOST");
  return host && std::string(host) == "windows";
}

namespace {
std::string without_loader_lines(const std::string& text) {
  static const std::string head = "Inconsistency detected by ld.so: ";
  std::string kept;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    bool loader = text.compare(at, head.size(), head) == 0 &&
                  (at == 0 || text[at - 1] == '\n');
    if (!loader)
      kept.append(text, at, end - at);
    at = end;
  }
  return kept;
}
}  // namespace

run_result kavri_test::kavri(const std::vector<std::string>& args,
                             const process_options& options) {
  std::map<std::string, std::string> env{
      {"PATH", "/usr/bin:/bin"}, {"KAVRI_DRIVE_C", root}, {"TZ", "UTC0"},
      // No configuration but the one a test names: not the machine's.
      {"KAVRI_CONFIG", ""},
      // Nor the machine's nodelist, nor its system log.
      {"KAVRI_NODELIST", ""},
      {"KAVRI_LOG", ""},
      // The canary in place of the machine's configuration and binkd's
      // units, wherever a run would look for them by default: a run that
      // reads it fails the suite (tests/canary.py).
      {"KAVRI_TEST_DEFAULT_CONFIG", KAVRI_CANARY "/binkd.cfg"},
      {"SYSTEMD_UNIT_PATH", KAVRI_CANARY "/units"}};
  // The whole suite runs once more with names asked for rather than
  // listed (CMakeLists.txt): the switch goes through to every run.
  if (const char* ask = getenv("KAVRI_FORCE_ASK"))
    env["KAVRI_FORCE_ASK"] = ask;
  for (const auto& [name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  // The product reads the machine's configuration when none is named: a
  // test that takes KAVRI_CONFIG away from it gets the canary instead.
  if (!env.count("KAVRI_CONFIG") &&
      (options.binary.empty() || options.binary == kavri_binary()) &&
      env.count("KAVRI_TEST_DEFAULT_CONFIG"))
    env["KAVRI_CONFIG"] = env["KAVRI_TEST_DEFAULT_CONFIG"];
  auto run = [&] {
    return run_program(options.binary.empty() ? kavri_binary()
                                              : options.binary,
                       args, options.cwd.empty() ? root : options.cwd, env,
                       options.file_size_limit, options.time_limit_ms);
  };
  run_result r = run();
  // Kavri never ends with status 1 without a word; under Wine, that is a
  // Wine that failed to start the program, which then never ran: once
  // more. Each such start is written down (KAVRI_TEST_WINE_STARTS), and
  // the Windows stage says how many there were, so that a failure of
  // Wine's is counted, never hidden.
  if (testing_windows_build() && r.status == 1 && r.out.empty() &&
      r.err.empty()) {
    if (const char* log = getenv("KAVRI_TEST_WINE_STARTS")) {
      const testing::TestInfo* t =
          testing::UnitTest::GetInstance()->current_test_info();
      std::ofstream(log, std::ios::app)
          << (t ? std::string(t->test_suite_name()) + "." + t->name() : "?")
          << ": " << (args.empty() ? "" : args.front()) << "\n";
    }
    r = run();
  }
  // Under Wine a process that a kill ends as it exits may leave a line of
  // the Linux loader that runs Wine itself ("Inconsistency detected by
  // ld.so: dl-fini.c: ..."), in the loader's own words and line end: that
  // line is Wine's, never Kavri's, and is taken out of what Kavri said.
  // Each such end is written down with the status it left
  // (KAVRI_TEST_WINE_EXITS), for the Windows stage to list: that status
  // may be the loader's rather than Kavri's.
  if (testing_windows_build()) {
    std::string kept = without_loader_lines(r.err);
    const char* log = getenv("KAVRI_TEST_WINE_EXITS");
    if (kept != r.err && log) {
      const testing::TestInfo* t =
          testing::UnitTest::GetInstance()->current_test_info();
      std::ofstream(log, std::ios::app)
          << (t ? std::string(t->test_suite_name()) + "." + t->name() : "?")
          << ": " << (args.empty() ? "" : args.front()) << ", status "
          << r.status << "\n";
    }
    r.err = kept;
  }
  if (!options.exact_bytes) {
    r.out = host_lines(r.out, "standard output");
    r.err = host_lines(r.err, "the console");
  }
  return r;
}

namespace {
// `text` with each outbound name in it in lower or upper case.
std::string names_in_case(const std::string& text, bool lower) {
  // Matches 00010002.DLO through the "lo" branch and 00010002.$$5 through the "$$" one, in either
  // case; 00010002.ZIP is left alone.
  static const std::regex name(
      "[0-9a-f]{8}\\.([a-z$](lo|ut)|req|\\$\\$[0-9a-z]|tmp|job)",
      std::regex::icase);
  std::string out = text;
  // Matches are sought in `text` while `out` is changed. Changing case keeps the length, so
  // positions fit both.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
       it != std::sregex_iterator(); ++it) {
    size_t from = static_cast<size_t>(it->position());
    for (size_t i = from; i < from + static_cast<size_t>(it->length()); ++i)
      out[i] = static_cast<char>(lower ? tolower(out[i]) : toupper(out[i]));
  }
  return out;
}
}  // namespace

std::string host_case(const std::string& text) {
  return testing_windows_build() ? text : names_in_case(text, true);
}

std::string other_case(const std::string& text) {
  return names_in_case(text, testing_windows_build());
}

std::string host_lines(const std::string& text, const char* channel) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    // A CR without an LF after it is ordinary text and is copied as it stands.
    bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
    if (text[at] == '\n' || crlf) {
      // The first wrong line end fails the test and hands the text back unconverted.
      if (crlf != testing_windows_build()) {
        ADD_FAILURE() << "a line of " << channel << " ends with "
                      << (crlf ? "CR LF" : "LF alone") << " at byte " << at
                      << ":\n" << text;
        return text;
      }
      // Steps over the LF of a pair: in "a\r\nb" the index goes from 1 to 2, and the loop moves on
      // to "b".
      at += crlf;
      lines += '\n';
    } else {
      lines += text[at];
    }
  }
  return lines;
}

// Line ends are plain "\n", to be compared with output that host_lines has already converted.
const char* const usage_screen =
    "\n\n\n\tUSAGE: \n\n"
    "Kavri [POLL][GET][SEND][STOP] [FILE(s)] -[S][C][H][D]Net/Node "
    "[!Password]\n"
    "           [-POutboundPath]\n\n"
    "The first arguement must be one of these.\n\n"
    "POLL ....... Generate a Null *.?LO file for each Net/Node listed\n"
    "GET ........ WaZoo Request File(s) from Net/Node (may need !Password) "
    "\n"
    "UPDATE ..... Ask for a file update. Give your file's FULL PATH!!\n"
    "SEND ....... Send File(s) to Net/Node\n"
    "TRUNC ...... Send File(s) to Net/Node, and then set it to 0 length\n"
    "KILL ....... Send File(s) to Net/Node, and then delete it "
    "(Binkley!!)\n"
    "STOP ....... Create a *.$$5 file to stop outbound calls.\n"
    "HOLD ....... Change any mail for the boards on the command line to "
    "hold.\n"
    "CRASH ...... Change any mail for the boards on the command line to "
    "crash.\n"
    "DIRECT ..... Change any mail for the boards on the command line to "
    "direct.\n"
    "You may Poll/Send/Get to/from multiple boards and files, but each "
    "Net/Node \n"
    "MUST begin with the -[c][h][d] where:\n\n"
    "\tC ........ Continuous Mail packet is created.\n"
    "\tH ........ Hold Mail packet is created.\n"
    "\tD ........ Direct Mail packet is created.\n"
    "\tS ........ Used only to stop calls to a board\n"
    "\tQ ........ Used with Binkley >2.10 to generate turn-around list\n"
    "\tP ........ Change the outbound path from the default C:OUTBOUND\n"
    "\t           to match whatever you use.\n\n"
    "You can operate on multiple boards, but you can carry on one TYPE of "
    "\n"
    "transaction each run.  If you need to use a password with a "
    "file-request\n"
    "then only the LAST password entered will have any effect. Be "
    "careful!\n"
    "Some of these commands may not work with your mailer!\n"
    "\t\t\t\t\t\tKavri, outbound queue tool\n";

int kavri_test::sweep_each_call(
    const sweep_plan& plan, const std::function<void()>& lay_out,
    const std::function<run_result(const process_options&)>& run,
    const std::function<void(const std::string& where, const run_result& r)>&
        check) {
  const std::string mark = root + "/fired";
  int fired = 0;
  for (const std::string& c : plan.classes) {
    int n = 1;
    for (; n <= plan.limit; ++n) {
      lay_out();
      unlink(mark.c_str());
      std::string where = c + ":" + std::to_string(n);
      process_options o =
          faulty(where + (plan.action.empty() ? "" : ":" + plan.action));
      o.env["KAVRI_FAULT_MARK"] = mark;
      run_result r = run(o);
      if (!std::filesystem::exists(mark))
        break;
      ++fired;
      check(where, r);
      if (::testing::Test::HasFailure())
        return fired;  // the first fault found is the one to read
    }
    if (n > plan.limit)
      ADD_FAILURE() << c << " still fired at call " << plan.limit;
    printf("  %s: %d call%s\n", c.c_str(), n - 1, n == 2 ? "" : "s");
  }
  return fired;
}

process_options faulty(const std::string& plan) {
  process_options o;
  o.binary = kavri_faults_binary();
  o.env["KAVRI_FAULT"] = plan;
  return o;
}
