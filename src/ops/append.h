// The one step that joins a queued file onto another of the same node: a
// flow file onto a flow file, a mail packet onto a packet.
//
// The new target is built in a temporary file beside it (from the old
// target and the source), made durable, and renamed over the target in one
// step; the directory is made durable, and only then is the source
// removed. Whatever fails, and wherever the process is killed, the outbound
// holds either the old target and the source as they were, or the new
// target and the source (queued twice for a moment, never half), or the
// finished result. The temporary file is removed on every failure; one left
// by a killed run is removed when the node's busy flag is next taken.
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
  broken_time now;            // the packet header's new date and time
};

enum append_result {
  APPENDED,            // done: the source is gone
  NOT_APPENDED,        // nothing changed; `reason` says why
  SAME_FILE,           // source and target are one file: nothing changed
  SOURCE_NOT_REMOVED,  // the target holds both, the source is still there
};

struct append_report {
  append_result result = NOT_APPENDED;
  std::string reason;
  // The temporary file could not be removed after a failure: its path and
  // the reason, for a message of its own.
  std::string temp_left, temp_reason;
};

append_report append_onto(const append_job& job);
