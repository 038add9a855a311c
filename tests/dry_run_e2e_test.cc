// --dry-run: every verb that writes says what it would do and changes no
// byte, no name and no directory of the tree, and ends with the status of
// the real run.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {
// Every directory and regular file below `dir`, with the files' bytes:
// what a dry run must leave exactly as it was.
void tree_of(const std::string& dir, const std::string& prefix, files* tree) {
  DIR* d = opendir(dir.c_str());
  if (!d)
    return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      (*tree)[prefix + name + "/"] = "";
      tree_of(path, prefix + name + "/", tree);
    } else if (S_ISREG(st.st_mode)) {
      (*tree)[prefix + name] = read_bytes(path);
    } else {
      (*tree)[prefix + name] = "(not a regular file)";
    }
  }
  closedir(d);
}
}  // namespace

// One tree that gives each verb something to act on: flow files and packets for 1/2, a lone packet
// for 1/3, a pair that cannot be merged for 1/4 and a busy flag for 1/5.
class dry_run_test : public kavri_test {
 protected:
  void SetUp() override {
    // The base setup comes first, as everything below writes under root and outbound.
    kavri_test::SetUp();
    mkdir((root + "/FILES").c_str(), 0777);
    write_bytes(root + "/FILES/A.ZIP", "a");
    write_bytes(root + "/FILES/B.ZIP", "b");
    write_bytes(outbound + "/00010002.CLO"_host, "C:\\OLD.ZIP\r\n");
    write_bytes(outbound + "/00010002.HLO"_host, "C:\\HELD.ZIP\r\n");
    // The fill letter ends up in the header's address fields: 'c' is 0x63, and 0x6363 is 25443,
    // the number in the message that move prints for this packet. 'h' gives 0x6868, or 26728, in
    // the same way.
    write_bytes(outbound + "/00010002.CUT"_host, packet('c', "crash"));
    write_bytes(outbound + "/00010002.HUT"_host, packet('h', "hold"));
    write_bytes(outbound + "/00010002.$$1"_host, "");
    // 1/3 has no HUT, so hold can rename this packet, where 1/2 has both and needs a merge.
    write_bytes(outbound + "/00010003.DUT"_host, packet('d', ""));
    write_bytes(outbound + "/00010004.CUT"_host, packet('c', "mail"));
    // Twenty bytes are too few for a packet header and terminator, so hold has to report that it
    // can't append to this file and leave both packets alone.
    write_bytes(outbound + "/00010004.HUT"_host, std::string(20, 'x'));
    write_bytes(outbound + "/00010005.bsy", "");
  }

  // Takes a fresh snapshot of the whole root on each call, so a change outside the outbound
  // directory is noticed too.
  files tree() const {
    files t;
    tree_of(root, "", &t);
    return t;
  }
};

TEST_F(dry_run_test, EveryVerbSaysWhatItWouldDoAndChangesNothing) {
  const std::string o = "C:\\Outbound\\";
  struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"poll", "1/2", "-c1/2", "-c1/7"},
       "Would create " + o + "00010002.DLO for 1/2\n"
       "Would keep " + o + "00010002.CLO for 1/2 as it is\n"
       "Would create " + o + "00010007.CLO for 1/7\n",
       ""},
      {{"send", "C:\\FILES\\*.ZIP", "-c1/2", "1/7"},
       "Would append C:\\FILES\\A.ZIP to " + o + "00010002.CLO for 1/2\n"
       "Would append C:\\FILES\\B.ZIP to " + o + "00010002.CLO for 1/2\n"
       "Would create " + o + "00010007.DLO for 1/7\n"
       "Would append C:\\FILES\\A.ZIP to " + o + "00010007.DLO for 1/7\n"
       "Would append C:\\FILES\\B.ZIP to " + o + "00010007.DLO for 1/7\n",
       ""},
      {{"kill", "C:\\FILES\\A.ZIP", "-h1/2"},
       "Would append ^C:\\FILES\\A.ZIP to " + o + "00010002.HLO for 1/2\n",
       ""},
      {{"get", "NODELIST.ZIP", "!secret", "1/7"},
       "Would create " + o + "00010007.DLO for 1/7\n"
       "Would append the request 'NODELIST.ZIP !(password)' to " + o +
           "00010007.REQ\n",
       ""},
      {{"update", "C:\\FILES\\NONE.ZIP", "1/7"}, "",
       "No files: 'C:\\FILES\\NONE.ZIP' \n\n"},
      {{"stop", "1/2"},
       "Would remove " + o + "00010002.$$1\n"
       "Would mark 1/2 as a no-send: create " + o + "00010002.$$5\n"
       "Would hold binkd until resumed in " + o + "00010002.hld\n",
       ""},
      {{"resume", "1/2"}, "Would resume 1/2: remove 00010002.$$1.\n", ""},
      {{"hold", "1/2", "1/3", "1/4", "1/5"},
       "Would append " + o + "00010002.CLO to " + o + "00010002.HLO\n"
       "Would merge " + o + "00010002.CUT into " + o + "00010002.HUT\n"
       "Would rename " + o + "00010003.DUT to " + o + "00010003.HUT\n"
       "\nError appending " + o + "00010004.CUT to " + o + "00010004.HUT\n\n",
       "Skipping 1/5: it is busy (C:\\Outbound\\00010005.bsy exists).\n"
       "Can't append C:\\Outbound\\00010004.CUT to C:\\Outbound\\00010004.HUT "
       "(the target is shorter than a packet header and terminator); it "
       "stays as it is.\n"},
      {{"release", "1/2"},
       "Would rename " + o + "00010002.CLO to " + o + "00010002.FLO\n"
       "Would append " + o + "00010002.HLO to " + o + "00010002.FLO\n"
       "Would rename " + o + "00010002.CUT to " + o + "00010002.OUT\n"
       "Would merge " + o + "00010002.HUT into " + o + "00010002.OUT\n",
       ""},
      {{"drop", "C:\\OLD.ZIP", "C:\\HELD.ZIP", "1/2"},
       "Would drop C:\\OLD.ZIP from " + o + "00010002.CLO\n"
       "Would remove " + o + "00010002.CLO, which would hold no line\n"
       "Would drop C:\\HELD.ZIP from " + o + "00010002.HLO\n"
       "Would remove " + o + "00010002.HLO, which would hold no line\n",
       ""},
      // The fixture's packets are addressed to neither node.
      {{"move", "1/2", "1/7"},
       "Would rename " + o + "00010002.CLO to " + o + "00010007.CLO\n"
       "Would rename " + o + "00010002.HLO to " + o + "00010007.HLO\n",
       "Leaving " + o + "00010002.CUT with 1/2: its header addresses it to "
       "25443:25443/25443.25443, and a tosser at 1/7 would refuse it.\n"
       "Leaving " + o + "00010002.HUT with 1/2: its header addresses it to "
       "26728:26728/26728.26728, and a tosser at 1/7 would refuse it.\n"},
      {{"send", "C:\\FILES\\A.ZIP", "2:1/2"}, "",
       "The address '2:1/2' names a zone, but KAVRI_ZONE, the zone of the "
       "outbound directory, is not set.\n"},
  };
  for (const auto& c : cases) {
    files before = tree();
    std::vector<std::string> dry = c.args;
    dry.push_back("--dry-run");
    run_result r = kavri(dry);
    EXPECT_EQ(host_case(c.out), r.out) << c.args[0];
    EXPECT_EQ(host_case(c.err), r.err) << c.args[0];
    EXPECT_EQ(before, tree()) << c.args[0];
    // The status the real run ends with, on the same tree.
    run_result real = kavri(c.args);
    EXPECT_EQ(real.status, r.status) << c.args[0] << ": " << real.err;
    // Back to the tree of the fixture for the next case.
    for (const auto& [name, bytes] : tree())
      if (name.back() != '/' && !before.count(name))
        unlink((root + "/" + name).c_str());
    for (const auto& [name, bytes] : before)
      if (name.back() != '/')
        write_bytes(root + "/" + name, bytes);
    ASSERT_EQ(before, tree()) << c.args[0];
  }
}

// Zone and point directories that the run would make are named, not made.
TEST_F(dry_run_test, DirectoriesAreNamedNotMade) {
  files before = tree();
  process_options zone;
  zone.env["KAVRI_ZONE"] = "1";
  run_result r =
      kavri({"poll", "2:3/4", "1/2.5", "--dry-run"}, zone);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Would make the directory C:\\Outbound.002\n"
            "Would make the directory C:\\Outbound\\00010002.pnt\n"
            "Would create C:\\Outbound.002\\00030004.DLO for 2:3/4\n"
            "Would create C:\\Outbound\\00010002.pnt\\00000005.DLO for "
            "1/2.5\n"_host,
            r.out);
  EXPECT_EQ(before, tree());
}

// What the real step refuses, the dry run refuses in the same words and
// with the same status: an entry that is no regular file where a flow
// file or stop marker belongs. Its "Would" lines name a file as the
// directory spells it.
TEST_F(dry_run_test, RefusesWhatTheRealRunRefusesAndNamesFilesAsSpelt) {
  POSIX_ONLY("FIFOs are POSIX's");
  ASSERT_EQ(0, mkfifo((outbound + "/00010007.dlo").c_str(), 0666));
  ASSERT_EQ(0, mkdir((outbound + "/00010008.$$5").c_str(), 0777));
  ASSERT_EQ(0, mkdir((outbound + "/00010006.req").c_str(), 0777));
  ASSERT_EQ(0, mkfifo((outbound + "/0001000a.req").c_str(), 0666));
  write_bytes(outbound + "/00010009.DLO", "C:\\OLD.ZIP\r\n");
  const std::string o = "C:\\Outbound\\";
  struct {
    std::vector<std::string> args;
    std::string would;  // the dry run's standard output
  } cases[] = {
      {{"poll", "1/7"}, ""},
      {{"send", "C:\\FILES\\A.ZIP", "1/7"}, ""},
      {{"stop", "1/8"}, ""},
      {{"get", "FOO.ZIP", "1/6"},
       "Would create " + o + "00010006.dlo for 1/6\n"},
      {{"get", "FOO.ZIP", "1/10"},
       "Would create " + o + "0001000a.dlo for 1/10\n"},
      {{"send", "C:\\FILES\\A.ZIP", "1/9"},
       "Would append C:\\FILES\\A.ZIP to " + o + "00010009.DLO for 1/9\n"},
      {{"poll", "1/9"}, "Would keep " + o + "00010009.DLO for 1/9 as it is\n"},
  };
  for (const auto& c : cases) {
    files before = tree();
    std::vector<std::string> dry = c.args;
    dry.push_back("--dry-run");
    run_result d = kavri(dry);
    EXPECT_EQ(c.would, d.out) << c.args[0];
    EXPECT_EQ(before, tree()) << c.args[0];
    run_result real = kavri(c.args);
    EXPECT_EQ(real.status, d.status) << c.args[0];
    EXPECT_EQ(real.err, d.err) << c.args[0];
  }
}

// Run as a user who may not write a flow file (not root: the permission
// bits hold), the dry run meets the refusal that the real run meets.
TEST_F(dry_run_test, AReadOnlyFlowFileIsRefusedAsTheRealRunRefusesIt) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act as another user";
  struct passwd* user = getpwnam("ftn");
  if (!user)
    user = getpwnam("nobody");
  ASSERT_NE(nullptr, user);
  for (const std::string& path : {root, root + "/FILES", root + "/FILES/A.ZIP",
                                  outbound})
    ASSERT_EQ(0, chown(path.c_str(), user->pw_uid, user->pw_gid)) << path;
  chmod(root.c_str(), 0755);
  std::string flow = outbound + "/00010002.dlo";
  write_bytes(flow, "");
  ASSERT_EQ(0, chown(flow.c_str(), user->pw_uid, user->pw_gid));
  chmod(flow.c_str(), 0444);
  process_options as_user;
  as_user.binary = "/usr/sbin/runuser";
  std::vector<std::string> args = {
      "-u", user->pw_name, "--", binary_for_another_user(root + "/bin"),
      "send", "C:\\FILES\\A.ZIP", "1/2"};
  files before = tree();
  args.push_back("--dry-run");
  run_result d = kavri(args, as_user);
  args.pop_back();
  EXPECT_EQ(before, tree());
  run_result real = kavri(args, as_user);
  EXPECT_EQ(1, real.status);
  EXPECT_EQ(real.status, d.status);
  EXPECT_EQ("Can't open FLO file (C:\\Outbound\\00010002.dlo): Permission "
            "denied\n",
            real.err);
  EXPECT_EQ(real.err, d.err);
  EXPECT_EQ("", d.out);
}

// A killed join, settled by the real run before it works the node, is
// settled by the dry run in words, and what the real run then does with
// the node is what the dry run says.
TEST_F(dry_run_test, AKilledJoinIsSettledInWordsFirst) {
  std::string aside = outbound + "/.kavri-00010003.CLO";
  write_bytes(aside, "C:\\ASIDE.ZIP\r\n");
  write_bytes(outbound + "/.kavri-00010003.job",
              ".kavri-00010003.CLO\n00010003.HLO\n");
  write_bytes(outbound + "/.kavri-00010003.tmp", "half");
  files before = tree();
  run_result d = kavri({"hold", "1/3", "--dry-run"});
  EXPECT_EQ(before, tree());
  EXPECT_EQ(0, d.status) << d.err;
  const std::string o = "C:\\Outbound\\";
  // Compared with every node file's name in the host's case.
  EXPECT_EQ(host_case("Would put back " + o + "00010003.CLO, which a killed run had set "
            "aside\n"
            "Would rename " + o + "00010003.CLO to " + o + "00010003.HLO\n"
            "Would rename " + o + "00010003.DUT to " + o + "00010003.HUT\n"),
            host_case(d.out));
  run_result real = kavri({"hold", "1/3"});
  EXPECT_EQ(0, real.status) << real.err;
  EXPECT_EQ(host_case("Put back " + o + "00010003.CLO, which a killed run had set "
            "aside.\n"
            "Renaming:  " + o + "00010003.CLO\n"
            "To:        " + o + "00010003.HLO\n"
            "Renaming:  " + o + "00010003.DUT\n"
            "To:        " + o + "00010003.HUT\n"),
            host_case(real.out));
}

// A verb that sets a node's state works a node named twice once, and its
// dry run says so once: drop takes the line and ends with status 0.
TEST_F(dry_run_test, ANodeNamedTwiceIsDroppedFromOnce) {
  for (const char* dry : {"--dry-run", ""}) {
    std::vector<std::string> args = {"drop", "C:\\OLD.ZIP", "1/2", "1/2"};
    if (*dry)
      args.push_back(dry);
    run_result r = kavri(args);
    EXPECT_EQ(0, r.status) << dry << r.err;
    EXPECT_EQ("", r.err) << dry;
    EXPECT_EQ(1u, count_of(r.out, "rop")) << dry << r.out;
  }
}
