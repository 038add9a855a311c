// Every name that Kavri forms or recognises in an outbound: the files of a
// destination in its directory (outbound/places.h), named after net and
// node as four hexadecimal digits each, net first (for a point, 0000 and
// the point); the zone and point directories; and the sizes that tell an
// empty mail packet.
#pragma once

#include <cstdint>
#include <string>

#include "outbound/destination.h"

// OUTBOUND\NNNNnnnn.<flavour>LO: the destination's flow file.
std::string flow_file_name(const std::string& outbound, const destination& d,
                           char flavour);
// OUTBOUND\NNNNnnnn.<flavour>UT: a mail packet.
std::string packet_name(const std::string& outbound, const destination& d,
                        char flavour);
// OUTBOUND\nnnnnnnn.REQ, with lower-case hexadecimal digits.
std::string request_file_name(const std::string& outbound,
                              const destination& d);
// OUTBOUND\NNNNnnnn.$$5: the stop marker.
std::string stop_marker_name(const std::string& outbound, const destination& d);
// Search patterns: every call marker, flow file or mail packet of the
// destination, whatever its flavour.
std::string call_marker_pattern(const std::string& outbound,
                                const destination& d);
std::string flow_file_pattern(const std::string& outbound,
                              const destination& d);
std::string packet_pattern(const std::string& outbound, const destination& d);

// The flavour letter of a found flow file or packet name (the first letter
// of its extension, upper-cased), or 0 when the name has no extension.
char flavour_of_name(const std::string& name);

enum busy_kind {
  BUSY_BSY,  // nnnnmmmm.bsy: a program is working on the node's files
  BUSY_CSY,  // nnnnmmmm.csy: the mailer is calling the node
};
// nnnnmmmm.bsy or .csy: a busy flag's name, in lower case as the mailer
// forms it, and the same in the destination's directory.
std::string busy_flag_base(const destination& d, busy_kind kind);
std::string busy_flag_name(const std::string& outbound, const destination& d,
                           busy_kind kind);

// OUTBOUND\nnnnnnnn.hld: binkd's hold of the node, one decimal Unix time
// until which it does not call; OUTBOUND\nnnnnnnn.try: its count of failed
// calls. Lower case, as binkd forms them.
std::string hold_file_name(const std::string& outbound, const destination& d);
std::string try_file_name(const std::string& outbound, const destination& d);

// The time in a hold file that binkd reads as far ahead on every build:
// a hold until it is undone.
constexpr int64_t HOLD_UNTIL_RESUMED = 2147483647;

// OUTBOUND\.kavri-NNNNnnnn.tmp: the temporary file in which a join onto a
// file of the node is built. Its leading "." keeps every search of Kavri
// and of the mailer from matching it; the digits tell the nodes apart.
std::string temp_file_name(const std::string& outbound, const destination& d);

// NNNNnnnn: the digits that begin every name of the destination in its
// directory, upper-cased; and ".KAVRI-NNNNnnnn", its temporary file's.
std::string node_name_prefix(const destination& d);
std::string temp_name_prefix(const destination& d);

// nnnnmmmm.pnt: the directory of the points of net/node, lower case.
std::string point_directory_name(const destination& d);

// .zzz (three lower-case hexadecimal digits, four above 4095): what the
// outbound's name takes for the directory of zone `zone`.
std::string zone_directory_suffix(int zone);

// OUTBOUND\NAME: a file in an outbound directory; OUTBOUND/NAME when the
// outbound is a host path written with "/" and without "\". Every name
// above is formed through it.
std::string outbound_file(const std::string& outbound, const std::string& name);

// A mail packet: a 58-byte header, the packed messages and a 16-bit zero
// word. One of EMPTY_PACKET_SIZE bytes or less carries no mail.
constexpr int64_t PACKET_HEADER_SIZE = 58;
constexpr int64_t PACKET_TERMINATOR_SIZE = 2;
constexpr int64_t EMPTY_PACKET_SIZE =
    PACKET_HEADER_SIZE + PACKET_TERMINATOR_SIZE;
