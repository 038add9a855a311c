#include "ops/append.h"

#include <algorithm>
#include <cerrno>

#include "ops/copy.h"
#include "ops/dry_run.h"
#include "ops/line_write.h"
#include "ops/packet_merge.h"
#include "host/temp_file.h"
#include "text/dos_path.h"

namespace {
// Opens both files and checks that the source may be joined onto the
// target; the reason when not.
bool check_files(const append_job& job, join_files* f, append_report* report) {
  int error = open_existing(job.target, OPEN_READ, &f->target);
  if (!error)
    error = open_existing(job.source, OPEN_READ, &f->source);
  if (error) {
    report->reason = error_text(error);
    return false;
  }
  bool same = false;
  if (int e = same_file(job.source, job.target, &same)) {
    // Unknown, they might be one file: appended to itself it would be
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
  if (job.kind == APPEND_PACKET)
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
    error = copy_bytes(buffer, &f->source, out, -1);
  return error;
}

}  // namespace

namespace {
// Step 2: the record of the join, then the source renamed aside, made
// durable. From the rename on, the temporary file is what tells the next
// run that the target is old, so the interrupt clean-up leaves it alone.
// On failure, only the temporary file is left, still `temp`'s to remove.
int set_aside(const append_job& job, temp_file* temp) {
  host_file record;
  // A record already there is a killed run's that could not be finished:
  // that join comes first.
  if (int error = create_exclusive(job.record, &record))
    return error;
  int error = 0;
  if (job.record_names_aside) {
    // On disk before the source is set aside: else a kill could leave an
    // aside that no record names.
    std::string named = base_name(job.aside) + "\n";
    error = write_file(&record, named.data(), named.size());
    if (!error)
      error = sync_file(&record);
  }
  if (int close_error = close_file(&record); !error)
    error = close_error;
  if (!error) {
    temp->keep();
    error = rename_file(job.source, job.aside);
    if (error)
      temp->adopt();
  }
  if (error) {
    remove_file(job.record);
    return error;
  }
  return sync_directory(split_search_pattern(job.target).directory);
}

// The source back under its own name, then the rest undone; when it cannot
// be put back, everything stays for the next run, which puts it back.
void put_back(const append_job& job, int error, append_report* report) {
  report->reason = copy_error_text(error);
  if (int e = rename_file(job.aside, job.source)) {
    report->note = "Can't put " + job.aside + " back as " + job.source +
                   " (" + error_text(e) + "); the next run on the node does.";
    return;
  }
  remove_file(job.temp);
  remove_file(job.record);
}
}  // namespace

append_report check_append(const append_job& job) {
  append_report report;
  join_files s;
  if (check_files(job, &s, &report))
    report.result = APPENDED;
  close_file(&s.target);
  close_file(&s.source);
  return report;
}

append_report append_onto(const append_job& job) {
  append_report report;
  join_files s;
  if (!check_files(job, &s, &report))
    return report;

  temp_file temp;
  if (int error = temp.create(job.temp, job.target)) {
    report.reason = error_text(error);
    return report;
  }
  int error = job.kind == APPEND_FLOW
                  ? write_joined_flow_file(&s, &temp.file)
                  : write_merged_packet(&s, job.searched_size, job.now,
                                        &temp.file);
  if (!error)
    error = temp.finish();
  // Closed before the renames: a host may refuse to rename a file that is
  // open. Both were only read, so their close can lose nothing.
  close_file(&s.target);
  close_file(&s.source);
  if (!error && (error = set_aside(job, &temp)) != 0 && !temp.made) {
    // Set aside, but the directory could not be made durable.
    put_back(job, error, &report);
    return report;
  }
  if (error) {
    report.reason = copy_error_text(error);
    if (int left = temp.discard()) {
      report.temp_left = job.temp;
      report.temp_reason = error_text(left);
    }
    return report;
  }
  // Step 3: the new target in place, on disk before the source goes.
  if ((error = replace_file(job.temp, job.target)) != 0) {
    put_back(job, error, &report);
    return report;
  }
  error = sync_directory(split_search_pattern(job.target).directory);
  // Step 4. Until the rename is known to be on disk, the set-aside source
  // stays: the next run removes it once the record says the join is done.
  if (!error)
    error = remove_file(job.aside);
  if (!error)
    error = remove_file(job.record);
  if (error) {
    report.result = SOURCE_NOT_REMOVED;
    report.reason = error_text(error);
    return report;
  }
  report.result = APPENDED;
  return report;
}

bool report_join(const append_report& report, const std::string& source,
                 const std::string& target, const std::string& next_run) {
  if (report.result == APPENDED || report.result == SOURCE_NOT_REMOVED)
    out_print("Appending: %s\nTo:        %s\n", source.c_str(),
              target.c_str());
  switch (report.result) {
    case APPENDED:
      return true;
    case NOT_APPENDED:
      console_line("Can't append %s to %s (%s); it stays as it is.",
                   source.c_str(), target.c_str(), report.reason.c_str());
      break;
    case SAME_FILE:
      console_line("%s and %s are the same file; both are left as they "
                   "are.",
                   source.c_str(), target.c_str());
      break;
    case SOURCE_NOT_REMOVED:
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

bool report_would_join(const append_report& report, const std::string& source,
                       const std::string& target, append_kind kind) {
  bool packets = kind == APPEND_PACKET;
  switch (report.result) {
    case APPENDED:
    case SOURCE_NOT_REMOVED:
      would("%s %s %s %s", packets ? "merge" : "append", source.c_str(),
            packets ? "into" : "to", target.c_str());
      return true;
    case NOT_APPENDED:
      console_line("Can't append %s to %s (%s); it stays as it is.",
                   source.c_str(), target.c_str(), report.reason.c_str());
      return false;
    case SAME_FILE:
      console_line("%s and %s are the same file; both are left as they "
                   "are.",
                   source.c_str(), target.c_str());
      return false;
  }
  return false;
}
