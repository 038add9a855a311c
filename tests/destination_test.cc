/*
 * Checks how parse_destination turns typed address text into destination records, and how
 * address_text writes them back. Each test fills a zeroed table through parse_at, which hands the
 * parser the record before the one being written. Records must therefore be filled in index order,
 * since a node typed alone copies what it lacks from its predecessor. Refusals are checked by
 * outcome and by message text.
 */
#include <gtest/gtest.h>

#include "outbound/destination.h"

#include <array>

using destination_table = std::array<destination, MAX_DESTINATIONS>;

// Reads `text` into record `index`, after the records before it.
static parse_outcome parse_at(const std::string& text, int index, char flavour,
                              destination_table* table, std::string* message) {
  // Index 0 has no predecessor, so the parser gets nullptr and cannot complete a node typed alone.
  return parse_destination(text, index ? &(*table)[index - 1] : nullptr,
                           flavour, &(*table)[index], message);
}

// Reading is lenient where digits are missing: "12/" gives node 0, and "/5" gives 0/0, dropping
// the 5. Blanks are skipped before a number but not after it, so "7 /8" keeps net 7 and loses the
// node.
TEST(ParseDestination, NetSlashNodeTexts) {
  struct {
    const char* text;
    int net, node;
  } cases[] = {
      {"1/2", 1, 2},        {"12/", 12, 0},      {"/5", 0, 0},
      {"1:2/3", 2, 3},      {"2/3.4", 2, 3},     {"65535/1", 65535, 1},
      {" \t+7/ 8", 7, 8},  {"7 /8", 7, 0},      {"-/5", 0, 0},
      {"0/65535", 0, 65535},
  };
  for (const auto& c : cases) {
    destination_table table{};
    std::string message;
    EXPECT_EQ(1, parse_at(c.text, 0, 'C', &table, &message)) << c.text;
    EXPECT_EQ(c.net, table[0].net) << c.text;
    EXPECT_EQ(c.node, table[0].node) << c.text;
    EXPECT_EQ('C', table[0].flavour);
  }
}

// A number that would wrap into another node is refused, not read.
TEST(ParseDestination, NumbersOutsideZeroTo65535AreRefused) {
  // In 16 bits 70000 would become 70000 - 65536 = 4464, a different net.
  for (const char* text : {"70000/1", "-1/5", "1/-2", "1/65536",
                           "99999999999/65536", "65536/1"}) {
    destination_table table{};
    std::string message;
    EXPECT_EQ(DEST_REFUSED, parse_at(text, 0, 'C', &table, &message))
        << text;
    EXPECT_EQ(std::string("Not a node address: '") + text +
                  "' (net and node are numbers from 0 to 65535).\r\n",
              message);
  }
  destination_table table{};
  std::string message;
  // Record 0 must hold a net first; otherwise the bare nodes below could be turned down for
  // lacking one, not for their range.
  ASSERT_EQ(DEST_ACCEPTED, parse_at("1/2", 0, 'C', &table, &message));
  EXPECT_EQ(DEST_REFUSED, parse_at("-9", 1, 'C', &table, &message));
  EXPECT_EQ(DEST_REFUSED, parse_at("65536", 1, 'C', &table, &message));
}

TEST(ParseDestination, NodeAloneTakesTheNetBeforeIt) {
  destination_table table{};
  std::string message;
  // Refused while the table is empty, but the flavour is stored.
  EXPECT_EQ(0, parse_at("7", 0, 'H', &table, &message));
  EXPECT_EQ("Must supply NET for first destination - 7 ignored\n", message);
  EXPECT_EQ('H', table[0].flavour);
  // The flavour left by the refused call does not count as a net: index 0 still has no
  // predecessor.
  EXPECT_EQ(0, parse_at("8", 0, 'C', &table, &message));
  EXPECT_EQ(1, parse_at("3/4", 0, 'D', &table, &message));
  EXPECT_EQ(1, parse_at("7", 1, 'C', &table, &message));
  EXPECT_EQ(3, table[1].net);
  EXPECT_EQ(7, table[1].node);
  // The net is passed along: record 2 gets 3 from record 1, which took it from record 0. Text
  // without digits reads as node 0.
  EXPECT_EQ(1, parse_at("x", 2, 'C', &table, &message));
  EXPECT_EQ(3, table[2].net);
  EXPECT_EQ(0, table[2].node);
  EXPECT_EQ(1, parse_at(" +9z", 3, 'C', &table, &message));
  EXPECT_EQ(9, table[3].node);
}

TEST(ParseDestination, ZonesPointsAndDomains) {
  struct {
    const char* text;
    int zone, net, node, point;
    const char* shown;
  } cases[] = {
      {"2:5020/1", 2, 5020, 1, 0, "2:5020/1"},
      {"2:5020/1.3", 2, 5020, 1, 3, "2:5020/1.3"},
      {"5020/1.3", 0, 5020, 1, 3, "5020/1.3"},
      {"2:5020/1.3@fidonet", 2, 5020, 1, 3, "2:5020/1.3@fidonet"},
      {"5020/1@fidonet", 0, 5020, 1, 0, "5020/1@fidonet"},
      {"65535:65535/65535.65535", 65535, 65535, 65535, 65535,
       "65535:65535/65535.65535"},
      {"1/2.0", 0, 1, 2, 0, "1/2"},
      {"1/2.x", 0, 1, 2, 0, "1/2"},  // as it always was: the rest ignored
  };
  for (const auto& c : cases) {
    destination_table table{};
    std::string message;
    ASSERT_EQ(DEST_ACCEPTED, parse_at(c.text, 0, 'D', &table, &message))
        << c.text << message;
    EXPECT_EQ(c.zone, table[0].zone) << c.text;
    EXPECT_EQ(c.net, table[0].net) << c.text;
    EXPECT_EQ(c.node, table[0].node) << c.text;
    EXPECT_EQ(c.point, table[0].point) << c.text;
    // Zone 0 and point 0 mean none was given and are left out, so "1/2.0" comes back as "1/2". The
    // domain is checked only through this text.
    EXPECT_EQ(c.shown, address_text(table[0])) << c.text;
  }
  // A typed zone of 0 is refused, though an omitted one is stored as 0. "1/2.3x" fails where
  // "1/2.x" passes, because a point that starts with a digit must be a whole number.
  for (const char* text : {"0:1/2", "65536:1/2", "2:/3", "1/2.65536",
                           "1/2.3x", "1/2@", "2:1/2.-3", "-2:1/2"}) {
    destination_table table{};
    std::string message;
    EXPECT_EQ(DEST_REFUSED, parse_at(text, 0, 'D', &table, &message))
        << text;
    EXPECT_EQ(0u, message.find(std::string("Not a node address: '") + text))
        << message;
  }
  // A node alone takes the zone and net before it, and may carry a point.
  destination_table table{};
  std::string message;
  ASSERT_EQ(DEST_ACCEPTED, parse_at("2:5020/1", 0, 'D', &table, &message));
  ASSERT_EQ(DEST_ACCEPTED, parse_at("3.1", 1, 'H', &table, &message));
  EXPECT_EQ("2:5020/3.1", address_text(table[1]));
}
