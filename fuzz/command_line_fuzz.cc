// Fuzzes the command line: the input is the argument texts, separated by
// zero bytes. Parsing must never crash, and a line it accepts must hold
// only what the run may use.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "text/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"kavri"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  command_line line;
  parse_result result =
      parse_command_line(static_cast<int>(argv.size()), argv.data(), &line);
  if (result != PARSE_OK)
    return 0;
  if (static_cast<int>(line.destinations.size()) > MAX_DESTINATIONS ||
      line.file_args.size() > MAX_FILE_ARGS ||
      line.options.password.size() > MAX_PASSWORD ||
      line.outbound_path.empty())
    abort();
  for (const destination& d : line.destinations) {
    if (d.net < 0 || d.net > 65535 || d.node < 0 || d.node > 65535)
      abort();
  }
  for (const std::string& f : line.file_args)
    if (f.empty() || has_control_char(f))
      abort();
  if (has_control_char(line.options.password))
    abort();
  return 0;
}
