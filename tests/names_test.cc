/*
 * Checks the names built for a destination's outbound files: two numbers as four hex digits each,
 * then an extension, in a letter case that can depend on the host.
 */
#include <gtest/gtest.h>

#include "host/host.h"
#include "outbound/names.h"
#include "text/ascii.h"

// A name as this host's build makes it: in lower case where names keep
// their case.
static std::string made(std::string name) {
  if (names_keep_case())
    for (char& c : name)
      c = ascii_lower(c);
  return name;
}

TEST(OutboundNames, Templates) {
  destination d{1, 2, 'C'};
  EXPECT_EQ(made("00010002.CLO"), flow_file_name(d, 'C'));
  EXPECT_EQ("00010002.$$5", stop_marker_name(d));
  EXPECT_EQ(made("00010002.REQ"), request_file_name(d));
  // Compared without made(): the patterns keep their capitals on every host.
  EXPECT_EQ("00010002.$$?", call_marker_pattern(d));
  EXPECT_EQ("00010002.?LO", flow_file_pattern(d));
  EXPECT_EQ("00010002.?UT", packet_pattern(d));
  EXPECT_EQ(made("00010002.HUT"), packet_name(d, 'H'));
  EXPECT_EQ("X\\A.B", outbound_file("X", "A.B"));
  EXPECT_EQ("D:\\A.B", outbound_file("D:", "A.B"));
  EXPECT_EQ("\\A.B", outbound_file("", "A.B"));
  // A directory with slashes is joined by a slash; the three above, even the empty one, get a
  // backslash.
  EXPECT_EQ("/var/out/A.B", outbound_file("/var/out", "A.B"));
}

TEST(OutboundNames, HexDigitsAndNegativeNumbers) {
  destination d{255, 10, 'D'};
  EXPECT_EQ(made("00FF000A.DLO"), flow_file_name(d, 'D'));
  EXPECT_EQ(made("00ff000a.REQ"),
            request_file_name(d));  // its digits lower on every host
  // Negative numbers appear as 16-bit two's complement, so -1 gives FFFF.
  destination minus{-1, 5, 'D'};
  EXPECT_EQ(made("FFFF0005.DUT"), packet_name(minus, 'D'));
  EXPECT_EQ(made("ffff0005.REQ"), request_file_name(minus));
  // Both ends of the signed 16-bit range still fill exactly four digits.
  destination low{32767, -32768, 'D'};
  EXPECT_EQ(made("7FFF8000.DLO"), flow_file_name(low, 'D'));
}
