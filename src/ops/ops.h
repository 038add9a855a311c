// The operations, one per file, each over the whole destination table.
// They never end the process: each returns what became of it, and the
// command line turns that into the usage screen and the exit status.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "config/binkd_config.h"
#include "config/binkd_unit.h"
#include "config/nodelist.h"
#include "host/host.h"
#include "ops/effect_state.h"
#include "outbound/destination.h"
#include "outbound/names.h"
#include "outbound/node_dir.h"
#include "outbound/places.h"

// A file argument: as given, and with a to z in upper case.
struct file_arg {
  std::string given;
  std::string upper;
  // What the argument's check found (send), handed to the operation so
  // that the pattern is searched once a run: the directory as a flow line
  // names it and as the host does, and the files the search found (or
  // why it failed).
  bool searched = false;
  std::string dir;
  host_path dir_host;  // empty where no host path was found for it
  int search_error = 0;
  std::vector<found_file> found;
};

// One destination of a run, and what the run knows of its node.
struct run_node {
  destination address;
  std::string outbound;  // the outbound of its domain, and its zone
  default_zone zone;
  node_place place;   // where its files are
  node_dir dir;       // the handle its files are named through
  bool busy = false;  // another program holds the node: leave it alone
  bool refused = false;  // its directory could lead out of the outbound
  // The same node as a destination before it, for a verb that works each
  // node once: left out.
  bool repeated = false;
  std::string flag;   // its busy flag: ours, or the other program's
};

// A flow or request file that this run appends lines to, as it was
// before the run's first line: what a failed run cuts it back to.
struct appended_file {
  node_file file;
  int64_t length = 0;
  bool created = false;  // this run made it
};

// What the command line's options ask of a run: read into this record by
// the command line, and given to the operations as it is.
struct run_options {
  effect_choice effect = EFFECT_REAL;  // --dry-run: EFFECT_DRY
  bool json = false;                   // --json (list): JSON Lines
  bool check = false;  // --check (list): a monitor's check (ops/list.cc)
  bool watch = false;  // --watch (list): the live view
  // --warn-age=, --crit-age= (list --check): how long the oldest queued
  // item may wait, in seconds (-1: no such threshold); --warn-tries=,
  // --crit-tries=: failed calls since the last good session.
  int64_t warn_age = -1, crit_age = -1;
  int64_t warn_tries = -1, crit_tries = -1;
  int64_t hold_until = HOLD_UNTIL_RESUMED;  // --until= (stop), a Unix time
  bool drop_missing = false;     // --missing (drop): every line whose file
                                 // is gone
  bool drop_duplicates = false;  // --duplicates (drop): all but the first
                                 // line naming a file
  bool drop_polls = false;  // --poll (drop): the node's empty flow files
  std::string password;  // '!PASSWORD' (get, update): "!" and up to 8
                         // more, or empty
  int64_t wait_seconds = 0;  // --wait: how long a busy node is waited for
};

// What one run gives its operations.
struct op_run {
  std::vector<run_node> nodes;  // in command-line order
  std::string outbound;
  run_options options;
  // Set when something failed and the run went on: it ends with status 1.
  bool failed = false;
  // The exit status a monitor's check decided (0 to 3), or -1.
  int exit_status = -1;
  std::vector<appended_file> appended;
  // The directories whose names this run has changed (a file made,
  // renamed or removed, a directory made) and not yet synced: each is
  // synced before the next line that says what the run did, and at its
  // end (ops/line_write.h, sync_changed_directories).
  std::vector<const node_dir*> unsynced_directories;
  // The handles of the directories the run works in that are no node's
  // (a filebox, the directory above one it makes): run_dir.
  std::deque<node_dir> other_dirs;
  // The mailer's configuration, when one was read: its path rules decide
  // how flow lines are written.
  const binkd_config* config = nullptr;
  // binkd's service, whose sandbox hides some files from binkd.
  const binkd_service* service = nullptr;
  // The nodelist, when one was read.
  const nodelist* node_list = nullptr;
  default_zone zone;   // the zone of `outbound`
  // What the dry run's steps would have left (ops/effect.h); the effect
  // itself is options.effect.
  run_effect effect;
  std::vector<file_arg> files;  // the file arguments
};

// The handle of directory `dos_dir`: a node's, or one kept for the run.
const node_dir& run_dir(op_run& run, const std::string& dos_dir);

// The nodes that an operation works on: those that are not busy, in order.
inline std::vector<const run_node*> free_nodes(const op_run& run) {
  std::vector<const run_node*> free;
  for (const run_node& n : run.nodes)
    if (!n.busy && !n.refused && !n.repeated)
      free.push_back(&n);
  return free;
}

// How an operation says that it cannot open its flow, request or stop
// file, each in its own words (ops/line_write.h): the run ends after it.
using open_refusal = void (*)(const std::string& path, int error);

enum op_status {
  OP_DONE,   // the run goes on
  OP_USAGE,  // the run ends with the usage screen and status 1
  OP_STOP,   // the run ends with status 1
};

// What a verb asks of its operation.
struct op_params {
  char new_flavour = 0;         // hold, crash, norm: H, C or D
  const char* line_prefix = "";  // send "", trunc "#", kill "^"
  bool update = false;           // an update request, not a get
};

// Every operation has this shape; the file arguments are run.files.
using operation = op_status (*)(op_run& run, const op_params& params);

// Checks one file argument before anything of the run is written; the
// verbs whose arguments can be refused have one. What it learns of the
// argument it keeps there, for the operation.
using arg_check = op_status (*)(const op_run& run, const op_params& params,
                                file_arg* arg);

// Makes sure every destination has a flow file of its flavour.
op_status poll_destinations(op_run& run, const op_params&);
// The same, its progress lines added to *echo rather than printed (null:
// printed as each node is done).
op_status poll_nodes(op_run& run, std::string* echo);

// Replaces each destination's first call marker with an empty stop marker.
op_status stop_destinations(op_run& run, const op_params&);

// Undoes a stop: removes each destination's stop markers, its binkd hold
// and its count of failed calls; queued mail is never touched.
op_status resume_destinations(op_run& run, const op_params&);

// Refuses a pattern whose directory no flow line can name (OP_STOP, with
// the message on the console).
op_status check_attachment(const op_run& run, const op_params& params,
                           file_arg* arg);
// Refuses a request for a file name that the request line would misread.
op_status check_request(const op_run& run, const op_params& params,
                        file_arg* arg);

// Attaches the files matching the argument to every destination's flow file.
op_status send_files(op_run& run, const op_params& params);

// Appends a get or update request for the argument to every request file.
op_status request_file(op_run& run, const op_params& params);

// Shows what is queued for each destination, or for every node with
// anything queued, and what will go wrong; changes nothing.
op_status list_queue(op_run& run, const op_params&);

// Takes queued lines back from each destination: the flow lines and
// request lines that name one of run.files, and with run.drop_missing or
// run.drop_duplicates the lines whose file is gone or queued before.
op_status drop_queued(op_run& run, const op_params&);

// Moves what is queued for the first destination to the second: flow
// files, request file and the packets addressed to the second.
op_status move_queue(op_run& run, const op_params&);

// Turns every flow file and mail packet of each destination to the new
// flavour.
op_status reflavour_outbound(op_run& run, const op_params& params);
