// Writing whole lines to flow and request files.
#pragma once

#include <string>

#include "ops/ops.h"
#include "host/host.h"

// Whether a line end must go before a new line of an open flow or request
// file: it holds something whose last byte is not a line feed (a last line
// without its line end). 0 or the error.
int needs_line_end(host_file* file, bool* needs);

// Where a flow or request file that a power loss left ending in NUL bytes
// would be cut: *keep, the length of its whole lines, or -1 when it does
// not end in a NUL. Only reads. 0 or the error.
int torn_length(host_file* file, int64_t* keep);

// A flow or request file that a power loss left ending in NUL bytes (its
// length on disk, the bytes of its last append not) is cut back to its
// last whole line, with a message; `file` is open on it to read, and
// learns its new length from the host. 0 or the error.
int cut_torn_end(const node_file& f, host_file* file);

// Appends `line` (ending in "\n", written as CR LF) to an open flow or
// request file. When the file holds something that does not end in a line
// feed (a last line without its line end), a CR LF goes first, so that the
// new line is not joined onto the last one. 0 or the error number.
int append_line(host_file* file, const std::string& line, bool* line_end_done,
                int* undo_error);

// An open that failed because the file is there but is not a regular
// file (a directory, a FIFO, a link, a device): it is left alone with a
// message, the run goes on with the next destination and ends with status
// 1. False for any other error, which the caller reports.
bool leave_alone(op_run& run, const node_file& f, int error);


// Records the length of a flow or request file that this run is about to
// append to, the first time it does, so that a failed run can cut it back.
// 0 or the error of reading its length.
int note_append(op_run& run, const node_file& f, host_file* file);

// Notes that a name in `directory` changed and is not yet durable.
void note_changed_directory(op_run& run, const node_dir& dir);

// Makes durable every name that the run has changed (note_changed_
// directory), each directory once: called before the lines that say what
// the run did are written (and so once for all the lines written
// together), so that a power loss after a line never takes back what the
// line says. OP_STOP after a failure, reported (the run then ends with status
// 1; a caller that has not yet said its lines takes them back,
// undo_appends).
op_status sync_changed_directories(op_run& run);

// Makes sync_changed_directories the step the output takes before it
// writes what `run` has said, for as long as this lives.
struct durable_output {
  explicit durable_output(op_run& run);
  ~durable_output();
  durable_output(const durable_output&) = delete;
  durable_output& operator=(const durable_output&) = delete;
};

// Cuts every file that the run appended to back to its length before the
// run (removing those it made), saying so for each: after a failed run, a
// rerun then queues every line once. Failures are reported.
void undo_appends(op_run& run);

// Reports a failed line write on the console ("Error N. Writing PATH") and
// returns OP_STOP. A file that this run created and that holds nothing is
// removed first, so that a failed write leaves no empty flow file (a poll)
// behind; a file that was there before stays.
op_status fail_line_write(host_file* file, const node_file& f, int error,
                          int undo_error);

// How an operation says that it cannot open its flow, request or stop
// file (ops.h, open_refusal).
void refuse_flow_file(const std::string& path, int error);
void refuse_request_file(const std::string& path, int error);
void refuse_stop_marker(const std::string& path, int error);

// Opens `f` to append, making it when it is absent: OP_DONE with
// *opened, or unset for an entry that is no regular file (left alone,
// named); OP_STOP after `refused`'s message.
op_status open_to_append(op_run& run, const node_file& f,
                         open_refusal refused, host_file* file, bool* opened);

// Opens `f` to append `text` (whole lines, each ending in "\n"), notes
// the append for the undo, writes and closes: the real effect's append
// (ops/effect.h). OP_DONE with *written set (and *created when the file
// was made), or unset for an entry that is no regular file (left alone,
// named); OP_STOP after `refused`'s message or a failed write, reported.
op_status append_lines(op_run& run, const node_file& f,
                       const std::string& text, open_refusal refused,
                       bool* written, bool* created);
