#include <gtest/gtest.h>

#include "outbound/names.h"

TEST(OutboundNames, Templates) {
  destination d{1, 2, 'C'};
  EXPECT_EQ("C:\\Outbound\\00010002.CLO", flow_file_name("C:\\Outbound", d, 'C'));
  EXPECT_EQ("C:\\Outbound\\00010002.$$5", stop_marker_name("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.REQ", request_file_name("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.$$?", call_marker_pattern("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.?LO", flow_file_pattern("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.?UT", packet_pattern("C:\\Outbound", d));
  EXPECT_EQ("C:\\Outbound\\00010002.HUT", packet_name("C:\\Outbound", d, 'H'));
  EXPECT_EQ("D:\\00010002.DLO", flow_file_name("D:", d, 'D'));
  EXPECT_EQ("\\00010002.DLO", flow_file_name("", d, 'D'));
  EXPECT_EQ("X\\A.B", outbound_file("X", "A.B"));
}

TEST(OutboundNames, HexDigitsAndNegativeNumbers) {
  destination d{255, 10, 'D'};
  EXPECT_EQ("O\\00FF000A.DLO", flow_file_name("O", d, 'D'));
  EXPECT_EQ("O\\00ff000a.REQ", request_file_name("O", d));
  destination minus{-1, 5, 'D'};
  EXPECT_EQ("O\\FFFF0005.DUT", packet_name("O", minus, 'D'));
  EXPECT_EQ("O\\ffff0005.REQ", request_file_name("O", minus));
  destination low{32767, -32768, 'D'};
  EXPECT_EQ("O\\7FFF8000.DLO", flow_file_name("O", low, 'D'));
}
