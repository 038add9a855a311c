// The words that every verb uses for the same event, one phrase each. Each
// that tells of less done than asked marks the run failed (status 1).
#pragma once

#include <cstdint>
#include <string>

#include "ops/ops.h"

// A file argument as a message names it: as it was typed where the host's
// names keep their case and the argument is a host path; in the DOS form
// the run works with (upper case) for a DOS-form argument (a drive, a
// backslash) and on a host whose names ignore case.
std::string shown_name(const file_arg& arg);

// A queued file not touched, and why: "Leaving PATH alone (WHY)."
void say_left_alone(op_run& run, const std::string& path,
                    const std::string& why);

// Why a packet that carries no mail (its header and the zero word at
// most) is left in its flavour: " as it is: a packet of N bytes carries
// no mail", said after "Leaving PATH" (in a dry run, "Would leave PATH").
std::string empty_packet_text(int64_t size);

// A node's directory that could not be searched.
void say_search_failed(op_run& run, const std::string& dir, int error);

// A file that could not be renamed, and stays as it is.
void say_rename_failed(op_run& run, const std::string& from,
                       const std::string& to, int error);
