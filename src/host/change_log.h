// The log of every change a run makes to the queue: one line each (a file
// made, lines appended, a rename, a join, a removal, a rewrite, a settled
// killed join), with who ran it and the command line, passwords never.
// Where it goes is chosen once, from KAVRI_LOG, when the first line is
// written:
//   KAVRI_LOG unset    the system log where the host has one (POSIX's
//                      syslog: facility mail, ident kavri, so that
//                      journald and rsyslog keep it beside binkd's); none
//                      elsewhere
//   KAVRI_LOG=syslog   the system log
//   KAVRI_LOG=FILE     appended to FILE, a line each in binkd's log format
//   KAVRI_LOG=         none
// Calling contract: only the real steps of a run's effect write to it
// (ops/effect.h), so a dry run logs nothing. A log that cannot be written
// never fails a run: one console line says so, once, and the run goes on.
#pragma once

#include <string>
#include <vector>

// The command line the lines name, set once by main: the program's
// arguments, a password ("!" and what follows) shown as "!(password)".
void set_logged_command(const std::vector<std::string>& args);

// One change, in words ("renamed C:\Outbound\00010002.clo to ...").
void log_change(const std::string& change);
