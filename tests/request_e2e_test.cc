// get and update on the real binary.
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

#include "harness.h"

// Gives the scratch root a FILES directory, which the commands see as C:\FILES. A case runs kavri
// and compares the whole request file left in Outbound. Requests are appended to a file that
// exists, so a loop of successful runs must remove it between runs, or the lines of earlier runs
// would still be in it.
class request_test : public kavri_test {
 protected:
  void SetUp() override {
    // The base goes first: root holds no path until it has run.
    kavri_test::SetUp();
    mkdir((root + "/FILES").c_str(), 0777);
  }
  // A file whose last-access time is far from its last-write time, so
  // that a request carrying the wrong one shows.
  void make_file(const std::string& name, long long written) {
    write_bytes(root + "/FILES/" + name, name);
    set_times(root + "/FILES/" + name, written + 86400 * 100, written);
  }
  // A request file that was never written reads as an empty string, so it shows up as a mismatch
  // in the comparison.
  std::string request_of(const std::string& req = "00010002.REQ"_host) {
    return read_bytes(outbound + "/" + req);
  }
};

TEST_F(request_test, LineFormats) {
  make_file("A.ZIP", 1234567);
  // get keeps the whole path, in upper case, while update sends the base name and adds the write
  // time, padded with zeros to nine digits: 1234567 becomes +001234567. The password stands right
  // after the name, even when it was typed after the destination.
  struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"get", "c:\\files\\a.zip", "1/2"}, "C:\\FILES\\A.ZIP\r\n"},
      {{"get", "!pw", "C:\\FILES\\*.ZIP", "1/2"}, "C:\\FILES\\*.ZIP !pw\r\n"},
      {{"update", "C:\\FILES\\A.ZIP", "1/2"}, "A.ZIP +001234567\r\n"},
      {{"upda", "C:\\FILES\\A.ZIP", "1/2", "!Secret1"},
       "A.ZIP !Secret1 +001234567\r\n"},
  };
  // The password is an argument of its own and keeps its case.
  for (const auto& c : cases) {
    remove((outbound + "/00010002.REQ"_host).c_str());
    run_result r = kavri(c.args);
    EXPECT_EQ(0, r.status) << c.line;
    EXPECT_EQ("", r.err);
    // The DLO file is left in place between the cases, yet the message is expected each time: it
    // does not depend on the flow file being new.
    EXPECT_EQ("Creating DLO file for 1/2\n", r.out);
    EXPECT_EQ(c.line, request_of()) << c.args[1];
  }
}

TEST_F(request_test, UpdateBaseNameAndMatchDirectory) {
  mkdir((root + "/WORK").c_str(), 0777);
  write_bytes(root + "/WORK/W.ZIP", "w");
  set_times(root + "/WORK/W.ZIP", 5, 777);
  write_bytes(root + "/ROOT.ZIP", "r");
  set_times(root + "/ROOT.ZIP", 5, 888);
  struct {
    std::string arg;
    std::string line;
  } cases[] = {
      {"W.ZIP", "W.ZIP +000000777\r\n"},         // the current directory
      {"C:ROOT.ZIP", "ROOT.ZIP +000000888\r\n"},  // after the colon
      {"C:\\WORK\\W.ZIP", "W.ZIP +000000777\r\n"},
      // Slashes separate too: the name after the last one, the time of the
      // file found.
      {"C:/WORK/W.ZIP", "W.ZIP +000000777\r\n"},
  };
  process_options in_work;
  // Starting in WORK tells the spellings apart: a bare W.ZIP is looked up there and gets 777,
  // while C:ROOT.ZIP must still find the file in the root and get 888.
  in_work.cwd = root + "/WORK";
  for (const auto& c : cases) {
    remove((outbound + "/00010002.REQ"_host).c_str());
    run_result r = kavri({"update", c.arg, "1/2"}, in_work);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.line, request_of()) << c.arg;
  }
}

TEST_F(request_test, NewestMatchAndTenDigits) {
  make_file("A.ZIP", 999999999);
  // The newest file is neither first nor last by name, so picking either end of the listing would
  // fail. Nine digits are a minimum, not a limit: 1000000001 keeps all ten, and it beats 999999999
  // as a number although it sorts before it as text.
  make_file("B.ZIP", 1000000001);
  make_file("C.ZIP", 5);
  run_result r = kavri({"update", "C:\\FILES\\*.ZIP", "1/2", "1/3"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("*.ZIP +1000000001\r\n", request_of());
  EXPECT_EQ("*.ZIP +1000000001\r\n", request_of("00010003.REQ"_host));
}

TEST_F(request_test, UpdateTimeIsLastWriteInLocalStandardTime) {
  // 2026-07-15 12:00:00 UTC, in summer wherever daylight saving exists.
  const long long written = 1784116800;
  long long host_offset = 18000;  // where the host has no zone at all
  if (exists("/etc/localtime")) {
    // The value is copied because unsetenv may invalidate the pointer getenv returned. With TZ
    // unset, tzset loads the host's zone and timezone holds its standard offset in seconds west of
    // UTC. The second tzset puts this process back in the zone it had.
    std::optional<std::string> saved;
    if (const char* tz = getenv("TZ"))
      saved = tz;
    unsetenv("TZ");
    tzset();
    host_offset = timezone;
    if (saved)
      setenv("TZ", saved->c_str(), 1);
    tzset();
  }
  make_file("A.ZIP", written);
  // Offsets west of UTC are positive and get subtracted: EST5 gives 1784116800 - 18000 =
  // 1784098800, CET-1CEST gives 1784116800 + 3600 = 1784120400. EST5EDT must match EST5 even in
  // July, because the daylight saving hour is not counted.
  struct {
    std::optional<std::string> tz;
    long long offset_west;
  } cases[] = {
      // Without TZ, the host's own zone, as the packet header's time uses.
      {std::nullopt, host_offset}, {std::string(""), host_offset},
      {std::string("EST5EDT"), 18000}, {std::string("EST5"), 18000},
      {std::string("UTC0"), 0}, {std::string("CET-1CEST"), -3600},
      {std::string("NZST-12NZDT"), -43200},
  };
  for (const auto& c : cases) {
    remove((outbound + "/00010002.REQ"_host).c_str());
    process_options zone;
    zone.env["TZ"] = c.tz;
    kavri({"update", "C:\\FILES\\A.ZIP", "1/2"}, zone);
    char expected[64];
    snprintf(expected, sizeof expected, "A.ZIP +%09lld\r\n",
             written - c.offset_west);
    EXPECT_EQ(expected, request_of()) << (c.tz ? *c.tz : "(unset)");
  }
  // A zone given by name brings its own summer rules, and the July time must still move by one
  // hour, not two. A host without this zone's data skips the check.
  if (exists("/usr/share/zoneinfo/Europe/Berlin")) {
    remove((outbound + "/00010002.REQ"_host).c_str());
    process_options berlin;
    berlin.env["TZ"] = "Europe/Berlin";
    kavri({"update", "C:\\FILES\\A.ZIP", "1/2"}, berlin);
    EXPECT_EQ("A.ZIP +" + std::to_string(written + 3600) + "\r\n",
              request_of());
    // Written in winter: standard time too, one hour east.
    const long long winter = 1799989200;  // 2027-01-15 05:00:00 UTC
    remove((outbound + "/00010002.REQ"_host).c_str());
    make_file("A.ZIP", winter);
    kavri({"update", "C:\\FILES\\A.ZIP", "1/2"}, berlin);
    EXPECT_EQ("A.ZIP +" + std::to_string(winter + 3600) + "\r\n",
              request_of());
  }
}

TEST_F(request_test, PollPerArgumentAndLinesInOrder) {
  // The destinations are gone through once for each name, so the three poll messages come twice.
  // 1/2 is given twice, under -h and under -c, and its request file therefore holds each name
  // twice.
  run_result r = kavri({"get", "ONE", "-h1/2", "TWO", "255/10", "-c1/2"});
  EXPECT_EQ(0, r.status);
  std::string polls = "Creating HLO file for 1/2\n"
                      "Creating DLO file for 255/10\n"
                      "Creating CLO file for 1/2\n";
  EXPECT_EQ(polls + polls, r.out);
  // A file name is the net and the node in four hex digits each: 255/10 becomes 00FF and 000A.
  EXPECT_EQ((files{{"00010002.HLO"_host, ""},
                   {"00010002.CLO"_host, ""},
                   {"00FF000A.DLO"_host, ""},
                   {"00010002.REQ"_host, "ONE\r\nONE\r\nTWO\r\nTWO\r\n"},
                   {"00ff000a.REQ"_host, "ONE\r\nTWO\r\n"}}),
            outbound_files());
}

TEST_F(request_test, NoDestinationsDoesNothing) {
  run_result r = kavri({"update", "C:\\FILES\\*.ZIP", "!pw"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("No destination: update needs a net/node address to work on.\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
}

TEST_F(request_test, UnopenableRequestFileIsFatal) {
  // The creates: three busy flags, three flow files, then 1/2's request
  // file and 1/3's.
  run_result r = kavri({"get", "A", "1/2", "1/3", "1/4"}, faulty("create:8"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\n\nERR: Unable to open the Request file (Input/output "
            "error)\n\n"
            "Removed C:\\Outbound\\00010002.REQ, which the failed run had "_host
            "made.\n",
            r.err);
  EXPECT_EQ("Creating DLO file for 1/2\n"
            "Creating DLO file for 1/3\n"
            "Creating DLO file for 1/4\n",
            r.out);
  // The run stops at 1/3's request file: 1/2's, made just before it, is removed again and 1/4's is
  // never reached, but the polls already queued stay.
  EXPECT_EQ((files{{"00010002.DLO"_host, ""},
                   {"00010003.DLO"_host, ""},
                   {"00010004.DLO"_host, ""}}),
            outbound_files());

  // A request file that is not a regular file is left alone.
  mkdir((outbound + "/00010003.REQ"_host).c_str(), 0777);
  r = kavri({"get", "A", "1/2", "1/3", "1/4"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Leaving C:\\Outbound\\00010003.REQ alone (Is a directory).\n"_host,
            r.err);
  // This obstacle does not stop the run: 1/4 still gets its line, though the exit status is 1.
  EXPECT_EQ("A\r\n", read_bytes(outbound + "/00010004.REQ"_host));
}

TEST_F(request_test, FailedWriteIsReported) {
  POSIX_ONLY("the file-size limit (RLIMIT_FSIZE) is a POSIX resource limit");
  write_bytes(outbound + "/00010002.REQ"_host, "OLD\r\n");
  process_options full;
  // The old line takes 5 bytes and the new one needs 14, so at most 3 bytes of it fit below the
  // limit. None of them may remain.
  full.file_size_limit = 8;
  run_result r = kavri({"get", "LONGNAME.ZIP", "1/2"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Error 27 (File too large). Writing C:\\Outbound\\00010002.REQ\n"_host
            "Cut C:\\Outbound\\00010002.REQ back to the 5 bytes it had before "_host
            "the failed run.\n",
            r.err);
  EXPECT_EQ("OLD\r\n", request_of());
}

// What a request line would misread is refused before anything is written,
// and an update of a file that is not there asks for nothing.
TEST_F(request_test, RequestsThatWouldBeMisreadAreRefused) {
  make_file("A.ZIP", 1234567);
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"update", "C:\\FILES\\NOSUCH.ZIP", "1/2"},
       "No files: 'C:\\FILES\\NOSUCH.ZIP' \n\n"},
      {{"update", "C:\\FILES\\nomatch*.zip", "1/2"},
       "No files: 'C:\\FILES\\NOMATCH*.ZIP' \n\n"},
      {{"get", "X.ZIP !inline", "1/2"},
       // Named as typed, but where names ignore case.
       "Can't request '" +
           std::string(testing_windows_build() ? "X.ZIP !INLINE"
                                               : "X.ZIP !inline") +
           "': a file name holding a blank would be "
       "read as a name and a password.\n"},
      {{"get", "X.ZIP", "!sec ret", "1/2"},
       "The password holds a blank, which would end it in the request "
       "line.\n"},
      {{"get", "X.ZIP", "!", "1/2"}, "The password after \"!\" is empty.\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[1];
    EXPECT_EQ(c.err, r.err) << c.args[1];
    EXPECT_EQ("", r.out) << c.args[1];
    // Neither a request nor a poll may be left behind, which is also why this loop needs no
    // cleaning between its runs.
    EXPECT_EQ(files{}, outbound_files()) << c.args[1];
  }
}
