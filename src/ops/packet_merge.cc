#include <cstring>

#include "ops/file_copy.h"
#include "ops/ops.h"
#include "platform/host.h"

// A packet: a 58-byte header, the packed messages, a 16-bit zero word.
static constexpr int64_t HEADER_SIZE = 58;
static constexpr int64_t TERMINATOR_SIZE = 2;
static constexpr int PRODUCT_CODE_OFFSET = 24;
static constexpr unsigned char MERGED_PRODUCT_CODE = 9;

static void put16(unsigned char* header, int offset, int value) {
  header[offset] = static_cast<unsigned char>(value & 0xff);
  header[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

// The packet's date and time become `now`; its product code becomes ours.
static void stamp_header(unsigned char* header, const broken_time& now) {
  put16(header, 4, now.year);
  put16(header, 6, now.month);
  put16(header, 8, now.day);
  put16(header, 10, now.hour);
  put16(header, 12, now.minute);
  put16(header, 14, now.second);
  header[PRODUCT_CODE_OFFSET] = MERGED_PRODUCT_CODE;
}

static bool read_exact(host_file* file, unsigned char* buffer, size_t count) {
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

// What of the target a merge overwrites: its header and its terminator.
struct packet_ends {
  unsigned char header[HEADER_SIZE];
  unsigned char terminator[TERMINATOR_SIZE];
  int64_t length = 0;
};

static bool read_ends(host_file* to, packet_ends* ends) {
  return seek_file(to, 0, FROM_START) == 0 &&
         read_exact(to, ends->header, HEADER_SIZE) &&
         seek_file(to, ends->length - TERMINATOR_SIZE, FROM_START) == 0 &&
         read_exact(to, ends->terminator, TERMINATOR_SIZE);
}

// Gives the target back its former length, header and terminator.
static void restore_target(host_file* to, const packet_ends& ends) {
  truncate_file(to, ends.length);
  if (seek_file(to, 0, FROM_START) == 0)
    write_file(to, ends.header, HEADER_SIZE);
  if (seek_file(to, ends.length - TERMINATOR_SIZE, FROM_START) == 0)
    write_file(to, ends.terminator, TERMINATOR_SIZE);
}

// Re-stamps the target's header and puts the source's messages and
// terminator in place of the target's terminator. On failure the target is
// as it was: a packet merged in part would be a corrupt packet.
static bool join_packets(const std::string& source, const std::string& target,
                         int64_t size, const broken_time& now) {
  host_file to, from;
  if (open_existing(target, OPEN_READ_WRITE, &to) != 0 ||
      open_existing(source, OPEN_READ, &from) != 0)
    return false;
  // A target without a whole header and terminator is no packet to join
  // onto; a source whose size has changed since the search is still being
  // written.
  packet_ends saved;
  saved.length = file_length(&to);
  if (saved.length < HEADER_SIZE + TERMINATOR_SIZE ||
      file_length(&from) != size || !read_ends(&to, &saved))
    return false;

  unsigned char header[HEADER_SIZE];
  memcpy(header, saved.header, sizeof header);
  stamp_header(header, now);

  bool ok = seek_file(&to, 0, FROM_START) == 0 &&
            write_file(&to, header, sizeof header) == 0 &&
            seek_file(&to, saved.length - TERMINATOR_SIZE, FROM_START) == 0 &&
            seek_file(&from, HEADER_SIZE, FROM_START) == 0 &&
            copy_bytes(&from, &to, size - HEADER_SIZE, size - HEADER_SIZE) == 0;
  if (!ok)
    restore_target(&to, saved);
  close_file(&from);
  return close_file(&to) == 0 && ok;
}

void merge_packet(const std::string& source, const std::string& target,
                  int64_t size) {
  out_print("Appending: %s\nTo:        %s\n", source.c_str(), target.c_str());
  if (join_packets(source, target, size, local_now()))
    remove_file(source);
  else
    out_print("\nError appending %s to %s\n\n", source.c_str(),
              target.c_str());
}
