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
static void remove_call_marker(op_run& run, const std::string& dir,
                               const destination& d) {
  std::vector<found_file> found;
  if (int error = fx_search(run, call_marker_pattern(dir, d), nullptr,
                            SEARCH_OUTBOUND, &found)) {
    say_search_failed(run, dir, error);
    return;
  }
  if (found.empty())
    return;
  std::string marker = outbound_file(dir, found.front().name);
  int error = found.front().status_error;
  if (!error && !found.front().regular)
    error = ENOTREG;
  if (!error)
    error = fx_remove(run, marker);
  if (error) {
    console_line("Can't remove %s (%s).", marker.c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return;
  }
  fx_say(run, "", "remove " + marker);
}

// The Unix time that a hold file holds until; false when it holds none
// that can be read.
static bool held_until(const std::string& path, int64_t* until) {
  host_file file;
  if (path.empty() || open_existing(path, OPEN_READ, &file) != 0)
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
static void hold_for_binkd(op_run& run, const std::string& dir,
                           const destination& d) {
  std::string name = hold_file_name(dir, d), existing;
  if (fx_look(run, name, &existing) != 0)
    existing.clear();
  int64_t until = run.options.hold_until, before = 0;
  bool longer = !existing.empty() &&
                held_until(fx_first_bytes(run, existing), &before) &&
                before >= until;
  std::string would, stands;
  if (longer) {
    // Said when --until asked for less: which hold now stands.
    if (until < HOLD_UNTIL_RESUMED && before > until)
      stands = ", as " + existing + " held it already: longer than --until=";
    until = before;
    would = "keep " + existing + ": binkd is held " + until_text(before);
  } else {
    char text[32];
    snprintf(text, sizeof text, "%" PRId64 "\n", until);
    if (int error = fx_write_whole(run, own_file_name(dir, d, OWN_HOLD_TEMP),
                                   name, existing, text)) {
      console_line("Can't write %s (%s); binkd may still call %s.",
                   (existing.empty() ? name : existing).c_str(),
                   error_text(error).c_str(), address_text(d).c_str());
      run.failed = true;
      return;
    }
    would = "hold binkd " + until_text(until) + " in " +
            (existing.empty() ? name : existing);
  }
  fx_say(run, "Held for binkd " + until_text(until) + stands + ".\n", would);
}

op_status stop_destinations(op_run& run, const op_params&) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const std::string& dir = n->place.directory;
    remove_call_marker(run, dir, d);
    std::string marker = stop_marker_name(dir, d);
    append_outcome done;
    if (fx_append(run, marker, "", refuse_stop_marker, &done) != OP_DONE)
      return OP_STOP;
    if (!done.written)
      continue;
    fx_say(run, "Marking " + address_text(d) + "  as a no-send!\n",
           "mark " + address_text(d) + " as a no-send: " +
               (done.created ? "create " : "keep ") + done.spelt);
    hold_for_binkd(run, dir, d);
  }
  return OP_DONE;
}

// Removes one file of a node, if it is there; its name goes to `removed`.
static void remove_marker(op_run& run, const std::string& path,
                          std::string* removed) {
  if (int error = fx_remove(run, path)) {
    console_line("Can't remove %s (%s).", path.c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return;
  }
  *removed += (removed->empty() ? "" : ", ") + base_name(path);
}

op_status resume_destinations(op_run& run, const op_params&) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const std::string& dir = n->place.directory;
    std::string removed;
    std::vector<found_file> markers;
    if (fx_directory_error(run, dir) == 0 &&
        fx_search(run, call_marker_pattern(dir, d), nullptr, SEARCH_OUTBOUND,
                  &markers) == 0)
      for (const found_file& f : markers)
        remove_marker(run, outbound_file(dir, f.name), &removed);
    for (const std::string& name :
         {hold_file_name(dir, d), try_file_name(dir, d)}) {
      std::string spelt;
      if (fx_look(run, name, &spelt) == 0 && !spelt.empty())
        remove_marker(run, spelt, &removed);
    }
    if (removed.empty())
      out_write("Nothing held " + address_text(d) + ".\n");
    else
      fx_say(run, "Resumed " + address_text(d) + ": removed " + removed + ".\n",
             "resume " + address_text(d) + ": remove " + removed + ".");
  }
  return OP_DONE;
}
