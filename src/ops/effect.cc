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

// A directory's path without the separators that end it, so that
// "D:\OUT\" and "D:\OUT" compare equal.
std::string bare_directory(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
    dir.pop_back();
  return dir;
}

// The dry run's latest word on exactly `f`, or null.
const effect_name* named_exactly(const run_effect& e, const node_file& f) {
  for (auto it = e.names.rbegin(); it != e.names.rend(); ++it)
    if (same_name(it->file, f))
      return &*it;
  return nullptr;
}

// A file the dry run would have there whose name differs from `f`'s only
// in case, or null.
const effect_name* named_in_any_case(const run_effect& e, const node_file& f) {
  for (auto it = e.names.rbegin(); it != e.names.rend(); ++it) {
    if (!it->there)
      continue;
    if (same_dir(*it->file.dir, *f.dir) &&
        ascii_iequal(it->file.name, f.name) &&
        named_exactly(e, it->file) == &*it)
      return &*it;
  }
  return nullptr;
}

void remember(op_run& run, const node_file& f,
              const std::vector<node_file>& parts, bool there) {
  effect_name n;
  n.file = f;
  n.parts = parts;
  n.there = there;
  run.effect.names.push_back(n);
}

// The length of the bytes that `parts` hold; 0 or the error.
int length_of(const std::vector<node_file>& parts, int64_t* length) {
  *length = 0;
  for (const node_file& part : parts) {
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
  for (const std::string& made : e.made_directories)
    if (bare_directory(made) == bare)
      return true;
  return false;
}

// What making, renaming or removing a name in `dir` would meet.
int may_change(const op_run& run, const node_dir& dir) {
  if (made_directory(run.effect, dir.text))
    return 0;
  return may_change_names(dir);
}

// The same for a directory known by its DOS path alone (the one above a
// directory the run makes).
int may_change_at(const op_run& run, const std::string& dir) {
  if (made_directory(run.effect, dir))
    return 0;
  return may_change_names(dir.empty() ? "." : dir);
}

// What removing or renaming `f` would meet: 0 for a regular file.
int regular_error(const op_run& run, const node_file& f) {
  if (const effect_name* n = named_exactly(run.effect, f))
    return n->there ? 0 : ENOENT;
  return regular_file_error(f);
}

// A flow or request file that a power loss left ending in NULs: the real
// step cuts it back to its last whole line before it appends or joins;
// the dry run says that it would. `bytes` holds its last bytes; `shown`
// is the name the step was given.
int say_torn_end(op_run& run, const node_file& shown, const node_file& bytes) {
  file_identity id;
  std::string key = text_of(bytes);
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
               text_of(shown).c_str(), bytes_text(keep).c_str());
  cut.push_back(key);
  return 0;
}

// What opening an existing file to append would meet; an append of lines
// first cuts a torn end (said with `f`, the name the step was given).
int open_error(op_run& run, const node_file& f, const node_file& spelt,
               bool lines) {
  node_file bytes;
  if (!fx_first_bytes(run, spelt, &bytes))
    return 0;  // one the run would make: empty, and the run's own
  host_file file;
  int error = open_existing(bytes, OPEN_READ_WRITE, &file);
  close_file(&file);
  if (!error && lines)
    error = say_torn_end(run, f, fx_bytes_of(run, spelt).back());
  return error;
}

// Poll and stop: the file opened to append nothing, so that it is there.
op_status touch_file(op_run& run, const node_file& f, open_refusal refused,
                     append_outcome* out) {
  host_file file;
  bool opened = false;
  if (open_to_append(run, f, refused, &file, &opened) != OP_DONE)
    return OP_STOP;
  if (!opened)
    return OP_DONE;
  out->created = file.created;
  out->spelt = f;
  if (file.created)
    note_changed_directory(run, *f.dir);
  if (int error = close_file(&file)) {
    console_line("Can't close %s (%s).", text_of(f).c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return OP_DONE;
  }
  out->written = true;
  return OP_DONE;
}

int write_whole(const node_file& temp_name, const node_file& f,
                const std::string& existing, const std::string& text) {
  temp_file temp;
  if (int error = create_temp_file(&temp, temp_name, existing,
                                   LEFTOVER_REPLACED))
    return error;
  if (int error = write_file(&temp.file, text.data(), text.size()))
    return error;
  return existing.empty() ? temp.commit(f.name, COMMIT_NEW)
                          : temp.commit(existing, COMMIT_REPLACE);
}

// The directory above a zone or point directory.
std::string parent_of(const std::string& dir) {
  return split_search_pattern(bare_directory(dir)).directory;
}

// The first file of `f`'s bytes, or `f` itself where the run would make
// it empty: what a check opens.
node_file first_or_self(const op_run& run, const node_file& f) {
  node_file first;
  return fx_first_bytes(run, f, &first) ? first : f;
}

}  // namespace

// ---- Questions ----

int fx_look(const op_run& run, const node_file& f, std::string* spelt) {
  spelt->clear();
  if (const effect_name* n = named_exactly(run.effect, f); n && n->there) {
    *spelt = f.name;
    return 0;
  }
  std::string name;
  int error = name_any_case(f, &name);
  if (error && error != ENOENT)
    return error;
  if (!error) {
    const effect_name* n = named_exactly(run.effect, file_in(*f.dir, name));
    if (!n || n->there) {
      *spelt = name;
      return 0;
    }
  }
  if (const effect_name* n = named_in_any_case(run.effect, f))
    *spelt = n->file.name;
  return 0;
}

int fx_exact(const op_run& run, const node_file& f, bool* there) {
  if (const effect_name* n = named_exactly(run.effect, f)) {
    *there = n->there;
    return 0;
  }
  return exact_name(f, there);
}

int fx_search(const op_run& run, const node_dir& dir,
              const std::string& pattern,
              const std::vector<std::string>* names, search_kind kind,
              std::vector<found_file>* found) {
  int error = names ? search_named_files(dir, pattern, *names, kind, found)
                    : search_files(dir, pattern, kind, found);
  if (error == ENOENT && made_directory(run.effect, dir.text))
    error = 0;
  if (error || run.effect.names.empty())
    return error;
  // What the run's steps have removed goes, and what they have made
  // comes, in its place in the name order.
  std::vector<found_file> seen;
  for (found_file& f : *found) {
    const effect_name* n = named_exactly(run.effect, file_in(dir, f.name));
    if (n && !n->there)
      continue;
    if (n)
      f.status_error = length_of(n->parts, &f.size);
    seen.push_back(std::move(f));
  }
  std::string upper_pattern = upper_copy(pattern);
  for (const effect_name& n : run.effect.names) {
    if (!n.there || named_exactly(run.effect, n.file) != &n ||
        !same_dir(*n.file.dir, dir))
      continue;
    const std::string& name = n.file.name;
    bool own = !name.empty() && name[0] == '.';
    if (own != (kind == SEARCH_OWN) ||
        !wildcard_match(upper_pattern, upper_copy(name)))
      continue;
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const found_file& f) { return f.name == name; }))
      continue;
    found_file f;
    f.name = name;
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

int fx_directory_error(const op_run& run, const node_dir& dir) {
  if (made_directory(run.effect, dir.text))
    return 0;
  return directory_error(dir);
}

std::vector<node_file> fx_bytes_of(const op_run& run, const node_file& f) {
  if (const effect_name* n = named_exactly(run.effect, f); n && n->there)
    return n->parts;
  return {f};
}

bool fx_first_bytes(const op_run& run, const node_file& f, node_file* first) {
  std::vector<node_file> parts = fx_bytes_of(run, f);
  if (parts.empty())
    return false;
  *first = parts.front();
  return true;
}

// ---- Steps ----
//
// Each step twice, the real effect's and the dry effect's; a run takes one
// table of them, chosen once (choose_effect).

namespace {

op_status real_append(op_run& run, const node_file& f, const std::string& text,
                      open_refusal refused, append_outcome* out) {
  if (text.empty()) {
    op_status status = touch_file(run, f, refused, out);
    if (out->written && out->created)
      log_change("made " + text_of(f));
    return status;
  }
  bool created = false;
  op_status status =
      append_lines(run, f, text, refused, &out->written, &created);
  out->created = created;
  out->spelt = f;
  if (out->written) {
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    std::string path = text_of(f);
    log_change(std::string(created ? "made " + path + " and " : "") +
               "appended " + std::to_string(lines) +
               (lines == 1 ? " line to " : " lines to ") + path);
  }
  return status;
}

op_status dry_append(op_run& run, const node_file& f, const std::string& text,
                     open_refusal refused, append_outcome* out) {
  std::string spelt_name;
  node_file spelt = f;
  int error = fx_look(run, f, &spelt_name);
  if (!error && !spelt_name.empty()) {
    spelt = file_in(*f.dir, spelt_name);
    error = open_error(run, f, spelt, !text.empty());
  } else if (!error) {
    error = may_change(run, *f.dir);
    out->created = !error;
  }
  if (leave_alone(run, f, error))
    return OP_DONE;
  if (error) {
    refused(text_of(f), error);
    return OP_STOP;
  }
  if (out->created)
    remember(run, f, {}, true);
  // Lines are noted for the undo of a run that fails later, as the real
  // append notes them.
  appended_file a;
  a.file = spelt;
  a.created = out->created;
  if (!out->created)
    length_of(fx_bytes_of(run, spelt), &a.length);
  if (!text.empty() &&
      std::none_of(run.appended.begin(), run.appended.end(),
                   [&](const appended_file& b) {
                     return same_name(b.file, a.file);
                   }))
    run.appended.push_back(a);
  out->written = true;
  out->spelt = spelt;
  return OP_DONE;
}

int real_remove(op_run& run, const node_file& f) {
  int error = remove_file(f);
  if (!error) {
    note_changed_directory(run, *f.dir);
    log_change("removed " + text_of(f));
  }
  return error;
}

int dry_remove(op_run& run, const node_file& f) {
  int error = regular_error(run, f);
  if (!error)
    error = may_change(run, *f.dir);
  if (!error)
    remember(run, f, {}, false);
  return error;
}

int real_rename(op_run& run, const node_file& from, const node_file& to) {
  int error = rename_file(from, to);
  if (!error) {
    note_changed_directory(run, *from.dir);
    note_changed_directory(run, *to.dir);
    log_change("renamed " + text_of(from) + " to " + text_of(to));
  }
  return error;
}

int dry_rename(op_run& run, const node_file& from, const node_file& to) {
  int error = regular_error(run, from);
  std::string spelt;
  if (!error && (error = fx_look(run, to, &spelt)) == 0 && !spelt.empty())
    error = EEXIST;
  if (!error)
    error = may_change(run, *to.dir);
  if (!error) {
    std::vector<node_file> parts = fx_bytes_of(run, from);
    remember(run, from, {}, false);
    remember(run, to, parts, true);
  }
  return error;
}

join_report real_join(op_run&, const join_job& job) {
  join_report report = join_onto(job);
  if (report.result == JOINED || report.result == JOINED_UNFINISHED)
    log_change("joined " + text_of(job.source) + " onto " +
               text_of(job.target));
  return report;
}

join_report dry_join(op_run& run, const join_job& job) {
  // The checks are made on the files whose bytes the two would hold: the
  // source's first, the target's last (where a packet's end is).
  std::vector<node_file> source = fx_bytes_of(run, job.source);
  std::vector<node_file> target = fx_bytes_of(run, job.target);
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
    node_file name = file_in(*job.dir, own_file_name(job.node, own));
    if (fx_exact(run, name, &there) == 0 && there) {
      report.reason = "a killed run's " + text_of(name) + " is still there";
      return report;
    }
  }
  node_file aside =
      file_in(*job.dir, aside_file_name(job.node, job.source.name));
  std::string spelt;
  int error = may_change(run, *job.target.dir);
  if (!error && !same_dir(*job.source.dir, *job.dir))
    error = may_change(run, *job.source.dir);
  if (!error && fx_look(run, aside, &spelt) == 0 && !spelt.empty())
    error = EEXIST;
  if (error) {
    report.reason = error_text(error);
    return report;
  }
  report.result = JOINED;
  for (const node_file& part : source)
    target.push_back(part);
  remember(run, job.target, target, true);
  remember(run, job.source, {}, false);
  return report;
}

std::string real_join_aside(op_run&, const destination& d,
                            const node_file& aside, const node_file& onto) {
  std::string why = join_set_aside(d, aside, onto);
  if (why.empty())
    log_change("joined " + text_of(aside) +
               ", which a killed run had set aside, onto " + text_of(onto));
  return why;
}

std::string dry_join_aside(op_run& run, const destination&,
                           const node_file& aside, const node_file& onto) {
  std::string refusal = check_aside_join(first_or_self(run, aside),
                                         first_or_self(run, onto));
  int error = 0;
  if (refusal.empty() && aside_join_kind(aside.name) == JOIN_FLOW &&
      (error = say_torn_end(run, onto, fx_bytes_of(run, onto).back())) == 0)
    error = say_torn_end(run, aside, first_or_self(run, aside));
  if (!error)
    error = may_change(run, *aside.dir);
  if (error)
    refusal = "can't join " + text_of(aside) + " onto " + text_of(onto) +
              " (" + copy_error_text(error) + ")";
  if (!refusal.empty())
    return refusal;
  std::vector<node_file> parts = fx_bytes_of(run, onto);
  for (const node_file& part : fx_bytes_of(run, aside))
    parts.push_back(part);
  remember(run, onto, parts, true);
  return "";
}

int real_write_whole(op_run&, const node_file& temp, const node_file& f,
                     const std::string& existing, const std::string& text) {
  int error = write_whole(temp, f, existing, text);
  if (!error)
    log_change("wrote " +
               text_of(existing.empty() ? f : file_in(*f.dir, existing)));
  return error;
}

int dry_write_whole(op_run& run, const node_file&, const node_file& f,
                    const std::string& existing, const std::string&) {
  node_file written = existing.empty() ? f : file_in(*f.dir, existing);
  int error = existing.empty() ? 0 : regular_error(run, written);
  if (!error)
    error = may_change(run, *f.dir);
  if (!error)
    remember(run, written, {}, true);
  return error;
}

int real_rewrite_begin(op_run&, fx_rewrite* r, const node_file& temp,
                       const node_file& like) {
  r->file = temp;
  return create_temp_file(&r->temp, temp, like.name, LEFTOVER_REPLACED);
}

int dry_rewrite_begin(op_run& run, fx_rewrite* r, const node_file& temp,
                      const node_file&) {
  r->file = temp;
  return may_change(run, *temp.dir);
}

int real_rewrite_write(op_run&, fx_rewrite* r, const std::string& bytes) {
  return write_file(&r->temp.file, bytes.data(), bytes.size());
}

int dry_rewrite_write(op_run&, fx_rewrite*, const std::string&) { return 0; }

int real_rewrite_commit(op_run&, fx_rewrite* r, const node_file& f,
                        bool* committed) {
  int error = r->temp.commit(f.name, COMMIT_REPLACE);
  *committed = r->temp.committed;
  if (*committed)
    log_change("rewrote " + text_of(f));
  return error;
}

int dry_rewrite_commit(op_run&, fx_rewrite*, const node_file&,
                       bool* committed) {
  *committed = true;
  return 0;
}

int real_rewrite_discard(op_run&, fx_rewrite* r) { return r->temp.discard(); }

int dry_rewrite_discard(op_run&, fx_rewrite*) { return 0; }

void real_undo_appends(op_run& run) {
  for (const appended_file& a : run.appended)
    log_change("took back the lines the run had appended to " +
               text_of(a.file));
  undo_appends(run);
}

void dry_undo_appends(op_run& run) {
  for (const appended_file& a : run.appended)
    if (a.created)
      console_line("Would remove %s, which the failed run would have made.",
                   text_of(a.file).c_str());
    else
      console_line("Would cut %s back to the %s it had before the failed "
                   "run.",
                   text_of(a.file).c_str(), bytes_text(a.length).c_str());
  run.appended.clear();
}

// Cuts `f` back to `length` and makes that durable, or, with `remove`,
// removes it (a file that holds nothing but what the cut takes).
int real_cut_back(op_run& run, const node_file& f, int64_t length,
                  bool remove) {
  if (remove)
    return real_remove(run, f);
  host_file file;
  int error = open_existing(f, OPEN_READ_WRITE, &file);
  if (!error)
    error = truncate_file(&file, length);
  if (!error)
    error = sync_file(&file);
  if (int close_error = close_file(&file); !error)
    error = close_error;
  if (!error)
    log_change("cut " + text_of(f) + " back to " + bytes_text(length));
  return error;
}

int dry_cut_back(op_run& run, const node_file& f, int64_t, bool remove) {
  if (remove)
    return dry_remove(run, f);
  host_file file;
  int error = open_existing(f, OPEN_READ_WRITE, &file);
  close_file(&file);
  return error;
}

int real_sync_directory(op_run&, const node_dir& dir) {
  return sync_directory(dir);
}

int dry_sync_directory(op_run&, const node_dir&) { return 0; }

int real_make_place(op_run& run, const std::string&, const node_place& place) {
  // A directory made is durable once the directory above it is synced.
  std::vector<std::string> made;
  for (const std::string& dir : {place.zone_directory, place.directory})
    if (!place.own && !dir.empty() && directory_error(dir) == ENOENT) {
      note_changed_directory(run, run_dir(run, parent_of(dir)));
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
    if (dir.empty() || dir == outbound || made_directory(run.effect, dir) ||
        directory_error(dir) != ENOENT)
      continue;
    if (int error = may_change_at(run, parent_of(dir)))
      return error;
    fx_say(run, "", "make the directory " + dir);
    run.effect.made_directories.push_back(dir);
  }
  return 0;
}

busy_result real_take_flag(op_run&, const node_dir& dir, const destination& d,
                           busy_flags* flags, std::string* flag_path,
                           int* error) {
  return take_busy_flag(dir.text, d, flags, flag_path, error);
}

busy_result dry_take_flag(op_run& run, const node_dir& dir,
                          const destination& d, busy_flags*,
                          std::string* flag_path, int* error) {
  busy_result result = look_for_busy_flags(dir.text, d, flag_path, error);
  if (result == BUSY_TAKEN)
    if ((*error = may_change(run, dir)) != 0)
      result = BUSY_FAILED;
  return result;
}

bool settle_killed(op_run& run, directory* place, const node_dir& dir,
                   const destination& d, std::string* unsettled);

busy_result real_confirm_flag(op_run& run, const node_dir& dir,
                              const destination& d, busy_flags* flags,
                              std::string* flag_path, int* error,
                              std::string* unsettled) {
  directory* place = nullptr;
  busy_result result =
      confirm_busy_flag(dir.text, d, flags, flag_path, error, &place);
  if (result == BUSY_TAKEN && !settle_killed(run, place, dir, d, unsettled)) {
    release_busy_flag(dir.text, d, flags);
    result = BUSY_FAILED;
  }
  return result;
}

busy_result dry_confirm_flag(op_run& run, const node_dir& dir,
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
int length_or_gone(const node_file& f, int64_t* length) {
  *length = -1;
  host_file file;
  int error = open_existing(f, OPEN_READ, &file);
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
bool settle_append(op_run& run, const node_file& record, std::string* why) {
  std::string text;
  host_file file;
  int error = open_existing(record, OPEN_READ, &file);
  char buffer[512];
  while (!error && text.size() < 4096) {
    int64_t got = read_file(&file, buffer, sizeof buffer, &error);
    if (got <= 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close_file(&file);
  if (error) {
    *why = "can't read " + text_of(record) + " (" + copy_error_text(error) +
           ")";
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
  const std::string& own = record.name;  // .kavri-NNNNnnnn.len
  if (base_name(r.name) != r.name ||
      !read_outbound_name(r.name, &high, &low, &kind, &flavour) ||
      (kind != QUEUED_FLOW && kind != QUEUED_REQUEST) ||
      own.size() < 15 || !ascii_iequal(r.name.substr(0, 8), own.substr(7, 8)))
    return true;
  node_file guarded = file_in(*record.dir, r.name);
  std::string path = text_of(guarded);
  int64_t length = -1;
  if ((error = length_or_gone(guarded, &length)) != 0) {
    *why = "can't read the length of " + path + " (" +
           copy_error_text(error) + ")";
    return false;
  }
  int64_t keep = append_cut_back(r, length);
  if (keep < 0)
    return true;
  bool remove = r.made && keep == 0;
  if ((error = run.effect.steps->cut_back(run, guarded, keep, remove)) != 0) {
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
bool settle_killed(op_run& run, directory* place, const node_dir& dir,
                   const destination& d, std::string* unsettled) {
  bool left = true;
  if (place && killed_join_left(*place, d, &left) == 0 && !left)
    return true;
  killed_join k;
  std::string why, aside;
  auto give_up = [&] {
    *unsettled = "a killed run's join is unsettled: " + why;
    if (k.record)
      *unsettled += "; its record is " + text_of(k.record_at);
    if (!aside.empty())
      *unsettled += " and its set-aside file " + aside;
    return false;
  };
  auto removed = [&](const node_file& f) {
    int e = fx_remove(run, f);
    if (e && e != ENOENT) {
      why = "can't remove " + text_of(f) + " (" + copy_error_text(e) + ")";
      return false;
    }
    return true;
  };
  auto synced = [&] {
    if (int e = fx_sync_directory(run, dir)) {
      why = "can't make " + dir.text + " durable (" + copy_error_text(e) +
            ")";
      return false;
    }
    return true;
  };
  if (!find_killed_join(dir, d, &k, &why)) {
    aside = k.named_aside;
    return give_up();
  }
  for (const node_file& leftover : k.leftovers)
    if (!removed(leftover))
      return give_up();
  if (k.append_record) {
    if (!settle_append(run, k.append_record_at, &why))
      return give_up();
    // Durable before any other program appends to the file: a record
    // that came back would cut that program's lines.
    if (!removed(k.append_record_at) || !synced())
      return give_up();
  }
  // X alone: a join that never set its source aside.
  if (!k.record)
    return (!k.temp || removed(k.temp_at)) || give_up();
  aside = k.named_aside;
  if (k.rebuild && !removed(k.rebuild_at))
    return give_up();
  for (const node_file& a : k.asides) {
    aside = text_of(a);
    // R and A, no X: T holds A's lines.
    if (!k.temp) {
      if (!removed(a) || !synced())
        return give_up();
      continue;
    }
    // R, A and X: A's lines are in A alone. Back under its own name, or
    // joined onto the file that came in its place.
    std::string back_name = put_back_name(d, a.name, k.target), spelt;
    if (back_name.empty()) {
      why = "the record does not name the target of " + aside;
      return give_up();
    }
    node_file back = file_in(dir, back_name);
    if (int e = fx_look(run, back, &spelt)) {
      why = "can't put " + aside + " back as " + text_of(back) + " (" +
            copy_error_text(e) + ")";
      return give_up();
    }
    if (spelt.empty()) {
      if (int e = fx_rename(run, a, back)) {
        why = "can't put " + aside + " back as " + text_of(back) + " (" +
              copy_error_text(e) + ")";
        return give_up();
      }
      if (!synced())
        return give_up();
      fx_say(run,
             "Put back " + text_of(back) +
                 ", which a killed run had set aside.\n",
             "put back " + text_of(back) + ", which a killed run had set aside");
      continue;
    }
    node_file onto = file_in(dir, spelt);
    why = run.effect.steps->join_aside(run, d, a, onto);
    if (!why.empty())
      return give_up();
    fx_say(run,
           "Joined " + aside + ", which a killed run had set aside, onto " +
               text_of(onto) + ".\n",
           "join " + aside + ", which a killed run had set aside, onto " +
               text_of(onto));
    if (!removed(a) || !synced())
      return give_up();
  }
  if ((k.temp && !removed(k.temp_at)) || !removed(k.record_at))
    return give_up();
  return true;
}
}  // namespace

void choose_effect(op_run& run) {
  run.effect.steps =
      run.options.effect == EFFECT_DRY ? &dry_steps : &real_steps;
}

op_status fx_append(op_run& run, const node_file& f, const std::string& text,
                    open_refusal refused, append_outcome* out) {
  *out = append_outcome();
  out->spelt = f;
  return run.effect.steps->append(run, f, text, refused, out);
}

int fx_remove(op_run& run, const node_file& f) {
  return run.effect.steps->remove(run, f);
}

int fx_rename(op_run& run, const node_file& from, const node_file& to) {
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

int fx_write_whole(op_run& run, const node_file& temp, const node_file& f,
                   const std::string& existing, const std::string& text) {
  return run.effect.steps->write_whole(run, temp, f, existing, text);
}

int fx_rewrite_begin(op_run& run, fx_rewrite* r, const node_file& temp,
                     const node_file& like) {
  return run.effect.steps->rewrite_begin(run, r, temp, like);
}

int fx_rewrite_write(op_run& run, fx_rewrite* r, const std::string& bytes) {
  return run.effect.steps->rewrite_write(run, r, bytes);
}

int fx_rewrite_commit(op_run& run, fx_rewrite* r, const node_file& f,
                      bool* committed) {
  return run.effect.steps->rewrite_commit(run, r, f, committed);
}

int fx_rewrite_discard(op_run& run, fx_rewrite* r) {
  return run.effect.steps->rewrite_discard(run, r);
}

void fx_undo_appends(op_run& run) { run.effect.steps->undo_appends(run); }

int fx_sync_directory(op_run& run, const node_dir& dir) {
  return run.effect.steps->sync_directory(run, dir);
}

int fx_make_place(op_run& run, const std::string& outbound,
                  const node_place& place) {
  return run.effect.steps->make_place(run, outbound, place);
}

busy_result fx_take_flag(op_run& run, const node_dir& dir,
                         const destination& d, busy_flags* flags,
                         std::string* flag_path, int* error) {
  return run.effect.steps->take_flag(run, dir, d, flags, flag_path, error);
}

busy_result fx_confirm_flag(op_run& run, const node_dir& dir,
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
