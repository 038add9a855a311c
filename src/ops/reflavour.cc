#include <algorithm>
#include <cerrno>

#include "ops/join.h"
#include "ops/effect.h"
#include "ops/messages.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "outbound/packet.h"
#include "host/host.h"
#include "text/ascii.h"

// Joins `source` onto `target` and says how it went.
static void append_file(op_run& run, const destination& d,
                        const node_file& source, const node_file& target,
                        const found_file& found, bool packets) {
  join_job job;
  job.dir = target.dir;
  job.node = d;
  job.source = source;
  job.target = target;
  job.kind = packets ? JOIN_PACKET : JOIN_FLOW;
  job.searched_size = found.size;
  if (packets)
    job.now = local_now();
  join_report report = fx_join(run, job);
  // The line that names a packet that could not be merged, then the
  // reason (report_join_trouble).
  std::string from = text_of(source), onto = text_of(target);
  if (packets && report.result == NOT_JOINED)
    out_print("\nError appending %s to %s\n\n", from.c_str(), onto.c_str());
  if (!fx_report_join(run, report, from, onto, "the node", job.kind))
    run.failed = true;
}

static void reflavour_files(op_run& run, const destination& d,
                            const node_dir& dir, const std::string& pattern,
                            const node_file& target, char flavour,
                            bool packets) {
  std::vector<found_file> found;
  std::vector<std::string> names = flavoured_names(d, packets);
  if (int error =
          fx_search(run, dir, pattern, &names, SEARCH_OUTBOUND, &found)) {
    say_search_failed(run, dir.text, error);
    return;
  }
  // Two names of one file are left alone, and so is every file whose join
  // would go onto one of them.
  std::vector<std::string> linked = linked_names(dir, found);
  auto is_linked = [&](const std::string& name) {
    return std::find(linked.begin(), linked.end(), name) != linked.end();
  };
  if (!linked.empty())
    run.failed = true;
  for (const std::string& name : linked)
    if (flavour_of_name(name) == flavour)
      return;
  taken_sources taken;
  for (const found_file& file : found) {
    // Already of the new flavour (it may be one this run has just renamed).
    if (flavour_of_name(file.name) == flavour || is_linked(file.name))
      continue;
    // Named as the directory spells it: of two names that differ only in
    // case, each is its own file.
    node_file source = file_in(dir, file.name);
    std::string from = text_of(source), to = text_of(target);
    if (file.status_error || !file.regular) {
      say_left_alone(run, from,
                     error_text(file.status_error ? file.status_error
                                                  : ENOTREG));
      continue;
    }
    if (!taken.first_name(source, file.id)) {
      run.failed = true;
      continue;
    }
    int error = fx_rename(run, source, target);
    if (error == 0) {
      fx_say(run, "Renaming:  " + from + "\nTo:        " + to + "\n",
             "rename " + from + " to " + to);
    } else if (error != EEXIST && error != EISDIR && error != ENOTREG) {
      say_rename_failed(run, from, to, error);
    } else if (!packets || file.size > EMPTY_PACKET_SIZE) {
      // The target is there, perhaps in another case: it is opened
      // whatever its case, and named as the directory spells it.
      std::string spelt;
      node_file onto = target;
      if (error == EEXIST && names_keep_case() &&
          fx_look(run, target, &spelt) == 0 &&
          !spelt.empty())
        onto = file_in(dir, spelt);
      append_file(run, d, source, onto, file, packets);
    } else {
      // Nothing to merge; said, so that a packet left in its old flavour
      // is no surprise.
      fx_say(run, "Leaving " + from + empty_packet_text(file.size) + ".\n",
             "leave " + from + empty_packet_text(file.size));
    }
  }
}

op_status reflavour_outbound(op_run& run, const op_params& params) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    const node_place& place = n->place;
    // A zone or point directory that was never made holds no mail.
    const node_dir& dir = n->dir;
    if (!place.own && fx_directory_error(run, dir) != 0)
      continue;
    // Normal mail is F for flow files and O for packets.
    char packets = flavour_of_letter(params.new_flavour)->packet;
    reflavour_files(run, d, dir, flow_file_pattern(d),
                    file_in(dir, flow_file_name(d, params.new_flavour)),
                    params.new_flavour, false);
    reflavour_files(run, d, dir, packet_pattern(d),
                    file_in(dir, packet_name(d, packets)), packets, true);
  }
  return OP_DONE;
}
