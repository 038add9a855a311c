#include "ops/effect.h"

#include <algorithm>
#include <cerrno>

#include "host/change_log.h"
#include "ops/append_record.h"
#include "ops/copy.h"
#include "ops/line_write.h"
#include "outbound/names.h"
#include "text/ascii.h"
#include "text/dos_path.h"
#include "text/format.h"
#include "text/wildcard.h"

namespace {

std::string directory_part(const std::string& path) {
  return split_search_pattern(path).directory;
}

// A directory's path without the separators that end it, so that
// "D:\OUT\" and "D:\OUT" compare equal.
std::string bare_directory(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
    dir.pop_back();
  return dir;
}

// The dry run's latest word on exactly `path`, or null.
const effect_name* named_exactly(const run_effect& e, const std::string& path) {
  for (auto it = e.names.rbegin(); it != e.names.rend(); ++it)
    if (it->path == path)
      return &*it;
  return nullptr;
}

// A file the dry run would have there whose name differs from `path`'s
// only in case, or null.
const effect_name* named_in_any_case(const run_effect& e,
                                     const std::string& path) {
  search_split want = split_search_pattern(path);
  for (auto it = e.names.rbegin(); it != e.names.rend(); ++it) {
    if (it->directory || !it->there)
      continue;
    search_split have = split_search_pattern(it->path);
    if (have.directory == want.directory &&
        ascii_iequal(have.name, want.name) &&
        named_exactly(e, it->path) == &*it)
      return &*it;
  }
  return nullptr;
}

void remember(op_run& run, const std::string& path,
              const std::vector<std::string>& parts, bool there) {
  effect_name n;
  n.path = path;
  n.parts = parts;
  n.there = there;
  run.effect.names.push_back(n);
}

// The length of the bytes that `parts` hold; 0 or the error.
int length_of(const std::vector<std::string>& parts, int64_t* length) {
  *length = 0;
  for (const std::string& part : parts) {
    host_file file;
    int64_t one = 0;
    int error = open_existing(part, OPEN_READ, &file);
    if (!error)
      error = file_length(&file, &one);
    close_file(&file);
    if (error)
      return error;
    *length += one;
  }
  return 0;
}

bool made_directory(const run_effect& e, const std::string& dir) {
  std::string bare = bare_directory(dir);
  for (const effect_name& n : e.names)
    if (n.directory && bare_directory(n.path) == bare)
      return true;
  return false;
}

// What making, renaming or removing a name in `dir` would meet.
int may_change(const op_run& run, const std::string& dir) {
  if (made_directory(run.effect, dir))
    return 0;
  return may_change_names(dir.empty() ? "." : dir);
}

// What removing or renaming `path` would meet: 0 for a regular file.
int regular_error(const op_run& run, const std::string& path) {
  if (const effect_name* n = named_exactly(run.effect, path))
    return n->there ? 0 : ENOENT;
  return regular_file_error(path);
}

// A flow or request file that a power loss left ending in NULs: the real
// step cuts it back to its last whole line before it appends or joins;
// the dry run says that it would. `file` is open on its bytes.
int say_torn_end(op_run& run, const std::string& path,
                 const std::string& bytes) {
  file_identity id;
  std::string key = bytes;
  if (identity_of(bytes, &id) == 0 && id.known)
    key = std::to_string(id.volume) + ":" + std::to_string(id.index);
  std::vector<std::string>& cut = run.effect.cut;
  if (std::find(cut.begin(), cut.end(), key) != cut.end())
    return 0;
  host_file file;
  int64_t keep = -1;
  int error = open_existing(bytes, OPEN_READ, &file);
  if (!error)
    error = torn_length(&file, &keep);
  close_file(&file);
  if (error || keep < 0)
    return 0;  // the real step meets the same, and says it there
  // The real step opens it to write, to cut it.
  if ((error = open_existing(bytes, OPEN_READ_WRITE, &file)) != 0)
    return error;
  close_file(&file);
  console_line("Would cut %s back to its last whole line (%s): a power "
               "loss had left its end unwritten.",
               path.c_str(), bytes_text(keep).c_str());
  cut.push_back(key);
  return 0;
}

// What opening an existing file to append would meet; an append of lines
// first cuts a torn end (said with `path`, the name the step was given).
int open_error(op_run& run, const std::string& path, const std::string& spelt,
               bool lines) {
  std::string bytes = fx_first_bytes(run, spelt);
  if (bytes.empty())
    return 0;  // one the run would make: empty, and the run's own
  host_file file;
  int error = open_existing(bytes, OPEN_READ_WRITE, &file);
  close_file(&file);
  if (!error && lines)
    error = say_torn_end(run, path, fx_bytes_of(run, spelt).back());
  return error;
}

// Poll and stop: the file opened to append nothing, so that it is there.
op_status touch_file(op_run& run, const std::string& path,
                     open_refusal refused, append_outcome* out) {
  host_file file;
  bool opened = false;
  if (open_to_append(run, path, refused, &file, &opened) != OP_DONE)
    return OP_STOP;
  if (!opened)
    return OP_DONE;
  out->created = file.created;
  out->spelt = path;
  if (file.created)
    note_changed_directory(run, directory_part(path));
  if (int error = close_file(&file)) {
    console_line("Can't close %s (%s).", path.c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return OP_DONE;
  }
  out->written = true;
  return OP_DONE;
}

int write_whole(const std::string& temp_path, const std::string& path,
                const std::string& existing, const std::string& text) {
  temp_file temp;
  if (int error = temp.create(temp_path, existing, LEFTOVER_REPLACED))
    return error;
  if (int error = write_file(&temp.file, text.data(), text.size()))
    return error;
  return existing.empty() ? temp.commit(path, COMMIT_NEW)
                          : temp.commit(existing, COMMIT_REPLACE);
}

// The directory above a zone or point directory.
std::string parent_of(const std::string& dir) {
  return directory_part(bare_directory(dir));
}

}  // namespace

// ---- Questions ----

int fx_look(const op_run& run, const std::string& path, std::string* spelt) {
  spelt->clear();
  if (const effect_name* n = named_exactly(run.effect, path);
      n && !n->directory && n->there) {
    *spelt = path;
    return 0;
  }
  search_split where = split_search_pattern(path);
  std::string directory = where.directory.empty() ? "." : where.directory;
  if (directory_error(directory) != ENOENT) {
    std::string name;
    int error = name_any_case(directory, where.name, &name);
    if (error && error != ENOENT)
      return error;
    if (!error) {
      std::string found = where.directory + name;
      const effect_name* n = named_exactly(run.effect, found);
      if (!n || n->there) {
        *spelt = found;
        return 0;
      }
    }
  }
  if (const effect_name* n = named_in_any_case(run.effect, path))
    *spelt = n->path;
  return 0;
}

int fx_exact(const op_run& run, const std::string& path, bool* there) {
  if (const effect_name* n = named_exactly(run.effect, path)) {
    *there = n->there && !n->directory;
    return 0;
  }
  *there = false;
  search_split where = split_search_pattern(path);
  std::string directory = where.directory.empty() ? "." : where.directory;
  if (directory_error(directory) == ENOENT)
    return 0;
  return exact_name(directory, where.name, there);
}

int fx_search(const op_run& run, const std::string& pattern,
              const std::vector<std::string>* names, search_kind kind,
              std::vector<found_file>* found) {
  int error = names ? search_named_files(pattern, *names, kind, found)
                    : search_files(pattern, kind, found);
  search_split split = split_search_pattern(pattern);
  if (error == ENOENT && made_directory(run.effect, split.directory))
    error = 0;
  if (error || run.effect.names.empty())
    return error;
  // What the run's steps have removed goes, and what they have made
  // comes, in its place in the name order.
  std::vector<found_file> seen;
  for (found_file& f : *found) {
    const effect_name* n = named_exactly(run.effect, split.directory + f.name);
    if (n && !n->there)
      continue;
    if (n && !n->directory)
      f.status_error = length_of(n->parts, &f.size);
    seen.push_back(std::move(f));
  }
  std::string upper_pattern = upper_copy(split.name);
  for (const effect_name& n : run.effect.names) {
    if (n.directory || !n.there || named_exactly(run.effect, n.path) != &n)
      continue;
    search_split at = split_search_pattern(n.path);
    bool own = !at.name.empty() && at.name[0] == '.';
    if (at.directory != split.directory || own != (kind == SEARCH_OWN) ||
        !wildcard_match(upper_pattern, upper_copy(at.name)))
      continue;
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const found_file& f) { return f.name == at.name; }))
      continue;
    found_file f;
    f.name = at.name;
    f.status_error = length_of(n.parts, &f.size);
    seen.push_back(f);
  }
  std::sort(seen.begin(), seen.end(),
            [](const found_file& a, const found_file& b) {
              return name_before(a.name, b.name);
            });
  *found = std::move(seen);
  return 0;
}

int fx_directory_error(const op_run& run, const std::string& path) {
  if (made_directory(run.effect, path))
    return 0;
  return directory_error(path);
}

std::vector<std::string> fx_bytes_of(const op_run& run,
                                     const std::string& path) {
  if (const effect_name* n = named_exactly(run.effect, path); n && n->there)
    return n->parts;
  return {path};
}

std::string fx_first_bytes(const op_run& run, const std::string& path) {
  std::vector<std::string> parts = fx_bytes_of(run, path);
  return parts.empty() ? "" : parts.front();
}

// ---- Steps ----
//
// Each step twice, the real effect's and the dry effect's; a run takes one
// table of them, chosen once (choose_effect).

namespace {

op_status real_append(op_run& run, const std::string& path,
                      const std::string& text, open_refusal refused,
                      append_outcome* out) {
  if (text.empty()) {
    op_status status = touch_file(run, path, refused, out);
    if (out->written && out->created)
      log_change("made " + path);
    return status;
  }
  bool created = false;
  op_status status =
      append_lines(run, path, text, refused, &out->written, &created);
  out->created = created;
  out->spelt = path;
  if (out->written) {
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    log_change(std::string(created ? "made " + path + " and " : "") +
               "appended " + std::to_string(lines) +
               (lines == 1 ? " line to " : " lines to ") + path);
  }
  return status;
}

op_status dry_append(op_run& run, const std::string& path,
                     const std::string& text, open_refusal refused,
                     append_outcome* out) {
  std::string spelt;
  int error = fx_look(run, path, &spelt);
  if (!error && !spelt.empty()) {
    error = open_error(run, path, spelt, !text.empty());
  } else if (!error) {
    error = may_change(run, directory_part(path));
    spelt = path;
    out->created = !error;
  }
  if (leave_alone(run, path, error))
    return OP_DONE;
  if (error) {
    refused(path, error);
    return OP_STOP;
  }
  if (out->created)
    remember(run, path, {}, true);
  // Lines are noted for the undo of a run that fails later, as the real
  // append notes them.
  appended_file a;
  a.path = spelt;
  a.created = out->created;
  if (!out->created)
    length_of(fx_bytes_of(run, spelt), &a.length);
  if (!text.empty() &&
      std::none_of(run.appended.begin(), run.appended.end(),
                   [&](const appended_file& b) { return b.path == a.path; }))
    run.appended.push_back(a);
  out->written = true;
  out->spelt = spelt;
  return OP_DONE;
}

int real_remove(op_run& run, const std::string& path) {
  int error = remove_file(path);
  if (!error) {
    note_changed_directory(run, directory_part(path));
    log_change("removed " + path);
  }
  return error;
}

int dry_remove(op_run& run, const std::string& path) {
  int error = regular_error(run, path);
  if (!error)
    error = may_change(run, directory_part(path));
  if (!error)
    remember(run, path, {}, false);
  return error;
}

int real_rename(op_run& run, const std::string& from, const std::string& to) {
  int error = rename_file(from, to);
  if (!error) {
    note_changed_directory(run, directory_part(from));
    note_changed_directory(run, directory_part(to));
    log_change("renamed " + from + " to " + to);
  }
  return error;
}

int dry_rename(op_run& run, const std::string& from, const std::string& to) {
  int error = regular_error(run, from);
  std::string spelt;
  if (!error && (error = fx_look(run, to, &spelt)) == 0 && !spelt.empty())
    error = EEXIST;
  if (!error)
    error = may_change(run, directory_part(to));
  if (!error) {
    std::vector<std::string> parts = fx_bytes_of(run, from);
    remember(run, from, {}, false);
    remember(run, to, parts, true);
  }
  return error;
}

join_report real_join(op_run&, const join_job& job) {
  join_report report = join_onto(job);
  if (report.result == JOINED || report.result == JOINED_UNFINISHED)
    log_change("joined " + job.source + " onto " + job.target);
  return report;
}

join_report dry_join(op_run& run, const join_job& job) {
  // The checks are made on the files whose bytes the two would hold: the
  // source's first, the target's last (where a packet's end is).
  std::vector<std::string> source = fx_bytes_of(run, job.source);
  std::vector<std::string> target = fx_bytes_of(run, job.target);
  join_report report;
  if (source.empty() || target.empty()) {
    report.result = JOINED;  // one of them would be a new, empty file
  } else {
    join_job asked = job;
    asked.source = source.front();
    asked.target = target.back();
    if (source.size() > 1)
      length_of({asked.source}, &asked.searched_size);
    // Once both open, the real join cuts a torn end off each flow file.
    host_file a, b;
    bool open = open_existing(asked.target, OPEN_READ, &a) == 0 &&
                open_existing(asked.source, OPEN_READ, &b) == 0;
    close_file(&a);
    close_file(&b);
    int error = 0;
    if (open && job.kind == JOIN_FLOW &&
        (error = say_torn_end(run, job.target, asked.target)) == 0)
      error = say_torn_end(run, job.source, asked.source);
    if (error) {
      report.reason = error_text(error);
      return report;
    }
    report = check_join(asked);
  }
  if (report.result != JOINED)
    return report;
  // What join_onto meets before it sets the source aside: a killed run's
  // joined file or record, a directory it may not change, an aside's name
  // taken.
  report.result = NOT_JOINED;
  bool there = false;
  for (own_file own : {OWN_JOIN_TEMP, OWN_JOIN_RECORD}) {
    std::string name = own_file_name(job.dir, job.node, own);
    if (fx_exact(run, name, &there) == 0 && there) {
      report.reason = "a killed run's " + name + " is still there";
      return report;
    }
  }
  std::string aside =
      aside_file_name(job.dir, job.node, base_name(job.source));
  std::string spelt;
  int error = may_change(run, directory_part(job.target));
  if (!error && !job.source_dir.empty() && job.source_dir != job.dir)
    error = may_change(run, job.source_dir);
  if (!error && fx_look(run, aside, &spelt) == 0 && !spelt.empty())
    error = EEXIST;
  if (error) {
    report.reason = error_text(error);
    return report;
  }
  report.result = JOINED;
  for (const std::string& part : source)
    target.push_back(part);
  remember(run, job.target, target, true);
  remember(run, job.source, {}, false);
  return report;
}

std::string real_join_aside(op_run&, const std::string& dir,
                            const destination& d, const std::string& aside,
                            const std::string& onto) {
  std::string why = join_set_aside(dir, d, aside, onto);
  if (why.empty())
    log_change("joined " + aside + ", which a killed run had set aside, onto " +
               onto);
  return why;
}

std::string dry_join_aside(op_run& run, const std::string& dir,
                           const destination&, const std::string& aside,
                           const std::string& onto) {
  std::string refusal = check_aside_join(fx_first_bytes(run, aside),
                                         fx_first_bytes(run, onto));
  int error = 0;
  if (refusal.empty() && aside_join_kind(aside) == JOIN_FLOW &&
      (error = say_torn_end(run, onto, fx_bytes_of(run, onto).back())) == 0)
    error = say_torn_end(run, aside, fx_first_bytes(run, aside));
  if (!error)
    error = may_change(run, dir);
  if (error)
    refusal = "can't join " + aside + " onto " + onto + " (" +
              copy_error_text(error) + ")";
  if (!refusal.empty())
    return refusal;
  std::vector<std::string> parts = fx_bytes_of(run, onto);
  for (const std::string& part : fx_bytes_of(run, aside))
    parts.push_back(part);
  remember(run, onto, parts, true);
  return "";
}

int real_write_whole(op_run&, const std::string& temp_path,
                     const std::string& path, const std::string& existing,
                     const std::string& text) {
  int error = write_whole(temp_path, path, existing, text);
  if (!error)
    log_change("wrote " + (existing.empty() ? path : existing));
  return error;
}

int dry_write_whole(op_run& run, const std::string&, const std::string& path,
                    const std::string& existing, const std::string&) {
  int error = existing.empty() ? 0 : regular_error(run, existing);
  if (!error)
    error = may_change(run, directory_part(path));
  if (!error)
    remember(run, existing.empty() ? path : existing, {}, true);
  return error;
}

int real_rewrite_begin(op_run&, fx_rewrite* r, const std::string& temp_path,
                       const std::string& like) {
  return r->temp.create(temp_path, like, LEFTOVER_REPLACED);
}

int dry_rewrite_begin(op_run& run, fx_rewrite* r,
                      const std::string& temp_path, const std::string&) {
  r->temp.path = temp_path;
  return may_change(run, directory_part(temp_path));
}

int real_rewrite_write(op_run&, fx_rewrite* r, const std::string& bytes) {
  return write_file(&r->temp.file, bytes.data(), bytes.size());
}

int dry_rewrite_write(op_run&, fx_rewrite*, const std::string&) { return 0; }

int real_rewrite_commit(op_run&, fx_rewrite* r, const std::string& path,
                        bool* committed) {
  int error = r->temp.commit(path, COMMIT_REPLACE);
  *committed = r->temp.committed;
  if (*committed)
    log_change("rewrote " + path);
  return error;
}

int dry_rewrite_commit(op_run&, fx_rewrite*, const std::string&,
                       bool* committed) {
  *committed = true;
  return 0;
}

int real_rewrite_discard(op_run&, fx_rewrite* r) { return r->temp.discard(); }

int dry_rewrite_discard(op_run&, fx_rewrite*) { return 0; }

void real_undo_appends(op_run& run) {
  for (const appended_file& a : run.appended)
    log_change("took back the lines the run had appended to " + a.path);
  undo_appends(run);
}

void dry_undo_appends(op_run& run) {
  for (const appended_file& a : run.appended)
    if (a.created)
      console_line("Would remove %s, which the failed run would have made.",
                   a.path.c_str());
    else
      console_line("Would cut %s back to the %s it had before the failed "
                   "run.",
                   a.path.c_str(), bytes_text(a.length).c_str());
  run.appended.clear();
}

// Cuts `path` back to `length` and makes that durable, or, with `remove`,
// removes it (a file that holds nothing but what the cut takes).
int real_cut_back(op_run& run, const std::string& path, int64_t length,
                  bool remove) {
  if (remove) {
    int error = remove_file(path);
    if (!error) {
      note_changed_directory(run, directory_part(path));
      log_change("removed " + path);
    }
    return error;
  }
  host_file file;
  int error = open_existing(path, OPEN_READ_WRITE, &file);
  if (!error)
    error = truncate_file(&file, length);
  if (!error)
    error = sync_file(&file);
  if (int close_error = close_file(&file); !error)
    error = close_error;
  if (!error)
    log_change("cut " + path + " back to " + bytes_text(length));
  return error;
}

int dry_cut_back(op_run& run, const std::string& path, int64_t,
                 bool remove) {
  if (remove)
    return dry_remove(run, path);
  host_file file;
  int error = open_existing(path, OPEN_READ_WRITE, &file);
  close_file(&file);
  return error;
}

int real_sync_directory(op_run&, const std::string& directory) {
  return sync_directory(directory);
}

int dry_sync_directory(op_run&, const std::string&) { return 0; }

int real_make_place(op_run& run, const std::string&, const node_place& place) {
  // A directory made is durable once the directory above it is synced.
  std::vector<std::string> made;
  for (const std::string& dir : {place.zone_directory, place.directory})
    if (!place.own && !dir.empty() && directory_error(dir) == ENOENT) {
      note_changed_directory(run, parent_of(dir));
      made.push_back(dir);
    }
  int error = make_place(place);
  for (const std::string& dir : made)
    if (!error)
      log_change("made the directory " + dir);
  return error;
}

int dry_make_place(op_run& run, const std::string& outbound,
                   const node_place& place) {
  if (place.own)
    return 0;
  for (const std::string& dir : {place.zone_directory, place.directory}) {
    if (dir.empty() || dir == outbound ||
        fx_directory_error(run, dir) != ENOENT)
      continue;
    if (int error = may_change(run, parent_of(dir)))
      return error;
    fx_say(run, "", "make the directory " + dir);
    effect_name n;
    n.path = dir;
    n.there = n.directory = true;
    run.effect.names.push_back(n);
  }
  return 0;
}

busy_result real_take_flag(op_run&, const std::string& dir,
                           const destination& d, busy_flags* flags,
                           std::string* flag_path, int* error) {
  return take_busy_flag(dir, d, flags, flag_path, error);
}

busy_result dry_take_flag(op_run& run, const std::string& dir,
                          const destination& d, busy_flags*,
                          std::string* flag_path, int* error) {
  busy_result result = look_for_busy_flags(dir, d, flag_path, error);
  if (result == BUSY_TAKEN)
    if ((*error = may_change(run, dir)) != 0)
      result = BUSY_FAILED;
  return result;
}

bool settle_killed(op_run& run, directory* place, const std::string& dir,
                   const destination& d, std::string* unsettled);

busy_result real_confirm_flag(op_run& run, const std::string& dir,
                              const destination& d, busy_flags* flags,
                              std::string* flag_path, int* error,
                              std::string* unsettled) {
  directory* place = nullptr;
  busy_result result =
      confirm_busy_flag(dir, d, flags, flag_path, error, &place);
  if (result == BUSY_TAKEN && !settle_killed(run, place, dir, d, unsettled)) {
    release_busy_flag(dir, d, flags);
    result = BUSY_FAILED;
  }
  return result;
}

busy_result dry_confirm_flag(op_run& run, const std::string& dir,
                             const destination& d, busy_flags*,
                             std::string*, int*, std::string* unsettled) {
  return settle_killed(run, nullptr, dir, d, unsettled) ? BUSY_TAKEN
                                                        : BUSY_FAILED;
}

// What the run has changed is on disk before a line says so: the line is
// collected, and the run's changed directories are synced before the
// collected lines are written (before_output, set while the run works).
// A sysop at a terminal sees each line as its work is done (and on disk),
// so that an interrupted run has shown what it did; elsewhere the lines go
// out together, after one sync.
void real_say(op_run&, const std::string& real, const std::string&) {
  if (real.empty())
    return;
  out_write(real);
  static const bool terminal = output_is_terminal();
  if (terminal)
    out_flush();
}

void dry_say(op_run&, const std::string&, const std::string& dry_text) {
  std::string lines;
  for (const std::string& line : split_lines(dry_text))
    lines += "Would " + line + "\n";
  out_write(lines);
}
}  // namespace

struct effect_steps {
  decltype(&real_append) append;
  decltype(&real_remove) remove;
  decltype(&real_rename) rename;
  decltype(&real_join) join;
  decltype(&real_join_aside) join_aside;
  decltype(&real_write_whole) write_whole;
  decltype(&real_rewrite_begin) rewrite_begin;
  decltype(&real_rewrite_write) rewrite_write;
  decltype(&real_rewrite_commit) rewrite_commit;
  decltype(&real_rewrite_discard) rewrite_discard;
  decltype(&real_undo_appends) undo_appends;
  decltype(&real_sync_directory) sync_directory;
  decltype(&real_cut_back) cut_back;
  decltype(&real_make_place) make_place;
  decltype(&real_take_flag) take_flag;
  decltype(&real_confirm_flag) confirm_flag;
  decltype(&real_say) say;
};

namespace {
const effect_steps real_steps = {
    real_append,         real_remove,          real_rename,
    real_join,           real_join_aside,      real_write_whole,
    real_rewrite_begin,  real_rewrite_write,   real_rewrite_commit,
    real_rewrite_discard, real_undo_appends,   real_sync_directory,
    real_cut_back,       real_make_place,     real_take_flag,       real_confirm_flag,
    real_say};
const effect_steps dry_steps = {
    dry_append,          dry_remove,           dry_rename,
    dry_join,            dry_join_aside,       dry_write_whole,
    dry_rewrite_begin,   dry_rewrite_write,    dry_rewrite_commit,
    dry_rewrite_discard, dry_undo_appends,     dry_sync_directory,
    dry_cut_back,        dry_make_place,      dry_take_flag,        dry_confirm_flag,
    dry_say};

// The length of a file, or -1 when it is gone; 0 or the error.
int length_or_gone(const std::string& path, int64_t* length) {
  *length = -1;
  host_file file;
  int error = open_existing(path, OPEN_READ, &file);
  if (error == ENOENT)
    return 0;
  if (!error)
    error = file_length(&file, length);
  close_file(&file);
  return error;
}

// What a cut-short append left (ops/append_record.h): the lines it may
// have left are taken back, said for people; the record itself stays for
// the caller to remove. False, with *why, when that cannot be done.
bool settle_append(op_run& run, const std::string& record_path,
                   std::string* why) {
  std::string text;
  host_file file;
  int error = open_existing(record_path, OPEN_READ, &file);
  char buffer[512];
  while (!error && text.size() < 4096) {
    int64_t got = read_file(&file, buffer, sizeof buffer, &error);
    if (got <= 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close_file(&file);
  if (error) {
    *why = "can't read " + record_path + " (" + copy_error_text(error) + ")";
    return false;
  }
  append_record r;
  if (!read_append_record(text, &r))
    return true;  // cut before its sync: the append never began
  // Only a flow or request file of the record's own node, in its own
  // directory, is ever cut: a record that names anything else (another
  // node's file, a path) names nothing this node's flag guards.
  long high = 0, low = 0;
  queued_kind kind;
  char flavour = 0;
  std::string own = base_name(record_path);  // .kavri-NNNNnnnn.len
  if (base_name(r.name) != r.name ||
      !read_outbound_name(r.name, &high, &low, &kind, &flavour) ||
      (kind != QUEUED_FLOW && kind != QUEUED_REQUEST) ||
      own.size() < 15 || !ascii_iequal(r.name.substr(0, 8), own.substr(7, 8)))
    return true;
  std::string path = directory_part(record_path) + r.name;
  int64_t length = -1;
  if ((error = length_or_gone(path, &length)) != 0) {
    *why = "can't read the length of " + path + " (" +
           copy_error_text(error) + ")";
    return false;
  }
  int64_t keep = append_cut_back(r, length);
  if (keep < 0)
    return true;
  bool remove = r.made && keep == 0;
  if ((error = run.effect.steps->cut_back(run, path, keep, remove)) != 0) {
    *why = "can't take back what a run that was cut off appended to " +
           path + " (" + copy_error_text(error) + ")";
    return false;
  }
  if (remove)
    fx_say(run,
           "Removed " + path + ", which a run that was cut off had made "
           "for lines it never finished.\n",
           "remove " + path + ", which a run that was cut off had made for "
           "lines it never finished");
  else
    fx_say(run,
           "Cut " + path + " back to the " + bytes_text(keep) +
               " it had before a run that was cut off appended to it.\n",
           "cut " + path + " back to the " + bytes_text(keep) +
               " it had before a run that was cut off appended to it");
  return true;
}

// The settling of what a killed run left of a join of node `d` in `dir`
// (ops/join.h, its table of states), step by step through the run's
// effect: the real run takes each step, the dry run says it. `place` is
// the directory the real run holds the flag in, for the quick look that
// finds nothing left (null: not asked).
bool settle_killed(op_run& run, directory* place, const std::string& dir,
                   const destination& d, std::string* unsettled) {
  bool left = true;
  if (place && killed_join_left(*place, d, &left) == 0 && !left)
    return true;
  killed_join k;
  std::string why, aside;
  auto give_up = [&] {
    *unsettled = "a killed run's join is unsettled: " + why;
    if (k.record)
      *unsettled += "; its record is " + k.record_path;
    if (!aside.empty())
      *unsettled += " and its set-aside file " + aside;
    return false;
  };
  auto removed = [&](const std::string& path) {
    int e = fx_remove(run, path);
    if (e && e != ENOENT) {
      why = "can't remove " + path + " (" + copy_error_text(e) + ")";
      return false;
    }
    return true;
  };
  auto synced = [&] {
    if (int e = fx_sync_directory(run, dir)) {
      why = "can't make " + dir + " durable (" + copy_error_text(e) + ")";
      return false;
    }
    return true;
  };
  if (!find_killed_join(dir, d, &k, &why)) {
    aside = k.named_aside;
    return give_up();
  }
  for (const std::string& leftover : k.leftovers)
    if (!removed(leftover))
      return give_up();
  if (k.append_record) {
    if (!settle_append(run, k.append_record_path, &why))
      return give_up();
    // Durable before any other program appends to the file: a record
    // that came back would cut that program's lines.
    if (!removed(k.append_record_path) || !synced())
      return give_up();
  }
  // X alone: a join that never set its source aside.
  if (!k.record)
    return (!k.temp || removed(k.temp_path)) || give_up();
  aside = k.named_aside;
  if (k.rebuild && !removed(k.rebuild_path))
    return give_up();
  for (const std::string& a : k.asides) {
    aside = a;
    // R and A, no X: T holds A's lines.
    if (!k.temp) {
      if (!removed(a) || !synced())
        return give_up();
      continue;
    }
    // R, A and X: A's lines are in A alone. Back under its own name, or
    // joined onto the file that came in its place.
    std::string back = put_back_name(dir, d, a, k.target), spelt;
    if (back.empty()) {
      why = "the record does not name the target of " + a;
      return give_up();
    }
    if (int e = fx_look(run, back, &spelt)) {
      why = "can't put " + a + " back as " + back + " (" +
            copy_error_text(e) + ")";
      return give_up();
    }
    if (spelt.empty()) {
      if (int e = fx_rename(run, a, back)) {
        why = "can't put " + a + " back as " + back + " (" +
              copy_error_text(e) + ")";
        return give_up();
      }
      if (!synced())
        return give_up();
      fx_say(run, "Put back " + back + ", which a killed run had set aside.\n",
             "put back " + back + ", which a killed run had set aside");
      continue;
    }
    why = run.effect.steps->join_aside(run, dir, d, a, spelt);
    if (!why.empty())
      return give_up();
    fx_say(run,
           "Joined " + a + ", which a killed run had set aside, onto " +
               spelt + ".\n",
           "join " + a + ", which a killed run had set aside, onto " + spelt);
    if (!removed(a) || !synced())
      return give_up();
  }
  if ((k.temp && !removed(k.temp_path)) || !removed(k.record_path))
    return give_up();
  return true;
}
}  // namespace

void choose_effect(op_run& run) {
  run.effect.steps =
      run.options.effect == EFFECT_DRY ? &dry_steps : &real_steps;
}

op_status fx_append(op_run& run, const std::string& path,
                    const std::string& text, open_refusal refused,
                    append_outcome* out) {
  *out = append_outcome();
  return run.effect.steps->append(run, path, text, refused, out);
}

int fx_remove(op_run& run, const std::string& path) {
  return run.effect.steps->remove(run, path);
}

int fx_rename(op_run& run, const std::string& from, const std::string& to) {
  return run.effect.steps->rename(run, from, to);
}

join_report fx_join(op_run& run, const join_job& job) {
  return run.effect.steps->join(run, job);
}

bool fx_report_join(op_run& run, const join_report& report,
                    const std::string& source, const std::string& target,
                    const std::string& next_run, join_kind kind) {
  if (report.result == JOINED || report.result == JOINED_UNFINISHED)
    fx_say(run, "Appending: " + source + "\nTo:        " + target + "\n",
           kind == JOIN_PACKET ? "merge " + source + " into " + target
                               : "append " + source + " to " + target);
  return report_join_trouble(report, source, target, next_run);
}

int fx_write_whole(op_run& run, const std::string& temp_path,
                   const std::string& path, const std::string& existing,
                   const std::string& text) {
  return run.effect.steps->write_whole(run, temp_path, path, existing, text);
}

int fx_rewrite_begin(op_run& run, fx_rewrite* r, const std::string& temp_path,
                     const std::string& like) {
  return run.effect.steps->rewrite_begin(run, r, temp_path, like);
}

int fx_rewrite_write(op_run& run, fx_rewrite* r, const std::string& bytes) {
  return run.effect.steps->rewrite_write(run, r, bytes);
}

int fx_rewrite_commit(op_run& run, fx_rewrite* r, const std::string& path,
                      bool* committed) {
  return run.effect.steps->rewrite_commit(run, r, path, committed);
}

int fx_rewrite_discard(op_run& run, fx_rewrite* r) {
  return run.effect.steps->rewrite_discard(run, r);
}

void fx_undo_appends(op_run& run) { run.effect.steps->undo_appends(run); }

int fx_sync_directory(op_run& run, const std::string& directory) {
  return run.effect.steps->sync_directory(run, directory);
}

int fx_make_place(op_run& run, const std::string& outbound,
                  const node_place& place) {
  return run.effect.steps->make_place(run, outbound, place);
}

busy_result fx_take_flag(op_run& run, const std::string& dir,
                         const destination& d, busy_flags* flags,
                         std::string* flag_path, int* error) {
  return run.effect.steps->take_flag(run, dir, d, flags, flag_path, error);
}

busy_result fx_confirm_flag(op_run& run, const std::string& dir,
                            const destination& d, busy_flags* flags,
                            std::string* flag_path, int* error,
                            std::string* unsettled) {
  return run.effect.steps->confirm_flag(run, dir, d, flags, flag_path, error,
                                        unsettled);
}

void fx_say(op_run& run, const std::string& real,
            const std::string& dry_text) {
  run.effect.steps->say(run, real, dry_text);
}
