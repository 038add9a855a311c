/*
 * Reads and edits the raw bytes of a mail packet. Header fields sit at fixed offsets in a buffer
 * that the caller supplies, and nothing here checks its length. The body is checked as a stream,
 * one byte at a time, so a long packet needs no more memory than a short one, and the walk stops
 * at the first fault.
 */
#include "outbound/packet.h"

namespace {
constexpr int PRODUCT_CODE_OFFSET = 24;
constexpr unsigned char MERGED_PRODUCT_CODE = 9;
constexpr int PACKED_MESSAGE_TYPE = 2;
// The addresses and attributes, then the date, of a packed message.
constexpr int PACKED_FIXED_SIZE = 12 + 20;
// To, from, subject and text.
constexpr int PACKED_TEXTS = 4;

void put16(unsigned char* header, int offset, int value) {
  header[offset] = static_cast<unsigned char>(value & 0xff);
  header[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

bool skip(const std::function<bool(unsigned char*)>& next, int64_t count) {
  unsigned char c;
  for (int64_t i = 0; i < count; ++i)
    if (!next(&c))
      return false;
  return true;
}

bool skip_text(const std::function<bool(unsigned char*)>& next) {
  unsigned char c;
  while (next(&c))
    if (c == 0)
      return true;
  return false;
}
}  // namespace

// Low byte first: 0x9c then 0x13 gives 0x139c, which is 5020.
static int get16(const unsigned char* header, int offset) {
  return header[offset] | header[offset + 1] << 8;
}

packet_address packet_destination(const unsigned char* header) {
  packet_address a;
  a.node = get16(header, 2);
  a.net = get16(header, 22);
  a.zone = get16(header, 36) ? get16(header, 36) : get16(header, 48);
  a.point = get16(header, 52);
  return a;
}

// Writes bytes 4 to 15 and byte 24 only, so the addresses in the header stay as they were.
void stamp_packet_header(unsigned char* header, const broken_time& now) {
  put16(header, 4, now.year);
  put16(header, 6, now.month - 1);
  put16(header, 8, now.day);
  put16(header, 10, now.hour);
  put16(header, 12, now.minute);
  put16(header, 14, now.second);
  header[PRODUCT_CODE_OFFSET] = MERGED_PRODUCT_CODE;
}

std::string walk_packet(const std::function<bool(unsigned char*)>& next,
                        int64_t* messages) {
  *messages = 0;
  if (!skip(next, PACKET_HEADER_SIZE))
    return "it is shorter than a packet header and terminator";
  for (;;) {
    unsigned char lo, hi;
    // A file of exactly 58 bytes gets past the header and fails here.
    if (!next(&lo) || !next(&hi))
      return "it ends without the closing zero word";
    if (lo == 0 && hi == 0) {
      unsigned char extra;
      return next(&extra) ? "bytes follow the closing zero word" : "";
    }
    if (lo != PACKED_MESSAGE_TYPE || hi != 0)
      return "message " + std::to_string(*messages + 1) +
             " is not a packed message";
    bool whole = skip(next, PACKED_FIXED_SIZE);
    for (int field = 0; whole && field < PACKED_TEXTS; ++field)
      whole = skip_text(next);
    if (!whole)
      return "it ends inside message " + std::to_string(*messages + 1);
    // Counted only after its fourth text has ended, so on a failure *messages holds the whole
    // messages before the fault, and the texts above name the next one.
    ++*messages;
  }
}
