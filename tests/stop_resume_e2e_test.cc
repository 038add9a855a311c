// stop holds a node for binkd as well (its .hld file), and resume undoes a
// stop; neither touches queued mail.
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class stop_resume_test : public kavri_test {};

namespace {
long long held(const std::string& path) {
  return std::atoll(read_bytes(path).c_str());
}
}  // namespace

TEST_F(stop_resume_test, StopHoldsUntilAGivenTime) {
  struct {
    std::string when;
    long long from_now;  // seconds, or -1 for the fixed date below
  } cases[] = {
      {"+30m", 1800}, {"+2h", 7200}, {"+3d", 3 * 86400}, {"+1h", 3600},
  };
  for (const auto& c : cases) {
    long long before = time(nullptr);
    run_result r = kavri({"stop", "1/2", std::string("--until=") + c.when});
    long long after = time(nullptr);
    EXPECT_EQ(0, r.status) << c.when << r.err;
    long long until = held(outbound + "/00010002.hld");
    EXPECT_GE(until, before + c.from_now) << c.when;
    EXPECT_LE(until, after + c.from_now) << c.when;
    std::remove((outbound + "/00010002.hld").c_str());
  }
  // A local date and time (TZ is UTC here), and what the line says.
  run_result r = kavri({"stop", "1/2", "--until=2030-12-24T06:00"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1924322400LL, held(outbound + "/00010002.hld"));
  EXPECT_EQ("Marking 1/2  as a no-send!\n"
            "Held for binkd until 2030-12-24 06:00.\n",
            r.out);
}

// A local date and time is read in the zone's offset of that day, summer
// or winter, on every host; the line shows it back as given.
TEST_F(stop_resume_test, UntilFollowsDaylightSaving) {
  if (!exists("/usr/share/zoneinfo/Europe/Berlin"))
    GTEST_SKIP() << "no zone data for Europe/Berlin";
  struct {
    std::string when;
    long long until;  // what `date` gives for that local time
  } cases[] = {
      {"2027-07-01T06:00", 1814414400LL},  // summer: two hours east of UTC
      {"2027-01-15T06:00", 1799989200LL},  // winter: one hour east
      {"2027-10-31T03:30", 1824949800LL},  // just after the clocks go back
  };
  process_options berlin;
  berlin.env["TZ"] = "Europe/Berlin";
  for (const auto& c : cases) {
    run_result r =
        kavri({"stop", "1/2", std::string("--until=") + c.when}, berlin);
    EXPECT_EQ(0, r.status) << c.when << r.err;
    EXPECT_EQ(c.until, held(outbound + "/00010002.hld")) << c.when;
    std::string shown = std::string(c.when).replace(10, 1, " ");
    EXPECT_EQ("Marking 1/2  as a no-send!\n"
              "Held for binkd until " + shown + ".\n",
              r.out);
    std::remove((outbound + "/00010002.hld").c_str());
  }
}

TEST_F(stop_resume_test, UntilTimesThatAreRefused) {
  for (const char* when : {"", "30m", "+30", "+30s", "+m", "+-3h", "tomorrow",
                           "2026-12-24 06:00", "2026-13-01T00:00",
                           "2026-02-30T00:00", "2026-12-24T24:00",
                           "2026-12-24T06:60"}) {
    run_result r = kavri({"stop", "1/2", std::string("--until=") + when});
    EXPECT_EQ(1, r.status) << when;
    EXPECT_EQ(std::string("'") + when +
                  "' is no time: --until= takes +30m, +2h, +3d or a local "
                  "date and time such as 2026-12-24T06:00.\n",
              r.err);
    EXPECT_EQ(files{}, outbound_files()) << when;
  }
  run_result r = kavri({"stop", "1/2", "--until=2001-01-01T00:00"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("The time after --until= is past: '2001-01-01T00:00'.\n", r.err);
  // binkd reads a hold as a long: beyond 2038-01-19 a 32-bit build would
  // read another time.
  r = kavri({"stop", "1/2", "--until=2099-12-24T06:00"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("The time after --until= is after 2038-01-19, the last that "
            "binkd reads alike on every build: '2099-12-24T06:00'.\n",
            r.err);
  // Only stop takes it.
  r = kavri({"poll", "1/2", "--until=+1h"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("I don't understand '--until=+1h': nothing was done.\n", r.err);
  EXPECT_EQ(files{}, outbound_files());
}

// A hold is never shortened; a shorter one is made longer; a point's hold
// is in its point directory; every name is lower case, as binkd forms it.
TEST_F(stop_resume_test, ExistingHoldsAndPoints) {
  auto outbound_dos = [] { return std::string("C:\\Outbound"); };
  write_bytes(outbound + "/00010002.HLD", "2000000000\n");
  write_bytes(outbound + "/00010003.hld", "1000\n");
  run_result r = kavri({"stop", "1/2", "1/3", "1/4.5", "--until=+1h"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("2000000000\n", read_bytes(outbound + "/00010002.HLD"));
  EXPECT_FALSE(exists(outbound + "/00010002.hld") &&
               !exists(outbound + "/00010002.HLD"));
  EXPECT_GT(held(outbound + "/00010003.hld"), time(nullptr));
  EXPECT_GT(held(outbound + "/00010004.pnt/00000005.hld"), time(nullptr));
  // Which hold stands is said, since it is not the one asked for.
  EXPECT_NE(std::string::npos,
            r.out.find("Marking 1/2  as a no-send!\n"
                       "Held for binkd until 2033-05-18 03:33, as " +
                       outbound_dos() + "\\00010002.HLD held it already: "
                       "longer than --until=.\n"))
      << r.out;
  for (const auto& [name, bytes] : outbound_files())
    EXPECT_EQ(std::string::npos, name.find(".tmp")) << name;
  // An unlimited hold stands over any --until, and says so.
  write_bytes(outbound + "/00010006.hld", "2147483647\n");
  r = kavri({"stop", "1/6", "--until=+2h"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Marking 1/6  as a no-send!\n"
            "Held for binkd until resumed, as " + outbound_dos() +
                "\\00010006.hld held it already: longer than --until=.\n",
            r.out);
  // Without --until, the unlimited hold is what was asked: nothing more.
  r = kavri({"stop", "1/6"});
  EXPECT_EQ("Marking 1/6  as a no-send!\nHeld for binkd until resumed.\n",
            r.out);
}

TEST_F(stop_resume_test, ResumeUndoesAStop) {
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/00010002.try", "3\n");
  run_result r = kavri({"stop", "1/2", "1/3.1"});
  ASSERT_EQ(0, r.status) << r.err;
  write_bytes(outbound + "/00010002.$$1", "");
  r = kavri({"resume", "1/2", "1/3.1", "1/4"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Resumed 1/2: removed 00010002.$$1, 00010002.$$5, 00010002.hld, "
            "00010002.try.\n"
            "Resumed 1/3.1: removed 00000001.$$5, 00000001.hld.\n"
            "Nothing held 1/4.\n",
            r.out);
  // Queued mail stays.
  EXPECT_EQ((files{{"00010002.CLO"_host, "C:\\A.ZIP\r\n"}}), outbound_files());

  // A marker that cannot be removed is named, and the run fails.
  write_bytes(outbound + "/00010002.hld", "9\n");
  r = kavri({"resume", "1/2"}, faulty("remove@*.hld"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't remove C:\\Outbound\\00010002.hld (Input/output "
            "error).\n",
            r.err);
  EXPECT_TRUE(exists(outbound + "/00010002.hld"));
}

TEST_F(stop_resume_test, ListShowsAStopsHold) {
  kavri({"stop", "1/2"});
  kavri({"stop", "1/3", "--until=2030-12-24T06:00"});
  run_result r = kavri({"list"});
  EXPECT_NE(std::string::npos,
            r.out.find("  hold 00010002.hld: held until resumed\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("  hold 00010003.hld: held until 2030-12-24 06:00\n"))
      << r.out;
}

// binkd's hold file is on disk before it takes its name, and one that
// cannot be written ends the run with status 1, with nothing half made.
TEST_F(stop_resume_test, AHoldFileThatCannotBeWrittenFailsTheRun) {
  for (const char* plan : {"sync@.kavri-*", "write@.kavri-*", "rename@.kavri-*"}) {
    run_result r = kavri({"stop", "1/2"}, faulty(plan));
    EXPECT_EQ(1, r.status) << plan;
    EXPECT_EQ("Can't write C:\\Outbound\\00010002.hld (Input/output error); "
              "binkd may still call 1/2.\n",
              r.err)
        << plan;
    EXPECT_EQ((files{{"00010002.$$5", ""}}), outbound_files()) << plan;
    std::remove((outbound + "/00010002.$$5").c_str());
  }
}

// The files Kavri makes get the mode the umask gives, as the mailer's own
// do: with 022, no other user can lift a stop by rewriting its hold file.
// A file that replaces another keeps that one's mode.
TEST_F(stop_resume_test, NewFilesTakeTheUmaskAndReplacedOnesKeepTheirMode) {
  POSIX_ONLY("permission bits");
  mode_t old = umask(022);
  run_result r = kavri({"stop", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  write_bytes(outbound + "/00010003.hld", "1\n");
  chmod((outbound + "/00010003.hld").c_str(), 0600);
  r = kavri({"stop", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  umask(old);
  struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"00010002.hld", 0644}, {"00010002.$$5", 0644},
               {"00010003.hld", 0600}};
  for (const auto& c : cases) {
    struct stat st;
    ASSERT_EQ(0, stat((outbound + "/" + host_case(c.name)).c_str(), &st))
        << c.name;
    EXPECT_EQ(c.mode, st.st_mode & 0777) << c.name;
  }
}
