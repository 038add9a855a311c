// A join killed part way, then whatever runs next: a file of the source's
// name that a tosser or a send puts in its place, another verb whose
// settling of the killed join meets a fault, then clean runs. Every line
// and message stays exactly once where a mailer looks, or in a file of
// Kavri's own while the node is left alone with status 1.
#include <unistd.h>

#include <filesystem>
#include <set>

#include "harness.h"

class join_test : public kavri_test {};

namespace {
std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The texts of every file a mailer reads below `dir`, and of Kavri's own.
void split_outbound(const files& out, std::string* seen, std::string* hidden) {
  for (const auto& [name, bytes] : out)
    (base_of(name)[0] == '.' ? *hidden : *seen) += bytes + "\n";
}

// Each item at most once where a mailer looks, and, when it is in none of
// those files, in one of Kavri's own; with `settled`, exactly once where a
// mailer looks and nothing of Kavri's own nor a busy flag left. The first
// thing wrong, or "".
std::string check_items(const files& out, const std::vector<std::string>& items,
                        const std::vector<std::string>& optional,
                        bool settled) {
  std::string seen, hidden;
  split_outbound(out, &seen, &hidden);
  for (const std::string& item : items) {
    size_t n = count_of(seen, item);
    if (n > 1 || (settled && n != 1) || (n == 0 && count_of(hidden, item) == 0))
      return item + " is where a mailer looks " + std::to_string(n) + " times";
  }
  for (const std::string& item : optional)
    if (count_of(seen, item) > 1)
      return item + " is queued twice";
  if (settled)
    for (const auto& [name, bytes] : out)
      if (base_of(name)[0] == '.' || name.find(".bsy") != std::string::npos)
        return "left behind: " + name;
  return "";
}

bool has_own_files(const files& out) {
  for (const auto& [name, bytes] : out)
    if (base_of(name)[0] == '.')
      return true;
  return false;
}
}  // namespace

// A move killed after it set its source aside and before its joined file
// replaced the target; then a send to FROM makes a file of the source's
// name; then hold and resume of TO, and hold again. Nothing is lost.
TEST_F(join_test, AnInterruptedMoveThenASendToFromLosesNothing) {
  std::filesystem::create_directories(root + "/FILES");
  for (const char* f : {"S1", "S2", "T1", "NEW"})
    write_bytes(root + "/FILES/" + f + ".ZIP", f);
  write_bytes(outbound + "/00010002.CLO"_host,
              "C:\\FILES\\S1.ZIP\r\nC:\\FILES\\S2.ZIP\r\n");
  write_bytes(outbound + "/00010003.CLO"_host, "C:\\FILES\\T1.ZIP\r\n");
  run_result r = kavri({"move", "1/2", "1/3"},
                       faulty("rename@.kavri-00010003.tmp:1:term"));
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(exists(outbound + "/.kavri-00010003.job"));
  // Windows has no interrupt a process can send itself: there the run was
  // killed, and its flags are the sysop's to remove.
  unlink((outbound + "/00010002.bsy").c_str());
  unlink((outbound + "/00010003.bsy").c_str());
  r = kavri({"send", "C:\\FILES\\NEW.ZIP", "-c1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"hold", "1/3"}, {"resume", "1/3"},
        {"hold", "1/2", "1/3"}}) {
    r = kavri(args);
    EXPECT_EQ(0, r.status) << args[0] << ": " << r.err;
  }
  files out = outbound_files();
  EXPECT_EQ("", check_items(out,
                            {"C:\\FILES\\S1.ZIP\r\n", "C:\\FILES\\S2.ZIP\r\n",
                             "C:\\FILES\\T1.ZIP\r\n", "C:\\FILES\\NEW.ZIP\r\n"},
                            {}, true));
}

// A hold killed at its last rename, then a send that makes a new file of
// the source's name: the next run of another verb joins the set-aside
// source onto the new file, once, and says so. A new file whose end a
// power loss left unwritten (NULs) is cut to its last whole line first:
// the NULs would be a line of their own in the middle.
TEST_F(join_test, ASetAsideSourceIsJoinedOntoAFileThatTookItsName) {
  for (std::string torn : {std::string(), std::string(3, '\0')}) {
    write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
    write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
    run_result r =
        kavri({"hold", "1/2"}, faulty("rename@.kavri-00010002.tmp:1:kill"));
    EXPECT_TRUE(was_killed(r));
    unlink((outbound + "/00010002.bsy").c_str());
    write_bytes(outbound + "/00010002.CLO"_host, "C:\\NEW.ZIP\r\n" + torn);
    r = kavri({"stop", "1/2"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.out.find("Joined C:\\Outbound\\.kavri-00010002.CLO, which a "
                             "killed run had set aside, onto "
                             "C:\\Outbound\\00010002.CLO.\n"_host))
        << r.out;
    EXPECT_EQ(torn.empty() ? 0u : 1u, count_of(r.err, "back to its last whole"))
        << r.err;
    files out = outbound_files();
    EXPECT_EQ("C:\\NEW.ZIP\r\nC:\\C.ZIP\r\n", out["00010002.CLO"_host]);
    EXPECT_EQ("C:\\H.ZIP\r\n", out["00010002.HLO"_host]);
    EXPECT_FALSE(has_own_files(out));
    kavri({"resume", "1/2"});
    for (const auto& [name, bytes] : outbound_files())
      unlink((outbound + "/" + name).c_str());
  }
}

// A record that cannot be read leaves the node as it is, named with the
// record and the set-aside file, for every verb; the status is 1.
TEST_F(join_test, AnUnreadableRecordLeavesTheNodeAlone) {
  POSIX_ONLY("a directory is opened for reading on POSIX alone");
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/.kavri-00010002.CLO"_host, "C:\\C.ZIP\r\n");
  mkdir((outbound + "/.kavri-00010002.job").c_str(), 0777);
  write_bytes(outbound + "/.kavri-00010002.tmp", "C:\\H.ZIP\r\nC:\\C.ZIP\r\n");
  files before = outbound_files();
  for (const char* verb : {"hold", "poll", "stop", "resume"}) {
    run_result r = kavri({verb, "1/2"});
    EXPECT_EQ(1, r.status) << verb;
    EXPECT_EQ("", r.out) << verb;
    EXPECT_EQ(std::string("Skipping 1/2: a killed run's join is unsettled: "
                          "can't read C:\\Outbound\\.kavri-00010002.job (Is a "
                          "directory); its record is "
                          "C:\\Outbound\\.kavri-00010002.job. Once that is put "
                          "right, run kavri ") +
                  verb + " 1/2 again.\n",
              r.err);
    EXPECT_EQ(before, outbound_files()) << verb;
  }
}

// A record whose text a power loss took before its sync (NULs, a cut
// line, stale bytes of another file) was made before anything was set
// aside: it names nothing, and the next run settles the node as for an
// empty record, then does its work. An aside of the node that such a
// record finds (an earlier version's, whose record named none) is put
// back.
TEST_F(join_test, ATornRecordNamesNothing) {
  const std::string whole = ".kavri-00010002.CLO\n00010002.HLO\n"_host;
  const std::string torn[] = {
      std::string(whole.size(), '\0'),
      whole.substr(0, 10) + std::string(whole.size() - 10, '\0'),
      whole.substr(0, whole.size() - 1),
      whole + "C:\\STALE\\OLD-MAIL.ZIP\r\n",
      "C:\\STALE\\OLD-MAIL.ZIP\r\nC:\\STALE\\X.ZIP\r\n",
      "\n\n",
  };
  for (bool aside : {false, true})
    for (const std::string& record : torn) {
      std::string where = std::to_string(record.size()) +
                          (aside ? " with an aside" : "");
      std::filesystem::remove_all(outbound);
      mkdir(outbound.c_str(), 0777);
      write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
      write_bytes(outbound + (aside ? "/.kavri-00010002.CLO"_host
                                    : "/00010002.CLO"_host),
                  "C:\\C.ZIP\r\n");
      write_bytes(outbound + "/.kavri-00010002.job", record);
      write_bytes(outbound + "/.kavri-00010002.tmp", "C:\\H.ZIP\r\nC:\\C");
      run_result r = kavri({"hold", "1/2"});
      EXPECT_EQ(0, r.status) << where << ": " << r.err;
      EXPECT_EQ((files{{"00010002.HLO"_host, "C:\\H.ZIP\r\nC:\\C.ZIP\r\n"}}),
                outbound_files())
          << where;
    }
}

// A record cut short before its text went down names no aside; the
// asides named after its node that another node's record names (a move's
// source, which belongs to the node it went to) are never taken for it.
TEST_F(join_test, AnEmptyRecordTakesNoAsideOfAnotherNodesMove) {
  // 1/3's join killed between the record's create and its text; 1/3's
  // mail moved to 1/4, killed after the joined file replaced the target.
  write_bytes(outbound + "/.kavri-00010003.job", "");
  write_bytes(outbound + "/.kavri-00010003.tmp", "half");
  write_bytes(outbound + "/00010004.DLO"_host, "C:\\T.ZIP\r\nC:\\M.ZIP\r\n");
  write_bytes(outbound + "/.kavri-00010003.DLO"_host, "C:\\M.ZIP\r\n");
  write_bytes(outbound + "/.kavri-00010004.job",
              ".kavri-00010003.DLO\n00010004.DLO\n"_host);
  run_result r = kavri({"hold", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(exists(outbound + "/.kavri-00010003.DLO"_host));
  r = kavri({"hold", "1/4"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010004.HLO"_host, "C:\\T.ZIP\r\nC:\\M.ZIP\r\n"}}),
            outbound_files());
}

// ---- The sweep ----

namespace {
struct scenario {
  const char* what;
  std::string dir;           // below the scratch root
  std::string from, to;      // digits of the source's node and the target's
  std::vector<std::string> first;   // the verb that is killed
  std::vector<std::string> nodes;   // the nodes the later verbs work
  bool packets;
};

// The second verbs, taken in turn: each settles the killed join first.
std::vector<std::vector<std::string>> later_verbs() {
  return {{"stop"}, {"drop", "--missing"}, {"poll"},
          {"send", "C:\\FILES\\X.ZIP"}, {"hold"}};
}
}  // namespace

// The calls at which the first verb of a sweep is killed.
const char* const KILLED_CLASSES[] = {"create", "write", "sync", "rename",
                                      "remove"};

class join_sweep_test : public kavri_test {
 protected:
  std::vector<std::string> items, fresh;
  process_options with_zone(process_options o) {
    o.env["KAVRI_ZONE"] = "2";
    return o;
  }
  run_result go(std::vector<std::string> args, process_options o = process_options()) {
    return kavri(args, with_zone(o));
  }
  void lay_out(const scenario& s) {
    std::filesystem::remove_all(outbound);
    std::filesystem::remove_all(root + "/Outbound.003");
    std::filesystem::create_directories(root + "/" + s.dir);
    std::filesystem::create_directories(outbound);
    std::filesystem::create_directories(root + "/FILES");
    items.clear();
    auto flow = [&](const std::string& tag, int count) {
      std::string text;
      for (int i = 0; i < count; ++i) {
        std::string file = "C:\\FILES\\" + tag + std::to_string(i) + ".ZIP";
        write_bytes(root + "/FILES/" + tag + std::to_string(i) + ".ZIP", "z");
        items.push_back(file + "\r\n");
        text += file + "\r\n";
      }
      return text;
    };
    auto mail = [&](const std::string& tag, int count) {
      std::string text;
      for (int i = 0; i < count; ++i) {
        items.push_back("<" + tag + std::to_string(i) + ">");
        text += items.back() + std::string(300, 'm');
      }
      return text;
    };
    write_bytes(root + "/FILES/X.ZIP", "x");
    std::string d = root + "/" + s.dir + "/";
    // The target of the join: the hold flow file, or for a move TO's file
    // of the source's flavour.
    write_bytes(d + s.to + (s.from == s.to ? ".HLO"_host : ".CLO"_host),
                flow("T", 3));
    write_bytes(d + s.from + ".CLO"_host, flow("S", 40));
    if (s.packets) {
      write_bytes(d + s.to + ".HUT"_host, packet('h', mail("T", 2)));
      write_bytes(d + s.from + ".CUT"_host, packet('c', mail("S", 3)));
    }
  }
  // A tosser's new packet or a send's new flow file where the killed run
  // took the source's name away.
  void fill_source_names(const scenario& s) {
    std::string d = root + "/" + s.dir + "/";
    if (!exists(d + s.from + ".CLO"_host)) {
      write_bytes(root + "/FILES/N0.ZIP", "n");
      write_bytes(d + s.from + ".CLO"_host, "C:\\FILES\\N0.ZIP\r\n");
      items.push_back("C:\\FILES\\N0.ZIP\r\n");
    }
    if (s.packets && !exists(d + s.from + ".CUT"_host)) {
      write_bytes(d + s.from + ".CUT"_host, packet('n', "<N0>" + std::string(50, 'n')));
      items.push_back("<N0>");
    }
  }
  // The later verb for the scenario's nodes; a send goes to the last of
  // them only, so that its line is queued once.
  std::vector<std::string> with_nodes(std::vector<std::string> args,
                                      const scenario& s) {
    if (args[0] == "send")
      args.push_back(s.nodes.back());
    else
      args.insert(args.end(), s.nodes.begin(), s.nodes.end());
    return args;
  }
  void remove_flags() {
    for (const auto& [name, bytes] : snapshot(root))
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bsy") == 0)
        unlink((root + "/" + name).c_str());
  }

  // Kills the first verb at each call of the class `killed` in turn (one
  // of KILLED_CLASSES: each class is a test of its own, so that the
  // parallel run is not held by one long case); where that leaves a join
  // of Kavri's own, makes each call of the next verb's settling fail in
  // turn. Returns the chains run.
  int sweep(const scenario& s, const std::string& killed) {
    const std::string mark = root + "/fired";
    const std::vector<std::string> faults = {
        "rename@.kavri-*", "remove@.kavri-*", "create@.kavri-*",
        "write@.kavri-*",  "open@.kavri-*",   "read@.kavri-*", "sync"};
    auto verbs = later_verbs();
    // The later verbs take turns across the classes as in one sweep of
    // them all: each class begins at its own place in the turn.
    int chains = 0, turn = 0;
    for (const char* c : KILLED_CLASSES) {
      if (killed == c)
        break;
      turn += 3;
    }
    sweep_each_call(
        {{killed}, "kill", 60},
        [&] { lay_out(s); },
        [&](const process_options& o) { return go(s.first, o); },
        [&](const std::string& at, const run_result& killed) {
          std::string where = std::string(s.what) + ", killed at " + at;
          EXPECT_TRUE(was_killed(killed)) << where;
          remove_flags();
          EXPECT_EQ("", check_items(snapshot(root), items, {}, false))
              << where;
          fill_source_names(s);
          std::vector<std::string> later =
              with_nodes(verbs[turn++ % verbs.size()], s);
          files killed_state = snapshot(root);
          std::vector<std::string> plans = {""};
          if (has_own_files(killed_state))
            for (const std::string& f : faults)
              for (int j = 1; j <= 4; ++j)
                plans.push_back(f + ":" + std::to_string(j));
          for (const std::string& plan : plans) {
            std::string here = where + ", then " + later[0] +
                               (plan.empty() ? "" : " with " + plan);
            // Each plan starts again from the killed state.
            std::filesystem::remove_all(outbound);
            std::filesystem::remove_all(root + "/Outbound.003");
            std::filesystem::create_directories(outbound);
            for (const auto& [name, bytes] : killed_state) {
              std::filesystem::create_directories(
                  std::filesystem::path(root + "/" + name).parent_path());
              write_bytes(root + "/" + name, bytes);
            }
            unlink(mark.c_str());
            process_options f =
                plan.empty() ? process_options() : faulty(plan);
            f.env["KAVRI_FAULT_MARK"] = mark;
            run_result r = go(later, f);
            if (!plan.empty() && !exists(mark))
              continue;  // past the last such call
            ++chains;
            remove_flags();
            files after = snapshot(root);
            EXPECT_EQ("", check_items(after, items, {"C:\\FILES\\X.ZIP\r\n"},
                                      false))
                << here;
            if (has_own_files(after)) {
              EXPECT_EQ(1, r.status) << here << ": " << r.err;
              EXPECT_NE("", r.err) << here;
            }
            // Clean runs: the same verb where it failed, then the killed
            // one.
            run_result again;
            if (r.status != 0)
              again = go(later);
            run_result last = go(s.first);
            EXPECT_EQ(0, last.status) << here << ": " << again.err << last.err;
            EXPECT_EQ("", check_items(snapshot(root), items,
                                      {"C:\\FILES\\X.ZIP\r\n"}, true))
                << here << " (status " << r.status << ")\n"
                << r.out << r.err << again.out << again.err << last.out
                << last.err;
            if (HasFailure())
              return;
          }
        });
    return chains;
  }
};

const scenario HOLD_IN_THE_OUTBOUND = {
    "hold in the outbound", "Outbound", "00010002", "00010002",
    {"hold", "1/2"}, {"1/2"}, true};
const scenario HOLD_IN_A_POINT_DIRECTORY = {
    "hold in a point directory", "Outbound/00010002.pnt", "00000001",
    "00000001", {"hold", "1/2.1"}, {"1/2.1"}, true};
const scenario HOLD_IN_A_ZONE_DIRECTORY = {
    "hold in a zone directory", "Outbound.003", "00010002", "00010002",
    {"hold", "3:1/2"}, {"3:1/2"}, true};
const scenario MOVE = {"move", "Outbound", "00010002", "00010003",
                       {"move", "1/2", "1/3"}, {"1/2", "1/3"}, false};

// Each scenario, killed at each class of call: a test each.
#define JOIN_SWEEP(name, s, killed)                                  \
  TEST_F(join_sweep_test, name) {                                    \
    int chains = sweep(s, killed);                                   \
    printf("%s, killed at %s: %d chains\n", s.what, killed, chains); \
  }
#define JOIN_SWEEPS(name, s)                      \
  JOIN_SWEEP(name##KilledAtCreate, s, "create")   \
  JOIN_SWEEP(name##KilledAtWrite, s, "write")     \
  JOIN_SWEEP(name##KilledAtSync, s, "sync")       \
  JOIN_SWEEP(name##KilledAtRename, s, "rename")   \
  JOIN_SWEEP(name##KilledAtRemove, s, "remove")
JOIN_SWEEPS(HoldInTheOutbound, HOLD_IN_THE_OUTBOUND)
JOIN_SWEEPS(HoldInAPointDirectory, HOLD_IN_A_POINT_DIRECTORY)
JOIN_SWEEPS(HoldInAZoneDirectory, HOLD_IN_A_ZONE_DIRECTORY)
JOIN_SWEEPS(Move, MOVE)

// A hold killed at its last rename, then a run whose putting back of the
// set-aside source fails (a second fault), then a clean run: the failed
// recovery changes nothing and the clean one finishes, every line once.
TEST_F(join_test, ARecoveryThatFailsLeavesEverythingForTheNext) {
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
  run_result r =
      kavri({"hold", "1/2"}, faulty("rename@.kavri-00010002.tmp:1:kill"));
  EXPECT_TRUE(was_killed(r));
  unlink((outbound + "/00010002.bsy").c_str());
  files killed = outbound_files();
  ASSERT_TRUE(has_own_files(killed));
  r = kavri({"hold", "1/2"}, faulty("rename@.kavri-00010002.CLO"_host));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(1u, count_of(r.err, "a killed run's join is unsettled")) << r.err;
  EXPECT_EQ(killed, outbound_files());
  r = kavri({"hold", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  files after = outbound_files();
  EXPECT_EQ("C:\\H.ZIP\r\nC:\\C.ZIP\r\n", after["00010002.HLO"_host]);
  EXPECT_EQ(1u, after.size()) << r.out;
}

// Each row of the join's table of states, laid out as a killed run (or a
// power loss) leaves it, then settled by the node's next verb: a dry run
// first, which says so and changes nothing, then the verb itself. Node 1/2
// joined its crash flow file (S, C's line) onto its hold file (T, H's);
// for a move, 1/2's crash file went to 1/3's (T, its own line there).
TEST_F(join_test, EachStateOfTheJoinTableIsSettled) {
  const std::string H = "C:\\H.ZIP\r\n", C = "C:\\C.ZIP\r\n",
                    NEW = "C:\\NEW.ZIP\r\n", T3 = "C:\\T.ZIP\r\n";
  const std::string S = "00010002.CLO"_host, T = "00010002.HLO"_host;
  const std::string X = ".kavri-00010002.tmp", R = ".kavri-00010002.job",
                    Y = ".kavri-00010002.new", A = ".kavri-" + S;
  const std::string record = A + "\n" + T + "\n";
  const std::string S3 = "00010003.CLO"_host;
  const std::string X3 = ".kavri-00010003.tmp", R3 = ".kavri-00010003.job",
                    A3 = ".kavri-" + S3;
  const std::string record3 = A3 + "\n" + S3 + "\n";
  const struct {
    const char* row;
    files laid_out;
    const char* node;  // whose verb settles it
    files settled;
  } rows[] = {
      {"X alone: stopped in J1 or J2",
       {{T, H}, {S, C}, {X, H + C}}, "1/2", {{T, H}, {S, C}}},
      {"R and X, no A: stopped before J3",
       {{T, H}, {S, C}, {X, H + C}, {R, record}}, "1/2", {{T, H}, {S, C}}},
      {"R alone: stopped in J6",
       {{T, H + C}, {R, record}}, "1/2", {{T, H + C}}},
      {"R, A and X: stopped in J3 or J4, A put back",
       {{T, H}, {A, C}, {X, H + C}, {R, record}}, "1/2", {{T, H}, {S, C}}},
      {"R, A and X, a file of S's name come meanwhile: joined onto",
       {{T, H}, {S, NEW}, {A, C}, {X, H + C}, {R, record}}, "1/2",
       {{T, H}, {S, NEW + C}}},
      {"R and A, no X: stopped in J4 or J5",
       {{T, H + C}, {A, C}, {R, record}}, "1/2", {{T, H + C}}},
      {"Y: a recovery stopped in K1",
       {{T, H}, {S, NEW}, {A, C}, {X, H + C}, {R, record}, {Y, NEW}}, "1/2",
       {{T, H}, {S, NEW + C}}},
      {"a torn record, A and X: A named after the node, put back",
       {{T, H}, {A, C}, {X, H + C}, {R, std::string("\0\0\0\0", 4)}}, "1/2",
       {{T, H}, {S, C}}},
      {"a move's R, A and X, T not there: A takes T's name",
       {{A3, C}, {X3, C}, {R3, record3}}, "1/3", {{S3, C}}},
      {"a move's R, A and X, T there: A joined onto T",
       {{S3, T3}, {A3, C}, {X3, T3 + C}, {R3, record3}}, "1/3",
       {{S3, T3 + C}}},
      {"a move's R and A, no X: T holds A's lines",
       {{S3, T3 + C}, {A3, C}, {R3, record3}}, "1/3", {{S3, T3 + C}}},
  };
  for (const auto& row : rows) {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    for (const auto& [name, bytes] : row.laid_out)
      write_bytes(outbound + "/" + name, bytes);
    run_result dry = kavri({"resume", row.node, "--dry-run"});
    EXPECT_EQ(0, dry.status) << row.row << ": " << dry.err;
    EXPECT_EQ(row.laid_out, outbound_files()) << row.row << ": the dry run";
    run_result r = kavri({"resume", row.node});
    EXPECT_EQ(0, r.status) << row.row << ": " << r.err;
    EXPECT_EQ(row.settled, outbound_files()) << row.row << "\n" << r.out;
  }
}
