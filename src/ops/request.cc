#include <cinttypes>
#include <cstdio>

#include "ops/effect.h"
#include "ops/line_write.h"
#include "ops/messages.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "host/host.h"
#include "text/dos_path.h"
#include "text/format.h"

// The newest last-write time, in local standard time, of the files that
// match the argument; 0 when none does. The last-write time is the time of
// the local copy's contents; the last-access time would only tell when it
// was last read. False when the search failed; a match whose status cannot
// be read is reported and passed over.
static bool newest_match(op_run& run, const file_arg& arg, int64_t* newest) {
  *newest = 0;
  std::string directory = split_search_pattern(arg.given).directory;
  std::vector<found_file> found;
  if (int error = search_files(arg.given, SEARCH_FILES, &found)) {
    console_line("Can't search %s (%s); no update request for '%s'.",
                 directory.empty() ? "the current directory"
                                    : directory.c_str(),
                 error_text(error).c_str(), shown_name(arg).c_str());
    run.failed = true;
    return false;
  }
  int64_t offset = standard_offset_west();
  for (const found_file& f : found) {
    int64_t accessed, written;
    int error = f.status_error;
    if (!error)
      error = file_times(directory + f.name, &accessed, &written);
    if (error) {
      console_line("Can't read the status of %s%s (%s).",
                   directory.c_str(), f.name.c_str(),
                   error_text(error).c_str());
      run.failed = true;
      continue;
    }
    if (written - offset > *newest)
      *newest = written - offset;
  }
  return true;
}

// Whether the argument matches any file (the search did not fail).
static bool matched_any(const file_arg& arg) {
  std::vector<found_file> found;
  return search_files(arg.given, SEARCH_FILES, &found) == 0 && !found.empty();
}

op_status check_request(const op_run&, const op_params&, file_arg* given) {
  const file_arg& arg = *given;
  // A request line is the file name, then a blank and what qualifies it:
  // a name holding a blank would be read as a name and a password.
  if (arg.given.find_first_of(" \t") != std::string::npos) {
    console_line("Can't request '%s': a file name holding a blank would be "
                 "read as a name and a password.",
                 shown_name(arg).c_str());
    return OP_STOP;
  }
  return OP_DONE;
}

// The request line of one argument, or false when it asks for nothing
// (an update whose local copy is not there, or cannot be searched).
static bool request_line(op_run& run, const op_params& params,
                         const file_arg& arg, std::string* line) {
  // An update names the local copy: one that does not exist gives no
  // request, and no poll for it.
  int64_t newest = 0;
  if (params.update) {
    if (!newest_match(run, arg, &newest))
      return false;
    if (newest == 0 && !matched_any(arg)) {
      console_print("No files: '%s' \n\n", shown_name(arg).c_str());
      run.failed = true;
      return false;
    }
  }
  *line = arg.upper;
  if (!run.options.password.empty())
    *line += " " + run.options.password;
  if (params.update) {
    char time_field[32];
    snprintf(time_field, sizeof time_field, " +%09" PRId64, newest);
    *line = base_name(arg.upper) + line->substr(arg.upper.size()) + time_field;
  }
  *line += "\n";
  return true;
}

op_status request_file(op_run& run, const op_params& params) {
  if (run.nodes.empty())
    return OP_DONE;
  // The lines of every argument, in order. Every destination is polled
  // once (its progress line shown once for each request, as a poll per
  // request would show it), and each request file is opened, written and
  // closed once, with its lines in the order that request by request and
  // node by node gives them.
  std::vector<std::string> lines;
  for (const file_arg& arg : run.files) {
    std::string line;
    if (request_line(run, params, arg, &line))
      lines.push_back(line);
  }
  if (lines.empty())
    return OP_DONE;
  std::string polled_echo;
  op_status polled = poll_nodes(run, &polled_echo);
  for (size_t i = 0; i < lines.size(); ++i)
    fx_say(run, polled_echo, "");
  if (polled != OP_DONE)
    return polled;
  std::vector<std::pair<node_file, std::string>> by_file;  // file, lines
  std::vector<const run_node*> nodes = free_nodes(run);
  for (const std::string& line : lines)
    for (const run_node* n : nodes) {
      node_file path = file_in(n->dir, request_file_name(n->address));
      size_t at = 0;
      while (at < by_file.size() && !same_name(by_file[at].first, path))
        ++at;
      if (at == by_file.size())
        by_file.emplace_back(path, "");
      by_file[at].second += line;
    }
  for (const auto& [path, text] : by_file) {
    append_outcome done;
    if (fx_append(run, path, text, refuse_request_file, &done) != OP_DONE)
      return OP_STOP;
    if (!done.written)
      continue;
    std::string would;
    for (const std::string& line : split_lines(text)) {
      // The password is a secret: named, never shown.
      std::string shown = line;
      if (!run.options.password.empty())
        shown.replace(shown.find(" " + run.options.password), run.options.password.size() + 1,
                      " !(password)");
      would += "append the request '" + shown + "' to " + text_of(done.spelt) +
               "\n";
    }
    fx_say(run, "", would);
  }
  return sync_changed_directories(run);
}
