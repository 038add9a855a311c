/*
 * Puts one wrapper around each host call, so that a test can make the call fail and see that it
 * took place. A wrapper first sets up an after_call guard, then asks fault_at with the kind of
 * call and a path, and returns a nonzero answer without touching the host; io_close alone goes on
 * regardless. Otherwise the matching sys_ function runs, and for opens, sequential reads, seeks
 * and changes a trace_call follows success. Reads share read_decided, which also handles a
 * simulated end of file. The "_in" forms follow the same steps for an entry named relative to an
 * open directory.
 */
#include "host/boundary.h"

#include "host/fault.h"
#include "host/host.h"

namespace {
// Fires an "-after" action of the fault plan once the call has returned.
struct after_call {
  after_call() = default;
  // A copy would have a destructor of its own and report the same call done twice.
  after_call(const after_call&) = delete;
  after_call& operator=(const after_call&) = delete;
  // Runs on every way out of a wrapper, an injected error included. The guard is declared before
  // fault_at is asked, and its destructor runs only once the return value has been formed and the
  // trace written.
  ~after_call() { fault_done(); }
};
}  // namespace

int io_open(const host_path& path, sys_access access, host_file* file) {
  after_call after;
  if (int injected = fault_at(call_class::open, path.text))
    return injected;
  int error = sys_open(path, access, file);
  // Traced only on success, and only after the call, since the handle is not known before the host
  // has filled in *file.
  if (!error)
    trace_call("open", file->handle, path.text, "", access, nullptr, 0);
  return error;
}

int io_create(const host_path& path, sys_access access, int mode,
              host_file* file) {
  after_call after;
  if (int injected = fault_at(call_class::create, path.text))
    return injected;
  int error = sys_create(path, access, mode, file);
  if (!error)
    trace_call("create", file->handle, path.text, "", access, nullptr, 0);
  return error;
}

int io_close(host_file* file) {
  after_call after;
  // Kept rather than returned at once: leaving here would leak the handle.
  int injected = fault_at(call_class::close, file->path.text);
  // Traced before the close, while the handle is still at hand, so the line appears even if the
  // close then fails. A file with a negative handle leaves no trace, yet still goes to sys_close.
  if (file->handle >= 0)
    trace_call("close", file->handle, "", "", 0, nullptr, 0);
  int result = sys_close(file);
  // The injected error wins, and the host's result is then dropped; with none injected, the host's
  // result stands.
  return injected ? injected : result;
}

// The eof action reads nothing, as at the end of the file.
static bool read_decided(const host_file* file, int* error, int64_t* got) {
  // True means the plan has settled the read and the caller must return *error without asking the
  // host. FAULT_EOF becomes error 0 with *got 0, which a reading loop takes for the end; any other
  // code is passed on, also with *got 0.
  int injected = fault_at(call_class::read, file->path.text);
  if (!injected)
    return false;
  *got = 0;
  *error = injected == FAULT_EOF ? 0 : injected;
  return true;
}

int io_read(host_file* file, void* buffer, size_t count, int64_t* got) {
  after_call after;
  int error = 0;
  if (read_decided(file, &error, got))
    return error;
  error = sys_read(file, buffer, count, got);
  // The count traced is what the host delivered, *got, which may be less than `count`.
  if (!error)
    trace_call("read", file->handle, "", "", *got, nullptr, 0);
  return error;
}

// Shares the read fault point with io_read, but leaves no trace line.
int io_read_at(host_file* file, int64_t offset, void* buffer, size_t count,
               int64_t* got) {
  after_call after;
  int error = 0;
  if (read_decided(file, &error, got))
    return error;
  return sys_read_at(file, offset, buffer, count, got);
}

int io_write(host_file* file, const void* data, size_t count) {
  after_call after;
  if (int injected = fault_at(call_class::write, file->path.text))
    return injected;
  int error = sys_write(file, data, count);
  // The only trace that carries the bytes themselves; an injected error returns earlier, with
  // nothing written.
  if (!error)
    trace_call("write", file->handle, "", "", 0, data, count);
  return error;
}

int io_seek(host_file* file, int64_t offset) {
  after_call after;
  if (int injected = fault_at(call_class::seek, file->path.text))
    return injected;
  int error = sys_seek(file, offset);
  if (!error)
    trace_call("seek", file->handle, "", "", offset, nullptr, 0);
  return error;
}

int io_length(host_file* file, int64_t* length) {
  after_call after;
  // Asked before the stored length is looked at, so a stat fault can strike even when the host
  // need not be asked.
  if (int injected = fault_at(call_class::stat, file->path.text))
    return injected;
  // A negative length means not known yet; 0 is a known length, that of an empty file.
  if (file->length >= 0) {
    *length = file->length;
    return 0;
  }
  if (int error = sys_length(file, length))
    return error;
  // Stored only after success, so that later calls on this handle are answered without the host.
  file->length = *length;
  return 0;
}

int io_truncate(host_file* file, int64_t length) {
  after_call after;
  if (int injected = fault_at(call_class::truncate, file->path.text))
    return injected;
  int error = sys_truncate(file, length);
  if (!error)
    trace_call("truncate", file->handle, "", "", length, nullptr, 0);
  return error;
}

int io_sync(host_file* file) {
  after_call after;
  if (int injected = fault_at(call_class::sync, file->path.text))
    return injected;
  int error = sys_sync(file);
  if (!error)
    trace_call("sync", file->handle, "", "", 0, nullptr, 0);
  return error;
}

int io_rename(const host_path& from, const host_path& to, rename_mode mode) {
  after_call after;
  // The plan is asked about the source name only; a fault set on the target's name does not match
  // here.
  if (int injected = fault_at(call_class::rename, from.text))
    return injected;
  int error = sys_rename(from, to, mode);
  // There is no open handle to name, hence -1; the number tells the modes apart, 0 for RENAME_KEEP
  // and 1 for any other.
  if (!error)
    trace_call("rename", -1, from.text, to.text, mode == RENAME_KEEP ? 0 : 1,
               nullptr, 0);
  return error;
}

int io_remove(const host_path& path) {
  after_call after;
  if (int injected = fault_at(call_class::remove, path.text))
    return injected;
  int error = sys_remove(path);
  if (!error)
    trace_call("remove", -1, path.text, "", 0, nullptr, 0);
  return error;
}

int io_make_directory(const host_path& path) {
  after_call after;
  // Making a directory counts as a create for the plan, though the trace calls it "mkdir".
  if (int injected = fault_at(call_class::create, path.text))
    return injected;
  int error = sys_make_directory(path);
  if (!error)
    trace_call("mkdir", -1, path.text, "", 0, nullptr, 0);
  return error;
}

int io_sync_directory(const host_path& dir) {
  after_call after;
  if (int injected = fault_at(call_class::sync, dir.text))
    return injected;
  int error = sys_sync_directory(dir);
  if (!error)
    trace_call("syncdir", -1, dir.text, "", 0, nullptr, 0);
  return error;
}

int io_stat(const host_path& path, follow_links follow, file_status* status) {
  after_call after;
  if (int injected = fault_at(call_class::stat, path.text))
    return injected;
  return sys_stat(path, follow, status);
}

int io_same_file(const host_path& a, const host_path& b, bool* same) {
  after_call after;
  // Only `a` is put to the plan; `b` goes to the host alone.
  if (int injected = fault_at(call_class::stat, a.text))
    return injected;
  return sys_same_file(a, b, same);
}

int io_list_names(const host_path& dir,
                  const std::function<bool(std::string_view)>& keep,
                  std::vector<std::string>* names) {
  after_call after;
  // An injected error leaves *names as the caller passed it.
  if (int injected = fault_at(call_class::list, dir.text))
    return injected;
  return sys_list_names(dir, keep, names);
}

int io_list_entries(const host_path& dir, std::vector<dir_entry>* entries) {
  after_call after;
  if (int injected = fault_at(call_class::list, dir.text))
    return injected;
  return sys_list_entries(dir, entries);
}

int io_find_name(const host_path& dir, const std::string& name,
                 const host_path& as_asked, std::string* spelt) {
  after_call after;
  // `as_asked` serves the plan alone; the host searches with `dir` and `name`.
  if (int injected = fault_at(call_class::stat, as_asked.text))
    return injected;
  return sys_find_name(dir, name, spelt);
}

// ---- Names relative to a directory ----
//
// One form of each call: the host names the entry relative to the
// directory's handle, or, where it has none (Windows, or a directory that
// could not be opened), joins the directory's path and the name itself.

namespace {
// The whole host path of a directory's entry, as the fault plan and the
// trace name it; only the test build forms it.
#ifdef KAVRI_FAULTS
std::string whole(const sys_dir& dir, const char* name) {
  return host_file_in(dir.path, name).text;
}
#else
// Returns a reference to one static string, so the wrappers can call it unconditionally without
// building a path on each call.
const std::string& whole(const sys_dir&, const char*) {
  static const std::string none;
  return none;
}
#endif
}  // namespace

// Neither asks the plan nor sets up the guard, so it cannot set off an "-after" action.
int query_stat_in(const sys_dir& dir, const char* name, follow_links follow,
                  file_status* status) {
  return sys_stat_in(dir, name, follow, status);
}

int io_stat_in(const sys_dir& dir, const char* name, follow_links follow,
               file_status* status) {
  after_call after;
  if (int injected = fault_at(call_class::stat, whole(dir, name)))
    return injected;
  return sys_stat_in(dir, name, follow, status);
}

int io_open_in(const sys_dir& dir, const char* name, sys_access access,
               host_file* file) {
  after_call after;
  if (int injected = fault_at(call_class::open, whole(dir, name)))
    return injected;
  int error = sys_open_in(dir, name, access, file);
  if (!error)
    trace_call("open", file->handle, whole(dir, name), "", access, nullptr, 0);
  return error;
}

int io_create_in(const sys_dir& dir, const char* name, sys_access access,
                 int mode, host_file* file) {
  after_call after;
  if (int injected = fault_at(call_class::create, whole(dir, name)))
    return injected;
  int error = sys_create_in(dir, name, access, mode, file);
  if (!error)
    trace_call("create", file->handle, whole(dir, name), "", access, nullptr,
               0);
  return error;
}

int io_rename_in(const sys_dir& from_dir, const char* from,
                 const sys_dir& to_dir, const char* to, rename_mode mode) {
  after_call after;
  // As in io_rename, the source entry decides the fault, here by its whole path; the trace names
  // both ends.
  if (int injected = fault_at(call_class::rename, whole(from_dir, from)))
    return injected;
  int error = sys_rename_in(from_dir, from, to_dir, to, mode);
  if (!error)
    trace_call("rename", -1, whole(from_dir, from), whole(to_dir, to),
               mode == RENAME_KEEP ? 0 : 1, nullptr, 0);
  return error;
}

int io_remove_in(const sys_dir& dir, const char* name) {
  after_call after;
  if (int injected = fault_at(call_class::remove, whole(dir, name)))
    return injected;
  int error = sys_remove_in(dir, name);
  if (!error)
    trace_call("remove", -1, whole(dir, name), "", 0, nullptr, 0);
  return error;
}

int io_sync_dir(const sys_dir& dir) {
  after_call after;
  // The directory itself is what is synced, so its own path is named, not an entry's.
  if (int injected = fault_at(call_class::sync, dir.path.text))
    return injected;
  int error = sys_sync_dir(dir);
  if (!error)
    trace_call("syncdir", -1, dir.path.text, "", 0, nullptr, 0);
  return error;
}
