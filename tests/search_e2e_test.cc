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
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n", read_bytes(outbound + "/00010002.DLO"));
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
            read_bytes(outbound + "/00010003.REQ"));
}

// Names that differ only in case: the exact one wins, else the first in
// byte order.
TEST_F(search_test, FirstCaseVariantInByteOrderWins) {
  write_bytes(outbound + "/00010002.dlo", "lower\r\n");
  write_bytes(outbound + "/00010002.Dlo", "mixed\r\n");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.Dlo", "mixed\r\nC:\\FILES\\A.ZIP\r\n"},
                   {"00010002.dlo", "lower\r\n"}}),
            outbound_files());
}
