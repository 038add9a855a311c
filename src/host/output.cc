// The two output channels, the same on every host: standard output is
// collected and written in large pieces, and the console channel flushes
// it first, so that the two keep the order in which they were written.
// Both end their lines as the host's text streams do.
#include <cstdarg>

#include "host/fault.h"
#include "host/host.h"
#include "host/system.h"
#include "text/format.h"

namespace {
std::string& out_buffer() {
  static std::string buffer;
  return buffer;
}

constexpr size_t OUT_FLUSH_AT = 64u << 10;

// The step run before collected lines leave (set_before_output), and
// whether it is running: its own console writes then go out first.
void (*before_output)(void*) = nullptr;
void* before_output_context = nullptr;
bool in_before_output = false;

void console_write(const std::string& text) {
  if (!in_before_output)
    out_flush();
  std::string lines;
  append_line_ends(&lines, text, sys_line_end());
  write_stream(STREAM_ERR, lines.data(), lines.size());
}
}  // namespace

void set_before_output(void (*hook)(void*), void* context) {
  before_output = hook;
  before_output_context = context;
}

void out_flush() {
  std::string& buffer = out_buffer();
  if (buffer.empty())
    return;
  if (before_output && !in_before_output) {
    in_before_output = true;
    before_output(before_output_context);
    in_before_output = false;
  }
  // The power-loss check looks at what is on disk when a run says it.
  trace_call("say", 0, "", "", 0, buffer.data(), buffer.size());
  write_stream(STREAM_OUT, buffer.data(), buffer.size());
  buffer.clear();
}

void out_write(std::string_view text) {
  append_line_ends(&out_buffer(), text, sys_line_end());
  if (out_buffer().size() >= OUT_FLUSH_AT)
    out_flush();
}

void out_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  out_write(text);
}

void out_write_raw(std::string_view text) {
  out_buffer().append(text.data(), text.size());
  if (out_buffer().size() >= OUT_FLUSH_AT)
    out_flush();
}

void console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  console_write(text);
}

void console_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  console_write(text + "\n");
}

bool output_is_terminal() { return sys_output_is_terminal(); }
