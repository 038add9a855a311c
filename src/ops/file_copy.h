// Copying bytes between open files in large chunks with bounded memory.
#pragma once

#include <cstdint>

#include "platform/host.h"

// The largest copy buffer taken, whatever the size of the file.
constexpr int64_t COPY_BUFFER_MAX = 1 << 20;

// Copies from the current position of `from` to the current position of
// `to`: exactly `count` bytes, or, when `count` is negative, everything up
// to the end of `from`. The buffer is sized to the copy (at most
// COPY_BUFFER_MAX); when it cannot be had, one nine tenths as large is
// tried. Returns 0, an error number, ENOMEM when no buffer could be had,
// or ENODATA when `from` ends before `count` bytes.
int copy_bytes(host_file* from, host_file* to, int64_t count,
               int64_t size_hint);
