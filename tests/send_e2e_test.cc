// send, trunc and kill on the real binary, and the directory search rules
// that decide which files they attach.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include "harness.h"

class send_test : public kavri_test {
 protected:
  void SetUp() override {
    kavri_test::SetUp();
    mkdir((root + "/FILES").c_str(), 0777);
    write_bytes(root + "/FILES/A.ZIP", "a");
    write_bytes(root + "/FILES/b.zip", "b");
  }
};

TEST_F(send_test, PrefixPerVerbAndTheSameEcho) {
  struct {
    std::string verb;
    std::string prefix;
  } cases[] = {{"send", ""}, {"trunc", "#"}, {"truncate", "#"},
               {"kill", "^"}, {"killall", "^"}};
  for (const auto& c : cases) {
    unlink((outbound + "/00010002.CLO"_host).c_str());
    run_result r = kavri({c.verb, "c:\\files\\*.zip", "-c1/2"});
    EXPECT_EQ(0, r.status) << c.verb;
    EXPECT_EQ("", r.err);
    EXPECT_EQ("C:\\FILES\\A.ZIP to 1/2\nC:\\FILES\\b.zip to 1/2\n", r.out);
    EXPECT_EQ(std::string(c.prefix) + "C:\\FILES\\A.ZIP\r\n" + c.prefix +
                  "C:\\FILES\\b.zip\r\n",
              read_bytes(outbound + "/00010002.CLO"_host))
        << c.verb;
  }
}

TEST_F(send_test, LinesGroupedByDestinationAfterExistingLines) {
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\OLD.TXT\r\n");
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2", "-s1/3",
                        "C:\\FILES\\B.ZIP", "C:\\FILES\\A.ZIP"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("C:\\FILES\\A.ZIP to 1/2\nC:\\FILES\\A.ZIP to 1/3\n"
            "C:\\FILES\\b.zip to 1/2\nC:\\FILES\\b.zip to 1/3\n"
            "C:\\FILES\\A.ZIP to 1/2\nC:\\FILES\\A.ZIP to 1/3\n",
            r.out);
  EXPECT_EQ((files{{"00010002.DLO"_host,
                    "C:\\OLD.TXT\r\nC:\\FILES\\A.ZIP\r\nC:\\FILES\\b.zip\r\n"
                    "C:\\FILES\\A.ZIP\r\n"},
                   {"00010003.$LO"_host,
                    "C:\\FILES\\A.ZIP\r\nC:\\FILES\\b.zip\r\n"
                    "C:\\FILES\\A.ZIP\r\n"}}),
            outbound_files());
}

TEST_F(send_test, DirectoryPartOfThePattern) {
  mkdir((root + "/WORK").c_str(), 0777);
  mkdir((root + "/WORK/SUB").c_str(), 0777);
  write_bytes(root + "/WORK/W.ZIP", "w");
  write_bytes(root + "/WORK/SUB/S.ZIP", "s");
  write_bytes(root + "/NAME.ZIP", "n");
  std::string host_files = root + "/FILES/";
  std::string upper_host;
  for (char c : host_files)
    upper_host += static_cast<char>(c == '/' ? '\\' : toupper(c));
  struct {
    std::string pattern;
    std::string cwd;  // below the root
    std::string line;
  } cases[] = {
      {"C:\\FILES\\A.ZIP", "", "C:\\FILES\\A.ZIP"},
      {"*.ZIP", "/WORK", "C:\\WORK\\W.ZIP"},
      {"NAME.ZIP", "", "C:\\NAME.ZIP"},
      {"C:NAME.ZIP", "/WORK", "C:\\NAME.ZIP"},
      // Every line names the file found, drive-qualified and absolute,
      // whatever separators and relative parts the pattern uses.
      {"C:/FILES/A.ZIP", "", "C:\\FILES\\A.ZIP"},
      {"SUB\\*.ZIP", "/WORK", "C:\\WORK\\SUB\\S.ZIP"},
      {"SUB/*.ZIP", "/WORK", "C:\\WORK\\SUB\\S.ZIP"},
      {"..\\NAME.ZIP", "/WORK", "C:\\NAME.ZIP"},
      {"C:\\WORK\\..\\..\\NAME.ZIP", "/WORK", "C:\\NAME.ZIP"},
      // A host path without a drive, through the drive that holds it.
      {upper_host + "A.ZIP", "", "C:\\FILES\\A.ZIP"},
      {root + "/FILES/A.ZIP", "", "C:\\FILES\\A.ZIP"},
  };
  for (const auto& c : cases) {
    if (testing_windows_build() && c.pattern[0] == '/')
      continue;  // on Windows "/" begins a switch
    unlink((outbound + "/00010002.DLO"_host).c_str());
    process_options at;
    at.cwd = root + c.cwd;
    run_result r = kavri({"send", c.pattern, "1/2"}, at);
    EXPECT_EQ(0, r.status) << c.pattern << r.err;
    EXPECT_EQ(c.line + " to 1/2\n", r.out) << c.pattern;
    EXPECT_EQ(c.line + "\r\n", read_bytes(outbound + "/00010002.DLO"_host))
        << c.pattern;
  }
}

TEST_F(send_test, CurrentDirectoryOnNoDriveIsRefused) {
  POSIX_ONLY("on Windows every current directory but a UNC path lies on a drive");
  std::string elsewhere = root + "/elsewhere";
  mkdir(elsewhere.c_str(), 0777);
  write_bytes(elsewhere + "/E.ZIP", "e");
  process_options outside;
  outside.env["KAVRI_DRIVE_C"] = outbound;  // drive C no longer holds it
  outside.env["KAVRI_DRIVE_O"] = outbound;
  outside.cwd = elsewhere;
  run_result r = kavri({"send", "E.ZIP", "-PC:", "1/2"}, outside);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't attach 'E.ZIP': the current directory " + elsewhere +
                " lies on no drive (map one with KAVRI_DRIVE_<letter>).\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());

  // A pattern refused so refuses the whole run before anything is
  // written, also for the arguments before it.
  write_bytes(outbound + "/A.ZIP", "a");
  r = kavri({"send", "C:\\A.ZIP", "E.ZIP", "-PC:", "1/2"}, outside);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ((files{{"A.ZIP", "a"}}), outbound_files());

  // The mapped drive with the longest root that holds it wins.
  outside.env["KAVRI_DRIVE_E"] = elsewhere;
  outside.env["KAVRI_DRIVE_R"] = root;
  r = kavri({"send", "E.ZIP", "-PC:", "1/2"}, outside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("E:\\E.ZIP to 1/2\n", r.out);
}

TEST_F(send_test, NoMatchAndNoDestinations) {
  mkdir((root + "/FILES/DIR.ZIP").c_str(), 0777);
  write_bytes(root + "/FILES/.HIDDEN", "h");
  run_result r = kavri({"send", "C:\\FILES\\*.TXT", "C:\\FILES\\DIR.ZIP",
                        "C:\\FILES\\.HIDDEN", "C:\\FILES\\A.ZIP", "1/2",
                        "C:\\NOWHERE\\*.*"});
  // A directory that cannot be searched is not "no files": it is an error.
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("No files: 'C:\\FILES\\*.TXT' \n\n"
            "No files: 'C:\\FILES\\DIR.ZIP' \n\n"
            "No files: 'C:\\FILES\\.HIDDEN' \n\n"
            "Can't search C:\\NOWHERE\\ (No such file or directory).\n",
            r.err);
  EXPECT_EQ("C:\\FILES\\A.ZIP to 1/2\n", r.out);

  // One argument that matches nothing: nothing is attached, status 1.
  r = kavri({"send", "C:\\NONE.ZIP", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("No files: 'C:\\NONE.ZIP' \n\n", r.err);
  EXPECT_EQ("", r.out);

  r = kavri({"send", "C:\\FILES\\*.TXT", "C:\\FILES\\*.ZIP"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("No destination: send needs a net/node address to work on.\n",
            r.err);
  EXPECT_EQ("", r.out);
}

// A drive's root holds a path only as whole components: "files" is not a
// root of "files2".
TEST_F(send_test, DriveRootsMatchWholeComponents) {
  std::string files2 = root + "/files2";
  mkdir((root + "/files").c_str(), 0777);
  mkdir(files2.c_str(), 0777);
  write_bytes(files2 + "/E.ZIP", "e");
  process_options o;
  o.env["KAVRI_DRIVE_D"] = root + "/files";
  o.cwd = files2;
  run_result r = kavri({"send", "E.ZIP", "1/2"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  // Drive C is the scratch root; Windows spells the directory upper-cased.
  EXPECT_EQ(testing_windows_build() ? "C:\\FILES2\\E.ZIP to 1/2\n"
                                    : "C:\\files2\\E.ZIP to 1/2\n",
            r.out);
}

TEST_F(send_test, SearchTakesEveryRegularFileInNameOrder) {
  POSIX_ONLY("names holding control characters, backslashes and symbolic links need a POSIX file system");
  std::string dir = root + "/MANY";
  mkdir(dir.c_str(), 0777);
  std::vector<std::string> names;
  for (int i = 40; i >= 1; --i) {
    char name[16];
    snprintf(name, sizeof name, i % 2 ? "f%02d.dat" : "F%02d.DAT", i);
    write_bytes(dir + "/" + name, "x");
    names.push_back(name);
  }
  // Found: names of any length, and a link to a file counts as the file.
  // Never found: a directory, a hidden file, names that would split a
  // line or a path.
  write_bytes(dir + "/F000000000.DAT", "long");
  names.push_back("F000000000.DAT");
  write_bytes(dir + "/F0000000X.DAT", "thirteen");
  names.push_back("F0000000X.DAT");
  ASSERT_EQ(0, symlink("F02.DAT", (dir + "/F015.DAT").c_str()));
  names.push_back("F015.DAT");
  mkdir((dir + "/F00.DAT").c_str(), 0777);
  write_bytes(dir + "/.F00.DAT", "hidden");
  write_bytes(dir + "/F0\n^X.DAT", "newline");
  write_bytes(dir + "/F0\\X.DAT", "backslash");
  write_bytes(dir + "/F0\x7fX.DAT", "delete");
  write_bytes(dir + "/F0:X.DAT", "colon");  // would name a drive
  std::sort(names.begin(), names.end(), [](std::string a, std::string b) {
    for (auto* s : {&a, &b})
      for (char& c : *s)
        c = static_cast<char>(toupper(c));
    return a < b;
  });
  std::string expected_lines, expected_out;
  for (const std::string& name : names) {
    expected_lines += "C:\\MANY\\" + name + "\r\n";
    expected_out += "C:\\MANY\\" + name + " to 1/2\n";
  }
  run_result r = kavri({"send", "C:\\MANY\\*", "1/2"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(expected_out, r.out);
  EXPECT_EQ(expected_lines, read_bytes(outbound + "/00010002.DLO"_host));
}

// The run ends with the usage screen, and takes back what it queued
// before: run again, it queues each file once.
TEST_F(send_test, OpenFailureStopsTheRunWithoutUsage) {
  write_bytes(outbound + "/00010003.DLO"_host, "C:\\OLD.ZIP\r\n");
  // The creates: three busy flags, then 1/2's flow file and 1/4's.
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2", "1/3", "1/4"},
                       faulty("create:5"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't open FLO file (C:\\Outbound\\00010004.DLO): Input/output "_host
            "error\n"
            "Removed C:\\Outbound\\00010002.DLO, which the failed run had made.\n"_host
            "Cut C:\\Outbound\\00010003.DLO back to the 12 bytes it had "_host
            "before the failed run.\n",
            r.err);
  // Every node is written before the echo, and the failed run took its
  // lines back: no progress line names them.
  EXPECT_EQ("", r.out);
  EXPECT_EQ((files{{"00010003.DLO"_host, "C:\\OLD.ZIP\r\n"}}), outbound_files());
}

TEST_F(send_test, FailedWriteStopsAtTheLineThatFailed) {
  POSIX_ONLY("the file-size limit (RLIMIT_FSIZE) is a POSIX resource limit");
  // Each line is 16 bytes: the limit lets one more line in, not two.
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\FILES\\OLD.ZI\r\n");
  process_options full;
  full.file_size_limit = 17 + 16 + 8;
  run_result r = kavri({"send", "C:\\FILES\\*.ZIP", "1/2", "1/3"}, full);
  EXPECT_EQ(1, r.status);
  // A flow file's lines go down in one write, whole or not at all; the
  // echo follows only lines that are in the file: none here.
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Error 27 (File too large). Writing C:\\Outbound\\00010002.DLO\n"_host
            "Cut C:\\Outbound\\00010002.DLO back to the 17 bytes it had "_host
            "before the failed run.\n",
            r.err);
  // No half line is left behind, and the next destination was not worked:
  // a rerun queues each file once.
  EXPECT_EQ((files{{"00010002.DLO"_host, "C:\\FILES\\OLD.ZI\r\n"}}),
            outbound_files());

  // A flow file that the failed run created is not left behind empty.
  full.file_size_limit = 8;
  r = kavri({"send", "C:\\FILES\\A.ZIP", "1/4"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Error 27 (File too large). Writing C:\\Outbound\\00010004.DLO\n"_host,
            r.err);
  EXPECT_FALSE(exists(outbound + "/00010004.DLO"_host));
}

// A run that appends to one flow file twice and fails on the second write
// cuts it back to its exact length before the run: no line of the run is
// left, and nothing is padded.
TEST_F(send_test, TwoAppendsToOneFileAreBothTakenBack) {
  write_bytes(root + "/A.ZIP", "a");
  write_bytes(root + "/B.ZIP", "b");
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\OLD.ZIP");  // no line end
  run_result r = kavri({"send", "C:\\A.ZIP", "C:\\B.ZIP", "1/2"},
                       faulty("write@00010002.DLO:2"_host));
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("Cut C:\\Outbound\\00010002.DLO back to the 10 bytes "_host
                       "it had before the failed run."))
      << r.err;
  EXPECT_EQ((files{{"00010002.DLO"_host, "C:\\OLD.ZIP"}}), outbound_files());
}

// A power loss in the middle of an append can leave the file's new length
// without its bytes: NULs at the end, which binkd reads as a line naming
// nothing. The next send cuts the file back to its last whole line, says
// so, and appends after it.
TEST_F(send_test, AFlowFileThatEndsInNulsIsCutBackToItsLastWholeLine) {
  write_bytes(root + "/A.ZIP", "a");
  struct {
    const char* what;
    std::string before, kept;
  } cases[] = {
      {"NULs after whole lines", "C:\\OLD.ZIP\r\n" + std::string(40, '\0'),
       "C:\\OLD.ZIP\r\n"},
      {"part of a line, then NULs",
       "C:\\OLD.ZIP\r\nC:\\HA" + std::string(5000, '\0'), "C:\\OLD.ZIP\r\n"},
      {"nothing but NULs", std::string(9000, '\0'), ""},
  };
  for (const auto& c : cases) {
    write_bytes(outbound + "/00010002.FLO"_host, c.before);
    run_result r = kavri({"send", "C:\\A.ZIP", "-f1/2"});
    EXPECT_EQ(0, r.status) << c.what << ": " << r.err;
    EXPECT_EQ("Cut C:\\Outbound\\00010002.FLO back to its last whole line ("_host +
                  std::to_string(c.kept.size()) +
                  " bytes): a power loss had left its end unwritten.\n",
              r.err)
        << c.what;
    EXPECT_EQ(c.kept + "C:\\A.ZIP\r\n",
              read_bytes(outbound + "/00010002.FLO"_host))
        << c.what;
  }
}
