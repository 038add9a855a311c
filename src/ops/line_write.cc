#include "ops/line_write.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "host/directory.h"
#include "ops/append_record.h"
#include "ops/messages.h"
#include "host/stale_data.h"
#include "outbound/names.h"
#include "text/dos_path.h"
#include "text/format.h"

int needs_line_end(host_file* file, bool* needs) {
  // Stays negative when there is no last byte, so an empty file gets no leading line end.
  int last = -1;
  int error = last_byte(file, &last);
  *needs = !error && last >= 0 && last != '\n';
  return error;
}

int append_line(host_file* file, const std::string& line, bool* line_end_done,
                int* undo_error) {
  *undo_error = 0;
  // The caller keeps this flag across calls on one open file, so only the first line checks how
  // the file ended. It is set before the check, so a failed check is not repeated either.
  if (!*line_end_done) {
    *line_end_done = true;
    bool needs = false;
    if (int error = needs_line_end(file, &needs))
      return error;
    if (needs)
      if (int error = write_text(file, "\n", undo_error))
        return error;
  }
  return write_text(file, line, undo_error);
}

op_status fail_line_write(host_file* file, const node_file& f, int error,
                          int undo_error) {
  std::string path = text_of(f);
  int64_t length = -1;
  bool empty_and_new =
      file->created && file_length(file, &length) == 0 && length == 0;
  close_file(file);
  if (empty_and_new) {
    if (int e = remove_file(f))
      console_line("Can't remove the empty %s (%s).", path.c_str(),
                   error_text(e).c_str());
  }
  console_print("Error %d (%s). Writing %s\n", error, error_text(error).c_str(),
                path.c_str());
  if (undo_error)
    console_line("Can't cut %s back to its length before the failed write "
                 "(%s): its last line may be incomplete.",
                 path.c_str(), error_text(undo_error).c_str());
  return OP_STOP;
}

bool leave_alone(op_run& run, const node_file& f, int error) {
  if (error != EISDIR && error != ENOTREG)
    return false;
  say_left_alone(run, text_of(f), error_text(error));
  return true;
}


int note_append(op_run& run, const node_file& f, host_file* file) {
  for (const appended_file& a : run.appended)
    if (same_name(a.file, f))
      return 0;
  appended_file a;
  a.file = f;
  a.created = file->created;
  if (int error = file_length(file, &a.length))
    return error;
  run.appended.push_back(a);
  return 0;
}

// 0, the error, or ENOENT when a file that the run made is gone already.
static int cut_back(const appended_file& a) {
  if (a.created)
    return remove_file(a.file);
  host_file file;
  int error = open_existing(a.file, OPEN_READ_WRITE, &file);
  if (!error)
    error = truncate_file(&file, a.length);
  if (int close_error = close_file(&file); !error)
    error = close_error;
  return error;
}

void undo_appends(op_run& run) {
  for (const appended_file& a : run.appended) {
    int error = cut_back(a);
    if (a.created && error == ENOENT)
      continue;  // a failed write took it away
    if (!error && a.created) {
      note_changed_directory(run, *a.file.dir);
      sync_changed_directories(run);
    }
    std::string path = text_of(a.file);
    if (error)
      console_line("Can't take back the lines this run wrote to %s (%s): "
                   "a rerun would queue them twice.",
                   path.c_str(), error_text(error).c_str());
    else if (a.created)
      console_line("Removed %s, which the failed run had made.",
                   path.c_str());
    else
      console_line("Cut %s back to the %s it had before the failed run.",
                   path.c_str(), bytes_text(a.length).c_str());
  }
  run.appended.clear();
}

void refuse_flow_file(const std::string& path, int error) {
  console_print("Can't open FLO file (%s): %s\r\n", path.c_str(),
                error_text(error).c_str());
}

// Takes the path only to fit open_refusal; the message does not show it.
void refuse_request_file(const std::string&, int error) {
  console_print("\r\n\nERR: %s (%s)\r\n\n", "Unable to open the Request file",
                error_text(error).c_str());
}

void refuse_stop_marker(const std::string& path, int error) {
  console_print("Can't open $$5 file (%s): %s\r\n", path.c_str(),
                error_text(error).c_str());
}

// A flow or request file that ends in NUL bytes was cut off by a power
// loss in the middle of an append: its length went to disk, its bytes did
// not. A mailer would read the NULs as a line naming nothing, and a new
// line would follow them: the file is cut back to its last whole line.
// Memory stays at one small buffer whatever the file's length.
int torn_length(host_file* file, int64_t* torn_keep) {
  *torn_keep = -1;
  int last = -1;
  if (int error = last_byte(file, &last))
    return error;
  if (last != 0)
    return 0;  // empty, or whole
  int64_t length = 0;
  if (int error = file_length(file, &length))
    return error;
  char chunk[4096];
  int64_t end = length;  // the bytes before `end` are still to look at
  bool in_nuls = true;   // still passing over the NULs at the end
  int64_t keep = -1;     // the length to cut back to, once known
  while (end > 0 && keep < 0) {
    int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof chunk));
    if (int error = seek_file(file, from))
      return error;
    size_t want = static_cast<size_t>(end - from);
    size_t have = 0;
    while (have < want) {
      int error = 0;
      int64_t got = read_file(file, chunk + have, want - have, &error);
      if (got < 0)
        return error;
      if (got == 0)
        return 0;  // shorter than it said: nothing to cut
      have += static_cast<size_t>(got);
    }
    for (size_t i = want; i-- > 0 && keep < 0;) {
      if (in_nuls && chunk[i] == '\0')
        continue;
      in_nuls = false;
      if (chunk[i] == '\n')
        keep = from + static_cast<int64_t>(i) + 1;
    }
    end = from;
  }
  if (keep < 0)
    keep = 0;
  *torn_keep = keep;
  return 0;
}

static int cut_torn_tail(host_file* file, const node_file& f) {
  int64_t keep = -1;
  if (int error = torn_length(file, &keep))
    return error;
  if (keep < 0)
    return 0;
  if (int error = truncate_file(file, keep))
    return error;
  if (int error = sync_file(file))
    return error;
  console_line("Cut %s back to its last whole line (%s): a power loss had "
               "left its end unwritten.",
               text_of(f).c_str(), bytes_text(keep).c_str());
  return 0;
}

int cut_torn_end(const node_file& f, host_file* file) {
  int last = -1;
  if (int error = last_byte(file, &last))
    return error;
  if (last != 0)
    return 0;
  host_file writable;
  if (int error = open_existing(f, OPEN_READ_WRITE, &writable))
    return error;
  int error = cut_torn_tail(&writable, f);
  if (int close_error = close_file(&writable); !error)
    error = close_error;
  file->length = -1;  // asked of the host again
  return error;
}

op_status open_to_append(op_run& run, const node_file& f,
                         open_refusal refused, host_file* file, bool* opened) {
  *opened = false;
  if (int error = open_text_append(f, file)) {
    if (leave_alone(run, f, error))
      return OP_DONE;
    refused(text_of(f), error);
    return OP_STOP;
  }
  *opened = true;
  return OP_DONE;
}

// Whether appends in directory `dir` are guarded by a length record:
// asked once per directory a run appends in.
static bool guard_appends_in(const node_dir& dir) {
  static std::map<const directory*, bool> chosen;
  directory* record = nullptr;
  if (record_of(dir, &record) != 0)
    return false;
  auto known = chosen.find(record);
  if (known != chosen.end())
    return known->second;
  return chosen[record] = appends_may_show_stale_bytes(record->place.path);
}

op_status append_lines(op_run& run, const node_file& path,
                       const std::string& text, open_refusal refused,
                       bool* written, bool* created) {
  *written = false;
  *created = false;
  host_file file;
  bool opened = false;
  if (open_to_append(run, path, refused, &file, &opened) != OP_DONE)
    return OP_STOP;
  if (!opened)
    return OP_DONE;
  if (!file.created)
    if (int error = cut_torn_tail(&file, path))
      return fail_line_write(&file, path, error, 0);
  if (int error = note_append(run, path, &file))
    return fail_line_write(&file, path, error, 0);
  const node_dir& dir = *path.dir;
  // Where a power loss could leave the new length over stale bytes, a
  // record of the length comes first (ops/append_record.h).
  node_file record;
  if (guard_appends_in(dir)) {
    append_record r;
    r.name = path.name;
    r.made = file.created;
    int64_t length = 0;
    if (int error = file_length(&file, &length))
      return fail_line_write(&file, path, error, 0);
    r.before = length;
    // At most a line end before the lines, and each "\n" written as
    // CR LF (write_text).
    r.after = length + 2 + static_cast<int64_t>(text.size()) +
              static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
    record = file_in(dir, own_file_beside(path.name, OWN_APPEND_RECORD));
    if (int error = write_append_record(record, r))
      return fail_line_write(&file, path, error, 0);
  }
  bool line_end_done = false;
  int undo_error;
  if (int error = append_line(&file, text, &line_end_done, &undo_error))
    return fail_line_write(&file, path, error, undo_error);
  // On disk before the run says so: a power loss can then take the new
  // lines away whole, never leave their length without their bytes.
  int error = sync_file(&file);
  if (!error)
    error = close_file(&file);
  if (error)
    return fail_line_write(&file, path, error, 0);
  if (record.dir) {
    // The lines are whole: the record goes, durably before the run says
    // it appended them (the sync of the changed directories).
    // One that stays would have the next run take the lines back: the run
    // stops here and takes them back itself (undo_appends).
    if (int e = remove_file(record)) {
      console_line("Can't remove %s (%s); the lines for %s are taken back.",
                   text_of(record).c_str(), error_text(e).c_str(),
                   text_of(path).c_str());
      return OP_STOP;
    }
    note_changed_directory(run, dir);
  }
  if (file.created)
    note_changed_directory(run, dir);
  *written = true;
  *created = file.created;
  return OP_DONE;
}

void note_changed_directory(op_run& run, const node_dir& dir) {
  auto& dirs = run.unsynced_directories;
  if (std::none_of(dirs.begin(), dirs.end(),
                   [&](const node_dir* d) { return same_dir(*d, dir); }))
    dirs.push_back(&dir);
}

const node_dir& run_dir(op_run& run, const std::string& dos_dir) {
  for (const run_node& n : run.nodes)
    if (n.dir.text == dos_dir)
      return n.dir;
  for (const node_dir& d : run.other_dirs)
    if (d.text == dos_dir)
      return d;
  run.other_dirs.push_back(node_dir_at(dos_dir));
  return run.other_dirs.back();
}

op_status sync_changed_directories(op_run& run) {
  std::vector<const node_dir*> dirs;
  dirs.swap(run.unsynced_directories);
  for (const node_dir* dir : dirs)
    if (int error = sync_directory(*dir)) {
      console_print("Error %d (%s). Writing %s\n", error,
                    error_text(error).c_str(), dir->text.c_str());
      run.failed = true;
      return OP_STOP;
    }
  return OP_DONE;
}

static void sync_before_output(void* run) {
  sync_changed_directories(*static_cast<op_run*>(run));
}

durable_output::durable_output(op_run& run) {
  set_before_output(sync_before_output, &run);
}

durable_output::~durable_output() { set_before_output(nullptr, nullptr); }
