// The one step that joins a queued file onto another of the same node: a
// flow file onto a flow file, a mail packet onto a packet, under the
// node's flag.
//
// The new target is built in a temporary file beside it (from the old
// target and the source) and made durable; the source is set aside under
// a name of Kavri's own, with a record of the join beside it; the new
// target is renamed over the old in one step; the set-aside source and the
// record go last. Killed at any instant, the outbound holds each line and
// message of both once where a mailer looks, or in the set-aside source,
// which the next run on the node puts back or removes as the record and
// the temporary file tell it (outbound/join_record.h). On a failure the
// source is put back before anything else is undone.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

enum append_kind {
  APPEND_FLOW,    // byte for byte, after a line end if the target lacks one
  APPEND_PACKET,  // re-stamped header, both bodies, the source's terminator
};

struct append_job {
  std::string source;
  std::string target;
  append_kind kind = APPEND_FLOW;
  int64_t searched_size = 0;  // the source's size when the search saw it
  std::string temp;           // the temporary file (outbound/names.h)
  std::string record;         // the record of the join
  std::string aside;          // the source's name while it is set aside
  // The source is another node's (move): the record names the aside, so
  // that the next run on the target's node finds it (outbound/join_record.h).
  bool record_names_aside = false;
  broken_time now;            // the packet header's new date and time
};

enum append_result {
  APPENDED,            // done: the source is gone
  NOT_APPENDED,        // nothing changed; `reason` says why
  SAME_FILE,           // source and target are one file: nothing changed
  SOURCE_NOT_REMOVED,  // the target holds both; the set-aside source or
                       // the record could not be removed (`reason`): the
                       // next run on the node removes it
};

struct append_report {
  append_result result = NOT_APPENDED;
  std::string reason;
  // The temporary file could not be removed after a failure: its path and
  // the reason, for a message of its own.
  std::string temp_left, temp_reason;
  // A line of its own for the console: what is left for the next run.
  std::string note;
};

append_report append_onto(const append_job& job);

// For a dry run: the checks that append_onto makes before it writes, and
// nothing else. APPENDED when the join would go ahead; else NOT_APPENDED
// with the reason, or SAME_FILE.
append_report check_append(const append_job& job);

// Says how a join went, as every verb that joins says it: "Appending:" and
// "To:" on standard output once the target holds both, else the reason on
// the console, and what the join left for `next_run` (the run that
// finishes it: "the node", or the target node's address). False when less
// was done than asked.
bool report_join(const append_report& report, const std::string& source,
                 const std::string& target, const std::string& next_run);

// The same for a dry run (check_append's report): "Would append" or "Would
// merge", else the refusal the real run would meet. False for a refusal.
bool report_would_join(const append_report& report, const std::string& source,
                       const std::string& target, append_kind kind);
