// The answers of the shell's completion, given by Kavri itself so that the
// completion script holds no reader of the command line or of binkd's
// configuration of its own: `kavri --complete CWORD WORD...`, WORD... the
// whole command line as the shell split it (the program's name first),
// CWORD the index of the word being completed. Prints each candidate on a
// line of its own: the verbs first; then a verb's own long options and
// those of every run, the flavour switches, and node addresses (binkd's
// node lines, includes and all, and the nodes the outbound holds mail
// for), also written on after a flavour switch ("-c2:5020/1"). Files and
// directories the shell completes itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The exit status: 0.
int answer_completion(const std::vector<std::string>& words, size_t cword);
