#include <cerrno>

#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "host/host.h"

// Removes the destination's first call marker in name order; the others
// stay. Any failure is reported and the stop marker is still made.
static void remove_call_marker(op_run& run, const std::string& dir,
                               const destination& d) {
  std::vector<found_file> found;
  if (int error = search_files(call_marker_pattern(dir, d), SEARCH_OUTBOUND,
                               &found)) {
    console_line("Can't search the outbound directory %s (%s).",
                 dir.c_str(), error_text(error).c_str());
    run.failed = true;
    return;
  }
  if (found.empty())
    return;
  std::string marker = outbound_file(dir, found.front().name);
  int error = found.front().status_error;
  if (!error && !found.front().regular)
    error = ENOTREG;
  if (!error)
    error = remove_file(marker);
  if (error) {
    console_line("Can't remove %s (%s).", marker.c_str(),
                 error_text(error).c_str());
    run.failed = true;
  }
}

op_status stop_destinations(op_run& run, const op_params&, const file_arg*) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const std::string& dir = n->place.directory;
    remove_call_marker(run, dir, d);
    std::string marker = stop_marker_name(dir, d);
    host_file file;
    if (int error = open_text_append(marker, &file)) {
      if (leave_alone(run, marker, error))
        continue;
      console_print("Can't open $$5 file (%s): %s\r\n", marker.c_str(),
                    error_text(error).c_str());
      return OP_USAGE;
    }
    if (int error = close_file(&file)) {
      console_line("Can't close %s (%s).", marker.c_str(),
                   error_text(error).c_str());
      run.failed = true;
      continue;
    }
    out_print("Marking %s  as a no-send!\n", address_text(d).c_str());
  }
  return OP_DONE;
}
