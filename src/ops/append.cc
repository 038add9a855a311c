#include "ops/append.h"

#include <algorithm>
#include <cerrno>

#include "ops/copy.h"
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
  // Closed before the rename: a host may refuse to replace a file that is
  // open. Both were only read, so their close can lose nothing.
  close_file(&s.target);
  close_file(&s.source);
  if (!error)
    error = temp.commit(job.target, COMMIT_REPLACE);
  if (!temp.committed) {
    report.reason = copy_error_text(error);
    int left = temp.left ? temp.left : temp.discard();
    if (left) {
      report.temp_left = job.temp;
      report.temp_reason = error_text(left);
    }
    return report;
  }
  // Only once the new target is on disk does the source go.
  if (!error)
    error = remove_file(job.source);
  if (error) {
    report.result = SOURCE_NOT_REMOVED;
    report.reason = error_text(error);
    return report;
  }
  report.result = APPENDED;
  return report;
}
