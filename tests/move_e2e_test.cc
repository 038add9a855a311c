// move: what is queued for one node goes to another, under both flags:
// renamed where the other has no file of its kind, joined exactly once
// where it has; polls, stops and packets that the other would refuse stay.
// Killed or failing at any call, every line and message is once where a
// mailer looks or set aside, and the next run on the target finishes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace {
// A packet addressed to net/node, `fill` in the rest of its header.
std::string packet_to(int net, int node, char fill, const std::string& body) {
  std::string p = packet(fill, body);
  p[2] = static_cast<char>(node & 0xff);
  p[3] = static_cast<char>(node >> 8);
  p[22] = static_cast<char>(net & 0xff);
  p[23] = static_cast<char>(net >> 8);
  p[36] = p[37] = p[48] = p[49] = p[52] = p[53] = '\0';
  return p;
}

// A packed message that walk_packet accepts, its text `text`.
std::string message(const std::string& text) {
  return std::string("\2\0", 2) + std::string(32, '\0') + "to" +
         std::string(1, '\0') + "from" + std::string(1, '\0') + "subj" +
         std::string(1, '\0') + text + std::string(1, '\0');
}
}  // namespace

class move_test : public kavri_test {};

TEST_F(move_test, RenamedJoinedOrLeftAsTheyMustBe) {
  const std::string o = "C:\\Outbound\\";
  const std::string to_9 = packet_to(1, 9, 'c', message("for nine"));
  const std::string to_2 = packet_to(1, 2, 'h', message("for two"));
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.DLO"_host, "");  // a poll: it stays
  write_bytes(outbound + "/00010002.REQ"_host, "NODELIST.ZIP\r\n");
  write_bytes(outbound + "/00010002.CUT"_host, to_9);
  write_bytes(outbound + "/00010002.HUT"_host, to_2);
  // To a point of 1/9: a tosser at 1/9 itself would refuse it.
  std::string to_point = packet_to(1, 9, 'o', message("for a point"));
  to_point[52] = 3;
  write_bytes(outbound + "/00010002.OUT"_host, to_point);
  // A header and the zero word, no mail: nothing to move.
  const std::string empty = packet_to(1, 9, 'd', "");
  write_bytes(outbound + "/00010002.DUT"_host, empty);
  write_bytes(outbound + "/00010002.$$5"_host, "");
  write_bytes(outbound + "/00010009.CLO"_host, "C:\\OLD.ZIP\r\n");
  write_bytes(outbound + "/00010009.CUT"_host,
              packet_to(1, 9, 'n', message("old")));
  run_result r = kavri({"move", "1/2", "1/9"});
  EXPECT_EQ(1, r.status);  // one packet could not go
  EXPECT_EQ(host_case("Appending: " + o + "00010002.CLO\nTo:        " + o +
                      "00010009.CLO\n"
                      "Renaming:  " + o + "00010002.HLO\nTo:        " + o +
                      "00010009.HLO\n"
                      "Renaming:  " + o + "00010002.REQ\nTo:        " + o +
                      "00010009.REQ\n"
                      "Appending: " + o + "00010002.CUT\nTo:        " + o +
                      "00010009.CUT\n"
                      "Leaving " + o + "00010002.DUT as it is: a packet of 60 "
                      "bytes carries no mail.\n"),
            r.out);
  EXPECT_EQ(host_case("Leaving " + o + "00010002.HUT with 1/2: its header "
                      "addresses it to 1/2, and a tosser at 1/9 would refuse "
                      "it.\n"
                      "Leaving " + o + "00010002.OUT with 1/2: its header "
                      "addresses it to 1/9.3, and a tosser at 1/9 would "
                      "refuse it.\n"),
            r.err);
  files after = outbound_files();
  EXPECT_EQ("C:\\OLD.ZIP\r\nC:\\A.ZIP\r\n", after["00010009.CLO"_host]);
  EXPECT_EQ("C:\\H.ZIP\r\n", after["00010009.HLO"_host]);
  EXPECT_EQ("NODELIST.ZIP\r\n", after["00010009.REQ"_host]);
  std::string merged = after["00010009.CUT"_host];
  EXPECT_NE(std::string::npos, merged.find("old"));
  EXPECT_NE(std::string::npos, merged.find("for nine"));
  EXPECT_EQ(to_2, after["00010002.HUT"_host]);
  EXPECT_EQ(to_point, after["00010002.OUT"_host]);
  EXPECT_EQ(empty, after["00010002.DUT"_host]);
  EXPECT_EQ(60u, empty.size());
  EXPECT_EQ("", after["00010002.DLO"_host]);
  EXPECT_TRUE(after.count("00010002.$$5"_host));
  EXPECT_EQ(9u, after.size());
}

TEST_F(move_test, CommandLinesThatCannotMoveAreRefused) {
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  files before = outbound_files();
  process_options zone;
  zone.env["KAVRI_ZONE"] = "1";
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"move", "1/2"},
       "move takes two destinations, the node whose mail moves and the node "
       "it goes to; it was given 1.\n"},
      {{"move", "1/2", "1/3", "1/4"},
       "move takes two destinations, the node whose mail moves and the node "
       "it goes to; it was given 3.\n"},
      {{"move", "1/2", "-c1/2"}, "1/2 and 1/2 are one node: nothing to move.\n"},
      // Across directories, TO's must be there: its flag is taken there.
      {{"move", "1/2", "1/2.1"},
       "Can't move 1/2's mail to 1/2.1: 1/2.1's directory "
       "C:\\Outbound\\00010002.pnt does not exist (kavri poll 1/2.1 makes "
       "it).\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args, zone);
    EXPECT_EQ(1, r.status) << c.args.size();
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(before, outbound_files());
  }
}

namespace {
struct move_fixture {
  std::vector<std::string> lines, messages;
  std::string from_clo, to_clo, from_cut, to_cut;
};

move_fixture make_move_fixture() {
  move_fixture f;
  for (int i = 0; i < 700; ++i) {
    f.lines.push_back("C:\\FILES\\F" + std::to_string(i) + ".ZIP");
    f.from_clo += f.lines.back() + "\r\n";
  }
  for (int i = 0; i < 3; ++i) {
    f.lines.push_back("C:\\FILES\\T" + std::to_string(i) + ".ZIP");
    f.to_clo += f.lines.back() + "\r\n";
  }
  std::string from_body, to_body;
  for (int i = 0; i < 3; ++i) {
    f.messages.push_back("<F" + std::to_string(i) + ">");
    from_body += message(f.messages.back() + std::string(5000, 'x'));
    f.messages.push_back("<T" + std::to_string(i) + ">");
    to_body += message(f.messages.back());
  }
  f.from_cut = packet_to(1, 9, 'f', from_body);
  f.to_cut = packet_to(1, 9, 't', to_body);
  return f;
}

}  // namespace

class move_sweep_test : public kavri_test {
 protected:
  void lay_out() {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    write_bytes(outbound + "/00010002.CLO"_host, f.from_clo);
    write_bytes(outbound + "/00010002.CUT"_host, f.from_cut);
    write_bytes(outbound + "/00010009.CLO"_host, f.to_clo);
    write_bytes(outbound + "/00010009.CUT"_host, f.to_cut);
  }
  // Each line and message `once` times where a mailer looks (names not
  // beginning with "."), or, with `hidden_counts`, set aside instead.
  std::string check(const files& out, bool hidden_counts) {
    std::string seen, hidden;
    for (const auto& [name, bytes] : out)
      (name[0] == '.' ? hidden : seen) += bytes + "\n";
    std::string wrong;
    auto one = [&](const std::string& item) {
      size_t n = count_of(seen, item);
      if (n > 1 || (n == 0 && !(hidden_counts && count_of(hidden, item))))
        wrong += item + " is where a mailer looks " + std::to_string(n) +
                 " times; ";
    };
    for (const std::string& line : f.lines)
      one(line + "\r\n");
    for (const std::string& m : f.messages)
      one(m);
    return wrong.substr(0, 300);
  }
  int sweep(const std::vector<std::string>& classes, const std::string& action) {
    return sweep_each_call(
        {classes, action}, [&] { lay_out(); },
        [&](const process_options& o) {
          return kavri({"move", "1/2", "1/9"}, o);
        },
        [&](const std::string& where, const run_result& r) {
          files now = outbound_files();
          EXPECT_EQ("", check(now, true)) << where;
          if (action.empty() && (now.count("00010002.CLO"_host) ||
                                 now.count("00010002.CUT"_host))) {
            EXPECT_EQ(1, r.status) << where;
            EXPECT_NE("", r.err) << where;
          }
          unlink((outbound + "/00010002.bsy").c_str());
          unlink((outbound + "/00010009.bsy").c_str());
          // The move, run again, finishes a killed join (it takes the
          // target's flag) and moves what is left.
          run_result again = kavri({"move", "1/2", "1/9"});
          EXPECT_NE(-1, again.status) << where;
          files after = outbound_files();
          EXPECT_EQ("", check(after, false)) << where;
          for (const auto& [name, bytes] : after)
            if (name[0] == '.' || name.find("00010002") == 0)
              ADD_FAILURE() << where << ": " << name << " left";
        });
  }
  move_fixture f = make_move_fixture();
};

TEST_F(move_sweep_test, EveryFailingCallLosesNothing) {
  int runs = sweep({"write", "read", "open", "create", "close", "sync",
                    "rename", "remove", "stat", "seek", "list"},
                   "");
  EXPECT_GT(runs, 10);
  printf("move fault sweep: %d faulty runs, each followed by a clean one\n",
         runs);
}

TEST_F(move_sweep_test, AKillAtEveryCallLosesNothing) {
  int runs = sweep({"write", "create", "close", "sync", "rename", "remove"},
                   "kill");
  EXPECT_GT(runs, 10);
  printf("move kill sweep: %d killed runs, each followed by a clean one\n",
         runs);
}

// Killed while FROM's flow file is set aside: any run that takes TO's flag
// (a poll here) puts it back or removes it, as the record says.
TEST_F(move_sweep_test, TheNextRunOnTheTargetFinishesAKilledJoin) {
  for (int n = 1; n <= 2; ++n) {
    lay_out();
    run_result killed =
        kavri({"move", "1/2", "1/9"}, faulty("rename:" + std::to_string(n) +
                                             ":kill"));
    EXPECT_TRUE(was_killed(killed)) << n;
    bool set_aside = false;
    for (const auto& [name, bytes] : outbound_files())
      set_aside |= name == ".kavri-00010009.CLO"_host;
    EXPECT_TRUE(set_aside || n == 1) << n;
    unlink((outbound + "/00010002.bsy").c_str());
    unlink((outbound + "/00010009.bsy").c_str());
    run_result poll = kavri({"poll", "1/9"});
    EXPECT_EQ(0, poll.status) << n << ": " << poll.err;
    files after = outbound_files();
    EXPECT_EQ("", check(after, false)) << n;
    for (const auto& [name, bytes] : after)
      EXPECT_NE('.', name[0]) << n << ": " << name << " left";
  }
}

// The record that names FROM's set-aside file is on disk before the file
// is set aside: a failed sync of it refuses the join, and nothing moves.
TEST_F(move_test, TheRecordIsSyncedBeforeTheSourceIsSetAside) {
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/00010009.CLO"_host, "C:\\OLD.ZIP\r\n");
  files before = outbound_files();
  run_result r =
      kavri({"move", "1/2", "1/9"}, faulty("sync@.kavri-00010009.job"_host));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CLO to "
            "C:\\Outbound\\00010009.CLO (Input/output error); it stays as it "
            "is.\n"_host,
            r.err);
  EXPECT_EQ(before, outbound_files());
}

// move FROM TO across zone directories (FROM 1:1/2 in the outbound, TO
// 2:1/9 in its zone directory): renamed across, or joined with FROM's file
// set aside into TO's directory; every line and message once under every
// failing call and every kill, and the next run on TO finishes a join.
class move_across_sweep_test : public move_sweep_test {
 protected:
  std::string to_dir() const { return root + "/Outbound.002"; }
  bool to_files = true;  // TO has files of its own to join onto
  void lay_out_across(bool to_has_files) {
    to_files = to_has_files;
    std::filesystem::remove_all(outbound);
    std::filesystem::remove_all(to_dir());
    mkdir(outbound.c_str(), 0777);
    mkdir(to_dir().c_str(), 0777);
    write_bytes(outbound + "/00010002.CLO"_host, f.from_clo);
    write_bytes(outbound + "/00010002.CUT"_host, f.from_cut);
    if (to_has_files) {
      write_bytes(to_dir() + "/00010009.CLO"_host, f.to_clo);
      write_bytes(to_dir() + "/00010009.CUT"_host, f.to_cut);
    }
  }
  // Both directories' files, TO's under "2/".
  files both() {
    files all = outbound_files();
    for (const auto& [name, bytes] : snapshot(to_dir()))
      all["2/" + name] = bytes;
    return all;
  }
  std::string check_both(const files& out, bool hidden_counts) {
    files named;
    for (const auto& [name, bytes] : out) {
      std::string base = name.substr(name.rfind('/') + 1);
      named[(base[0] == '.' ? "." : "") + name] = bytes;
    }
    // Without TO's own files, only FROM's lines and messages are there.
    if (!to_files) {
      move_fixture all = f;
      std::vector<std::string> lines, messages;
      for (const std::string& l : f.lines)
        if (l.find("\\FILES\\F") != std::string::npos)
          lines.push_back(l);
      for (const std::string& m : f.messages)
        if (m[1] == 'F')
          messages.push_back(m);
      f.lines = lines;
      f.messages = messages;
      std::string wrong = check(named, hidden_counts);
      f = all;
      return wrong;
    }
    return check(named, hidden_counts);
  }
  run_result move(process_options o = process_options()) {
    o.env["KAVRI_ZONE"] = "1";
    return kavri({"move", "1/2", "2:1/9"}, o);
  }
  int sweep_across(const std::vector<std::string>& classes,
                   const std::string& action, bool to_has_files) {
    return sweep_each_call(
        {classes, action}, [&] { lay_out_across(to_has_files); },
        [&](const process_options& o) { return move(o); },
        [&](const std::string& where, const run_result& r) {
          EXPECT_EQ("", check_both(both(), true)) << where;
          (void)r;
          unlink((outbound + "/00010002.bsy").c_str());
          unlink((to_dir() + "/00010009.bsy").c_str());
          run_result again = move();
          EXPECT_NE(-1, again.status) << where;
          files after = both();
          EXPECT_EQ("", check_both(after, false)) << where;
          for (const auto& [name, bytes] : after) {
            std::string base = name.substr(name.rfind('/') + 1);
            if (base[0] == '.' || base.find("00010002") == 0)
              ADD_FAILURE() << where << ": " << name << " left";
          }
        });
  }
};

TEST_F(move_across_sweep_test, RenamedOrJoinedAcross) {
  lay_out_across(false);
  run_result r = move();
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"2/00010009.CLO"_host, f.from_clo},
                   {"2/00010009.CUT"_host, f.from_cut}}),
            both());
  lay_out_across(true);
  r = move();
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", check_both(both(), false));
  EXPECT_EQ(2u, both().size());
}

TEST_F(move_across_sweep_test, EveryFailingCallLosesNothing) {
  for (bool joins : {false, true}) {
    int runs = sweep_across({"write", "read", "open", "create", "close",
                             "sync", "rename", "remove", "stat", "list"},
                            "", joins);
    EXPECT_GT(runs, joins ? 10 : 0) << joins;
  }
}

TEST_F(move_across_sweep_test, AKillAtEveryCallLosesNothing) {
  for (bool joins : {false, true}) {
    int runs = sweep_across({"write", "create", "close", "sync", "rename",
                             "remove"},
                            "kill", joins);
    EXPECT_GT(runs, joins ? 10 : 0) << joins;
  }
}

// Killed while FROM's flow file is set aside in TO's directory: a run that
// takes TO's flag (a poll of TO) finishes the join.
TEST_F(move_across_sweep_test, TheNextRunOnTheTargetFinishesAKilledJoin) {
  lay_out_across(true);
  run_result killed = [&] {
    process_options o = faulty("rename:1:kill-after");
    return move(o);
  }();
  EXPECT_TRUE(was_killed(killed));
  files now = both();
  EXPECT_TRUE(now.count("2/.kavri-00010009.CLO"_host)) << now.size();
  unlink((outbound + "/00010002.bsy").c_str());
  unlink((to_dir() + "/00010009.bsy").c_str());
  process_options zone1;
  zone1.env["KAVRI_ZONE"] = "1";
  run_result poll = kavri({"poll", "2:1/9"}, zone1);
  EXPECT_EQ(0, poll.status) << poll.err;
  EXPECT_EQ("", check_both(both(), false));
  for (const auto& [name, bytes] : both())
    EXPECT_EQ(std::string::npos, name.find("/.")) << name << " left";
}

// A move's set-aside file belongs to TO's flag: its name never is one that
// another node of TO's directory gives its own joins (FROM of another zone
// or a point of FROM's net has that node's digits). Two killed runs, one
// of the move and one of that node's own join, then runs on each: every
// line once, nothing left.
TEST_F(move_test, TwoKilledJoinsInOneDirectoryKeepTheirOwnFiles) {
  struct layout {
    const char* why;
    std::string from, to, other;       // the move's FROM and TO, the node
    std::string from_file, to_file;    // whose digits FROM's file carries
    std::string other_dir, other_digits;
  };
  const std::string z2 = root + "/Outbound.002";
  const std::string pnt = outbound + "/00010002.pnt";
  const layout layouts[] = {
      {"across zones", "1:2/3", "2:5/6", "2:2/3",
       outbound + "/00020003.CLO"_host, z2 + "/00050006.CLO"_host, z2,
       "00020003"},
      {"from a point", "1:1/2.1", "1:1/3", "1:0/1",
       pnt + "/00000001.CLO"_host, outbound + "/00010003.CLO"_host, outbound,
       "00000001"},
  };
  std::vector<std::string> lines;
  std::string from_text;
  for (int i = 0; i < 50; ++i) {
    lines.push_back("C:\\FILES\\FROM" + std::to_string(i) + ".ZIP\r\n");
    from_text += lines.back();
  }
  lines.push_back("C:\\TO.ZIP\r\n");
  lines.push_back("C:\\OTHER.ZIP\r\n");
  lines.push_back("C:\\OTHERH.ZIP\r\n");
  process_options zone1;
  zone1.env["KAVRI_ZONE"] = "1";
  auto with_zone = [&](process_options o) {
    o.env["KAVRI_ZONE"] = "1";
    return o;
  };
  auto all_files = [&] {
    files all;
    for (const std::string& dir : {outbound, z2, pnt})
      for (const auto& [name, bytes] : snapshot(dir))
        if (name.size() < 4 || name.substr(name.size() - 4) != ".bsy")
          all[dir + "/" + name] = bytes;
    return all;
  };
  auto unflag = [&] {
    for (const std::string& dir : {outbound, z2, pnt})
      for (const auto& [name, bytes] : snapshot(dir))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bsy")
          unlink((dir + "/" + name).c_str());
  };
  for (const layout& l : layouts)
    for (const char* move_call : {"rename", "remove"})
      for (int m = 1; m <= 3; ++m)
        for (int h = 1; h <= 2; ++h) {
          std::string where = std::string(l.why) + ", move killed at " +
                              move_call + ":" + std::to_string(m) +
                              ", hold at rename:" + std::to_string(h);
          std::filesystem::remove_all(outbound);
          std::filesystem::remove_all(z2);
          mkdir(outbound.c_str(), 0777);
          mkdir(z2.c_str(), 0777);
          mkdir(pnt.c_str(), 0777);
          write_bytes(l.from_file, from_text);
          write_bytes(l.to_file, "C:\\TO.ZIP\r\n");
          write_bytes(l.other_dir + "/" + host_case(l.other_digits + ".CLO"),
                      "C:\\OTHER.ZIP\r\n");
          write_bytes(l.other_dir + "/" + host_case(l.other_digits + ".HLO"),
                      "C:\\OTHERH.ZIP\r\n");
          kavri({"move", l.from, l.to},
                with_zone(faulty(std::string(move_call) + ":" +
                                 std::to_string(m) + ":kill")));
          unflag();
          kavri({"hold", l.other},
                with_zone(faulty("rename:" + std::to_string(h) + ":kill")));
          unflag();
          run_result crash = kavri({"crash", l.to}, zone1);
          run_result hold = kavri({"hold", l.other}, zone1);
          run_result move = kavri({"move", l.from, l.to}, zone1);
          EXPECT_EQ(0, hold.status) << where << ": " << hold.err;
          std::string seen;
          for (const auto& [name, bytes] : all_files()) {
            std::string base = name.substr(name.rfind('/') + 1);
            if (base[0] == '.')
              ADD_FAILURE() << where << ": " << name << " left";
            else
              seen += bytes;
          }
          for (const std::string& line : lines)
            EXPECT_EQ(1u, count_of(seen, line))
                << where << ": " << line << crash.err << hold.err << move.err;
          if (HasFailure())
            return;
        }
}

// move never works a TO that another program holds: without --wait it
// leaves FROM's files and TO's as they were and ends with status 1; with
// --wait it waits for TO, and works both once TO's flag goes.
TEST_F(move_test, ABusyTargetIsNeverWorked) {
  POSIX_ONLY("the flag's holder is a POSIX process of the test");
  const std::string mine = std::to_string(getpid()) + "\n";
  const std::string flag = outbound + "/00010009.bsy";
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/00010009.CLO"_host, "C:\\OLD.ZIP\r\n");
  write_bytes(flag, mine);
  files before = outbound_files();
  for (const char* wait : {"", "--wait=1"}) {
    std::vector<std::string> args{"move", "1/2", "1/9"};
    if (*wait)
      args.push_back(wait);
    run_result r = kavri(args);
    EXPECT_EQ(1, r.status) << wait;
    EXPECT_EQ("", r.out) << wait;
    EXPECT_NE(std::string::npos,
              r.err.find("Skipping 1/9: it is busy (C:\\Outbound\\00010009.bsy "
                         "exists, held by process " +
                         std::to_string(getpid()) + ", which is running)."))
        << wait << ": " << r.err;
    EXPECT_EQ(before, outbound_files()) << wait;
  }
  // Let go of while the move waits: both files are worked.
  pid_t remover = fork();
  if (remover == 0) {
    usleep(400 * 1000);
    unlink(flag.c_str());
    _exit(0);
  }
  run_result r = kavri({"move", "1/2", "1/9", "--wait=20s"});
  waitpid(remover, nullptr, 0);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010009.CLO"_host, "C:\\OLD.ZIP\r\nC:\\A.ZIP\r\n"}}),
            outbound_files());
}

// A TO that binkd knows no node for would strand the mail moved to it:
// binkd neither calls it nor sends it anything. The move is refused,
// naming the node line to add, unless a defnode serves every node; FROM
// may be unknown (its mail leaves it).
TEST_F(move_test, ATargetBinkdDoesNotKnowIsRefused) {
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  const std::string cfg = root + "/binkd.cfg";
  files before = outbound_files();
  write_bytes(cfg, "domain fidonet " + outbound + " 1\nnode 1:1/3 - pw\n");
  run_result r = kavri({"move", "1/2", "1/9", "--config=" + cfg});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("binkd knows no node 1/2: " + cfg + " has no node line for it and "
            "no defnode, so binkd will neither call it nor send it "
            "anything.\n"
            "Can't move mail to 1/9: binkd knows no node 1/9 (" + cfg +
                " has no node line for it and no defnode), so binkd would "
                "neither call it nor send it anything; add its node line "
                "first (node 1/9 HOST PASSWORD), then move.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
  r = kavri({"move", "1/2", "1/3", "--config=" + cfg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010003.CLO"_host, "C:\\A.ZIP\r\n"}}), outbound_files());
  write_bytes(cfg, "domain fidonet " + outbound + " 1\ndefnode -\n");
  r = kavri({"move", "1/3", "1/9", "--config=" + cfg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010009.CLO"_host, "C:\\A.ZIP\r\n"}}), outbound_files());
}
