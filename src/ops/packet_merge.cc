#include "ops/packet_merge.h"

#include <cerrno>

#include "outbound/packet.h"

namespace {
constexpr int64_t HEADER_SIZE = PACKET_HEADER_SIZE;
constexpr int64_t TERMINATOR_SIZE = PACKET_TERMINATOR_SIZE;

// Whether the file's last two bytes are the zero word; *error holds the
// error of a read that failed.
bool ends_in_zero_word(host_file* file, int64_t length, int* error) {
  unsigned char end[TERMINATOR_SIZE];
  *error = read_exact(file, length - TERMINATOR_SIZE, end, TERMINATOR_SIZE);
  return !*error && end[0] == 0 && end[1] == 0;
}
}  // namespace

std::string packet_refusal(join_files* f, int64_t searched_size) {
  int error = 0;
  if (f->source_length != searched_size)
    return "its size changed since the search";
  if (f->source_length < EMPTY_PACKET_SIZE)
    return "it is shorter than a packet header and terminator";
  if (f->target_length < EMPTY_PACKET_SIZE)
    return "the target is shorter than a packet header and terminator";
  if (!ends_in_zero_word(&f->target, f->target_length, &error))
    return error ? copy_error_text(error)
                 : "the target does not end in a packet's zero word";
  // The source's last bytes become the merged packet's end: without the
  // zero word the target's mail would be in a packet without a terminator.
  if (!ends_in_zero_word(&f->source, f->source_length, &error))
    return error ? copy_error_text(error)
                 : "it does not end in a packet's zero word";
  return "";
}

int write_merged_packet(join_files* f, int64_t searched_size,
                        const broken_time& now, host_file* out) {
  copy_buffer buffer(f->target_length + f->source_length);
  if (!buffer.bytes)
    return ENOMEM;
  unsigned char header[HEADER_SIZE];
  int error = read_exact(&f->target, 0, header, HEADER_SIZE);
  if (error)
    return error;
  stamp_packet_header(header, now);
  error = write_file(out, header, HEADER_SIZE);
  if (!error)
    error = seek_file(&f->target, HEADER_SIZE);
  if (!error)
    error = copy_bytes(buffer, &f->target, out,
                       f->target_length - HEADER_SIZE - TERMINATOR_SIZE);
  if (!error)
    error = seek_file(&f->source, HEADER_SIZE);
  if (!error)
    error = copy_bytes(buffer, &f->source, out, searched_size - HEADER_SIZE);
  return error;
}
