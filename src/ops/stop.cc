#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/temp_file.h"
#include "ops/dry_run.h"
#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "text/dos_path.h"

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
  if (!error && run.dry_run) {
    would("remove %s", marker.c_str());
    return;
  }
  if (!error)
    error = remove_file(marker);
  if (error) {
    console_line("Can't remove %s (%s).", marker.c_str(),
                 error_text(error).c_str());
    run.failed = true;
  }
}

// The Unix time that a hold file holds until; false when it holds none
// that can be read.
static bool held_until(const std::string& path, int64_t* until) {
  host_file file;
  if (open_existing(path, OPEN_READ, &file) != 0)
    return false;
  char text[32];
  int error;
  int64_t got = read_file(&file, text, sizeof text - 1, &error);
  if (got <= 0)
    return false;
  text[got] = '\0';
  char* end = nullptr;
  long long value = strtoll(text, &end, 10);
  if (end == text)
    return false;
  *until = value;
  return true;
}

// Writes the hold file whole, beside it first, so that binkd never reads
// half a number.
static int write_hold(const std::string& dir, const destination& d,
                      const std::string& existing, int64_t until) {
  temp_file temp;
  if (int error = temp.create(own_file_name(dir, d, OWN_HOLD_TEMP), existing,
                                LEFTOVER_REPLACED))
    return error;
  char text[32];
  snprintf(text, sizeof text, "%" PRId64 "\n", until);
  if (int error = write_file(&temp.file, text, strlen(text)))
    return error;
  return existing.empty() ? temp.commit(hold_file_name(dir, d), COMMIT_NEW)
                          : temp.commit(existing, COMMIT_REPLACE);
}

static std::string until_text(int64_t until) {
  if (until >= HOLD_UNTIL_RESUMED)
    return "until resumed";
  broken_time t = local_time_at(until);
  char text[40];
  snprintf(text, sizeof text, "until %04d-%02d-%02d %02d:%02d", t.year,
           t.month, t.day, t.hour, t.minute);
  return text;
}

// binkd does not read stop markers; its own hold file keeps it from
// calling the node. A hold that lasts longer already is never shortened.
static void hold_for_binkd(op_run& run, const std::string& dir,
                           const destination& d) {
  std::string name = hold_file_name(dir, d), spelt, existing;
  if (find_name_any_case(dir, base_name(name), &spelt))
    existing = outbound_file(dir, spelt);
  int64_t until = run.hold_until, before = 0;
  bool longer = !existing.empty() && held_until(existing, &before) &&
                before >= until;
  if (run.dry_run) {
    if (longer)
      would("keep %s: binkd is held %s", existing.c_str(),
            until_text(before).c_str());
    else
      would("hold binkd %s in %s", until_text(until).c_str(),
            (existing.empty() ? name : existing).c_str());
    return;
  }
  if (longer) {
    until = before;
  } else if (int error = write_hold(dir, d, existing, until)) {
    console_line("Can't write %s (%s); binkd may still call %s.",
                 (existing.empty() ? name : existing).c_str(),
                 error_text(error).c_str(), address_text(d).c_str());
    run.failed = true;
    return;
  }
  out_write_raw("Held for binkd " + until_text(until) + "." +
                native_line_end());
}

op_status stop_destinations(op_run& run, const op_params&, const file_arg*) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const std::string& dir = n->place.directory;
    remove_call_marker(run, dir, d);
    std::string marker = stop_marker_name(dir, d);
    if (run.dry_run) {
      std::string spelt;
      bool usable;
      if (look_before_append(run, marker, refuse_stop_marker, &spelt,
                             &usable) != OP_DONE)
        return OP_STOP;
      if (!usable)
        continue;
      would("mark %s as a no-send: %s %s", address_text(d).c_str(),
            spelt.empty() ? "create" : "keep",
            (spelt.empty() ? marker : spelt).c_str());
      hold_for_binkd(run, dir, d);
      continue;
    }
    host_file file;
    if (int error = open_text_append(marker, &file)) {
      if (leave_alone(run, marker, error))
        continue;
      refuse_stop_marker(marker, error);
      return OP_STOP;
    }
    if (int error = close_file(&file)) {
      console_line("Can't close %s (%s).", marker.c_str(),
                   error_text(error).c_str());
      run.failed = true;
      continue;
    }
    out_print("Marking %s  as a no-send!\n", address_text(d).c_str());
    hold_for_binkd(run, dir, d);
  }
  return OP_DONE;
}

// Removes one file of a node, if it is there; its name goes to `removed`.
static void remove_marker(op_run& run, const std::string& path,
                          std::string* removed) {
  if (run.dry_run) {
    *removed += (removed->empty() ? "" : ", ") + base_name(path);
    return;
  }
  if (int error = remove_file(path)) {
    console_line("Can't remove %s (%s).", path.c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return;
  }
  *removed += (removed->empty() ? "" : ", ") + base_name(path);
}

op_status resume_destinations(op_run& run, const op_params&,
                              const file_arg*) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const std::string& dir = n->place.directory;
    std::string removed;
    std::vector<found_file> markers;
    if (directory_error(dir) == 0 &&
        search_files(call_marker_pattern(dir, d), SEARCH_OUTBOUND,
                     &markers) == 0)
      for (const found_file& f : markers)
        remove_marker(run, outbound_file(dir, f.name), &removed);
    for (const std::string& name :
         {hold_file_name(dir, d), try_file_name(dir, d)}) {
      std::string spelt;
      if (find_name_any_case(dir, base_name(name), &spelt))
        remove_marker(run, outbound_file(dir, spelt), &removed);
    }
    std::string line = removed.empty()
                           ? "Nothing held " + address_text(d) + "."
                       : run.dry_run ? "Would resume " + address_text(d) +
                                           ": remove " + removed + "."
                                     : "Resumed " + address_text(d) +
                                           ": removed " + removed + ".";
    out_write_raw(line + native_line_end());
  }
  return OP_DONE;
}
