/*
 * Checks wildcard_match with a table of small cases, then with one input that is ruinous for a
 * matcher that retries each star.
 */
#include <gtest/gtest.h>

#include "text/wildcard.h"

TEST(WildcardMatch, Table) {
  // A star may match nothing, but each question mark needs one character, so "*?" rejects an empty
  // name.
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ZIP", "A.ZIP", true},
      {"*.ZIP", "a.zip", true},
      {"*.ZIP", "A.ZIPX", false},
      {"*.ZIP", ".ZIP", true},
      {"*.*", "NODOT", false},
      {"*", "", true},
      {"?", "", false},
      {"00010002.?LO", "00010002.HLO", true},
      {"00010002.?LO", "00010002.hlo", true},
      {"00010002.?LO", "00010002.LO", false},
      {"00010002.$$?", "00010002.$$5", true},
      {"00010002.$$?", "00010002.$$", false},
      {"A*B*C", "AxxBxxBxxC", true},
      {"A*B*C", "AxxBxxBxxCx", false},
      {"**", "anything", true},
      {"*?", "", false},
      {"A.?", "A.", false},
      {"\xe9*", "\xe9t\xe9", true},
      {"\xe9*", "\xc9T\xc9", false},  // only a to z fold
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name))
        << c.pattern << " ~ " << c.name;
}

// No B occurs in the name, so naive backtracking would try every split of 5000 characters among
// 200 stars; no time limit is set, so that would show as a hang.
TEST(WildcardMatch, ManyStarsStayFast) {
  std::string pattern(200, '*');
  pattern += "B";
  std::string name(5000, 'a');
  EXPECT_FALSE(wildcard_match(pattern, name));
}
