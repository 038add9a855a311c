// Line ends as text streams and text files carry them.
#include "text/format.h"

#include <gtest/gtest.h>

TEST(AppendCrlf, EveryLineEndBecomesCarriageReturnLineFeed) {
  struct {
    const char* before;
    const char* text;
    const char* after;
  } cases[] = {
      {"", "", ""},
      {"", "no line end", "no line end"},
      {"", "\n", "\r\n"},
      {"", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"", "\n\nend", "\r\n\r\nend"},
      {"kept ", "a\r\nb", "kept a\r\r\nb"},  // a CR already there stays
  };
  for (const auto& c : cases) {
    std::string to = c.before;
    append_crlf(&to, c.text);
    EXPECT_EQ(c.after, to) << c.text;
  }
}
