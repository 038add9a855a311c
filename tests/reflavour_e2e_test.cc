// hold, crash, norm and dir on the real binary: renames and flow-file
// appends, and what a failed append must leave behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class reflavour_test : public kavri_test {};

static std::string renaming(const std::string& from, const std::string& to) {
  return "Renaming:  C:\\Outbound\\" + from + "\nTo:        C:\\Outbound\\" +
         to + "\n";
}

static std::string appending(const std::string& from, const std::string& to) {
  return "Appending: C:\\Outbound\\" + from + "\nTo:        C:\\Outbound\\" +
         to + "\n";
}

TEST_F(reflavour_test, HoldRenamesThenAppends) {
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\CRASH.ZIP\r\n");
  write_bytes(outbound + "/00010002.DLO"_host, "^C:\\DIRECT.ZIP\r\n");
  write_bytes(outbound + "/00010002.ILO"_host, "#C:\\IMM.ZIP\r\n");
  write_bytes(outbound + "/00010003.DLO"_host, "C:\\OTHER.ZIP\r\n");
  run_result r = kavri({"hold", "-c1/2"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(renaming("00010002.CLO"_host, "00010002.HLO"_host) +
                appending("00010002.DLO"_host, "00010002.HLO"_host) +
                appending("00010002.ILO"_host, "00010002.HLO"_host),
            r.out);
  EXPECT_EQ((files{{"00010002.HLO"_host,
                    "C:\\CRASH.ZIP\r\n^C:\\DIRECT.ZIP\r\n#C:\\IMM.ZIP\r\n"},
                   {"00010003.DLO"_host, "C:\\OTHER.ZIP\r\n"}}),
            outbound_files());
}

TEST_F(reflavour_test, EachVerbItsFlavour) {
  struct {
    std::string verb;
    std::string target;
  } cases[] = {{"crash", "00010002.CLO"_host}, {"norm", "00010002.DLO"_host},
               {"dir", "00010002.DLO"_host},   {"hold", "00010002.HLO"_host},
               {"normal", "00010002.DLO"_host}};
  write_bytes(outbound + "/00010002.FLO"_host, "x\r\n");
  std::string current = "00010002.FLO"_host;
  for (const auto& c : cases) {
    run_result r = kavri({c.verb, "1/2"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(current == c.target ? "" : renaming(current, c.target), r.out)
        << c.verb;
    EXPECT_EQ((files{{c.target, "x\r\n"}}), outbound_files()) << c.verb;
    current = c.target;
  }
}

TEST_F(reflavour_test, FilesAlreadyOfTheFlavourAreSkippedWhateverTheirCase) {
  write_bytes(outbound + "/00010002.HLO"_other, "other case\r\n");
  write_bytes(outbound + "/00010002.HUT"_host, packet('h', "mmmm"));
  write_bytes(outbound + "/00010003.HLO"_host, "upper\r\n");
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2", "1/3"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(before, outbound_files());
}

TEST_F(reflavour_test, TargetsInAnotherCaseAreAppendedToNeverDoubled) {
  // The target exists in the case another program gave it: the rename
  // must not make a second file beside it, so the flow file is appended
  // to the existing one, and each file is named as the directory spells it.
  write_bytes(outbound + "/00010002.HLO"_other, "first\r\n");
  write_bytes(outbound + "/00010002.CLO"_other, "second\r\n");
  write_bytes(outbound + "/00010002.Dlo", "");
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  // Windows names the target as Kavri names it; its file system ignores
  // case.
  const std::string target = testing_windows_build() ? "00010002.HLO"_host
                                                     : "00010002.HLO"_other;
  EXPECT_EQ(appending("00010002.CLO"_other, target) +
                appending("00010002.Dlo", target),
            r.out);
  EXPECT_EQ((files{{"00010002.HLO"_other, "first\r\nsecond\r\n"}}),
            outbound_files());
}

TEST_F(reflavour_test, PacketsRenamedOrLeftByTheirSize) {
  write_bytes(outbound + "/00010002.OUT"_host, packet('o', ""));  // 60 bytes
  write_bytes(outbound + "/00010003.CUT"_host, packet('c', ""));
  write_bytes(outbound + "/00010003.HUT"_host, packet('h', ""));
  write_bytes(outbound + "/00010004.CUT"_host, "");  // renamed even so
  write_bytes(outbound + "/00010005.CUT"_host, "x");  // one byte
  write_bytes(outbound + "/00010005.HUT"_host, packet('h', ""));
  run_result r = kavri({"hold", "1/2", "1/3", "1/4", "1/5"});
  EXPECT_EQ(0, r.status);
  // An empty packet that cannot be renamed is named, and left.
  EXPECT_EQ(renaming("00010002.OUT"_host, "00010002.HUT"_host) +
                "Leaving C:\\Outbound\\00010003.CUT as it is: a packet of 60 "_host
                "bytes carries no mail.\n" +
                renaming("00010004.CUT"_host, "00010004.HUT"_host) +
                "Leaving C:\\Outbound\\00010005.CUT as it is: a packet of 1 "_host
                "byte carries no mail.\n",
            r.out);
  EXPECT_EQ((files{{"00010002.HUT"_host, packet('o', "")},
                   {"00010003.CUT"_host, packet('c', "")},
                   {"00010003.HUT"_host, packet('h', "")},
                   {"00010004.HUT"_host, ""},
                   {"00010005.CUT"_host, "x"},
                   {"00010005.HUT"_host, packet('h', "")}}),
            outbound_files());
}

TEST_F(reflavour_test, NoDestinationsNothingSearched) {
  write_bytes(outbound + "/00010002.CLO"_host, "x\r\n");
  run_result r = kavri({"hold", "FILE"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ((files{{"00010002.CLO"_host, "x\r\n"}}), outbound_files());
}

TEST_F(reflavour_test, LargeFlowFileIsAppendedWhole) {
  std::string big;
  for (int i = 0; big.size() < 3u * 1024 * 1024 + 17; ++i)
    big += "C:\\FILES\\F" + std::to_string(i) + ".ZIP\r\n";
  write_bytes(outbound + "/00010002.HLO"_host, "head\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, big);
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ((files{{"00010002.HLO"_host, "head\r\n" + big}}), outbound_files());
}

TEST_F(reflavour_test, FailedFlowAppendIsUndone) {
  POSIX_ONLY("the file-size limit (RLIMIT_FSIZE) is a POSIX resource limit");
  std::string source(100000, 'x');
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\KEEP.ZIP\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, source);
  files before = outbound_files();
  process_options full;
  full.file_size_limit = 70000;  // the copy fails after its first part
  run_result r = kavri({"hold", "1/2"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CLO to "_host
            "C:\\Outbound\\00010002.HLO (File too large); it stays as it "_host
            "is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

TEST_F(reflavour_test, FlowAppendWhoseTargetCannotBeOpened) {
  // The rename fails although no such file exists: a directory stands
  // where the target should be.
  write_bytes(outbound + "/00010002.CLO"_host, "x\r\n");
  mkdir((outbound + "/00010002.HLO"_host).c_str(), 0777);
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CLO to "_host
            "C:\\Outbound\\00010002.HLO (Is a directory); it stays as it "_host
            "is.\n",
            r.err);
  EXPECT_EQ((files{{"00010002.CLO"_host, "x\r\n"}}), outbound_files());
}

// The normal flavour: -F queues FLO files, and release turns a node's mail
// to normal, its flow files to FLO and its packets to OUT.
TEST_F(reflavour_test, TheNormalFlavour) {
  write_bytes(root + "/A.ZIP", "a");
  run_result r = kavri({"poll", "-F1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Creating FLO file for 1/2\n", r.out);
  r = kavri({"send", "C:\\A.ZIP", "-f1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  r = kavri({"get", "X.ZIP", "-F1/4"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.FLO"_host, ""},
                   {"00010003.FLO"_host, "C:\\A.ZIP\r\n"},
                   {"00010004.FLO"_host, ""},
                   {"00010004.REQ"_host, "X.ZIP\r\n"}}),
            outbound_files());

  std::filesystem::remove_all(outbound);
  std::filesystem::create_directory(outbound);
  write_bytes(outbound + "/00010005.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/00010005.HUT"_host, std::string(58, 'h') + "x" +
                                              std::string(2, '\0'));
  r = kavri({"release", "1/5"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(renaming("00010005.CLO"_host, "00010005.FLO"_host) +
                renaming("00010005.HUT"_host, "00010005.OUT"_host),
            r.out);
  EXPECT_EQ((files{{"00010005.FLO"_host, "C:\\A.ZIP\r\n"},
                   {"00010005.OUT"_host, std::string(58, 'h') + "x" +
                                        std::string(2, '\0')}}),
            outbound_files());
  // Already normal: nothing to do.
  r = kavri({"release", "1/5"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
}

// A flow file that a power loss left ending in NULs is cut back to its
// last whole line before it is joined: the mailer never reads a line of
// nothing in the middle of the joined file.
TEST_F(reflavour_test, AFlowFileEndingInNulsIsCutBackBeforeItIsJoined) {
  write_bytes(outbound + "/00010002.HLO"_host,
              "C:\\H.ZIP\r\nC:\\PA" + std::string(300, '\0'));
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Cut C:\\Outbound\\00010002.HLO back to its last whole line (10 "_host
            "bytes): a power loss had left its end unwritten.\n",
            r.err);
  EXPECT_EQ((files{{"00010002.HLO"_host, "C:\\H.ZIP\r\nC:\\C.ZIP\r\n"}}),
            outbound_files());
}

// Two names of one file (a hard link, as some tossers make) are left
// alone, both named: merging one would leave the other holding the same
// messages. The node's other files are worked; the dry run says the same.
TEST_F(reflavour_test, TwoNamesOfOneFileAreJoinedOnce) {
  POSIX_ONLY("hard links made by the test");
  const std::string hut = packet('h', "<Y1>"), cut = packet('c', "<X1><X2>");
  write_bytes(outbound + "/00010002.HUT"_host, hut);
  write_bytes(outbound + "/00010002.CUT"_host, cut);
  ASSERT_EQ(0, link((outbound + "/00010002.CUT"_host).c_str(),
                    (outbound + "/00010002.OUT"_host).c_str()));
  write_bytes(outbound + "/00010002.DUT"_host, packet('d', "<Z1>"));
  const std::string second =
      "Leaving C:\\Outbound\\00010002.CUT and C:\\Outbound\\00010002.OUT "
      "alone: they are one file under two names (a hard link), and a join "
      "onto one would leave the other holding the same mail, queued twice; "
      "remove all but one name, then run kavri again.\n"_host;
  run_result r = kavri({"hold", "1/2", "--dry-run"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(second, r.err);
  r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(second, r.err);
  files out = outbound_files();
  const std::string& merged = out["00010002.HUT"_host];
  EXPECT_NE(std::string::npos, merged.find("<Y1><Z1>")) << merged;
  EXPECT_EQ(std::string::npos, merged.find("<X1>")) << merged;
  EXPECT_EQ(cut, out["00010002.OUT"_host]);
  EXPECT_EQ(cut, out["00010002.CUT"_host]);
  EXPECT_FALSE(out.count("00010002.DUT"_host));
}
