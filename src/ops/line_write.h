// Ending a run after a line could not be written to a flow or request file.
#pragma once

#include <string>

#include "platform/host.h"

// Reports "Error N. Writing PATH" on the console and exits with status 1.
// A file that this run created and that holds nothing is removed first, so
// that a failed write leaves no empty flow file (a poll) behind.
[[noreturn]] void fail_line_write(host_file* file, const std::string& path,
                                  int error);
