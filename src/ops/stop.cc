#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/temp_file.h"
#include "ops/effect.h"
#include "ops/line_write.h"
#include "ops/messages.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "text/dos_path.h"

// Removes the destination's first call marker in name order; the others
// stay. Any failure is reported and the stop marker is still made.
static void remove_call_marker(op_run& run, const node_dir& dir,
                               const destination& d) {
  std::vector<found_file> found;
  if (int error = fx_search(run, dir, call_marker_pattern(d), nullptr,
                            SEARCH_OUTBOUND, &found)) {
    say_search_failed(run, dir.text, error);
    return;
  }
  if (found.empty())
    return;
  node_file marker = file_in(dir, found.front().name);
  int error = found.front().status_error;
  if (!error && !found.front().regular)
    error = ENOTREG;
  if (!error)
    error = fx_remove(run, marker);
  if (error) {
    console_line("Can't remove %s (%s).", text_of(marker).c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return;
  }
  fx_say(run, "", "remove " + text_of(marker));
}

// The Unix time that a hold file holds until; false when it holds none
// that can be read.
static bool held_until(const node_file& path, int64_t* until) {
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

static std::string until_text(int64_t until) {
  // Any time from HOLD_UNTIL_RESUMED upwards stands for a hold without an end and is not turned
  // into a date.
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
// The hold file is written whole, beside it first, so that binkd never
// reads half a number.
static void hold_for_binkd(op_run& run, const node_dir& dir,
                           const destination& d) {
  node_file hold = file_in(dir, hold_file_name(d));
  std::string existing;
  if (fx_look(run, hold, &existing) != 0)
    existing.clear();
  int64_t until = run.options.hold_until, before = 0;
  node_file first;
  bool longer = !existing.empty() &&
                fx_first_bytes(run, file_in(dir, existing), &first) &&
                held_until(first, &before) && before >= until;
  std::string held = text_of(existing.empty() ? hold : file_in(dir, existing));
  std::string would, stands;
  if (longer) {
    // Said when --until asked for less: which hold now stands.
    if (until < HOLD_UNTIL_RESUMED && before > until)
      stands = ", as " + held + " held it already: longer than --until=";
    until = before;
    would = "keep " + held + ": binkd is held " + until_text(before);
  } else {
    char text[32];
    snprintf(text, sizeof text, "%" PRId64 "\n", until);
    if (int error = fx_write_whole(
            run, file_in(dir, own_file_name(d, OWN_HOLD_TEMP)), hold,
            existing, text)) {
      console_line("Can't write %s (%s); binkd may still call %s.",
                   held.c_str(), error_text(error).c_str(),
                   address_text(d).c_str());
      run.failed = true;
      return;
    }
    would = "hold binkd " + until_text(until) + " in " + held;
  }
  fx_say(run, "Held for binkd " + until_text(until) + stands + ".\n", would);
}

op_status stop_destinations(op_run& run, const op_params&) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const node_dir& dir = n->dir;
    remove_call_marker(run, dir, d);
    append_outcome done;
    if (fx_append(run, file_in(dir, stop_marker_name(d)), "",
                  refuse_stop_marker, &done) != OP_DONE)
      return OP_STOP;
    if (!done.written)
      continue;
    fx_say(run, "Marking " + address_text(d) + "  as a no-send!\n",
           "mark " + address_text(d) + " as a no-send: " +
               (done.created ? "create " : "keep ") + text_of(done.spelt));
    hold_for_binkd(run, dir, d);
  }
  return OP_DONE;
}

// Removes one file of a node, if it is there; its name goes to `removed`.
static void remove_marker(op_run& run, const node_file& f,
                          std::string* removed) {
  if (int error = fx_remove(run, f)) {
    console_line("Can't remove %s (%s).", text_of(f).c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return;
  }
  *removed += (removed->empty() ? "" : ", ") + f.name;
}

op_status resume_destinations(op_run& run, const op_params&) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const node_dir& dir = n->dir;
    std::string removed;
    std::vector<found_file> markers;
    if (fx_directory_error(run, dir) == 0 &&
        fx_search(run, dir, call_marker_pattern(d), nullptr, SEARCH_OUTBOUND,
                  &markers) == 0)
      for (const found_file& f : markers)
        remove_marker(run, file_in(dir, f.name), &removed);
    for (const std::string& name : {hold_file_name(d), try_file_name(d)}) {
      std::string spelt;
      if (fx_look(run, file_in(dir, name), &spelt) == 0 && !spelt.empty())
        remove_marker(run, file_in(dir, spelt), &removed);
    }
    if (removed.empty())
      out_write("Nothing held " + address_text(d) + ".\n");
    else
      fx_say(run, "Resumed " + address_text(d) + ": removed " + removed + ".\n",
             "resume " + address_text(d) + ": remove " + removed + ".");
  }
  return OP_DONE;
}
