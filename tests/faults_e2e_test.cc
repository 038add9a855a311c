// Failures the operating system will not produce on demand, injected into
// the host of the test build (kavri-faults), and kills at every instant:
// nothing queued is ever lost or corrupted, and every failure is reported.
#include <algorithm>
#include <cstdlib>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class faults_test : public kavri_test {};

namespace {
const std::string appending_clo =
    "Appending: C:\\Outbound\\00010002.CLO\n"_host
    "To:        C:\\Outbound\\00010002.HLO\n"_host;
// What a run says when a complete join cannot be finished: the source,
// set aside where no mailer sees it, is the next run's to remove.
const std::string finished_later_clo =
    "Appended C:\\Outbound\\00010002.CLO to C:\\Outbound\\00010002.HLO, but "_host
    "can't finish (Input/output error): the next run on the node removes "
    "its set-aside copy.\n";
// The outbound such a join leaves: the lines once where a mailer looks.
const files joined_but_unfinished = {
    {"00010002.HLO"_host, "C:\\H.ZIP\r\nC:\\C.ZIP\r\n"},
    {".kavri-00010002.CLO"_host, "C:\\C.ZIP\r\n"},
    {".kavri-00010002.job", ".kavri-00010002.CLO\n00010002.HLO\n"_host}};
}  // namespace

TEST_F(faults_test, SourceThatCannotBeRemovedAfterACompleteCopy) {
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
  run_result r = kavri({"hold", "1/2"}, faulty("remove:1"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(appending_clo, r.out);
  EXPECT_EQ(finished_later_clo, r.err);
  // Never lost, and queued once where a mailer looks; the next run on the
  // node takes the set-aside copy away.
  EXPECT_EQ(joined_but_unfinished, outbound_files());
  r = kavri({"hold", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.HLO"_host, "C:\\H.ZIP\r\nC:\\C.ZIP\r\n"}}),
            outbound_files());
}

TEST_F(faults_test, ClosingTheNewTargetFails) {
  write_bytes(outbound + "/00010002.HUT"_host, packet('h', "H-MSG"));
  write_bytes(outbound + "/00010002.CUT"_host, packet('c', "C-MSG"));
  files before = outbound_files();
  // The first close is that of the busy flag, the second the new packet's.
  run_result r = kavri({"hold", "1/2"}, faulty("close:2"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\nError appending C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT\n\n"_host,
            r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT (Input/output error); it stays as it "_host
            "is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());

  // A flow file whose close fails after its lines went down.
  write_bytes(root + "/A.ZIP", "a");
  r = kavri({"send", "C:\\A.ZIP", "1/3"}, faulty("close:2"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Error 5 (Input/output error). Writing "
            "C:\\Outbound\\00010003.DLO\n"_host
            "Removed C:\\Outbound\\00010003.DLO, which the failed run had "_host
            "made.\n",
            r.err);
  EXPECT_FALSE(exists(outbound + "/00010003.DLO"_host));
}

TEST_F(faults_test, UndoAfterAFailedAppendFailsToo) {
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"}, faulty("write:2,remove:1"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CLO to "_host
            "C:\\Outbound\\00010002.HLO (Input/output error); it stays as it "_host
            "is.\n"
            "Can't remove the temporary file C:\\Outbound\\.kavri-00010002.tmp "
            "(Input/output error).\n",
            r.err);
  files after = outbound_files();
  EXPECT_EQ(1u, after.erase(".kavri-00010002.tmp"));
  EXPECT_EQ(before, after);

  // The next run on the node clears the leftover and does the work.
  r = kavri({"hold", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.HLO"_host, "C:\\H.ZIP\r\nC:\\C.ZIP\r\n"}}),
            outbound_files());

  // A line write that fails, and whose cut back fails as well.
  write_bytes(root + "/A.ZIP", "a");
  write_bytes(outbound + "/00010003.DLO"_host, "C:\\OLD.ZIP\r\n");
  r = kavri({"send", "C:\\A.ZIP", "1/3"}, faulty("write:2,truncate:1"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Error 5 (Input/output error). Writing "
            "C:\\Outbound\\00010003.DLO\n"_host
            "Can't cut C:\\Outbound\\00010003.DLO back to its length before "_host
            "the failed write (Input/output error): its last line may be "
            "incomplete.\n"
            "Cut C:\\Outbound\\00010003.DLO back to the 12 bytes it had "_host
            "before the failed run.\n",
            r.err);
  EXPECT_EQ("C:\\OLD.ZIP\r\n", read_bytes(outbound + "/00010003.DLO"_host));
}

// The temporary file is on disk before it replaces the target, and the
// rename is on disk before the source goes: each sync, failing, stops the
// join there.
TEST_F(faults_test, EachSyncOfTheJoinStopsItWhereItFails) {
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"}, faulty("sync@.kavri-*"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CLO to "_host
            "C:\\Outbound\\00010002.HLO (Input/output error); it stays as it "_host
            "is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());

  // The temporary file and the record are on disk before the source is
  // set aside, and the source set aside before the target is replaced:
  // there the join stops, and the source is put back.
  for (const char* fault : {"sync@Outbound", "sync@Outbound:2"}) {
    r = kavri({"hold", "1/2"}, faulty(fault));
    EXPECT_EQ(1, r.status) << fault;
    EXPECT_EQ("", r.out) << fault;
    EXPECT_NE(std::string::npos, r.err.find("it stays as it is.")) << r.err;
    EXPECT_EQ(before, outbound_files()) << fault;
  }

  // The new target is on disk before the source set aside goes.
  r = kavri({"hold", "1/2"}, faulty("sync@Outbound:3"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(appending_clo, r.out);
  EXPECT_EQ(finished_later_clo, r.err);
  EXPECT_EQ(joined_but_unfinished, outbound_files());
}

// A source that ends while it is copied, before the size that the search
// saw, is not merged.
TEST_F(faults_test, ASourceThatEndsEarlyIsNotMerged) {
  write_bytes(outbound + "/00010002.HUT"_host, packet('h', "H-MSG"));
  write_bytes(outbound + "/00010002.CUT"_host, packet('c', "C-MSG"));
  files before = outbound_files();
  // The first read of the source checks its zero word; the second copies.
  run_result r = kavri({"hold", "1/2"}, faulty("read@00010002.CUT:2:eof"_host));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\nError appending C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT\n\n"_host,
            r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT (it ended before the size that the "_host
            "search saw); it stays as it is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

// A call marker that cannot be removed, and a flow file that cannot be
// closed: named, and the run ends with status 1.
TEST_F(faults_test, FailedRemovesAndClosesOfStopAndPoll) {
  write_bytes(outbound + "/00010002.$$1", "one");
  run_result r = kavri({"stop", "1/2"}, faulty("remove@*.$$1"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't remove C:\\Outbound\\00010002.$$1 (Input/output "
            "error).\n",
            r.err);
  EXPECT_EQ("Marking 1/2  as a no-send!\nHeld for binkd until resumed.\n",
            r.out);
  EXPECT_TRUE(exists(outbound + "/00010002.$$1"));

  r = kavri({"poll", "1/3", "1/4"}, faulty("close@00010003.DLO"_host));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't close C:\\Outbound\\00010003.DLO (Input/output "_host
            "error).\n",
            r.err);
  EXPECT_EQ("Creating DLO file for 1/4\n", r.out);
}

// A fault plan that names a call class that does not exist is an error of
// the test, never a fault that silently never fires.
TEST_F(faults_test, AMisspeltFaultClassIsAnError) {
  run_result r = kavri({"poll", "1/2"}, faulty("wrte:1"));
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("KAVRI_FAULT: can't read 'wrte:1': no such call class"))
      << r.err;
  EXPECT_EQ(files{}, outbound_files());
}

// Every host call that can fail has a fault point, and each failure is
// reported with status 1 and loses nothing.
TEST_F(faults_test, EveryHostCallThatCanFailIsReported) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  const std::string cannot_append =
      "Can't append C:\\Outbound\\00010002.CLO to "_host
      "C:\\Outbound\\00010002.HLO (Input/output error); it stays as it "_host
      "is.\n";
  struct {
    std::string what;
    std::vector<std::string> args;
    std::string plan;
    std::string err;
  } cases[] = {
      // The first read looks for a power loss's NULs at the end, before
      // anything is written.
      {"torn end", {"send", "C:\\FILES\\A.ZIP", "1/2"}, "read@00010002.DLO"_host,
       "Error 5 (Input/output error). Writing C:\\Outbound\\00010002.DLO\n"_host},
      {"last byte", {"send", "C:\\FILES\\A.ZIP", "1/2"}, "read@00010002.DLO:2"_host,
       "Error 5 (Input/output error). Writing C:\\Outbound\\00010002.DLO\n"_host
       "Cut C:\\Outbound\\00010002.DLO back to the 10 bytes it had before "_host
       "the failed run.\n"},
      {"length", {"send", "C:\\FILES\\A.ZIP", "1/2"}, "stat@00010002.DLO"_host,
       "Error 5 (Input/output error). Writing C:\\Outbound\\00010002.DLO\n"_host},
      {"length of a join", {"hold", "1/2"}, "stat@00010002.HLO"_host, cannot_append},
      {"seek", {"hold", "1/2"}, "seek@00010002.HLO"_host, cannot_append},
      {"same file", {"hold", "1/2"}, "stat@00010002.CLO"_host, cannot_append},
      {"file times", {"update", "C:\\FILES\\A.ZIP", "1/3"}, "stat@A.ZIP",
       "Can't read the status of C:\\FILES\\A.ZIP (Input/output "
       "error).\n"},
      {"directory read", {"send", "C:\\FILES\\A.ZIP", "1/2"}, "list@FILES",
       "Can't search C:\\FILES\\ (Input/output error).\n"},
      // Without the listing, a flag in another case could not be told:
      // none is made.
      {"outbound read", {"poll", "1/2"}, "list@Outbound",
       "Skipping 1/2: can't create its busy flag "
       "C:\\Outbound\\00010002.bsy (Input/output error).\n"},
  };
  for (const auto& c : cases) {
    // Asked for rather than listed (and on Windows, whose names ignore
    // case), the flag does not meet the listing.
    if ((getenv("KAVRI_FORCE_ASK") || testing_windows_build()) &&
        std::string(c.what) == "outbound read")
      continue;
    std::filesystem::remove_all(outbound);
    std::filesystem::create_directory(outbound);
    if (c.args[0] == "hold") {
      write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
      write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
    } else {
      write_bytes(outbound + "/00010002.DLO"_host, "C:\\OLD.ZIP");  // no line end
    }
    files before = outbound_files();
    run_result r = kavri(c.args, faulty(c.plan));
    EXPECT_EQ(1, r.status) << c.what;
    EXPECT_EQ(c.err, r.err) << c.what;
    files after = outbound_files();
    after.erase("00010003.DLO"_host);  // the update's poll and request
    after.erase("00010003.REQ"_host);
    EXPECT_EQ(before, after) << c.what;
  }
}

// ---- Sweeps ----
//
// One run that appends a flow file and merges a packet, each of several
// copy buffers (the test build copies in chunks of 4 KiB), made to fail,
// or killed, at each call of each kind in turn; then the
// same command once more without faults. After both, every flow line and
// every message is there, at most twice (between the rename and the
// removal of the source), and the packet is well formed.

namespace {
// The padding of each source message: most of a copy buffer.
constexpr size_t message_pad = 5000;

struct sweep_fixture {
  std::string hlo, clo, hut_body, cut_body;
  std::vector<std::string> lines;     // every flow line
  std::vector<std::string> messages;  // every message marker
};

sweep_fixture make_fixture() {
  sweep_fixture f;
  for (int i = 0; i < 3; ++i) {
    f.lines.push_back("C:\\FILES\\H" + std::to_string(i) + ".ZIP");
    f.hlo += f.lines.back() + "\r\n";
  }
  // Enough lines to need several copy buffers.
  for (int i = 0; i < 700; ++i) {
    f.lines.push_back("C:\\FILES\\C" + std::to_string(i) + ".ZIP");
    f.clo += f.lines.back() + "\r\n";
  }
  auto body = [&](const char* tag, int count, size_t pad) {
    std::string b;
    for (int i = 0; i < count; ++i) {
      std::string marker = std::string("<") + tag + std::to_string(i) + ">";
      f.messages.push_back(marker);
      b += marker + std::string(pad, 'x');
    }
    return b;
  };
  f.hut_body = body("H", 3, 100);
  f.cut_body = body("C", 3, message_pad);  // about 3 copy buffers
  return f;
}

// Checks the outbound right after a run that failed or was killed: each
// line and message once in the files a mailer reads, or, while it is in
// none of them, in a file of Kavri's own (a source set aside) for the next
// run to finish from. The names of what is wrong.
std::string check_in_one_place(const files& out, const sweep_fixture& f) {
  std::string seen, hidden;
  for (const auto& [name, bytes] : out)
    (name[0] == '.' ? hidden : seen) += bytes + "\n";
  std::string first;
  int wrong = 0;
  auto check = [&](const std::string& item) {
    size_t n = count_of(seen, item);
    if (n > 1 || (n == 0 && count_of(hidden, item) == 0)) {
      if (!wrong++)
        first = item + " is where a mailer looks " + std::to_string(n) +
                " times";
    }
  };
  for (const std::string& line : f.lines)
    check(line + "\r\n");
  for (const std::string& m : f.messages)
    check(m);
  return wrong ? first + " (and " + std::to_string(wrong - 1) + " more)" : "";
}

// Checks the outbound after the second run; the names of what is wrong.
std::string check_result(const files& out, const sweep_fixture& f,
                         const std::string& digits) {
  std::string problems;
  for (const auto& [name, bytes] : out)
    if (name[0] == '.' || name.find(".bsy") != std::string::npos)
      problems += "left behind: " + name + "; ";
  auto hlo = out.find(digits + ".HLO");
  auto hut = out.find(digits + ".HUT");
  if (hlo == out.end() || hut == out.end())
    return problems + "a target is missing";
  if (out.count(digits + ".CLO") || out.count(digits + ".CUT"))
    problems += "a source is still queued; ";
  std::map<std::string, size_t> line_counts;
  const std::string& list = hlo->second;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find("\r\n", at);
    if (end == std::string::npos) {
      problems += "a flow line without its end; ";
      break;
    }
    ++line_counts[list.substr(at, end - at)];
    at = end + 2;
  }
  if (line_counts.size() != f.lines.size())
    problems += "flow lines that were never queued; ";
  for (const std::string& line : f.lines) {
    size_t n = line_counts[line];
    if (n != 1) {
      problems += "flow line " + line + " there " + std::to_string(n) +
                  " times; ";
      break;
    }
  }
  const std::string& p = hut->second;
  if (p.size() < 60 || p.compare(p.size() - 2, 2, std::string(2, '\0')) != 0 ||
      p.substr(0, 4) != "hhhh" || p.substr(16, 8) != std::string(8, 'h') ||
      p.substr(25, 33) != std::string(33, 'h'))
    problems += "the packet is not well formed; ";
  for (const std::string& m : f.messages) {
    size_t n = count_of(p, m);
    if (n != 1)
      problems += "message " + m + " there " + std::to_string(n) + " times; ";
  }
  // The header is the target's, re-stamped; no message may be cut.
  if (count_of(p, std::string(message_pad, 'x')) < 3)
    problems += "a message was cut; ";
  return problems;
}
}  // namespace

class sweep_test : public kavri_test {
 protected:
  void SetUp() override {
    kavri_test::SetUp();
    fixture = make_fixture();
  }
  // Where a sweep works: the outbound, or a point directory in it.
  struct place {
    std::string dir, digits, address;
  };
  place in_outbound() const { return {outbound, "00010002", "1/2"}; }
  place in_point_directory() const {
    return {outbound + "/00010002.pnt", "00000001", "1/2.1"};
  }
  void lay_out(const place& p) {
    std::filesystem::remove_all(outbound);
    std::filesystem::create_directories(p.dir);
    write_bytes(p.dir + "/" + p.digits + ".HLO", fixture.hlo);
    write_bytes(p.dir + "/" + p.digits + ".CLO", fixture.clo);
    write_bytes(p.dir + "/" + p.digits + ".HUT",
                packet('h', fixture.hut_body));
    write_bytes(p.dir + "/" + p.digits + ".CUT",
                packet('c', fixture.cut_body));
  }
  // Runs the sweep over `classes`: each class at its first call, its
  // second, and so on until a call of that number is never made. Prints
  // how many calls of each class the run made; returns the number of
  // faulty runs.
  // `action`: "" to make each call fail, "kill" or "term" to end the
  // process there.
  int sweep(const std::vector<std::string>& classes, const std::string& action,
            const place& p) {
    bool kill = !action.empty();
    std::string flag = p.dir + "/" + p.digits + ".bsy";
    const int most = 200;
    int runs = 0;
    std::string mark = root + "/fired";
    for (const std::string& c : classes) {
      int n = 1;
      for (; n <= most; ++n) {
        lay_out(p);
        unlink(mark.c_str());
        process_options o = faulty(c + ":" + std::to_string(n) +
                               (kill ? ":" + action : ""));
        o.env["KAVRI_FAULT_MARK"] = mark;
        run_result r = kavri({"hold", p.address}, o);
        if (!exists(mark))
          break;  // past the last call of this kind
        ++runs;
        std::string where = c + ":" + std::to_string(n);
        if (kill) {
          EXPECT_TRUE(was_killed(r)) << where;
          // An interrupt, even right after a call succeeded, leaves no
          // flag and nothing of the run's own but a join's record, its
          // temporary file and its set-aside source. (Windows has no
          // interrupt a process can send itself: there it is a kill.)
          if (action.compare(0, 4, "term") == 0 && !testing_windows_build()) {
            EXPECT_FALSE(exists(flag)) << where;
            files now = snapshot(p.dir);
            bool record = now.count(".kavri-" + p.digits + ".job") > 0;
            for (const auto& [name, bytes] : now) {
              if (name[0] == '.') {
                EXPECT_TRUE(record) << where << ": " << name << " left";
              }
            }
          }
          // A killed run leaves its flag, as a killed mailer does; the
          // sysop removes it.
          unlink(flag.c_str());
        } else {
          files now = snapshot(p.dir);
          bool complete = !now.count(p.digits + ".CLO") &&
                          !now.count(p.digits + ".CUT");
          if (!complete) {
            EXPECT_EQ(1, r.status) << where << " " << r.err;
            EXPECT_NE("", r.err) << where;
          }
          // What a failed run leaves of Kavri's own is named, for the
          // next run to finish.
          for (const auto& [name, bytes] : now)
            if (name[0] == '.') {
              EXPECT_EQ(1, r.status) << where << ": " << name << " left";
              EXPECT_NE("", r.err) << where << ": " << name << " left";
            }
          // A flag that could not be removed was named; the sysop
          // removes it.
          if (now.count(p.digits + ".bsy")) {
            EXPECT_NE(std::string::npos,
                      r.err.find("Can't remove the busy flag"))
                << where;
            EXPECT_EQ(1, r.status) << where;
            unlink(flag.c_str());
          }
        }
        EXPECT_EQ("", check_in_one_place(snapshot(p.dir), fixture)) << where;
        run_result again = kavri({"hold", p.address});
        EXPECT_EQ(0, again.status) << where << ": " << again.err;
        EXPECT_EQ("", check_result(snapshot(p.dir), fixture, p.digits))
            << where;
      }
      if (n > most)
        ADD_FAILURE() << c << " still fired at call " << most
                      << ": the sweep stopped before the run's last call";
      printf("  %s: %d call%s\n", c.c_str(), n - 1, n == 2 ? "" : "s");
    }
    return runs;
  }
  sweep_fixture fixture;
};

TEST_F(sweep_test, EveryFailingCallLosesNothingAndIsReported) {
  int runs = sweep({"write", "read", "open", "create", "close", "sync",
                    "rename", "remove", "truncate", "stat", "seek", "list"},
                   "", in_outbound());
  EXPECT_GT(runs, 10);
  printf("fault sweep: %d faulty runs, each followed by a clean one\n", runs);
}

TEST_F(sweep_test, AKillAtEveryCallLosesNothing) {
  int runs = sweep({"write", "create", "close", "sync", "rename", "remove"},
                   "kill", in_outbound());
  EXPECT_GT(runs, 10);
  printf("kill sweep: %d killed runs, each followed by a clean one\n", runs);
}

// The same in a point directory: every line and message exactly once
// after the rerun, wherever the node's files live.
TEST_F(sweep_test, AKillAtEveryCallInAPointDirectoryLosesNothing) {
  int runs = sweep({"write", "create", "close", "sync", "rename", "remove"},
                   "kill", in_point_directory());
  EXPECT_GT(runs, 10);
  printf("kill sweep in a point directory: %d killed runs\n", runs);
}

// Interrupted right after each call has been made, whatever it did: a
// flag just created, a temporary file just made, a rename just done.
TEST_F(sweep_test, AnInterruptRightAfterEveryCallLosesNothing) {
  int runs = sweep({"write", "create", "close", "sync", "rename", "remove"},
                   "term-after", in_outbound());
  EXPECT_GT(runs, 10);
  printf("interrupt-after sweep: %d interrupted runs\n", runs);
}

// Interrupted (SIGTERM) at every call: the clean-up removes the flag and
// the temporary file, but never the file that tells the next run how far
// a join got.
TEST_F(sweep_test, AnInterruptAtEveryCallLosesNothing) {
  int runs = sweep({"write", "create", "close", "sync", "rename", "remove"},
                   "term", in_outbound());
  EXPECT_GT(runs, 10);
  printf("interrupt sweep: %d interrupted runs\n", runs);
}
