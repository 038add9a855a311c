// The steps by which a run changes the outbound, and the two effects that
// take them. Every operation decides its steps once, in the same way for a
// real run and for a dry run (--dry-run), and hands each step to the run's
// effect, which is chosen once, when the run is set up:
//
//   real  takes the step.
//   dry   makes the checks that the real step makes before it changes
//         anything (the same opens, by the same user, the same refusals
//         of entries that are no regular file, of permissions, of names
//         that are taken), changes nothing, and remembers what the step
//         would have left: a name made, renamed or removed, with the file
//         whose bytes it would hold. The run's later questions about those
//         names (fx_look, fx_search, fx_bytes_of, fx_directory_error) are
//         answered as the real run would have them answered.
//
// What a step says for people is a pair: the real run's line, and the dry
// run's, which begins "Would". Refusals and failures are said once, in the
// same words, whichever effect meets them. A dry run's status is the real
// run's.
//
// Calling contract: an operation asks about the outbound's names only
// through fx_look, fx_search and fx_directory_error, reads a queued file
// only at fx_bytes_of, and changes it only through the fx_ steps; it never
// asks which effect it has. It names each file by its directory's handle
// and its name there, never by a path of its own making.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/temp_file.h"
#include "ops/join.h"
#include "ops/ops.h"
#include "outbound/busy.h"
#include "outbound/destination.h"
#include "outbound/node_dir.h"
#include "outbound/places.h"

// The one choice of the effect, from run.options.effect: made once, when
// the run is set up, before any step.
void choose_effect(op_run& run);

// ---- Questions, answered after the run's steps so far ----
//
// Every file of the queue is named by its directory's handle and its name
// there (outbound/node_dir.h); a name that a question answers is a name in
// the same directory.

// What stands at `f`, whatever the case of its name: 0 with *spelt its
// name as the directory spells it, or "" when nothing is there (nor the
// directory); else the error of looking.
int fx_look(const op_run& run, const node_file& f, std::string* spelt);

// Whether a file is there under exactly this name: 0 and *there, or the
// error of looking.
int fx_exact(const op_run& run, const node_file& f, bool* there);

// search_named_files (with `names`) or search_files (null) in `dir`, for
// the names that match `pattern`, in name order.
int fx_search(const op_run& run, const node_dir& dir,
              const std::string& pattern,
              const std::vector<std::string>* names, search_kind kind,
              std::vector<found_file>* found);

// directory_error.
int fx_directory_error(const op_run& run, const node_dir& dir);

// The files to read, one after another, for the bytes that `f` holds:
// `f` itself, or in a dry run the files whose bytes the steps would have
// put there (none for a file the run would make empty).
std::vector<node_file> fx_bytes_of(const op_run& run, const node_file& f);

// The first of them: false when there is none.
bool fx_first_bytes(const op_run& run, const node_file& f, node_file* first);

// ---- Steps ----

struct append_outcome {
  bool written = false;  // the lines are there (or would be)
  bool created = false;  // the file was made for them
  node_file spelt;       // the file, as its directory spells it (as
                         // given, for a file left alone)
};

// Appends whole lines (each ending in "\n"; "" to append nothing, as a
// poll does) to a flow, request or stop file, making it when it is
// absent. OP_DONE with out->written, or unset for an entry that is no
// regular file (left alone, named) or a failed close (named); OP_STOP
// after `refused`'s message or a failed write, reported.
op_status fx_append(op_run& run, const node_file& f, const std::string& text,
                    open_refusal refused, append_outcome* out);

// Removes a regular file. 0 or the error.
int fx_remove(op_run& run, const node_file& f);

// Renames a regular file to a name that is not there in any case (EEXIST
// when it is). 0 or the error.
int fx_rename(op_run& run, const node_file& from, const node_file& to);

// Joins job.source onto job.target (ops/join.h): join_onto, or for a dry
// run the checks it makes before it writes.
join_report fx_join(op_run& run, const join_job& job);

// Says how a join went, for `next_run` (the run that settles what it
// left): "Appending:" and "To:" (or "Would append"/"Would merge") once the
// target holds both, else the refusal. False when less was done.
bool fx_report_join(op_run& run, const join_report& report,
                    const std::string& source, const std::string& target,
                    const std::string& next_run, join_kind kind);

// Writes a small file whole (`text`), built at `temp` and put at `f` (over
// `existing`, a name in the same directory, when that is not ""). 0 or
// the error.
int fx_write_whole(op_run& run, const node_file& temp, const node_file& f,
                   const std::string& existing, const std::string& text);

// A file rewritten beside itself: begin, write, then commit or discard
// (host/temp_file.h).
struct fx_rewrite {
  temp_file temp;
  node_file file;  // the temporary file
};
int fx_rewrite_begin(op_run& run, fx_rewrite* r, const node_file& temp,
                     const node_file& like);
int fx_rewrite_write(op_run& run, fx_rewrite* r, const std::string& bytes);
// 0 or the error; *committed once the new file has its name (a failure of
// the directory's sync after that leaves it committed).
int fx_rewrite_commit(op_run& run, fx_rewrite* r, const node_file& f,
                      bool* committed);
int fx_rewrite_discard(op_run& run, fx_rewrite* r);

// Takes back every line the run appended (ops/line_write.h, undo_appends).
void fx_undo_appends(op_run& run);

// Makes a removal durable: sync_directory.
int fx_sync_directory(op_run& run, const node_dir& dir);

// Makes the zone and point directories of `place` that are not there
// (make_place), saying so in a dry run. 0 or the error.
int fx_make_place(op_run& run, const std::string& outbound,
                  const node_place& place);

// Takes a node's busy flag (take_busy_flag), or in a dry run looks for
// the flags that would keep it from being taken.
busy_result fx_take_flag(op_run& run, const node_dir& dir,
                         const destination& d, busy_flags* flags,
                         std::string* flag_path, int* error);

// Confirms a flag taken (confirm_busy_flag) and settles what a killed run
// left of a join on the node (ops/join.h), giving the flag back when that
// cannot be done (BUSY_FAILED with *unsettled). A dry run says what the
// settling would do and goes on from there.
busy_result fx_confirm_flag(op_run& run, const node_dir& dir,
                            const destination& d, busy_flags* flags,
                            std::string* flag_path, int* error,
                            std::string* unsettled);

// Lines for people on standard output: `real` (whole lines, "\n" ends
// each) in a real run; in a dry run each line of `dry` (one, or several
// each ending in "\n") after "Would ". Either may be "": nothing is said.
// A real run's lines are collected, and every name the run has changed is
// made durable before they are written (sync_changed_directories, run by
// the output before it writes: host.h, set_before_output); a failure to
// is reported, and the run ends with status 1.
void fx_say(op_run& run, const std::string& real, const std::string& dry);
