// The system calls as the portable host layer makes them: each asks the
// test build's fault plan (host/fault.h) first, naming the file it works
// on, then the host (host/system.h). The fault points of every host are
// these, and only these; a query that no test makes fail (whether a name
// exists, what a listing's entry is) calls the host directly.
#pragma once

#include "host/system.h"

int io_open(const host_path& path, sys_access access, host_file* file);
int io_create(const host_path& path, sys_access access, int mode,
              host_file* file);
// Closes the handle whatever the plan says; the plan's error, else the
// host's.
int io_close(host_file* file);
int io_read(host_file* file, void* buffer, size_t count, int64_t* got);
int io_read_at(host_file* file, int64_t offset, void* buffer, size_t count,
               int64_t* got);
int io_write(host_file* file, const void* data, size_t count);
int io_seek(host_file* file, int64_t offset);
// The length that the handle knows (host_file::length), else the host's.
int io_length(host_file* file, int64_t* length);
int io_truncate(host_file* file, int64_t length);
int io_sync(host_file* file);
int io_rename(const host_path& from, const host_path& to, rename_mode mode);
int io_remove(const host_path& path);
int io_make_directory(const host_path& path);
int io_sync_directory(const host_path& dir);
int io_stat(const host_path& path, follow_links follow, file_status* status);
int io_same_file(const host_path& a, const host_path& b, bool* same);
int io_list_names(const host_path& dir,
                  const std::function<bool(std::string_view)>& keep,
                  std::vector<std::string>* names);
int io_list_entries(const host_path& dir, std::vector<dir_entry>* entries);
// Asked as a status of `dir`'s entry `name`.
int io_find_name(const host_path& dir, const std::string& name,
                 const host_path& as_asked, std::string* spelt);

// The same calls for entry `name` of an open directory (system.h); for a
// directory without a handle, the calls above on the entry's whole path.
int io_stat_in(const sys_dir& dir, const char* name, follow_links follow,
               file_status* status);
int io_open_in(const sys_dir& dir, const char* name, sys_access access,
               host_file* file);
int io_create_in(const sys_dir& dir, const char* name, sys_access access,
                 int mode, host_file* file);
int io_rename_in(const sys_dir& from_dir, const char* from,
                 const sys_dir& to_dir, const char* to, rename_mode mode);
int io_remove_in(const sys_dir& dir, const char* name);
int io_sync_dir(const sys_dir& dir);
// The status of entry `name`, a query no test makes fail (host/system.h).
int query_stat_in(const sys_dir& dir, const char* name, follow_links follow,
                  file_status* status);
