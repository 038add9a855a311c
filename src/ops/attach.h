// How a file argument of send becomes flow lines: the directory its
// search looks in, as a flow line names it, and the path each line names.
// drop matches queued lines against the same lines.
#pragma once

#include <string>

#include "ops/ops.h"

// The directory that the search of the argument looks in, as a mailer must
// read it in a flow line: drive-qualified, absolute, ending in "\", spelt
// as the host holds it. False with the reason when no line can name it.
bool attach_directory(const file_arg& arg, std::string* dir,
                      std::string* why_not);

// The path that a flow line names for the file `name` found in `dir`: the
// DOS path, or the host path where the mailer's path rules ask for it;
// "" when neither leads binkd to the file.
std::string attached_path(const op_run& run, const std::string& dir,
                          const std::string& name);
