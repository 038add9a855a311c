// Poll and stop on the real binary.
#include <sys/stat.h>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class poll_stop_test : public kavri_test {};

TEST_F(poll_stop_test, PollCreatesOrLeavesFlowFiles) {
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\A.ZIP\r\n");
  run_result r = kavri({"poll", "1/2", "-s1/3", "-Q4", "1/2", "-c65535/5",
                        "-H255/10"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ("Creating DLO file for 1/2\n"
            "Creating $LO file for 1/3\n"
            "Creating QLO file for 1/4\n"
            "Creating DLO file for 1/2\n"
            "Creating CLO file for 65535/5\n"
            "Creating HLO file for 255/10\n",
            r.out);
  EXPECT_EQ((files{{"00010002.DLO"_host, "C:\\A.ZIP\r\n"},
                   {"00010003.$LO"_host, ""},
                   {"00010004.QLO"_host, ""},
                   {"FFFF0005.CLO"_host, ""},
                   {"00FF000A.HLO"_host, ""}}),
            outbound_files());
}

TEST_F(poll_stop_test, PollFindsAFlowFileWhateverItsCase) {
  write_bytes(outbound + "/0001000A.DLO"_other, "x\r\n");
  run_result r = kavri({"poll", "-PC:\\OUTBOUND\\", "1/10"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("Creating DLO file for 1/10\n", r.out);
  EXPECT_EQ((files{{"0001000A.DLO"_other, "x\r\n"}}), outbound_files());
}

TEST_F(poll_stop_test, PollOpenFailureStopsTheRunAfterEarlierDestinations) {
  // The creates: three busy flags, then 1/2's flow file and 1/3's.
  run_result r = kavri({"poll", "1/2", "1/3", "1/4"}, faulty("create:5"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't open FLO file (C:\\Outbound\\00010003.DLO): Input/output "_host
            "error\n",
            r.err);
  // A failure of the host is no usage error: no usage screen.
  EXPECT_EQ("Creating DLO file for 1/2\n", r.out);
  EXPECT_EQ((files{{"00010002.DLO"_host, ""}}), outbound_files());

  // A missing outbound is named as such, and nothing is made.
  r = kavri({"poll", "1/2", "1/3.1", "-PC:\\Missing"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't use the outbound directory C:\\Missing (No such file or "
            "directory).\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_FALSE(exists(root + "/Missing"));
}

// A flow or stop file that is not a regular file is left alone, and the
// next destination is worked.
TEST_F(poll_stop_test, PollAndStopLeaveAnythingButARegularFileAlone) {
  mkdir((outbound + "/00010003.DLO"_host).c_str(), 0777);
  mkdir((outbound + "/00010003.$$5").c_str(), 0777);
  run_result r = kavri({"poll", "1/2", "1/3", "1/4"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Leaving C:\\Outbound\\00010003.DLO alone (Is a directory).\n"_host,
            r.err);
  EXPECT_EQ("Creating DLO file for 1/2\nCreating DLO file for 1/4\n",
            r.out);
  r = kavri({"stop", "1/3", "1/4"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Leaving C:\\Outbound\\00010003.$$5 alone (Is a directory).\n",
            r.err);
  EXPECT_EQ("Marking 1/4  as a no-send!\nHeld for binkd until resumed.\n",
            r.out);
}

TEST_F(poll_stop_test, PollOnMappedAndUnmappedDrives) {
  std::string mail = root + "/mail";
  mkdir(mail.c_str(), 0777);
  process_options on_d;
  on_d.env["KAVRI_DRIVE_D"] = "mail";  // relative to the current directory
  run_result r = kavri({"poll", "1/2", "-PD:\\"}, on_d);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(mail + "/00010002.DLO"_host));

  r = kavri({"poll", "1/2", "-PE:\\"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't use the outbound directory E: (No such file or "
            "directory).\n",
            r.err);

  // A path without a drive is a host path.
  r = kavri({"poll", "1/3", "-P" + outbound});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(outbound + "/00010003.DLO"_host));
}

TEST_F(poll_stop_test, PollWithNoDestinationsDoesNothing) {
  run_result r = kavri({"poll", "FILE"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("'FILE' is not a destination, and poll takes no file arguments: "
            "it is left out.\n"
            "No destination: poll needs a net/node address to work on.\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(files{}, outbound_files());
}

TEST_F(poll_stop_test, StopReplacesTheFirstCallMarker) {
  write_bytes(outbound + "/00010002.$$1", "one");
  write_bytes(outbound + "/00010002.$$5", "old");
  write_bytes(outbound + "/00010003.$$5", "old");
  write_bytes(outbound + "/00010003.$$7", "seven");
  run_result r = kavri({"stop", "1/2", "-h1/3", "1/4", "1/4"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ("Marking 1/2  as a no-send!\n"
            "Held for binkd until resumed.\n"
            "Marking 1/3  as a no-send!\n"
            "Held for binkd until resumed.\n"
            "Marking 1/4  as a no-send!\n"
            "Held for binkd until resumed.\n"
            "Marking 1/4  as a no-send!\n"
            "Held for binkd until resumed.\n",
            r.out);
  // 1/4, named twice, is worked twice: the second pass takes the stop
  // marker the first made for its first call marker, and makes it again.
  // 1/2 lost its $$1, the first in name order; its old stop marker stays.
  // 1/3's stop marker came first: deleted and made again, empty. Each
  // node is held for binkd too, until resumed.
  EXPECT_EQ((files{{"00010002.$$5", "old"},
                   {"00010002.hld", "2147483647\n"},
                   {"00010003.$$5", ""},
                   {"00010003.$$7", "seven"},
                   {"00010003.hld", "2147483647\n"},
                   {"00010004.$$5", ""},
                   {"00010004.hld", "2147483647\n"}}),
            outbound_files());

  // Named twice, a node loses two call markers and keeps one stop marker.
  write_bytes(outbound + "/00010006.$$1", "");
  write_bytes(outbound + "/00010006.$$2", "");
  r = kavri({"stop", "1/6", "1/6"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Marking 1/6  as a no-send!\nHeld for binkd until resumed.\n"
            "Marking 1/6  as a no-send!\nHeld for binkd until resumed.\n",
            r.out);
  files after = outbound_files();
  EXPECT_FALSE(after.count("00010006.$$1"));
  EXPECT_FALSE(after.count("00010006.$$2"));
  EXPECT_EQ("", after["00010006.$$5"]);
}

TEST_F(poll_stop_test, StopOpenFailureComesAfterTheProgressLine) {
  write_bytes(outbound + "/00010002.$$1", "one");
  // The creates: 1/2's busy flag, then its stop marker.
  run_result r = kavri({"stop", "1/2"}, faulty("create:2"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't open $$5 file (C:\\Outbound\\00010002.$$5): Input/output "
            "error\n",
            r.err);
  // The progress line would report a marker that was never made.
  EXPECT_EQ("", r.out);
  EXPECT_FALSE(exists(outbound + "/00010002.$$1"));
}
