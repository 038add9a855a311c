/*
 * Moves bytes between open files through one heap buffer, telling a source that ends too soon
 * (SHORT_SOURCE) from a failed read or write.
 */
#include "ops/copy.h"

#include <algorithm>
#include <new>

copy_buffer::copy_buffer(int64_t wanted) {
  int64_t n = std::max<int64_t>(std::min(wanted, copy_buffer_limit()), 1);
  // Each refusal cuts the request by about a tenth (1000, 900, 810); below 10 it becomes 0,
  // leaving `bytes` null, which the caller must test.
  while (n > 0 && !(bytes.reset(new (std::nothrow) char[n]), bytes))
    n = n / 10 * 9;
  size = static_cast<size_t>(n);
}

// Starts at both files' current offsets. A negative `count` copies to the end; on failure, the
// bytes already written stay in `to`.
int copy_bytes(copy_buffer& buffer, host_file* from, host_file* to,
               int64_t count) {
  int64_t remaining = count;
  while (count < 0 || remaining > 0) {
    size_t want = buffer.size;
    if (count >= 0 && remaining < static_cast<int64_t>(want))
      want = static_cast<size_t>(remaining);
    int error;
    int64_t got = read_file(from, buffer.bytes.get(), want, &error);
    if (got < 0)
      return error;
    if (got == 0)
      return count < 0 ? 0 : SHORT_SOURCE;
    if (int werror = write_file(to, buffer.bytes.get(),
                                static_cast<size_t>(got)))
      return werror;
    remaining -= got;
  }
  return 0;
}

int read_exact(host_file* file, int64_t offset, unsigned char* buffer,
               size_t count) {
  if (int error = seek_file(file, offset))
    return error;
  // One read may give fewer bytes than asked, so it repeats until `count` is met.
  while (count > 0) {
    int error;
    int64_t got = read_file(file, buffer, count, &error);
    if (got < 0)
      return error;
    if (got == 0)
      return SHORT_SOURCE;
    buffer += got;
    count -= static_cast<size_t>(got);
  }
  return 0;
}

std::string copy_error_text(int error) {
  return error == SHORT_SOURCE ? "it ended before the size that the search saw"
                               : error_text(error);
}
