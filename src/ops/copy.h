// Copying between open files in large chunks with bounded memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"

// The error of a copy or read that found its source shorter than it
// should be.
constexpr int SHORT_SOURCE = -1;

// The text of an error that a copy or read returned.
std::string copy_error_text(int error);

// A copy buffer as large as the copy, at most copy_buffer_limit(); when that
// cannot be had, nine tenths as large, and so on down to nothing (then
// `bytes` is null).
struct copy_buffer {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  explicit copy_buffer(int64_t wanted);
};

// Copies from the current position of `from` to that of `to`: exactly
// `count` bytes (SHORT_SOURCE when `from` ends first), or everything to
// the end when `count` is negative. 0 or the error.
int copy_bytes(copy_buffer& buffer, host_file* from, host_file* to,
               int64_t count);

// Reads exactly `count` bytes at `offset`: 0, the error, or SHORT_SOURCE
// when the file ends first.
int read_exact(host_file* file, int64_t offset, unsigned char* buffer,
               size_t count);

// The two open files of a join: the target and the source joined onto it.
struct join_files {
  host_file target, source;
  int64_t target_length = 0, source_length = 0;
};
