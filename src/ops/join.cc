#include "ops/join.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/temp_file.h"
#include "ops/copy.h"
#include "ops/line_write.h"
#include "ops/packet_merge.h"
#include "outbound/names.h"
#include "text/ascii.h"
#include "text/dos_path.h"

join_kind aside_join_kind(const std::string& aside_name) {
  std::string source = source_of_aside(aside_name);
  char flavour = 0;
  long high, low;
  queued_kind kind = QUEUED_FLOW;
  read_outbound_name(source, &high, &low, &kind, &flavour);
  return kind == QUEUED_PACKET ? JOIN_PACKET : JOIN_FLOW;
}

namespace {
// The join's names of node `node` in `dir` (join.h): X, R and Y.
struct join_names {
  node_file temp, record, rebuild;
};

join_names names_of(const node_dir& dir, const destination& node) {
  return {file_in(dir, own_file_name(node, OWN_JOIN_TEMP)),
          file_in(dir, own_file_name(node, OWN_JOIN_RECORD)),
          file_in(dir, own_file_name(node, OWN_JOIN_REBUILD))};
}

// Opens both files and checks that the source may be joined onto the
// target; the reason when not. With `repair`, a flow file that a power
// loss left ending in NULs is cut back to its last whole line first.
bool check_files(const join_job& job, join_files* f, join_report* report,
                 bool repair) {
  int error = open_existing(job.target, OPEN_READ, &f->target);
  if (!error)
    error = open_existing(job.source, OPEN_READ, &f->source);
  if (!error && repair && job.kind == JOIN_FLOW)
    error = cut_torn_end(job.target, &f->target);
  if (!error && repair && job.kind == JOIN_FLOW)
    error = cut_torn_end(job.source, &f->source);
  if (error) {
    report->reason = error_text(error);
    return false;
  }
  bool same = false;
  if (int e = same_file(job.source, job.target, &same)) {
    // Unknown, they might be one file: joined onto itself it would be
    // doubled, or its only copy removed.
    report->reason = error_text(e);
    return false;
  }
  if (same) {
    report->result = SAME_FILE;
    return false;
  }
  error = file_length(&f->target, &f->target_length);
  if (!error)
    error = file_length(&f->source, &f->source_length);
  if (error) {
    report->reason = error_text(error);
    return false;
  }
  if (job.kind == JOIN_PACKET)
    report->reason = packet_refusal(f, job.searched_size);
  return report->reason.empty();
}

// The target's bytes, a line end when its last line lacks one, then the
// source's bytes, without any other change.
int write_joined_flow_file(join_files* f, host_file* out) {
  copy_buffer buffer(std::max(f->target_length, f->source_length));
  if (!buffer.bytes)
    return ENOMEM;
  int error = seek_file(&f->target, 0);
  if (!error)
    error = copy_bytes(buffer, &f->target, out, f->target_length);
  bool line_end = false;
  if (!error)
    error = needs_line_end(&f->target, &line_end);
  if (!error && line_end)
    error = write_file(out, "\r\n", 2);
  if (!error)
    error = seek_file(&f->source, 0);
  if (!error)
    error = copy_bytes(buffer, &f->source, out, -1);
  return error;
}

int write_joined(join_files* f, join_kind kind, int64_t source_size,
                 const broken_time& now, host_file* out) {
  return kind == JOIN_FLOW ? write_joined_flow_file(f, out)
                           : write_merged_packet(f, source_size, now, out);
}

// Removes the record of a join that never set its source aside.
void drop_record(const join_names& n) {
  interruptions_wait one_step;
  remove_file(n.record);
  forget_on_interrupt(n.record);
}

// J2: the record, naming the aside and the target, durable with X's name.
// A record already there is refused: only a recovery removes one. Until
// J3 the interrupt clean-up removes it, as it removes X.
int make_record(const join_job& job, const join_names& n,
                const node_file& aside) {
  host_file record;
  {
    interruptions_wait one_step;
    if (int error = create_exclusive(n.record, &record))
      return error;
    remove_on_interrupt(n.record);
  }
  std::string text = aside.name + "\n" + job.target.name + "\n";
  int error = write_file(&record, text.data(), text.size());
  if (!error)
    error = sync_file(&record);
  if (int close_error = close_file(&record); !error)
    error = close_error;
  if (!error)
    error = sync_directory(*job.dir);
  if (error)
    drop_record(n);
  return error;
}

// J3's directories made durable: the join's, and the source's when it is
// another.
int sync_both(const join_job& job) {
  int error = sync_directory(*job.dir);
  if (!error && !same_dir(*job.source.dir, *job.dir))
    error = sync_directory(*job.source.dir);
  return error;
}

// The source back under its own name after a failure from J3 on, then X
// and R; when it cannot be put back, all three stay for the next run.
void put_back(const join_job& job, const join_names& n,
              const node_file& aside, int error, join_report* report) {
  report->reason = copy_error_text(error);
  int e = rename_file(aside, job.source);
  if (!e)
    e = sync_both(job);
  if (e) {
    report->note = "Can't put " + text_of(aside) + " back as " +
                   text_of(job.source) + " (" + error_text(e) +
                   "); the next run on the node does.";
    return;
  }
  remove_file(n.temp);
  remove_file(n.record);
}
}  // namespace

join_report check_join(const join_job& job) {
  join_report report;
  join_files f;
  if (check_files(job, &f, &report, false))
    report.result = JOINED;
  return report;
}

join_report join_onto(const join_job& job) {
  join_report report;
  join_files f;
  if (!check_files(job, &f, &report, true))
    return report;
  join_names n = names_of(*job.dir, job.node);
  node_file aside =
      file_in(*job.dir, aside_file_name(job.node, job.source.name));

  // J1. A leftover X is a killed join's that the recovery could not
  // settle: it is never removed here.
  temp_file temp;
  if (int error = create_temp_file(&temp, n.temp, job.target.name,
                                   LEFTOVER_REFUSED)) {
    report.reason = error == EEXIST
                        ? "a killed run's " + text_of(n.temp) + " is still there"
                        : error_text(error);
    return report;
  }
  int error = write_joined(&f, job.kind, job.searched_size, job.now,
                           &temp.file);
  if (!error)
    error = temp.finish();
  // Closed before the renames: a host may refuse to rename a file that is
  // open. Both were only read, so their close can lose nothing.
  close_file(&f.target);
  close_file(&f.source);
  // J2.
  if (!error && (error = make_record(job, n, aside)) == EEXIST)
    report.reason = "a killed run's " + text_of(n.record) + " is still there";
  else if (error)
    report.reason = copy_error_text(error);
  if (error) {
    if (int left = temp.discard()) {
      report.temp_left = text_of(n.temp);
      report.temp_reason = error_text(left);
    }
    return report;
  }
  // J3. From the rename on, X's presence tells the next run that T is
  // old: the interrupt clean-up leaves X and R alone, in the same step.
  {
    interruptions_wait one_step;
    temp.keep();
    forget_on_interrupt(n.record);
    if ((error = rename_file(job.source, aside)) != 0) {
      temp.adopt();
      remove_on_interrupt(n.record);
    }
  }
  if (error) {
    drop_record(n);
    report.reason = error_text(error);
    return report;
  }
  if ((error = sync_both(job)) != 0) {
    put_back(job, n, aside, error, &report);
    return report;
  }
  // J4.
  if ((error = replace_file(n.temp, job.target)) != 0) {
    put_back(job, n, aside, error, &report);
    return report;
  }
  // J5 and J6. Until the rename is known to be on disk, A stays: the next
  // run removes it once X is gone.
  error = sync_directory(*job.dir);
  if (!error)
    error = remove_file(aside);
  if (!error)
    error = sync_directory(*job.dir);
  if (!error)
    error = remove_file(n.record);
  if (error) {
    report.result = JOINED_UNFINISHED;
    report.reason = error_text(error);
    return report;
  }
  report.result = JOINED;
  return report;
}

bool report_join_trouble(const join_report& report,
                         const std::string& source, const std::string& target,
                         const std::string& next_run) {
  switch (report.result) {
    case JOINED:
      return true;
    case NOT_JOINED:
      console_line("Can't append %s to %s (%s); it stays as it is.",
                   source.c_str(), target.c_str(), report.reason.c_str());
      break;
    case SAME_FILE:
      console_line("%s and %s are the same file; both are left as they "
                   "are.",
                   source.c_str(), target.c_str());
      break;
    case JOINED_UNFINISHED:
      console_line("Appended %s to %s, but can't finish (%s): the next run "
                   "on %s removes its set-aside copy.",
                   source.c_str(), target.c_str(), report.reason.c_str(),
                   next_run.c_str());
      break;
  }
  if (!report.note.empty())
    console_line("%s", report.note.c_str());
  if (!report.temp_left.empty())
    console_line("Can't remove the temporary file %s (%s).",
                 report.temp_left.c_str(), report.temp_reason.c_str());
  return false;
}

std::vector<std::string> linked_names(const node_dir& dir,
                                      const std::vector<found_file>& found) {
  std::vector<file_identity> ids(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    ids[i] = found[i].id;
    if (!ids[i].known && found[i].regular &&
        identity_of(file_in(dir, found[i].name), &ids[i]) != 0)
      ids[i] = file_identity();
  }
  std::vector<std::string> linked;
  std::vector<bool> said(found.size(), false);
  for (size_t i = 0; i < found.size(); ++i) {
    if (said[i] || !ids[i].known)
      continue;
    std::string names = text_of(file_in(dir, found[i].name));
    for (size_t j = i + 1; j < found.size(); ++j)
      if (!said[j] && ids[j] == ids[i]) {
        said[i] = said[j] = true;
        names += " and " + text_of(file_in(dir, found[j].name));
        linked.push_back(found[j].name);
      }
    if (!said[i])
      continue;
    linked.push_back(found[i].name);
    console_line("Leaving %s alone: they are one file under two names (a "
                 "hard link), and a join onto one would leave the other "
                 "holding the same mail, queued twice; remove all but one "
                 "name, then run kavri again.",
                 names.c_str());
  }
  return linked;
}

bool taken_sources::first_name(const node_file& f) {
  return first_name(f, file_identity());
}

bool taken_sources::first_name(const node_file& f,
                               const file_identity& found) {
  file_identity id = found;
  if (!id.known && (identity_of(f, &id) != 0 || !id.known))
    return true;
  std::string path = text_of(f);
  for (const auto& [seen, name] : taken)
    if (seen == id) {
      console_line("Leaving %s alone: it is another name of %s, which this "
                   "run has already taken.",
                   path.c_str(), name.c_str());
      return false;
    }
  taken.emplace_back(id, path);
  return true;
}

// ---- Recovery ----

namespace {
// What the recovery of one node knows and does.
struct recovery {
  const node_dir& dir;
  const destination& node;
  join_names n;
  std::string aside;   // the aside being settled, for the message
  std::string why;     // what failed; empty while all goes well

  bool fail(const std::string& what) {
    why = what;
    return false;
  }
  bool fail(const std::string& what, int error) {
    return fail(what + " (" + copy_error_text(error) + ")");
  }
  // Whether Kavri's own name `f` is there, exactly as it forms it.
  bool present(const node_file& f, bool* there) {
    if (int e = exact_name(f, there))
      return fail("can't tell whether " + text_of(f) + " is there", e);
    return true;
  }
};

// The record's text: the aside's name and the target's, a line each (an
// earlier version wrote the aside's alone, or nothing). Anything else is a
// record whose text a power loss took before its sync (NULs, a cut line,
// or under a file system that orders no data before its size, stale
// bytes): that was before any source was set aside, so such a record
// names nothing, as an empty one. False only when it cannot be read.
bool read_record(const node_file& path, std::string* aside,
                 std::string* target, int* error) {
  aside->clear();
  target->clear();
  host_file file;
  *error = open_existing(path, OPEN_READ, &file);
  if (*error)
    return false;
  char text[128];
  int64_t got = read_file(&file, text, sizeof text, error);
  if (got < 0)
    return false;
  *error = 0;
  std::string all(text, static_cast<size_t>(got));
  size_t first = all.find('\n');
  if (first == std::string::npos)
    return true;
  std::string named = all.substr(0, first), target_name;
  std::string rest = all.substr(first + 1);
  if (!rest.empty()) {
    size_t second = rest.find('\n');
    if (second == std::string::npos || second + 1 != rest.size())
      return true;
    target_name = rest.substr(0, second);
  }
  long high, low;
  queued_kind kind;
  char flavour;
  bool whole =
      !source_of_aside(named).empty() &&
      (target_name.empty() ||
       (read_outbound_name(target_name, &high, &low, &kind, &flavour) &&
        (kind == QUEUED_FLOW || kind == QUEUED_PACKET ||
         kind == QUEUED_REQUEST)));
  if (whole) {
    *aside = named;
    *target = target_name;
  }
  return true;
}

// Opens the aside and `onto` for K1 and checks that one may be joined onto
// the other: "" or what stands in the way. With `repair`, a flow file that
// a power loss left ending in NULs is cut back to its last whole line
// first, as join_onto cuts it: its NULs would be a line of their own.
std::string aside_join_refusal(const node_file& aside, const node_file& onto,
                               join_files* f, bool repair) {
  bool flow = aside_join_kind(aside.name) == JOIN_FLOW;
  int error = open_existing(onto, OPEN_READ, &f->target);
  if (!error)
    error = open_existing(aside, OPEN_READ, &f->source);
  if (!error && repair && flow)
    error = cut_torn_end(onto, &f->target);
  if (!error && repair && flow)
    error = cut_torn_end(aside, &f->source);
  if (!error)
    error = file_length(&f->target, &f->target_length);
  if (!error)
    error = file_length(&f->source, &f->source_length);
  if (error)
    return "can't join " + text_of(aside) + " onto " + text_of(onto) + " (" +
           copy_error_text(error) + ")";
  if (!flow) {
    std::string refusal = packet_refusal(f, f->source_length);
    if (!refusal.empty())
      return "can't merge " + text_of(aside) + " into " + text_of(onto) +
             " (" + refusal + ")";
  }
  return "";
}

}  // namespace

int killed_join_left(directory& place, const destination& d, bool* left) {
  *left = false;
  // The held listing shows none of the node's join names (X, R, Y, and
  // the asides of its own files, which begin as they do).
  if (held_none_begin(place, own_files_prefix(d)))
    return 0;
  // Without R, only X could be left (a join killed before it made R), a
  // killed stop's or drop's temporary file, or an append's length record.
  for (own_file which :
       {OWN_JOIN_RECORD, OWN_JOIN_TEMP, OWN_HOLD_TEMP, OWN_DROP_TEMP,
        OWN_APPEND_RECORD})
    if (int error = exact_name_in(place, own_file_name(d, which), left);
        error || *left)
      return error;
  return 0;
}

bool find_killed_join(const node_dir& dir, const destination& d,
                      killed_join* k, std::string* why) {
  *k = killed_join();
  recovery r{dir, d, names_of(dir, d), "", ""};
  k->record_at = r.n.record;
  k->temp_at = r.n.temp;
  k->rebuild_at = r.n.rebuild;
  auto give_up = [&] {
    *why = r.why;
    k->named_aside = r.aside;
    return false;
  };
  if (!r.present(r.n.record, &k->record) || !r.present(r.n.temp, &k->temp))
    return give_up();
  for (own_file which : {OWN_HOLD_TEMP, OWN_DROP_TEMP}) {
    node_file f = file_in(dir, own_file_name(d, which));
    bool there = false;
    if (!r.present(f, &there))
      return give_up();
    if (there)
      k->leftovers.push_back(f);
  }
  k->append_record_at = file_in(dir, own_file_name(d, OWN_APPEND_RECORD));
  if (!r.present(k->append_record_at, &k->append_record))
    return give_up();
  if (!k->record)
    return true;
  if (!r.present(r.n.rebuild, &k->rebuild))
    return give_up();
  std::string named;
  int error = 0;
  if (!read_record(r.n.record, &named, &k->target, &error)) {
    r.fail("can't read " + text_of(r.n.record), error);
    return give_up();
  }
  // The asides: the one the record names, or, for a record that names
  // none (one of an earlier version; one cut short before its text went
  // down, which was before any source was set aside), every one named
  // after the node that no other node's record names (an earlier version
  // named a move's aside after the node it came from; the record of the
  // node it went to claims it).
  if (!named.empty()) {
    bool there = false;
    node_file aside = file_in(dir, named);
    r.aside = k->named_aside = text_of(aside);
    if (!r.present(aside, &there))
      return give_up();
    if (there)
      k->asides.push_back(aside);
    return true;
  }
  std::vector<found_file> found;
  std::string pattern = own_file_pattern(node_name_prefix(d) + ".*");
  if (int e = search_files(dir, pattern, SEARCH_OWN, &found)) {
    r.fail("can't search " + dir.text, e);
    return give_up();
  }
  std::vector<std::string> claimed;
  if (!found.empty()) {
    std::vector<found_file> records;
    if (int e = search_files(dir, own_file_pattern("*.job"), SEARCH_OWN,
                             &records)) {
      r.fail("can't search " + dir.text, e);
      return give_up();
    }
    for (const found_file& other : records) {
      node_file its_record = file_in(dir, other.name);
      std::string its, target_of;
      int e = 0;
      if (ascii_iequal(other.name, r.n.record.name))
        continue;
      if (!read_record(its_record, &its, &target_of, &e)) {
        // Unknown what it names: none of the asides is taken.
        r.fail("can't read " + text_of(its_record), e);
        return give_up();
      }
      claimed.push_back(upper_copy(its));
    }
  }
  for (const found_file& f : found)
    if (!source_of_aside(f.name).empty() &&
        std::find(claimed.begin(), claimed.end(), upper_copy(f.name)) ==
            claimed.end())
      k->asides.push_back(file_in(dir, f.name));
  return true;
}

std::string check_aside_join(const node_file& aside, const node_file& onto) {
  join_files f;
  return aside_join_refusal(aside, onto, &f, false);
}

std::string put_back_name(const destination& d, const std::string& aside,
                          const std::string& target) {
  std::string source_name = source_of_aside(aside);
  bool own = upper_copy(source_name).compare(0, 8, node_name_prefix(d)) == 0;
  if (own)
    return source_name;
  return target;
}

std::string join_set_aside(const destination& d, const node_file& aside,
                           const node_file& onto) {
  const node_dir& dir = *aside.dir;
  join_names n = names_of(dir, d);
  join_kind how = aside_join_kind(aside.name);
  join_files f;
  std::string refusal = aside_join_refusal(aside, onto, &f, true);
  if (!refusal.empty())
    return refusal;
  // K1: Y made with that file's bytes and A's, synced.
  temp_file rebuild;
  int error = create_temp_file(&rebuild, n.rebuild, onto.name,
                               LEFTOVER_REPLACED);
  if (!error)
    error = write_joined(&f, how, f.source_length, local_now(), &rebuild.file);
  if (!error)
    error = rebuild.finish();
  close_file(&f.target);
  close_file(&f.source);
  // K2: X is still there, now holding the new join.
  if (!error)
    error = rebuild.commit(n.temp.name, COMMIT_REPLACE);
  // K3.
  if (!error)
    error = replace_file(n.temp, onto);
  if (error)
    return "can't join " + text_of(aside) + " onto " + text_of(onto) + " (" +
           copy_error_text(error) + ")";
  if ((error = sync_directory(dir)) != 0)
    return "can't make " + dir.text + " durable (" + copy_error_text(error) +
           ")";
  return "";
}
