/*
 * Copies between two open files through one heap buffer, alternating reads and writes until the
 * count is met or the source ends.
 */
#include "ops/file_copy.h"

#include <errno.h>

#include <algorithm>
#include <memory>
#include <new>

int copy_bytes(host_file* from, host_file* to, int64_t count,
               int64_t size_hint) {
  int64_t chunk = count >= 0 ? count : std::max<int64_t>(size_hint, 64 << 10);
  chunk = std::max<int64_t>(std::min(chunk, COPY_BUFFER_MAX), 1);
  std::unique_ptr<char[]> buffer;
  // Each refusal shrinks the request: 1048576 becomes 943713, and anything under 10 becomes 0,
  // which ends the loop without a buffer.
  while (chunk > 0 &&
         !(buffer.reset(new (std::nothrow) char[static_cast<size_t>(chunk)]),
           buffer))
    chunk = chunk / 10 * 9;
  if (!buffer)
    return ENOMEM;

  int64_t remaining = count;
  while (count < 0 || remaining > 0) {
    int64_t want = count < 0 ? chunk : std::min(chunk, remaining);
    int error;
    int64_t got = read_file(from, buffer.get(), static_cast<size_t>(want),
                            &error);
    if (got < 0)
      return error;
    // End of source is success only for an open-ended copy.
    if (got == 0)
      return count < 0 ? 0 : ENODATA;
    if (int werror = write_file(to, buffer.get(), static_cast<size_t>(got)))
      return werror;
    remaining -= got;
  }
  return 0;
}
