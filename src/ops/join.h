// The join: one queued file of a node (the source S) joined onto another
// (the target T) of the same kind, a flow or request file onto a flow or
// request file, a mail packet onto a packet, under the flag of the node
// whose names it uses (N: the node itself, or for move the node the mail
// goes to). Killed, interrupted or cut off by a power loss at any instant,
// the directory holds each line and message once where a mailer looks, or
// in a file of Kavri's own that the next run on N settles before any verb
// works N.
//
// Its files, in the directory D of both (outbound/names.h):
//   X  D\.kavri-NNNNnnnn.tmp  the joined file, being built
//   R  D\.kavri-NNNNnnnn.job  the record: A's name and T's, a line each
//   A  D\.kavri-NNNNnnnn.EXT  S set aside, out of every search's sight:
//                            N's digits, S's extension (for a move from
//                            another node, N's digits still, never the
//                            other node's: a name of D is one node's)
//   Y  D\.kavri-NNNNnnnn.new  X built again by a recovery
// No other writer makes, removes or reuses these names.
//
// The steps of join_onto, none begun while R or X is there:
//   J1  X made (never over a leftover), T's bytes and S's written, X synced
//   J2  R made, naming A and T, R synced; D synced: X and R are durable
//   J3  S renamed to A; D synced (and S's directory too, for a move
//       from another directory: S's name going and A's coming are one
//       rename, durable once both directories are synced)
//   J4  X renamed over T; D synced
//   J5  A removed; D synced: no later state can bring A back
//   J6  R removed (durable with the next sync of D, the next join's J2,
//       before that join sets anything aside)
// A failure after J3 renames A back to S (D synced) before X and R go; a
// failure of that rename, or of a sync, leaves the files for the next run.
//
// What a killed run leaves, and what the settling of a killed join does
// with it (ops/effect.h, fx_confirm_flag: one procedure for the real run
// and the dry run):
//   on disk        which means                  the next run
//   X alone        stopped in J1 or J2          removes X
//   R, no A        stopped before J3 or in J6   removes X if there, then R
//   R, A and X     stopped in J3 or J4: A's     puts A back as S, or, when a
//                  lines are in A alone         file of that name has come
//                                               meanwhile, joins A onto it
//                                               (K1-K3); a move's A goes to
//                                               T instead (renamed to T's
//                                               name, or joined onto T);
//                                               then removes X, R
//   R and A, no X  stopped in J4 or J5: T       removes A, then R
//                  holds A's lines
//   Y              a recovery stopped in K1     removes Y
// A join onto a file that came meanwhile (for a move, onto T: S's name is
// the other node's, whose flag the run may not hold; a move's A carries
// N's digits and S's extension, so A's own name is T's):
//   K1  Y made with that file's bytes and A's, synced
//   K2  Y renamed over X; D synced: still R, A and X, so a kill here only
//       has the next run build it again
//   K3  X renamed over that file; D synced: R and A, no X, as after J4
// The recovery syncs D after each rename and after removing A, as the join
// does; the removals of X, Y and R need none, since every state they can
// leave behind is one of the table's.
//
// A record without a whole text (empty, cut, NULs or stale bytes where a
// power loss took its text before J2's sync, which is before J3; or one
// of an earlier version) names no aside: the recovery
// takes the asides named after N that no other node's record names (an
// earlier version named a move's aside after the node it came from; its
// record names it).
//
// Which syncs make which step durable: X's data by its own sync (J1, K1);
// R's text by its own (J2); every name (X's and R's creation, the renames
// of J3, J4, K2, K3 and of a put-back, each removal) by the sync of D that
// follows it, and no step that depends on a name begins before that sync.
//
// A recovery that cannot settle (a put-back, a rename or a removal fails,
// or the record cannot be read) changes nothing more: the caller leaves
// the node alone for the rest of the run and names the files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "outbound/destination.h"
#include "outbound/node_dir.h"

enum join_kind {
  JOIN_FLOW,    // byte for byte, after a line end if the target lacks one
  JOIN_PACKET,  // re-stamped header, both bodies, the source's terminator
};

struct join_job {
  // The directory that holds the target, and the join's own files (X, R,
  // A, Y).
  const node_dir* dir = nullptr;
  destination node;     // whose flag the run holds, whose names the join uses
  // S: in another directory for a move across zone or point directories.
  // The source is set aside into `dir` (J3), so that from then on all of
  // the join is the target node's.
  node_file source;
  node_file target;     // T, spelt as the directory holds it
  join_kind kind = JOIN_FLOW;
  int64_t searched_size = 0;  // the source's size when the search saw it
  broken_time now;            // the packet header's new date and time
};

enum join_result {
  JOINED,          // done: the source is gone
  NOT_JOINED,      // nothing changed; `reason` says why
  SAME_FILE,       // source and target are one file: nothing changed
  JOINED_UNFINISHED,  // the target holds both; the set-aside source or the
                      // record is still there (`reason`): the next run on
                      // the node settles it
};

struct join_report {
  join_result result = NOT_JOINED;
  std::string reason;
  // A line of its own for the console: what is left for the next run.
  std::string note;
  // The temporary file could not be removed after a failure: its path and
  // the reason, for a message of its own.
  std::string temp_left, temp_reason;
};

join_report join_onto(const join_job& job);

// The checks that join_onto makes before it writes, and nothing else:
// JOINED when the join would go ahead; else NOT_JOINED with the reason, or
// SAME_FILE.
join_report check_join(const join_job& job);

// Says what went wrong with a join, as every verb that joins says it: the
// reason on the console, and what the join left for `next_run` (the run
// that settles it: "the node", or the target node's address). The caller
// says the join itself once the target holds both (JOINED or
// JOINED_UNFINISHED). False when less was done than asked.
bool report_join_trouble(const join_report& report, const std::string& source,
                         const std::string& target,
                         const std::string& next_run);

// The names among `found` (a search of `dir`) that lead to one file with
// another of them (a hard link), each group said once on the console. A
// join onto one such name would replace it by a new file and leave the
// other holding the old bytes: its mail queued twice. Their caller leaves
// them alone (and anything it would join onto them).
std::vector<std::string> linked_names(const node_dir& dir,
                                      const std::vector<found_file>& found);

// The sources that one pass over a node's files has taken, by the file
// each name leads to: a second name of a file already taken (a hard link)
// is never taken again, or its lines would be joined twice.
struct taken_sources {
  std::vector<std::pair<file_identity, std::string>> taken;
  // True when `f` leads to a file not taken before (or the host cannot
  // tell), which is then recorded; else false, said on the console with
  // the name it was taken by.
  bool first_name(const node_file& f);
  // The same for a file a search found, by the identity the search read
  // with it when it could (else asked now).
  bool first_name(const node_file& f, const file_identity& found);
};

// What a killed run left of a join of a node, as the next run finds it.
struct killed_join {
  node_file record_at, temp_at, rebuild_at;  // R, X and Y
  bool record = false, temp = false, rebuild = false;  // which are there
  std::string target;  // the record's target name, or ""
  std::vector<node_file> asides;  // the set-aside files to settle
  std::string named_aside;  // the one the record names, for messages
  // The node's plain temporary files that a killed stop or drop left (its
  // .hlt, its .drp): their writer had not yet renamed them over the file
  // they replace, which holds what it held, so they are only removed.
  std::vector<node_file> leftovers;
  // The length record of an append that a power loss or a kill cut short
  // (ops/append_record.h), when one is there.
  node_file append_record_at;
  bool append_record = false;
};

// Whether a killed run may have left anything of a join of `d` in its
// directory `place`, whose flag the run holds: *left false when nothing is
// there. One query of the listing that the run holds for the node, or,
// where it holds none (a directory too large to list, a host that lists
// no names), the record's, the joined file's and the temporary files'
// names asked of the host: without those, nothing else of a join is left. 0, or the error that kept
// the host from telling.
int killed_join_left(directory& place, const destination& d, bool* left);

// Reads what a killed run left of a join of `d` in `dir` (nothing changed).
// False, with *why, when it cannot tell.
bool find_killed_join(const node_dir& dir, const destination& d,
                      killed_join* k, std::string* why);

// Where a set-aside file goes when its join is undone: back to its own
// name, or for an earlier version's move aside (named after the other
// node) to the record's target; "" when the record names no target. Names
// in the aside's directory.
std::string put_back_name(const destination& d, const std::string& aside,
                          const std::string& target);

// The kind of join that a set-aside file takes, by its source's name.
join_kind aside_join_kind(const std::string& aside_name);

// What would keep the recovery from joining the set-aside file `aside`
// onto `onto`, the file that took its source's name: "" when nothing
// would, else what the recovery would fail with. Nothing changed (the
// recovery first cuts a torn end off either flow file, as a join does).
std::string check_aside_join(const node_file& aside, const node_file& onto);

// K1-K3 of the recovery: the set-aside file `aside` joined onto `onto`,
// the file that took its source's name, through X and Y (the node's own
// names in the aside's directory), D synced after; `aside` itself is left for the caller
// to remove. "" when done, else what failed (nothing is lost: a failure
// before K3 leaves X as it was, after it the join is done).
std::string join_set_aside(const destination& d, const node_file& aside,
                           const node_file& onto);
