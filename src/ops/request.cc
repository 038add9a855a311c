#include <cinttypes>
#include <cstdio>

#include "ops/dry_run.h"
#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "host/host.h"
#include "text/dos_path.h"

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
                 error_text(error).c_str(), arg.upper.c_str());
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

op_status check_request(const op_run&, const op_params&, const file_arg& arg) {
  // A request line is the file name, then a blank and what qualifies it:
  // a name holding a blank would be read as a name and a password.
  if (arg.given.find_first_of(" \t") != std::string::npos) {
    console_line("Can't request '%s': a file name holding a blank would be "
                 "read as a name and a password.",
                 arg.upper.c_str());
    return OP_STOP;
  }
  return OP_DONE;
}

op_status request_file(op_run& run, const op_params& params,
                       const file_arg* arg) {
  if (run.nodes.empty())
    return OP_DONE;
  // An update names the local copy: one that does not exist gives no
  // request, and no poll for it.
  int64_t newest = 0;
  if (params.update) {
    if (!newest_match(run, *arg, &newest))
      return OP_DONE;
    if (newest == 0 && !matched_any(*arg)) {
      console_print("No files: '%s' \n\n", arg->upper.c_str());
      run.failed = true;
      return OP_DONE;
    }
  }
  op_status polled = poll_destinations(run, params, arg);
  if (polled != OP_DONE)
    return polled;

  std::string line = arg->upper;
  if (!run.password.empty())
    line += " " + run.password;
  if (params.update) {
    char time_field[32];
    snprintf(time_field, sizeof time_field, " +%09" PRId64, newest);
    line = base_name(arg->upper) + line.substr(arg->upper.size()) + time_field;
  }
  line += "\n";

  for (const run_node* n : free_nodes(run)) {
    std::string path = request_file_name(n->place.directory, n->address);
    if (run.dry_run) {
      std::string spelt;
      int error = look_at(path, &spelt);
      if (leave_alone(run, path, error))
        continue;
      if (error) {
        console_print("\r\n\nERR: %s (%s)\r\n\n",
                      "Unable to open the Request file",
                      error_text(error).c_str());
        return OP_STOP;
      }
      // The password is a secret: named, never shown.
      std::string shown = line.substr(0, line.size() - 1);
      if (!run.password.empty())
        shown.replace(shown.find(" " + run.password), run.password.size() + 1,
                      " !(password)");
      would("append the request '%s' to %s for %s", shown.c_str(),
            (spelt.empty() ? path : spelt).c_str(),
            address_text(n->address).c_str());
      continue;
    }
    host_file request;
    if (int error = open_text_append(path, &request)) {
      if (leave_alone(run, path, error))
        continue;
      console_print("\r\n\nERR: %s (%s)\r\n\n", "Unable to open the Request file",
                    error_text(error).c_str());
      return OP_STOP;
    }
    if (int error = note_append(run, path, &request))
      return fail_line_write(&request, path, error, 0);
    bool line_end_done = false;
    int undo_error;
    if (int error = append_line(&request, line, &line_end_done, &undo_error))
      return fail_line_write(&request, path, error, undo_error);
    if (int error = close_file(&request))
      return fail_line_write(&request, path, error, 0);
  }
  return OP_DONE;
}
