/*
 * Checks how a destination's two numbers become a file name in the outbound directory: four hex
 * digits each, then an extension for the kind of file. Expected names with letters mostly pass
 * through one helper that fits their case to the host.
 */
#include <gtest/gtest.h>

#include "host/host.h"
#include "outbound/names.h"
#include "text/ascii.h"

// A path as this host's build makes it: the file's name (after the last
// "\\") in lower case where names keep their case.
static std::string made(std::string windows_path) {
  // Without a backslash, rfind gives npos and adding 1 wraps to 0, so the whole string is lowered.
  if (names_keep_case())
    for (size_t i = windows_path.rfind('\\') + 1; i < windows_path.size(); ++i)
      windows_path[i] = ascii_lower(windows_path[i]);
  return windows_path;
}

TEST(OutboundNames, Templates) {
  destination d{1, 2, 'C'};
  EXPECT_EQ(made("C:\\Outbound\\00010002.CLO"), flow_file_name("C:\\Outbound", d, 'C'));
  EXPECT_EQ("C:\\Outbound\\00010002.$$5", stop_marker_name("C:\\Outbound", d));
  EXPECT_EQ(made("C:\\Outbound\\00010002.REQ"), request_file_name("C:\\Outbound", d));
  // Patterns are compared without made(): their letters stay upper case on every host.
  EXPECT_EQ("C:\\Outbound\\00010002.$$?", call_marker_pattern("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.?LO", flow_file_pattern("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.?UT", packet_pattern("C:\\Outbound", d));
  EXPECT_EQ(made("C:\\Outbound\\00010002.HUT"), packet_name("C:\\Outbound", d, 'H'));
  EXPECT_EQ(made("D:\\00010002.DLO"), flow_file_name("D:", d, 'D'));
  EXPECT_EQ(made("\\00010002.DLO"), flow_file_name("", d, 'D'));
  // The given name is joined on unchanged, its case too.
  EXPECT_EQ("X\\A.B", outbound_file("X", "A.B"));
}

TEST(OutboundNames, HexDigitsAndNegativeNumbers) {
  destination d{255, 10, 'D'};
  EXPECT_EQ(made("O\\00FF000A.DLO"), flow_file_name("O", d, 'D'));
  EXPECT_EQ(made("O\\00ff000a.REQ"),
            request_file_name("O", d));  // its digits lower on every host
  // Negative numbers appear as 16-bit two's complement: -1 gives FFFF, -32768 gives 8000.
  destination minus{-1, 5, 'D'};
  EXPECT_EQ(made("O\\FFFF0005.DUT"), packet_name("O", minus, 'D'));
  EXPECT_EQ(made("O\\ffff0005.REQ"), request_file_name("O", minus));
  destination low{32767, -32768, 'D'};
  EXPECT_EQ(made("O\\7FFF8000.DLO"), flow_file_name("O", low, 'D'));
}
