#include "text/format.h"

#include <cstdio>

std::string vformat(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up the copy, since a va_list cannot be read twice; args is kept for
  // the second pass.
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return std::string();
  // One byte more than the text, for the terminator that vsnprintf writes; the resize drops it.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

void append_crlf(std::string* to, std::string_view text) {
  to->reserve(to->size() + text.size() + text.size() / 16 + 2);
  // Whole runs between line ends at a time, not a character at a time.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      to->append(text.data() + at, text.size() - at);
      return;
    }
    to->append(text.data() + at, end - at);
    to->append("\r\n", 2);
    at = end + 1;
  }
}

void append_line_ends(std::string* to, std::string_view text,
                      std::string_view line_end) {
  to->reserve(to->size() + text.size() + text.size() / 16 + 2);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      to->append(text.data() + at, text.size() - at);
      return;
    }
    // "end > at" keeps the look back inside this run: a "\n" at index 0 has nothing before it.
    size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
    to->append(text.data() + at, stop - at);
    to->append(line_end.data(), line_end.size());
    at = end + 1;
  }
}

// Minutes, hours and days start at two, so "days" is never singular: 119 gives "119 s", 120 "2
// min", 172800 "2 days".
std::string age_text(int64_t seconds) {
  if (seconds < 120)
    return std::to_string(seconds < 0 ? 0 : seconds) + " s";
  if (seconds < 7200)
    return std::to_string(seconds / 60) + " min";
  if (seconds < 172800)
    return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    // After a last line without "\n" this passes the size and ends the loop; "A\n" yields one
    // line, not two.
    at = end + 1;
  }
  return lines;
}

bool parse_duration(const std::string& text, int64_t* seconds) {
  size_t digits = 0;
  int64_t n = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' &&
         digits < 6)
    n = n * 10 + (text[digits++] - '0');
  if (digits == 0)
    return false;
  std::string unit = text.substr(digits);
  int64_t scale = unit.empty() || unit == "s" ? 1
                  : unit == "m"               ? 60
                  : unit == "h"               ? 3600
                                              : 0;
  if (scale == 0 || n * scale > 86400)
    return false;
  *seconds = n * scale;
  return true;
}

std::string bytes_text(int64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}
