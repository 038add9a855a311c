// Where following the letter of the rules would lose, misdirect or
// misreport mail, Kavri does the sound thing; each case has a fixture that
// shows the fault.
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using files = std::map<std::string, std::string>;

static std::string packet(char fill, const std::string& messages) {
  return std::string(58, fill) + messages + std::string(2, '\0');
}

// A last line without its line end would be joined to the first new line,
// and both would name no file.
TEST_F(kavri_test, AppendsNeverJoinALastLineWithoutItsEnd) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/B.ZIP", "b");
  write_bytes(outbound + "/00010002.DLO", "C:\\FILES\\A.ZIP");
  run_result r = kavri({"kill", "C:\\FILES\\B.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n",
            read_bytes(outbound + "/00010002.DLO"));

  write_bytes(outbound + "/00010003.REQ", "OLD.ZIP");
  r = kavri({"get", "NEW.ZIP", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("OLD.ZIP\r\nNEW.ZIP\r\n", read_bytes(outbound + "/00010003.REQ"));

  // A line ending in LF alone is a whole line: nothing is added.
  write_bytes(outbound + "/00010004.HLO", "C:\\A.ZIP\n");
  write_bytes(outbound + "/00010004.CLO", "C:\\B.ZIP\r\n");
  write_bytes(outbound + "/00010005.HLO", "C:\\A.ZIP");
  write_bytes(outbound + "/00010005.CLO", "#C:\\B.ZIP\r\n");
  r = kavri({"hold", "1/4", "1/5"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.DLO", "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n"},
                   {"00010003.REQ", "OLD.ZIP\r\nNEW.ZIP\r\n"},
                   {"00010003.DLO", ""},
                   {"00010004.HLO", "C:\\A.ZIP\nC:\\B.ZIP\r\n"},
                   {"00010005.HLO", "C:\\A.ZIP\r\n#C:\\B.ZIP\r\n"}}),
            outbound_files());
}

// Two names for one file: appending it to itself would double it or
// delete the only copy.
TEST_F(kavri_test, SourceAndTargetThatAreOneFileAreLeftAlone) {
  POSIX_ONLY("hard links are made here with the POSIX link call");
  write_bytes(outbound + "/00010002.CUT", packet('c', "messages"));
  ASSERT_EQ(0, link((outbound + "/00010002.CUT").c_str(),
                    (outbound + "/00010002.HUT").c_str()));
  write_bytes(outbound + "/00010002.CLO", "C:\\A.ZIP\r\n");
  ASSERT_EQ(0, link((outbound + "/00010002.CLO").c_str(),
                    (outbound + "/00010002.HLO").c_str()));
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("C:\\Outbound\\00010002.CLO and C:\\Outbound\\00010002.HLO are "
            "the same file; both are left as they are.\r\n"
            "C:\\Outbound\\00010002.CUT and C:\\Outbound\\00010002.HUT are "
            "the same file; both are left as they are.\r\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

// Anything but a regular file in the outbound is left alone with a
// message: a link would make Kavri write outside the outbound, a FIFO
// would hang it.
TEST_F(kavri_test, OnlyRegularFilesAreWorkedInTheOutbound) {
  POSIX_ONLY("symbolic links and FIFOs need a POSIX file system");
  write_bytes(root + "/outside.txt", "C:\\KEEP.ZIP\r\n");
  ASSERT_EQ(0, symlink((root + "/outside.txt").c_str(),
                       (outbound + "/00010002.CLO").c_str()));
  ASSERT_EQ(0, symlink((root + "/outside.txt").c_str(),
                       (outbound + "/00010003.DLO").c_str()));
  ASSERT_EQ(0, mkfifo((outbound + "/00010004.DLO").c_str(), 0666));
  ASSERT_EQ(0, mkfifo((outbound + "/00010005.CLO").c_str(), 0666));
  write_bytes(outbound + "/00010005.HLO", "C:\\H.ZIP\r\n");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");

  run_result r = kavri({"hold", "1/2", "1/5"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Leaving C:\\Outbound\\00010002.CLO alone (Not a regular "
            "file).\r\n"
            "Leaving C:\\Outbound\\00010005.CLO alone (Not a regular "
            "file).\r\n",
            r.err);

  r = kavri({"send", "C:\\FILES\\A.ZIP", "1/3"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't open FLO file (C:\\Outbound\\00010003.DLO)\r\n", r.err);

  r = kavri({"poll", "1/4"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't open FLO file (C:\\Outbound\\00010004.DLO)\r\n", r.err);
  EXPECT_EQ("C:\\KEEP.ZIP\r\n", read_bytes(root + "/outside.txt"));
  EXPECT_EQ("C:\\H.ZIP\r\n", read_bytes(outbound + "/00010005.HLO"));
}

// A packet that does not end in the zero word has no terminator to merge
// onto: overwriting its last two bytes would corrupt its last message.
TEST_F(kavri_test, TargetPacketWithoutZeroWordIsNotMergedOnto) {
  std::string target = std::string(58, 'h') + "message-without-end";
  write_bytes(outbound + "/00010002.HUT", target);
  write_bytes(outbound + "/00010002.CUT", packet('c', "messages"));
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\r\nError appending C:\\Outbound\\00010002.CUT to "
            "C:\\Outbound\\00010002.HUT\r\n\r\n",
            r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "
            "C:\\Outbound\\00010002.HUT (the target does not end in a "
            "packet's zero word); it stays as it is.\r\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

// A search that fails is not "nothing found".
TEST_F(kavri_test, FailedSearchesAreErrors) {
  write_bytes(root + "/NOTADIR", "x");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"hold", "1/2", "-PC:\\Outbnd"},
       "Can't search the outbound directory C:\\Outbnd (No such file or "
       "directory).\r\n"
       "Can't search the outbound directory C:\\Outbnd (No such file or "
       "directory).\r\n"},
      {{"crash", "1/2", "-PC:\\NOTADIR"},
       "Can't search the outbound directory C:\\NOTADIR (Not a "
       "directory).\r\n"
       "Can't search the outbound directory C:\\NOTADIR (Not a "
       "directory).\r\n"},
      {{"update", "C:\\MISSING\\A.ZIP", "1/2"},
       "Can't search C:\\MISSING\\ (No such file or directory); no update "
       "request for 'C:\\MISSING\\A.ZIP'.\r\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[0];
    EXPECT_EQ(c.err, r.err) << c.args[0];
  }
  // The update polled, but wrote no request that would ask for the file
  // unconditionally.
  EXPECT_EQ((files{{"00010002.DLO", ""}}), outbound_files());
}

// A matched file whose status cannot be read is named, not dropped.
TEST_F(kavri_test, MatchWhoseStatusCannotBeReadIsReported) {
  POSIX_ONLY("a symbolic link loop needs a POSIX file system");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  ASSERT_EQ(0, symlink("LOOP.ZIP", (root + "/FILES/LOOP.ZIP").c_str()));
  run_result r = kavri({"send", "C:\\FILES\\*.ZIP", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't read the status of C:\\FILES\\LOOP.ZIP (Too many levels "
            "of symbolic links).\r\n",
            r.err);
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n", read_bytes(outbound + "/00010002.DLO"));
}

// Names longer than 8.3 are found by the searches for attachments and
// update times.
TEST_F(kavri_test, LongNamesAreAttachedAndUpdated) {
  mkdir((root + "/files").c_str(), 0777);
  write_bytes(root + "/files/nodelist-2024.zip", "n");
  set_times(root + "/files/nodelist-2024.zip", 5, 123456789);
  run_result r = kavri({"send", "C:\\FILES\\NODELIST-2024.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  // Spelt as the directory holds it where the host tells case apart.
  EXPECT_EQ(testing_windows_build() ? "C:\\FILES\\nodelist-2024.zip to 1/2\r\n"
                                    : "C:\\files\\nodelist-2024.zip to 1/2\r\n",
            r.out);
  r = kavri({"update", "C:\\files\\nodelist-2024.zip", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("NODELIST-2024.ZIP +123456789\r\n",
            read_bytes(outbound + "/00010003.REQ"));
}

// Refused before anything is written, with one console line.
TEST_F(kavri_test, CommandLinesThatWouldQueueTheWrongThing) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"get", "A.ZIP\nSECRET.ZIP !stolen", "1/2"},
       "Argument 1 is empty or holds a control character; no file can be "
       "named so.\r\n"},
      {{"send", "1/2", ""},
       "Argument 2 is empty or holds a control character; no file can be "
       "named so.\r\n"},
      {{"get", "A.ZIP", "1/2", "!pw\tx"},
       "The password holds a control character.\r\n"},
      {{"kill", "C:\\FILES\\A.ZIP", "1/2", "1/3"},
       "kill takes one destination at a time: the mailer deletes the file "
       "once it has sent it, so a second destination would get "
       "nothing.\r\n"},
      {{"trunc", "C:\\FILES\\A.ZIP", "1/2", "-h3"},
       "trunc takes one destination at a time: the mailer truncates the "
       "file once it has sent it, so a second destination would get an "
       "empty file.\r\n"},
      {{"poll", "1/2", "-P"},
       "The outbound path after -P is empty; write it without a blank, as "
       "-PC:\\Outbound.\r\n"},
      {{"poll", "1/2", "-P", "C:\\Outbound"},
       "The outbound path after -P is empty; write it without a blank, as "
       "-PC:\\Outbound.\r\n"},
      {{"poll", "1/99999"},
       "Not a node address: '1/99999' (net and node are numbers from 0 to "
       "65535).\r\n"},
      {{"poll", "70000/1"},
       "Not a node address: '70000/1' (net and node are numbers from 0 to "
       "65535).\r\n"},
      {{"poll", "-c1/-3"},
       "Not a node address: '1/-3' (net and node are numbers from 0 to "
       "65535).\r\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[1];
    EXPECT_EQ("", r.out) << c.args[1];
    EXPECT_EQ(c.err, r.err) << c.args[1];
    EXPECT_EQ(files{}, outbound_files()) << c.args[1];
  }
}

// A current directory holding a control character is no place a flow
// line can name.
TEST_F(kavri_test, CurrentDirectoryWithAControlCharacterIsRefused) {
  POSIX_ONLY("Windows names cannot hold control characters");
  std::string odd = root + "/X\n^C:";
  mkdir(odd.c_str(), 0777);
  write_bytes(odd + "/B.ZIP", "b");
  run_options there;
  there.cwd = odd;
  run_result r = kavri({"send", "B.ZIP", "1/2"}, there);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't attach 'B.ZIP': its directory holds a control "
            "character.\r\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
}

// Progress lines report what was done, never what was about to be.
TEST_F(kavri_test, ProgressLinesFollowTheWork) {
  mkdir((outbound + "/00010002.$$5").c_str(), 0777);
  run_result r = kavri({"stop", "1/3", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Marking 1/3  as a no-send!\r\n" + std::string(usage_screen),
            r.out);
  EXPECT_EQ("Can't open $$5 file (C:\\Outbound\\00010002.$$5)\r\n", r.err);
}

// Names that differ only in case: the exact one wins, else the first in
// byte order.
TEST_F(kavri_test, FirstCaseVariantInByteOrderWins) {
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

// A failed write onto a flow file that was there before, empty (a poll
// already queued), leaves it there.
TEST_F(kavri_test, FailedWriteKeepsAnEmptyFlowFileThatWasThere) {
  POSIX_ONLY("the file-size limit (RLIMIT_FSIZE) is a POSIX resource limit");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  write_bytes(outbound + "/00010002.DLO", "");
  run_options full;
  full.file_size_limit = 8;  // room for the busy flag's process id only
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Error 27. Writing C:\\Outbound\\00010002.DLO\n", r.err);
  EXPECT_EQ((files{{"00010002.DLO", ""}}), outbound_files());
}
