// move: everything queued for one node goes to another, under both nodes'
// flags. Each flow file, request file and mail packet of FROM is renamed
// to TO's file of its kind and flavour, or, where TO has one, joined onto
// it exactly once (ops/join.h; FROM's file is set aside under TO's digits
// and TO's record names it, so that the next run on TO finishes a killed
// join). The two nodes'
// files may lie in different zone or point directories of one outbound
// (or of outbounds on one file system): a file is renamed across, and a
// join sets FROM's file aside into TO's directory, where the rest of the
// join is TO's. Poll files (empty flow files), stop markers and holds
// stay with FROM, and so does a packet that is not addressed to TO: a
// tosser there would refuse it.
#include <algorithm>
#include <cerrno>

#include "ops/join.h"
#include "ops/effect.h"
#include "ops/messages.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "outbound/packet.h"
#include "text/dos_path.h"

namespace {

// What the run knows of the two nodes.
struct move_pair {
  op_run& run;
  const run_node& from;
  const run_node& to;
  const node_dir& dir;     // where FROM keeps its files
  const node_dir& to_dir;  // where TO keeps its files
};

// Whether a packet's header addresses it to TO. Reading it fails: the
// reason, else "".
std::string addressed_to(const node_file& path, const destination& to,
                         bool* yes, std::string* header_says) {
  *yes = false;
  host_file file;
  if (int error = open_existing(path, OPEN_READ, &file))
    return error_text(error);
  unsigned char header[PACKET_HEADER_SIZE];
  int error = 0;
  int64_t got = read_file(&file, header, sizeof header, &error);
  close_file(&file);
  if (got < 0)
    return error_text(error);
  if (got < PACKET_HEADER_SIZE)
    return "it is shorter than a packet header";
  packet_address a = packet_destination(header);
  destination named;
  named.zone = a.zone;
  named.net = a.net;
  named.node = a.node;
  named.point = a.point;
  *header_says = address_text(named);
  *yes = a.net == static_cast<uint16_t>(to.net) &&
         a.node == static_cast<uint16_t>(to.node) && a.point == to.point &&
         (a.zone == 0 || to.zone == 0 || a.zone == to.zone);
  return "";
}

// TO's file of the same kind and flavour, named `formed`: as the
// directory spells it when it is there (*there set).
node_file target_of(const move_pair& m, const std::string& formed,
                    bool* there) {
  std::string spelt;
  *there = fx_look(m.run, file_in(m.to_dir, formed), &spelt) == 0 &&
           !spelt.empty();
  return file_in(m.to_dir, *there ? spelt : formed);
}

// Moves one of FROM's files to TO's file named `formed`, said as hold
// says it.
void move_file(const move_pair& m, const found_file& file,
               const std::string& formed, join_kind kind) {
  node_file source = file_in(m.dir, file.name);
  bool there = false;
  node_file target = target_of(m, formed, &there);
  if (!there) {
    int error = fx_rename(m.run, source, target);
    std::string from = text_of(source), to = text_of(target);
    if (error == 0) {
      fx_say(m.run, "Renaming:  " + from + "\nTo:        " + to + "\n",
             "rename " + from + " to " + to);
      return;
    }
    if (error != EEXIST) {
      say_rename_failed(m.run, from, to, error);
      return;
    }
    target = target_of(m, formed, &there);
  }
  join_job job;
  job.dir = &m.to_dir;
  job.node = m.to.address;
  job.source = source;
  job.target = target;
  job.kind = kind;
  job.searched_size = file.size;
  if (kind == JOIN_PACKET)
    job.now = local_now();
  if (!fx_report_join(m.run, fx_join(m.run, job), text_of(source),
                      text_of(target), address_text(m.to.address), kind))
    m.run.failed = true;
}

// FROM's files that match `pattern`, each regular one handed to `each`.
template <typename Each>
void each_file(const move_pair& m, const std::string& pattern, bool packets,
               Each each) {
  std::vector<found_file> found;
  std::vector<std::string> names = flavoured_names(m.from.address, packets);
  if (int error = fx_search(m.run, m.dir, pattern, &names, SEARCH_OUTBOUND,
                            &found)) {
    say_search_failed(m.run, m.dir.text, error);
    return;
  }
  // Two names of one file stay with FROM: a join would remove one and
  // leave the other holding the lines that TO's file now holds too.
  std::vector<std::string> linked = linked_names(m.dir, found);
  if (!linked.empty())
    m.run.failed = true;
  taken_sources taken;
  for (const found_file& f : found) {
    if (std::find(linked.begin(), linked.end(), f.name) != linked.end())
      continue;
    if (f.status_error || !f.regular) {
      say_left_alone(m.run, text_of(file_in(m.dir, f.name)),
                     error_text(f.status_error ? f.status_error : ENOTREG));
      continue;
    }
    if (!taken.first_name(file_in(m.dir, f.name), f.id)) {
      m.run.failed = true;
      continue;
    }
    each(f);
  }
}

}  // namespace

op_status move_queue(op_run& run, const op_params&) {
  if (run.nodes.size() != 2) {
    console_line("move takes two destinations, the node whose mail moves "
                 "and the node it goes to; it was given %zu.",
                 run.nodes.size());
    return OP_STOP;
  }
  const run_node& from = run.nodes[0];
  const run_node& to = run.nodes[1];
  if (same_node(from.place, from.address, to.place, to.address)) {
    console_line("%s and %s are one node: nothing to move.",
                 address_text(from.address).c_str(),
                 address_text(to.address).c_str());
    return OP_STOP;
  }
  if (from.busy || from.refused || to.busy || to.refused)
    return OP_DONE;  // each was named; the run ends with status 1
  const node_dir& dir = from.dir;
  const node_dir& to_dir = to.dir;
  if (fx_directory_error(run, dir) != 0) {
    out_print("Nothing to move for %s.\n", address_text(from.address).c_str());
    return OP_DONE;
  }
  // TO's flag is taken in its directory: one that was never made holds
  // no flag, and no file is moved into it.
  if (!same_dir(to_dir, dir) && fx_directory_error(run, to_dir) != 0) {
    console_line("Can't move %s's mail to %s: %s's directory %s does not "
                 "exist (kavri poll %s makes it).",
                 address_text(from.address).c_str(),
                 address_text(to.address).c_str(),
                 address_text(to.address).c_str(), to_dir.text.c_str(),
                 address_text(to.address).c_str());
    return OP_STOP;
  }
  move_pair m{run, from, to, dir, to_dir};
  const destination& source = from.address;
  const destination& target = to.address;
  int moved = 0;  // FROM's files looked at, polls aside
  each_file(m, flow_file_pattern(source), false,
            [&](const found_file& f) {
    if (f.size == 0)
      return;  // a poll of FROM: it stays
    char flavour = flavour_of_name(f.name);
    move_file(m, f, flow_file_name(target, flavour), JOIN_FLOW);
    ++moved;
  });
  std::string spelt;
  if (fx_look(run, file_in(dir, request_file_name(source)), &spelt) == 0 &&
      !spelt.empty()) {
    node_file request = file_in(dir, spelt);
    found_file f;
    f.name = spelt;
    // Its size for the join's check, as a search would have seen it.
    int error = 0;
    f.size = 0;
    for (const node_file& part : fx_bytes_of(run, request)) {
      host_file file;
      int64_t length = 0;
      if (!error)
        error = open_existing(part, OPEN_READ, &file);
      if (!error)
        error = file_length(&file, &length);
      close_file(&file);
      f.size += length;
    }
    if (error) {
      say_left_alone(run, text_of(request), error_text(error));
    } else {
      move_file(m, f, request_file_name(target), JOIN_FLOW);
    }
    ++moved;
  }
  each_file(m, packet_pattern(source), true,
            [&](const found_file& f) {
    node_file packet = file_in(dir, f.name);
    std::string path = text_of(packet);
    ++moved;
    if (f.size <= EMPTY_PACKET_SIZE) {
      fx_say(run, "Leaving " + path + empty_packet_text(f.size) + ".\n",
             "leave " + path + empty_packet_text(f.size));
      return;
    }
    bool yes = false;
    std::string header_says;
    node_file first;
    std::string why =
        fx_first_bytes(run, packet, &first)
            ? addressed_to(first, target, &yes, &header_says)
            : "it is shorter than a packet header";
    if (!why.empty()) {
      say_left_alone(run, path, why);
      return;
    }
    if (!yes) {
      console_line("Leaving %s with %s: its header addresses it to %s, and "
                   "a tosser at %s would refuse it.",
                   path.c_str(), address_text(source).c_str(),
                   header_says.c_str(), address_text(target).c_str());
      run.failed = true;
      return;
    }
    move_file(m, f, packet_name(target, flavour_of_name(f.name)), JOIN_PACKET);
  });
  if (moved == 0)
    out_print("Nothing to move for %s.\n", address_text(source).c_str());
  return OP_DONE;
}
