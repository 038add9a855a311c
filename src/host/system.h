// What each host file (src/platform/host-<system>.cc) provides to the
// portable parts of the host layer in this folder, beside the services of
// host.h that are plain system calls. A port to another system writes
// these and host.h's system calls, in one file.
#pragma once

#include <cstddef>
#include <string>

enum host_stream {
  STREAM_OUT,  // standard output
  STREAM_ERR,  // the console channel (standard error)
};

// Writes all `count` bytes to the stream, byte for byte. 0 or the error.
int write_stream(host_stream stream, const char* data, size_t count);

// Installs the handler that, on an interruption (SIGINT, SIGTERM, SIGHUP,
// or the host's equivalent), removes every path of the clean-up registry
// (host/cleanup.h) and then ends the process as the interruption would.
// Called once, before the first path is registered.
void install_interrupt_handler();
