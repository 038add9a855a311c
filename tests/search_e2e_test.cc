// The searches as every verb meets them: a failed search is an error, a
// match whose status cannot be read is named, names of any length are
// found, and of several names that differ only in case one wins.
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class search_test : public kavri_test {};

// A search that fails is not "nothing found".
TEST_F(search_test, FailedSearchesAreErrors) {
  write_bytes(root + "/NOTADIR", "x");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"hold", "1/2", "-PC:\\Outbnd"},
       "Can't use the outbound directory C:\\Outbnd (No such file or "
       "directory).\n"},
      {{"crash", "1/2", "-PC:\\NOTADIR"},
       "Can't use the outbound directory C:\\NOTADIR (Not a "
       "directory).\n"},
      {{"update", "C:\\MISSING\\A.ZIP", "1/2"},
       "Can't search C:\\MISSING\\ (No such file or directory); no update "
       "request for 'C:\\MISSING\\A.ZIP'.\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[0];
    EXPECT_EQ(c.err, r.err) << c.args[0];
  }
  // The update wrote no request that would ask for the file
  // unconditionally, and no poll for it.
  EXPECT_EQ(files{}, outbound_files());
}

// A matched file whose status cannot be read is named, not dropped.
TEST_F(search_test, MatchWhoseStatusCannotBeReadIsReported) {
  POSIX_ONLY("a symbolic link loop needs a POSIX file system");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  ASSERT_EQ(0, symlink("LOOP.ZIP", (root + "/FILES/LOOP.ZIP").c_str()));
  run_result r = kavri({"send", "C:\\FILES\\*.ZIP", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't read the status of C:\\FILES\\LOOP.ZIP (Too many levels "
            "of symbolic links).\n",
            r.err);
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n", read_bytes(outbound + "/00010002.DLO"_host));
}

// Names longer than 8.3 are found by the searches for attachments and
// update times.
TEST_F(search_test, LongNamesAreAttachedAndUpdated) {
  mkdir((root + "/files").c_str(), 0777);
  write_bytes(root + "/files/nodelist-2024.zip", "n");
  set_times(root + "/files/nodelist-2024.zip", 5, 123456789);
  run_result r = kavri({"send", "C:\\FILES\\NODELIST-2024.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  // Spelt as the directory holds it where the host tells case apart.
  EXPECT_EQ(testing_windows_build() ? "C:\\FILES\\nodelist-2024.zip to 1/2\n"
                                    : "C:\\files\\nodelist-2024.zip to 1/2\n",
            r.out);
  r = kavri({"update", "C:\\files\\nodelist-2024.zip", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("NODELIST-2024.ZIP +123456789\r\n",
            read_bytes(outbound + "/00010003.REQ"_host));
}

// Names that differ only in case: the one spelt as Kavri names it wins,
// else the first in byte order.
TEST_F(search_test, FirstCaseVariantInByteOrderWins) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  const std::string a = "C:\\FILES\\A.ZIP\r\n";
  const bool windows = testing_windows_build();
  struct {
    std::vector<std::string> names;
    std::string chosen;
    bool posix_only;  // on Windows the file system picks among the others
  } cases[] = {
      {{"00010002.dlo", "00010002.Dlo", "00010002.DLO"}, "00010002.DLO"_host,
       false},
      {{"00010002.dlo", "00010002.Dlo"},
       windows ? "00010002.Dlo" : "00010002.dlo", false},
      {{"00010002.dLO", "00010002.DlO"}, "00010002.DlO", true},
  };
  for (const auto& c : cases) {
    if (windows && c.posix_only)
      continue;
    for (const auto& [name, bytes] : outbound_files())
      unlink((outbound + "/" + name).c_str());
    files before;
    for (const std::string& name : c.names) {
      write_bytes(outbound + "/" + name, name + "\r\n");
      before[name] = name + "\r\n";
    }
    run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"});
    EXPECT_EQ(0, r.status) << r.err;
    files after = before;
    after[c.chosen] += a;
    EXPECT_EQ(after, outbound_files()) << c.names[1];
  }
}

// Files another program named in the other case are found and worked, never
// doubled; what Kavri makes or renames gets the host's case (lower case on
// POSIX, where mailers there open lower-case names).
TEST_F(search_test, FilesOfAnotherCaseAreWorkedAndNewNamesTakeTheHostsCase) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  const std::string pkt = packet('c', "mail");
  struct {
    std::vector<std::string> args;
    files before, after;
  } cases[] = {
      {{"send", "C:\\FILES\\A.ZIP", "1/2", "1/3"},
       {{"00010002.DLO"_other, "C:\\OLD.ZIP\r\n"}},
       {{"00010002.DLO"_other, "C:\\OLD.ZIP\r\nC:\\FILES\\A.ZIP\r\n"},
        {"00010003.DLO"_host, "C:\\FILES\\A.ZIP\r\n"}}},
      {{"get", "X.ZIP", "-c1/2"},
       {{"00010002.REQ"_other, "OLD.ZIP\r\n"}},
       {{"00010002.REQ"_other, "OLD.ZIP\r\nX.ZIP\r\n"},
        {"00010002.CLO"_host, ""}}},
      {{"hold", "1/2"},
       {{"00010002.CLO"_other, "C:\\C.ZIP\r\n"}, {"00010002.CUT"_other, pkt}},
       {{"00010002.HLO"_host, "C:\\C.ZIP\r\n"}, {"00010002.HUT"_host, pkt}}},
      {{"stop", "1/10"}, {}, {{"0001000A.$$5"_host, ""}, {"0001000a.hld", ""}}},
  };
  for (const auto& c : cases) {
    for (const auto& [name, bytes] : outbound_files())
      unlink((outbound + "/" + name).c_str());
    for (const auto& [name, bytes] : c.before)
      write_bytes(outbound + "/" + name, bytes);
    run_result r = kavri(c.args);
    EXPECT_EQ(0, r.status) << c.args[0] << ": " << r.err;
    files after = outbound_files();
    if (after.count("0001000a.hld"))
      after["0001000a.hld"] = "";  // its time is another test's matter
    EXPECT_EQ(c.after, after) << c.args[0];
  }
}
