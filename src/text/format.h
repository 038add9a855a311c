// Formatting texts for the output channels and text files.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text that printf would write for `format` and `args`.
std::string vformat(const char* format, va_list args);

// Appends `text` to `*to` with every "\n" written as "\r\n", as text
// streams and text files carry their line ends.
void append_crlf(std::string* to, std::string_view text);

// Appends `text` to `*to` with every line end, "\n" or "\r\n", written as
// `line_end`: the console and standard output end their lines as the host
// does. A "\r" that ends no line (a line rewritten in place) stays.
void append_line_ends(std::string* to, std::string_view text,
                      std::string_view line_end);

// The lines of a text, without their "\n" (a "\r" before it stays); a
// last line without one counts too.
std::vector<std::string> split_lines(const std::string& text);

// An age for people: "45 s", "12 min", "5 h", "3 days".
std::string age_text(int64_t seconds);

// A length of time as a command line gives it: a number of seconds, or a
// number followed by s, m or h ("90", "30s", "5m", "1h"); at most a day.
// False for anything else.
bool parse_duration(const std::string& text, int64_t* seconds);

// "1 byte", "0 bytes", "60 bytes".
std::string bytes_text(int64_t n);
