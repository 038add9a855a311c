// The type-2 mail packet, as the merge writes it and list reads it: a
// 58-byte header, packed messages (the 16-bit type 2, 12 bytes of
// addresses and attributes, a 20-byte date, then to, from, subject and
// text, each ending in a zero byte), and a 16-bit zero word at the very
// end. Numbers are little-endian.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/host.h"

constexpr int64_t PACKET_HEADER_SIZE = 58;
constexpr int64_t PACKET_TERMINATOR_SIZE = 2;
// A packet of this many bytes or less carries no mail.
constexpr int64_t EMPTY_PACKET_SIZE =
    PACKET_HEADER_SIZE + PACKET_TERMINATOR_SIZE;

// The header's date and time become `now` (the header counts months from
// 0, and readers refuse more than 11), and its product code becomes the
// one of a packet that Kavri merged.
void stamp_packet_header(unsigned char* header, const broken_time& now);

// The node a packet is addressed to, as its header says: net and node
// (destNode at 2, destNet at 22), the zone (at 36 or, where that is 0, at
// 48; 0 when neither says) and the point (at 52, 0 in a plain type-2
// header).
struct packet_address {
  int zone = 0, net = 0, node = 0, point = 0;
};
packet_address packet_destination(const unsigned char* header);

// Walks a packet's bytes, which `next` hands over one at a time (false at
// the end of the file): the number of packed messages through *messages,
// and "" for a well-formed packet, else what is wrong with it.
std::string walk_packet(const std::function<bool(unsigned char*)>& next,
                        int64_t* messages);
