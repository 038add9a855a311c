#include "ops/append.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "text/dos_path.h"

namespace {
// A packet: a 58-byte header, the packed messages, a 16-bit zero word.
constexpr int64_t HEADER_SIZE = 58;
constexpr int64_t TERMINATOR_SIZE = 2;
constexpr int PRODUCT_CODE_OFFSET = 24;
constexpr unsigned char MERGED_PRODUCT_CODE = 9;

void put16(unsigned char* header, int offset, int value) {
  header[offset] = static_cast<unsigned char>(value & 0xff);
  header[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

// The packet's date and time become `now`; its product code becomes ours.
void stamp_header(unsigned char* header, const broken_time& now) {
  put16(header, 4, now.year);
  put16(header, 6, now.month);
  put16(header, 8, now.day);
  put16(header, 10, now.hour);
  put16(header, 12, now.minute);
  put16(header, 14, now.second);
  header[PRODUCT_CODE_OFFSET] = MERGED_PRODUCT_CODE;
}

// The error of a copy that found its source shorter than it should be.
constexpr int SHORT_SOURCE = -1;

// A copy buffer as large as the copy, at most COPY_BUFFER_MAX; when that
// cannot be had, nine tenths as large, and so on down to nothing.
struct copy_buffer {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  explicit copy_buffer(int64_t wanted) {
    int64_t n = std::max<int64_t>(std::min(wanted, COPY_BUFFER_MAX), 1);
    while (n > 0 && !(bytes.reset(new (std::nothrow) char[n]), bytes))
      n = n / 10 * 9;
    size = static_cast<size_t>(n);
  }
};

// Copies from the current position of `from` to that of `to`: exactly
// `count` bytes, or everything to the end when `count` is negative.
int copy_bytes(copy_buffer& buffer, host_file* from, host_file* to,
               int64_t count) {
  int64_t remaining = count;
  while (count < 0 || remaining > 0) {
    size_t want = buffer.size;
    if (count >= 0 && remaining < static_cast<int64_t>(want))
      want = static_cast<size_t>(remaining);
    int error;
    int64_t got = read_file(from, buffer.bytes.get(), want, &error);
    if (got < 0)
      return error;
    if (got == 0)
      return count < 0 ? 0 : SHORT_SOURCE;
    if (int werror = write_file(to, buffer.bytes.get(),
                                static_cast<size_t>(got)))
      return werror;
    remaining -= got;
  }
  return 0;
}

bool read_exact(host_file* file, int64_t offset, unsigned char* buffer,
                size_t count) {
  if (seek_file(file, offset) != 0)
    return false;
  while (count > 0) {
    int error;
    int64_t got = read_file(file, buffer, count, &error);
    if (got <= 0)
      return false;
    buffer += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

struct sources {
  host_file target, source;
  int64_t target_length = 0, source_length = 0;
  unsigned char header[HEADER_SIZE];
};

// Opens both files and checks that the source may be joined onto the
// target; the reason when not.
bool check_files(const append_job& job, sources* s, append_report* report) {
  int error = open_existing(job.target, OPEN_READ, &s->target);
  if (!error)
    error = open_existing(job.source, OPEN_READ, &s->source);
  if (error) {
    report->reason = error_text(error);
    return false;
  }
  bool same = false;
  if (int e = same_file(job.source, job.target, &same); !e && same) {
    report->result = SAME_FILE;
    return false;
  }
  s->target_length = file_length(&s->target);
  s->source_length = file_length(&s->source);
  if (s->target_length < 0 || s->source_length < 0) {
    report->reason = error_text(EIO);
    return false;
  }
  if (job.kind == APPEND_FLOW)
    return true;
  unsigned char terminator[TERMINATOR_SIZE], source_end[TERMINATOR_SIZE];
  if (s->source_length != job.searched_size) {
    report->reason = "its size changed since the search";
  } else if (s->source_length < HEADER_SIZE + TERMINATOR_SIZE) {
    report->reason = "it is shorter than a packet header and terminator";
  } else if (s->target_length < HEADER_SIZE + TERMINATOR_SIZE) {
    report->reason = "the target is shorter than a packet header and "
                     "terminator";
  } else if (!read_exact(&s->target, s->target_length - TERMINATOR_SIZE,
                         terminator, TERMINATOR_SIZE) ||
             !read_exact(&s->target, 0, s->header, HEADER_SIZE)) {
    report->reason = error_text(EIO);
  } else if (terminator[0] != 0 || terminator[1] != 0) {
    report->reason = "the target does not end in a packet's zero word";
  } else if (!read_exact(&s->source, s->source_length - TERMINATOR_SIZE,
                         source_end, TERMINATOR_SIZE)) {
    report->reason = error_text(EIO);
  } else if (source_end[0] != 0 || source_end[1] != 0) {
    // Its last bytes would become the merged packet's end: the target's
    // mail would be in a packet without a terminator.
    report->reason = "it does not end in a packet's zero word";
  } else {
    return true;
  }
  return false;
}

// Writes the new target into `temp`.
int build(const append_job& job, sources* s, host_file* temp) {
  copy_buffer buffer(job.kind == APPEND_FLOW
                         ? std::max(s->target_length, s->source_length)
                         : s->target_length + s->source_length);
  if (!buffer.bytes)
    return ENOMEM;
  if (job.kind == APPEND_FLOW) {
    int error = seek_file(&s->target, 0);
    if (!error)
      error = copy_bytes(buffer, &s->target, temp, s->target_length);
    char last = '\n';
    if (!error && s->target_length > 0 && last_byte(&s->target, &last) &&
        last != '\n')
      error = write_file(temp, "\r\n", 2);
    if (!error)
      error = copy_bytes(buffer, &s->source, temp, -1);
    return error;
  }
  stamp_header(s->header, job.now);
  int error = write_file(temp, s->header, HEADER_SIZE);
  if (!error)
    error = seek_file(&s->target, HEADER_SIZE);
  if (!error)
    error = copy_bytes(buffer, &s->target, temp,
                       s->target_length - HEADER_SIZE - TERMINATOR_SIZE);
  if (!error)
    error = seek_file(&s->source, HEADER_SIZE);
  if (!error)
    error = copy_bytes(buffer, &s->source, temp,
                       job.searched_size - HEADER_SIZE);
  return error;
}

std::string copy_error_text(int error) {
  return error == SHORT_SOURCE ? "it ended before the size that the search saw"
                               : error_text(error);
}
}  // namespace

append_report append_onto(const append_job& job) {
  append_report report;
  sources s;
  if (!check_files(job, &s, &report))
    return report;

  host_file temp;
  std::string temp_path;
  int error = create_temp_beside(job.target, job.tag, &temp, &temp_path);
  if (error == EEXIST && remove_file(temp_path) == 0)
    error = create_temp_beside(job.target, job.tag, &temp, &temp_path);
  if (error) {
    report.reason = error_text(error);
    return report;
  }
  remove_on_interrupt(temp_path);
  error = build(job, &s, &temp);
  if (!error)
    error = sync_file(&temp);
  if (int close_error = close_file(&temp); !error)
    error = close_error;
  // Closed first: a host may refuse to replace a file that is open.
  close_file(&s.target);
  close_file(&s.source);
  if (!error)
    error = replace_file(temp_path, job.target);
  if (error) {
    report.reason = copy_error_text(error);
    forget_on_interrupt(temp_path);
    if (int e = remove_file(temp_path)) {
      report.temp_left = temp_path;
      report.temp_reason = error_text(e);
    }
    return report;
  }
  forget_on_interrupt(temp_path);
  // The rename must be on disk before the source goes: until it is, the
  // old target may be all that a power loss leaves.
  error = sync_directory(split_search_pattern(job.target).directory);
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
