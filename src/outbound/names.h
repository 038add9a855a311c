// The names of a destination's files in its directory (outbound/places.h):
// net and node as four hexadecimal digits each, net first; for a point,
// 0000 and the point.
#pragma once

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
// OUTBOUND\nnnnnnnn.bsy (kind 'b') or .csy (kind 'c'): a busy flag, in
// lower case as the mailer names it.
std::string busy_flag_name(const std::string& outbound, const destination& d,
                           char kind);
// NNNNnnnn: the node's eight hexadecimal digits, to tell its temporary
// files apart from those of other nodes.
std::string node_tag(const destination& d);
// OUTBOUND\NAME: a file found in the outbound directory.
std::string outbound_file(const std::string& outbound, const std::string& name);
