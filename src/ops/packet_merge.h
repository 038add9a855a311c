// Merging one mail packet into another: a packet is a 58-byte header, the
// packed messages and a 16-bit zero word. The merged packet is the
// target's header with the current date and time and our product code,
// the target's messages, then the source's messages and zero word.
#pragma once

#include <string>

#include "ops/copy.h"

// Why the source may not be merged into the target, or "" when it may:
// both must hold a whole header and terminator and end in the zero word,
// and the source must still have the size that the search saw.
std::string packet_refusal(join_files* files, int64_t searched_size);

// Writes the merged packet into `out`. 0 or the error.
int write_merged_packet(join_files* files, int64_t searched_size,
                        const broken_time& now, host_file* out);
