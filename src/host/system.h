// What each host file (src/platform/host-<system>.cc) provides to the
// portable parts of the host layer in this folder, beside the services of
// host.h that are plain system calls. A port to another system writes
// these and host.h's system calls, in one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum host_stream {
  STREAM_OUT,  // standard output
  STREAM_ERR,  // the console channel (standard error)
};

// Writes all `count` bytes to the stream, byte for byte. 0 or the error.
int write_stream(host_stream stream, const char* data, size_t count);

// The calls on an open file, without the test build's injected faults
// (host/files.cc asks the fault plan first): 0 or the error.
struct host_file;
int system_read(host_file* file, void* buffer, size_t count, int64_t* got);
int system_write(host_file* file, const char* data, size_t count);
int system_seek(host_file* file, int64_t offset);
int system_length(host_file* file, int64_t* length);
int system_truncate(host_file* file, int64_t length);
int system_sync(host_file* file);

// Installs the handler that, on an interruption (SIGINT, SIGTERM, SIGHUP,
// or the host's equivalent), removes every path of the clean-up registry
// (host/cleanup.h) and then ends the process as the interruption would.
// Called once, before the first path is registered.
void install_interrupt_handler();
