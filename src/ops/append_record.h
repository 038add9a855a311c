// The length record of an append: what lets the next run take back the
// lines of an append that a power loss cut short on a file system that can
// leave the file's new length over stale bytes (host/stale_data.h: ext2,
// ext3 and ext4 with data=writeback). There a mailer would read whatever
// the blocks held before (an old flow line, "C:\OLD\MAIL.ZIP") as a line
// that nobody queued. Elsewhere a cut-short append leaves the new bytes,
// or zeros that the cut of a torn end takes away (ops/line_write.h), and
// no record is written.
//
// Its file, beside the queued file F in its directory D, under the flag of
// the node whose digits F's name begins with (outbound/names.h):
//   L  D\.kavri-NNNNnnnn.len  F's name, its length before the append (and
//                            whether the append made it), its length
//                            after, and a check of that text
//
// The steps of an append guarded so (line_write.cc, append_lines):
//   A1  F opened (made when absent); a torn end cut off
//   A2  L written and synced; D synced: L is durable (and so is F's name)
//   A3  the lines appended to F; F synced
//   A4  L removed; D is synced before the run says what it appended
//
// What a killed or cut-off run leaves, and what the next run on the node
// does once it holds the node's flag (ops/effect.h, fx_confirm_flag):
//   on disk                          which means            the next run
//   L without a whole text           stopped in A2: F is    removes L
//                                    as it was
//   L, F longer than before and no   stopped in A3 or A4:   cuts F back to
//   longer than after                the run never said     its length
//                                    it appended (the       before (removes
//                                    lines may be stale     F if the append
//                                    bytes)                 made it), then L
//   L, F gone, no longer than        the lines never came,  removes L
//   before, or longer than after     or the mailer sent
//                                    them, or another
//                                    program appended since
// A cut-back line was never reported: it is taken back as a failed run's
// lines are (undo_appends), and a rerun queues it once.
#pragma once

#include <cstdint>
#include <string>

#include "outbound/node_dir.h"

struct append_record {
  std::string name;     // F's name in its directory
  int64_t before = 0;   // F's length before the append
  bool made = false;    // the append made F
  int64_t after = 0;    // F's length once the append is whole
};

// A2: writes the record `record_path` for an append to `file_path` and
// makes it durable (its data, then its directory). 0 or the error; on an
// error nothing is appended and no record is left (or one that names
// nothing, should its removal fail too).
int write_append_record(const node_file& record_path,
                        const append_record& r);

// The record's text, and the same read back: false for a text that is
// not whole (cut, NULs, stale bytes).
std::string append_record_text(const append_record& r);
bool read_append_record(const std::string& text, append_record* r);

// What the next run does with F, given the record and F's length now (-1
// when F is gone): the length to cut F back to, or -1 to leave F.
int64_t append_cut_back(const append_record& r, int64_t length_now);
