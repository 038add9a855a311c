// The usage screen.
#pragma once

// Writes the usage screen to standard output.
void show_usage();

// Writes the help of --help to standard output: every verb of the verb
// table with its arguments, its help and its own option, then the
// destinations' switches and the options every verb takes. Its lines end
// in the host's line end.
void show_help();

struct verb;
// Writes `kavri VERB --help`: the verb's usage line, its help and its page
// from the verb table, and its own option.
void show_verb_help(const verb& v);
