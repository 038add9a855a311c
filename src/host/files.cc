// The calls on an open file: the test build's fault plan is asked first,
// the same on every host, then the host's own call.
#include "host/fault.h"
#include "host/host.h"
#include "host/system.h"

int64_t read_file(host_file* file, void* buffer, size_t count, int* error) {
  int64_t got = 0;
  if (fault_decides_read(file->path, error, &got))
    return got;
  *error = system_read(file, buffer, count, &got);
  return *error ? -1 : got;
}

int write_file(host_file* file, const void* buffer, size_t count) {
  if (int injected = fault_at("write", file->path))
    return injected;
  return system_write(file, static_cast<const char*>(buffer), count);
}

int seek_file(host_file* file, int64_t offset) {
  if (int injected = fault_at("seek", file->path))
    return injected;
  return system_seek(file, offset);
}

int file_length(host_file* file, int64_t* length) {
  if (int injected = fault_at("stat", file->path))
    return injected;
  return system_length(file, length);
}

int truncate_file(host_file* file, int64_t length) {
  if (int injected = fault_at("truncate", file->path))
    return injected;
  return system_truncate(file, length);
}

int sync_file(host_file* file) {
  if (int injected = fault_at("sync", file->path))
    return injected;
  return system_sync(file);
}
