// Busy flags: a node that another program holds is left alone, and Kavri
// never leaves a flag of its own behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>
#include <cstdio>
#include <cstring>
#include <regex>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class busy_test : public kavri_test {};

// The names in the outbound that end in "sy" (busy flags), whatever case.
static std::vector<std::string> flags_in(const files& f) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : f) {
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(tolower(c));
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".bsy") == 0)
      names.push_back(name);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".csy") == 0)
      names.push_back(name);
  }
  return names;
}

TEST_F(busy_test, BusyNodesAreSkippedWithTheirFlagNamed) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  write_bytes(outbound + "/00010002.bsy", "99999999\n");  // no such process
  write_bytes(outbound + "/00010003.CSY", "");
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\OLD.ZIP\r\n");
  write_bytes(outbound + "/00010003.CLO"_host, "C:\\OLD.ZIP\r\n");
  files before = outbound_files();
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"poll", "1/2", "1/3"}, ""},
      {{"send", "C:\\FILES\\A.ZIP", "-c1/2", "-c3"}, ""},
      {{"hold", "1/2", "1/3"}, ""},
      {{"stop", "1/2", "1/3", "1/2"}, ""},
      {{"get", "X.ZIP", "1/2", "1/3"}, ""},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[0];
    EXPECT_EQ(c.out, r.out) << c.args[0];
    EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.bsy "
              "exists, held by process 99999999, which is not running: if no "
              "mailer works on 1/2, remove the flag).\n"
              "Skipping 1/3: it is busy (C:\\Outbound\\00010003.CSY "
              "exists).\n",
              r.err)
        << c.args[0];
    EXPECT_EQ(before, outbound_files()) << c.args[0];
  }

  // The other nodes of the run are worked as usual.
  run_result r = kavri({"poll", "1/2", "1/4"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Creating DLO file for 1/4\n", r.out);
  EXPECT_TRUE(exists(outbound + "/00010004.DLO"_host));
  EXPECT_EQ("99999999\n", read_bytes(outbound + "/00010002.bsy"));
}

TEST_F(busy_test, NoFlagOfOursIsLeftBehind) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  mkdir((outbound + "/00010005.DLO"_host).c_str(), 0777);  // poll fails there
  process_options full;
  full.file_size_limit = 4;
  struct {
    std::vector<std::string> args;
    process_options options;
    int status;
  } cases[] = {
      {{"poll", "1/2", "-c1/3"}, {}, 0},
      {{"send", "C:\\FILES\\A.ZIP", "1/6"}, full, 1},  // a failed write
      {{"poll", "1/4", "1/5", "1/6"}, {}, 1},          // the usage screen
      {{"hold", "1/2", "1/3"}, {}, 0},
      {{"update", "C:\\FILES\\A.ZIP", "1/2", "!pw"}, {}, 0},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args, c.options);
    EXPECT_EQ(c.status, r.status) << c.args[0] << r.err;
    EXPECT_EQ(std::vector<std::string>{}, flags_in(outbound_files()))
        << c.args[0];
  }
}

// While Kavri works on a node, the node's flag holds its process id; a
// run killed there leaves it, as a killed mailer does, and a later run
// names it.
TEST_F(busy_test, FlagHoldsTheProcessIdWhileTheNodeIsWorked) {
  process_options killed = faulty("create:2:kill");  // the flow file, after the flag
  run_result r = kavri({"poll", "1/2"}, killed);
  EXPECT_TRUE(was_killed(r)) << r.status;
  std::string pid = read_bytes(outbound + "/00010002.bsy");
  EXPECT_TRUE(std::regex_match(pid, std::regex("[1-9][0-9]*\n"))) << pid;
  EXPECT_FALSE(exists(outbound + "/00010002.DLO"_host));

  r = kavri({"poll", "1/2"});
  EXPECT_EQ(1, r.status);
  pid.pop_back();
  EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.bsy exists, "
            "held by process " + pid + ", which is not running: if no mailer "
            "works on 1/2, remove the flag).\n",
            r.err);
}

// A flag of a process that runs is named as such; a flag given as a host
// path is named as one, so that it can be pasted into a shell.
TEST_F(busy_test, BusyMessageNamesARunningHolderAndAHostPath) {
  POSIX_ONLY("the process ids of the test and of Kavri are the same kind");
  write_bytes(outbound + "/00010002.bsy", std::to_string(getpid()) + "\n");
  run_result r = kavri({"poll", "1/2", "-P" + outbound + "/"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 1/2: it is busy (" + outbound + "/00010002.bsy exists, "
            "held by process " + std::to_string(getpid()) +
            ", which is running).\n",
            r.err);
}

// A temporary file that a killed run left for a node is removed when the
// node's flag is next taken, and only then.
TEST_F(busy_test, LeftoverTemporaryFileGoesWithTheNextRunOnItsNode) {
  write_bytes(outbound + "/.kavri-00010002.tmp", "half a merge");
  write_bytes(outbound + "/.kavri-00010003.tmp", "another node's");
  run_result r = kavri({"poll", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(exists(outbound + "/.kavri-00010002.tmp"));
  EXPECT_TRUE(exists(outbound + "/.kavri-00010003.tmp"));

  // While another program holds the node, its temporary file may be that
  // program's work in progress: it stays.
  write_bytes(outbound + "/00010003.bsy", "");
  r = kavri({"poll", "1/3"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("another node's", read_bytes(outbound + "/.kavri-00010003.tmp"));
}

// A flag in another case, or a call flag in another case, is looked for
// once Kavri's own flag is made: the node is left alone, the flag given
// back, and the other nodes are worked. Asked or listed, the same.
TEST_F(busy_test, AFlagInAnotherCaseGivesOursBack) {
  write_bytes(outbound + "/00010002.BSY", "");
  write_bytes(outbound + "/00010003.Csy", "");
  write_bytes(outbound + "/00010002.CLO"_host, "");
  write_bytes(outbound + "/00010003.CLO"_host, "");
  write_bytes(outbound + "/00010004.CLO"_host, "");
  for (const char* verb : {"poll", "hold"}) {
    run_result r = kavri({verb, "1/2", "1/3", "1/4"});
    EXPECT_EQ(1, r.status) << verb;
    EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.BSY "
              "exists).\n"
              "Skipping 1/3: it is busy (C:\\Outbound\\00010003.Csy "
              "exists).\n",
              r.err)
        << verb;
    EXPECT_EQ((std::vector<std::string>{"00010002.BSY", "00010003.Csy"}),
              flags_in(outbound_files()))
        << verb;
    EXPECT_TRUE(exists(outbound + "/00010002.CLO"_host)) << verb;
    EXPECT_TRUE(exists(outbound + "/00010003.CLO"_host)) << verb;
  }
  EXPECT_TRUE(exists(outbound + "/00010004.HLO"_host));
}

// The mailer calling a node (.csy) keeps Kavri away from it, whatever
// becomes of Kavri's own flag: it is never made, so it can neither fail
// nor be left behind.
TEST_F(busy_test, ACallInProgressIsLeftAloneWhateverOurFlagDoes) {
  write_bytes(outbound + "/00010002.csy", "");
  for (const char* plan : {"", "create@00010002.bsy", "remove@00010002.bsy"}) {
    run_result r = kavri({"poll", "1/2", "1/3"}, faulty(plan));
    EXPECT_EQ(1, r.status) << plan;
    EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.csy "
              "exists).\n",
              r.err)
        << plan;
    EXPECT_EQ((files{{"00010002.csy", ""}, {"00010003.DLO"_host, ""}}),
              outbound_files())
        << plan;
  }
}

// The flag's name is exactly what binkd looks for: lower-case hexadecimal
// digits, in the node's own directory.
TEST_F(busy_test, FlagNamesAreLowerCaseHexadecimal) {
  struct {
    std::string address;
    std::string flag;
  } cases[] = {
      {"1/171", "000100ab.bsy"},
      {"4095/43981", "0fffabcd.bsy"},
      {"1/2.171", "00010002.pnt/000000ab.bsy"},
  };
  for (const auto& c : cases) {
    // Killed as it creates the flow file, after it made the flag.
    run_result r = kavri({"poll", c.address}, faulty("create@*.DLO:kill"));
    EXPECT_TRUE(was_killed(r)) << c.address;
    EXPECT_EQ(std::vector<std::string>{c.flag}, flags_in(outbound_files()))
        << c.address;
    std::remove((outbound + "/" + c.flag).c_str());
  }
}

// Interrupted in the middle of a merge (SIGTERM, SIGINT, SIGHUP), Kavri
// removes its busy flag and its temporary file on the way out; the queue
// is as it was.
TEST_F(busy_test, InterruptedRunRemovesItsFlagAndTemporaryFile) {
  POSIX_ONLY("the interruption is a POSIX signal");
  std::string target = packet('h', "H");
  std::string source = packet('c', "C");
  write_bytes(outbound + "/00010002.HUT"_host, target);
  write_bytes(outbound + "/00010002.CUT"_host, source);
  files before = outbound_files();
  for (const char* signal : {"term", "int", "hup"}) {
    // Into the temporary file: the header, then the body.
    run_result r = kavri({"hold", "1/2"},
                         faulty(std::string("write@.kavri-*:2:") + signal));
    EXPECT_EQ(-1, r.status) << signal;
    EXPECT_EQ(before, outbound_files()) << signal;
  }
}

// A flag whose process id cannot be written would look stale: it is taken
// away again, and the node is left alone like one whose flag cannot be
// made at all.
TEST_F(busy_test, AFlagWithoutItsProcessIdIsNotKept) {
  // The first write is 1/2's process id.
  run_result r = kavri({"poll", "1/2", "1/3"}, faulty("write:1"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 1/2: can't create its busy flag "
            "C:\\Outbound\\00010002.bsy (Input/output error).\n",
            r.err);
  EXPECT_EQ("Creating DLO file for 1/3\n", r.out);
  EXPECT_EQ((files{{"00010003.DLO"_host, ""}}), outbound_files());

  // A point directory that cannot be made is named, and the run fails.
  r = kavri({"poll", "1/2.1"}, faulty("create:1"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.find("Skipping 1/2.1: can't make the directory "
                           "C:\\Outbound\\00010002.pnt (Input/output "
                           "error).\n"))
      << r.err;
}

// A leftover of a killed join that cannot be removed is named, with the
// command to run again, and the node is left as it is; the run ends with
// status 1. The next run settles it and works the node.
TEST_F(busy_test, ALeftoverThatCannotBeRemovedLeavesTheNodeAlone) {
  write_bytes(outbound + "/.kavri-00010002.tmp", "half a merge");
  run_result r = kavri({"poll", "1/2"}, faulty("remove@.kavri-*"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 1/2: a killed run's join is unsettled: can't remove "
            "C:\\Outbound\\.kavri-00010002.tmp (Input/output error). Once that "
            "is put right, run kavri poll 1/2 again.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ((files{{".kavri-00010002.tmp", "half a merge"}}), outbound_files());
  r = kavri({"poll", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.DLO"_host, ""}}), outbound_files());
}

namespace {
// Starts `binary` with `args` in `cwd` and environment `env`, sends it
// SIGTERM after `delay_us`, and waits for it.
void run_and_interrupt(const std::string& binary,
                       const std::vector<std::string>& args,
                       const std::string& cwd,
                       const std::vector<std::string>& env, int delay_us) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0)
      _exit(127);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  usleep(static_cast<useconds_t>(delay_us));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}
}  // namespace

// Interrupted at any instant, a run leaves no flag behind: every flag is
// known to the clean-up from the moment it exists until it is gone.
TEST_F(busy_test, AnInterruptAtAnyInstantLeavesNoFlag) {
  POSIX_ONLY("the interruption is a POSIX signal sent from outside");
  std::vector<std::string> args = {"poll"};
  for (int node = 1; node <= 25; ++node)
    args.push_back("1/" + std::to_string(node));
  // No configuration: not the machine's mailer's, whose outbound this
  // would poll.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "KAVRI_DRIVE_C=" + root,
                                  "TZ=UTC0", "KAVRI_CONFIG="};
  int flags_left = 0;
  for (int round = 0; round < 300; ++round) {
    run_and_interrupt(kavri_binary(), args, root, env, (round * 37) % 3000);
    for (const auto& [name, bytes] : outbound_files())
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsy") == 0) {
        ++flags_left;
        unlink((outbound + "/" + name).c_str());
      }
  }
  EXPECT_EQ(0, flags_left);
}

// A flag without a process id is named with its age once it is two
// minutes old, and as stale, with the command that removes it, once it is
// older than an hour: no program that keeps to the flags leaves one so
// long without its id.
TEST_F(busy_test, AFlagWithoutAProcessIdIsNamedWithItsAge) {
  std::string flag = outbound + "/00010002.bsy";
  long long now = time(nullptr);
  struct {
    long long age;
    std::string said;
  } cases[] = {
      {10, ""},
      {600, ", with no process id, 10 min old"},
      {3 * 3600, ", with no process id, 3 h old: stale if no program works "
                 "on 1/2; remove it with: rm '" + outbound +
                     "/00010002.bsy'"},
  };
  for (const auto& c : cases) {
    if (testing_windows_build() && c.age > 3600)
      continue;  // the command and the host path are Windows' own there
    write_bytes(flag, "");
    set_times(flag, now - c.age, now - c.age);
    run_result r = kavri({"poll", "1/2"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.bsy exists" +
                  c.said + ").\n",
              r.err);
    EXPECT_EQ((files{{"00010002.bsy", ""}}), outbound_files());
  }
}

// A flag written on Windows ends its process id with CR LF: read as the
// same process. A flag of the run that cannot be removed is named, and
// the run's other flags are removed all the same.
TEST_F(busy_test, FlagsReadAndRemovedWhateverHappensToOne) {
  write_bytes(outbound + "/00010002.bsy", "99999999\r\n");
  run_result r = kavri({"poll", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.bsy exists, "
            "held by process 99999999, which is not running: if no mailer "
            "works on 1/2, remove the flag).\n",
            r.err);
  unlink((outbound + "/00010002.bsy").c_str());

  r = kavri({"poll", "1/2", "1/3", "1/4"}, faulty("remove@00010003.bsy"));
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("Can't remove the busy flag C:\\Outbound\\00010003.bsy"))
      << r.err;
  files left = outbound_files();
  EXPECT_TRUE(left.count("00010003.bsy"));
  EXPECT_FALSE(left.count("00010002.bsy"));
  EXPECT_FALSE(left.count("00010004.bsy"));
}

// An interruption that comes the instant after the flag is made (before
// Kavri could note it for the clean-up, were the two not one step), or
// after its process id is written, leaves no flag and nothing else.
TEST_F(busy_test, AnInterruptRightAfterTheFlagIsMadeLeavesNoFlag) {
  POSIX_ONLY("the interruption is a POSIX signal");
  for (const char* plan :
       {"create@*.bsy:1:int-after", "create@*.bsy:1:term-after",
        "create@*.bsy:1:hup-after", "write@*.bsy:1:int-after"}) {
    run_result r = kavri({"poll", "1/2"}, faulty(plan));
    EXPECT_NE(0, r.status) << plan;
    EXPECT_EQ(files{}, outbound_files()) << plan;
  }
}

// --wait: a node that another program holds is waited for and worked as
// soon as its flag goes; one still held at the end, or held by a flag that
// no running process holds, is skipped as without --wait; a time that is
// none, or a verb that takes no flags, is refused before anything is done.
TEST_F(busy_test, WaitTakesANodeOnceItsFlagGoes) {
  POSIX_ONLY("the flag's holder is a POSIX process of the test");
  std::string mine = std::to_string(getpid()) + "\n";
  std::string flag = outbound + "/00010002.bsy";

  // Let go of while Kavri waits: both nodes are worked, status 0.
  write_bytes(flag, mine);
  pid_t remover = fork();
  if (remover == 0) {
    usleep(400 * 1000);
    unlink(flag.c_str());
    _exit(0);
  }
  run_result r = kavri({"poll", "1/2", "1/3", "--wait=20s"});
  waitpid(remover, nullptr, 0);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Waiting for 1/2: it is busy (C:\\Outbound\\00010002.bsy "
            "exists); up to 20 s.\n",
            r.err);
  EXPECT_EQ("Creating DLO file for 1/2\nCreating DLO file for 1/3\n", r.out);
  EXPECT_EQ((files{{"00010002.dlo", ""}, {"00010003.dlo", ""}}),
            outbound_files());

  // Held to the end: skipped as ever, the other node worked, status 1.
  unlink((outbound + "/00010003.dlo").c_str());
  write_bytes(flag, mine);
  time_t started = time(nullptr);
  r = kavri({"send", "--wait=1", "C:\\Outbound\\00010002.dlo", "1/2", "1/3"});
  EXPECT_EQ(1, r.status);
  EXPECT_GE(time(nullptr) - started, 1);
  EXPECT_NE(std::string::npos,
            r.err.find("Skipping 1/2: it is busy (C:\\Outbound\\00010002.bsy "
                       "exists, held by process " +
                       std::to_string(getpid()) + ", which is running)."))
      << r.err;
  EXPECT_EQ("C:\\Outbound\\00010002.dlo to 1/3\n", r.out);

  // A stale flag is named at once, not waited for.
  write_bytes(flag, "99999999\n");
  started = time(nullptr);
  r = kavri({"poll", "1/2", "--wait=5m"});
  EXPECT_EQ(1, r.status);
  EXPECT_LT(time(nullptr) - started, 30);
  EXPECT_EQ(std::string::npos, r.err.find("Waiting")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("which is not running")) << r.err;
  unlink(flag.c_str());

  files before = outbound_files();
  struct {
    std::vector<std::string> args;
    const char* err;
  } refused[] = {
      {{"poll", "1/2", "--wait=soon"},
       "Not a time to wait: '--wait=soon' (seconds, or a number and s, m or "
       "h, at most a day: --wait=30s, --wait=5m).\n"},
      {{"poll", "1/2", "--wait=2d"},
       "Not a time to wait: '--wait=2d' (seconds, or a number and s, m or h, "
       "at most a day: --wait=30s, --wait=5m).\n"},
      {{"list", "--wait"},
       "list takes no busy flags: --wait has nothing to wait for.\n"},
  };
  for (const auto& c : refused) {
    r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args.back();
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    EXPECT_EQ(before, outbound_files()) << c.args.back();
  }
}

// An interruption while Kavri waits for a busy node ends the run through
// its clean-up: the flags it took are removed, nothing else is left.
TEST_F(busy_test, AnInterruptWhileWaitingLeavesNoFlag) {
  POSIX_ONLY("the interruption is a POSIX signal");
  write_bytes(outbound + "/00010002.bsy", std::to_string(getpid()) + "\n");
  files before = outbound_files();
  // The run is found by its arguments and interrupted once it waits.
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    for (int tries = 0; tries < 400 && !done; ++tries) {
      usleep(25 * 1000);
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline = read_bytes(entry.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("poll 1/3 1/2 --wait=17s") == std::string::npos)
          continue;
        // This test's run, not the same test's in another scratch.
        std::string environ = read_bytes(entry.path().string() + "/environ");
        if (environ.find(root) == std::string::npos)
          continue;
        // Once it has taken 1/3's flag, it waits for 1/2.
        if (!std::filesystem::exists(outbound + "/00010003.bsy"))
          continue;
        kill(std::stoi(entry.path().filename().string()), SIGINT);
        return;
      }
    }
  });
  run_result r = kavri({"poll", "1/3", "1/2", "--wait=17s"});
  done = true;
  interrupter.join();
  EXPECT_NE(0, r.status);
  EXPECT_EQ(before, outbound_files());
}

// What a killed stop or drop leaves (its hold file or its rewrite, before
// the rename that would have put it in place) is settled by whichever verb
// next takes the node's flag, not only by the next stop or drop: the file
// it would have replaced is as it was; a dry run leaves it.
TEST_F(busy_test, AKilledStopOrDropLeavesNothingForTheNextVerb) {
  struct {
    std::vector<std::string> killed;
    const char* left;
  } kills[] = {
      {{"stop", "1/2", "--until=2030-12-24T06:00"}, ".kavri-00010002.hlt"},
      {{"drop", "C:\\A.ZIP", "1/2"}, ".kavri-00010002.drp"},
  };
  const std::vector<std::vector<std::string>> next_verbs = {
      {"poll", "1/2"}, {"hold", "1/2"}, {"resume", "1/2"},
      {"crash", "1/2"}, {"list", "1/2"}};
  for (const auto& k : kills)
    for (const auto& verb : next_verbs) {
      std::string where = k.killed[0] + " then " + verb[0];
      std::filesystem::remove_all(outbound);
      mkdir(outbound.c_str(), 0777);
      write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\nC:\\B.ZIP\r\n");
      run_result killed = kavri(k.killed, faulty("rename:1:kill"));
      EXPECT_TRUE(was_killed(killed)) << where;
      unlink((outbound + "/00010002.bsy").c_str());
      ASSERT_TRUE(exists(outbound + "/" + k.left)) << where;
      EXPECT_EQ("C:\\A.ZIP\r\nC:\\B.ZIP\r\n",
                read_bytes(outbound + "/00010002.CLO"_host))
          << where;
      std::vector<std::string> dry = verb;
      dry.push_back("--dry-run");
      kavri(dry);
      ASSERT_TRUE(exists(outbound + "/" + k.left)) << where;
      run_result r = kavri(verb);
      // list reads and changes nothing: it names the file as a problem.
      bool lists = verb[0] == "list";
      EXPECT_EQ(lists, exists(outbound + "/" + k.left)) << where << r.err;
      if (lists)
        EXPECT_NE(std::string::npos,
                  r.out.find(std::string(k.left) + " is left by a killed run"))
            << where << r.out;
      else
        EXPECT_EQ(0, r.status) << where << ": " << r.err;
    }
}

// Every change a run makes is a line of the log of changes, with who ran
// it and the command line, its password never: here a file of its own in
// binkd's format (KAVRI_LOG=FILE). A dry run logs nothing; a log that
// cannot be written fails nothing, said once.
TEST_F(busy_test, EveryChangeIsALineOfTheLog) {
  POSIX_ONLY("the log's file is named by a POSIX host path here");
  const std::string log = root + "/changes.log";
  process_options o;
  o.env["KAVRI_LOG"] = log;
  o.env["SUDO_USER"] = "alice";
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  const std::vector<std::vector<std::string>> runs = {
      {"poll", "1/2"},
      {"send", "C:\\FILES\\A.ZIP", "-c1/3"},
      {"get", "X.ZIP", "1/4", "!secret"},
      {"hold", "1/3"},
      {"drop", "C:\\FILES\\A.ZIP", "1/3"},
      {"stop", "1/5"},
      {"move", "1/4", "1/6"},
  };
  for (const auto& args : runs) {
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    kavri(dry, o);
    EXPECT_FALSE(exists(log)) << args[0] << ": a dry run logged";
  }
  for (const auto& args : runs)
    EXPECT_EQ(0, kavri(args, o).status) << args[0];
  std::string text = read_bytes(log);
  EXPECT_EQ(std::string::npos, text.find("secret")) << text;
  const std::string o2 = "C:\\Outbound\\";
  for (const std::string& change :
       {"made " + o2 + "00010002.dlo; kavri poll 1/2",
        "made " + o2 + "00010003.clo and appended 1 line to " + o2 +
            "00010003.clo; kavri send C:\\FILES\\A.ZIP -c1/3",
        "made " + o2 + "00010004.req and appended 1 line to " + o2 +
            "00010004.req; kavri get X.ZIP 1/4 !(password)",
        "renamed " + o2 + "00010003.clo to " + o2 + "00010003.hlo; kavri hold "
            "1/3",
        "removed " + o2 + "00010003.hlo; kavri drop C:\\FILES\\A.ZIP 1/3",
        "made " + o2 + "00010005.$$5; kavri stop 1/5",
        "wrote " + o2 + "00010005.hld; kavri stop 1/5",
        "renamed " + o2 + "00010004.req to " + o2 + "00010006.req; kavri move "
            "1/4 1/6"})
    EXPECT_NE(std::string::npos, text.find(" (sudo from alice): " + change))
        << change << "\n" << text;
  // Each line as binkd writes its own: a mark, the date, the time and the
  // process.
  std::regex line("^\\+ [0-9]{2} [A-Z][a-z]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                  "\\[[0-9]+\\] [^ ]+ \\(sudo from alice\\): .*$");
  size_t lines = 0;
  for (size_t at = 0; at < text.size(); ++lines) {
    size_t end = text.find('\n', at);
    EXPECT_TRUE(std::regex_match(text.substr(at, end - at), line))
        << text.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_GE(lines, 9u);

  // A log that cannot be written: the run is done all the same, said once.
  mkdir((root + "/a-directory").c_str(), 0777);
  o.env["KAVRI_LOG"] = root + "/a-directory";
  run_result r = kavri({"poll", "1/7", "1/8"}, o);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(1u, count_of(r.err, "Can't write the log of changes to "))
      << r.err;
  EXPECT_TRUE(exists(outbound + "/00010007.dlo"));
  EXPECT_TRUE(exists(outbound + "/00010008.dlo"));
}

// The system log gets the same lines, as syslog(3) sends them: facility
// mail, ident kavri (the test build sends to a socket of the test's own).
TEST_F(busy_test, TheSystemLogGetsTheSameLines) {
  POSIX_ONLY("a local datagram socket stands for the system log");
  const std::string path = root + "/log.sock";
  int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof at.sun_path);
  strcpy(at.sun_path, path.c_str());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at));
  process_options o = faulty("");
  o.env["KAVRI_LOG"] = "syslog";
  o.env["KAVRI_TEST_SYSLOG_SOCKET"] = path;
  run_result r = kavri({"poll", "1/2"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  char got[2048];
  ssize_t n = recv(sock, got, sizeof got, MSG_DONTWAIT);
  close(sock);
  ASSERT_GT(n, 0);
  std::string datagram(got, static_cast<size_t>(n));
  EXPECT_EQ(0u, datagram.find("<22>")) << datagram;
  EXPECT_NE(std::string::npos, datagram.find(" kavri[")) << datagram;
  EXPECT_NE(std::string::npos,
            datagram.find(": made C:\\Outbound\\00010002.dlo; kavri poll 1/2"))
      << datagram;
}
