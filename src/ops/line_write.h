// Writing whole lines to flow and request files.
#pragma once

#include <string>

#include "ops/ops.h"
#include "host/host.h"

// Whether a line end must go before a new line of an open flow or request
// file: it holds something whose last byte is not a line feed (a last line
// without its line end). 0 or the error.
int needs_line_end(host_file* file, bool* needs);

// Appends `line` (ending in "\n", written as CR LF) to an open flow or
// request file. When the file holds something that does not end in a line
// feed (a last line without its line end), a CR LF goes first, so that the
// new line is not joined onto the last one. 0 or the error number.
int append_line(host_file* file, const std::string& line, bool* line_end_done,
                int* undo_error);

// Reports a failed line write on the console ("Error N. Writing PATH") and
// returns OP_STOP. A file that this run created and that holds nothing is
// removed first, so that a failed write leaves no empty flow file (a poll)
// behind; a file that was there before stays.
op_status fail_line_write(host_file* file, const std::string& path, int error,
                          int undo_error);
