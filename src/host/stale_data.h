// Which file systems can show stale bytes after a power loss cut an append
// short: the choice, made once per mount, of whether appends there are
// guarded by a length record (ops/line_write.h).
#pragma once

#include <string>

#include "host/types.h"

// The mount that holds a path, from a mount table in the form of Linux's
// /proc/self/mountinfo.
struct mount_facts {
  bool found = false;
  std::string type;     // "ext4", "xfs", ...
  std::string source;   // "/dev/sda1"
  std::string options;  // the file system's options, as listed
};
mount_facts mount_holding(const std::string& mount_table,
                          const std::string& real_path);

// Whether that mount can leave an appended file's new length with stale
// bytes in it: ext2, and ext3 or ext4 with data=writeback, among its
// listed options or `ext4_options` (the driver's full list, which names a
// default that the mount table leaves out).
bool may_show_stale_bytes(const mount_facts& mount,
                          const std::string& ext4_options);

// The same for the file system that holds host directory `directory`;
// false where the host has no mount table.
bool appends_may_show_stale_bytes(const host_path& directory);
