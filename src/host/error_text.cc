// The texts of error numbers, one table for every host, so that a message
// reads the same on Linux and on Windows whatever the C library says.
#include <cerrno>
#include <cstring>

#include "host/host.h"

namespace {
struct error_row {
  int error;
  const char* text;
};

// One row serves every name that shares its number: on Linux EWOULDBLOCK equals EAGAIN, so it gets
// the same text. The rows within #ifdef are for numbers that not every C library defines; the
// others must exist on each host or the build fails.
const error_row error_rows[] = {
    {ENOTREG, "Not a regular file"},
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
#ifdef ELOOP
    {ELOOP, "Too many levels of symbolic links"},
#endif
#ifdef EDQUOT
    {EDQUOT, "Disk quota exceeded"},
#endif
#ifdef ESTALE
    {ESTALE, "Stale file handle"},
#endif
#ifdef ETXTBSY
    {ETXTBSY, "Text file busy"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "Value too large for defined data type"},
#endif
};
}  // namespace

std::string error_text(int error) {
  for (const error_row& row : error_rows)
    if (row.error == error)
      return row.text;
  // A number with no row, 0 included, gets the C library's words, so only here can a text differ
  // between hosts. Returning a string copies them out of a buffer that strerror may reuse.
  return strerror(error);
}
