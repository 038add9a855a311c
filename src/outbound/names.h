// Every name that Kavri forms or recognises in an outbound: the files of a
// destination in its directory (outbound/places.h), named after net and
// node as four hexadecimal digits each, net first (for a point, 0000 and
// the point); the zone and point directories. The packet's own layout is in
// outbound/packet.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outbound/destination.h"

// Every flavour of queued mail, in one table that everything naming a
// flavour reads: its letter in flow file names (?LO), the letter of its
// packets (?UT), the word for people, and the destination switch letters
// that ask for it. Table order is the order --help shows them in.
struct flavour_row {
  char letter;           // C D F H I Q $, upper case
  char packet;           // of its packets: normal mail's are O (.OUT)
  const char* word;      // "crash", "normal", ...
  const char* switches;  // e.g. "DdNnOo" for -D, -N, -O; "" for none
};
struct flavour_list {
  const flavour_row* first;
  size_t count;
  const flavour_row* begin() const { return first; }
  const flavour_row* end() const { return first + count; }
};
flavour_list all_flavours();

// The flavour that a flow file's or packet's letter names (either case;
// O is normal mail's packet letter), or null.
const flavour_row* flavour_of_letter(char letter);

// The flavour letter that a destination switch letter asks for, or 0.
char flavour_of_switch(char letter);

// The names of a node's files in its directory (outbound/node_dir.h names
// each file by the directory's handle and one of these).
// NNNNnnnn.<flavour>LO: the destination's flow file.
std::string flow_file_name(const destination& d, char flavour);
// NNNNnnnn.<flavour>UT: a mail packet.
std::string packet_name(const destination& d, char flavour);
// nnnnnnnn.REQ, with lower-case hexadecimal digits.
std::string request_file_name(const destination& d);
// NNNNnnnn.$$5: the stop marker.
std::string stop_marker_name(const destination& d);
// Search patterns: every call marker, flow file or mail packet of the
// destination, whatever its flavour.
std::string call_marker_pattern(const destination& d);
std::string flow_file_pattern(const destination& d);
std::string packet_pattern(const destination& d);

// The names a search of flow_file_pattern or packet_pattern can find in a
// directory too large to read whole: one for each flavour letter that
// binkd or Kavri gives (C, D, F, H, I, O, Q and $), upper-cased (the search
// asks for every case).
std::vector<std::string> flavoured_names(const destination& d, bool packets);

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

// nnnnnnnn.hld: binkd's hold of the node, one decimal Unix time until
// which it does not call; nnnnnnnn.try: its count of failed calls. Lower
// case, as binkd forms them.
std::string hold_file_name(const destination& d);
std::string try_file_name(const destination& d);

// A flow file's line: a path, after a mark that says what the mailer does
// with the file once it has sent it.
enum flow_action {
  FLOW_SEND,           // no mark: send it and leave it alone
  FLOW_SEND_TRUNCATE,  // "#": cut it to nothing
  FLOW_SEND_DELETE,    // "^": delete it
  FLOW_SENT,           // "~": the mailer's own mark of a line it has sent
};
// The mark that a line of each action begins with ("" for none).
const char* flow_mark(flow_action action);
// The action of a line, and its path without the mark.
flow_action read_flow_line(const std::string& line, std::string* path);

// A request file's line: its words, separated by blanks or tabs however
// many: the file asked for (the first word that is no password), a
// password ("!" and the word, wherever it stands, never to be shown), and
// an update time after the file ("+" and digits, as written).
struct request_words {
  std::string file;
  bool password = false;
  std::string update;  // "+" and the digits, or ""
};
request_words read_request_line(const std::string& line);

// The time in a hold file that binkd reads as far ahead on every build:
// a hold until it is undone.
constexpr int64_t HOLD_UNTIL_RESUMED = 2147483647;

// Kavri's own files of a node: .kavri-NNNNnnnn.EXT in its directory. Their leading
// "." keeps every search of Kavri and of the mailer from matching them; the
// digits tell the nodes apart. Each writer has a name of its own, so that
// none ever removes or reuses another's: the join's three (ops/join.h)
// are read by the next run to finish a killed join, the others are plain
// temporary files that their own writer replaces.
enum own_file {
  OWN_JOIN_TEMP,     // .tmp: the joined file being built
  OWN_JOIN_REBUILD,  // .new: a killed join's file built again
  OWN_JOIN_RECORD,   // .job: the record of a join in progress
  OWN_HOLD_TEMP,     // .hlt: stop's hold file being written
  OWN_DROP_TEMP,     // .drp: drop's rewrite of a flow or request file
  OWN_APPEND_RECORD, // .len: the length record of an append
                     // (ops/append_record.h)
};
// The name, as the directory holds it: .kavri-NNNNnnnn.EXT.
std::string own_file_name(const destination& d, own_file which);
// The same for the node whose queued file is named `queued_name` (a name
// that begins with the node's digits).
std::string own_file_beside(const std::string& queued_name, own_file which);
// What every one of them begins with, and the set-aside names of the
// node's own files too, upper-cased: ".KAVRI-NNNNNNNN.".
std::string own_files_prefix(const destination& d);

// .kavri-NNNNnnnn.EXT: the name a join of node `owner` (whose
// flag guards the join) gives its source while it is set aside, out of
// every search's sight: the owner's digits and the source's extension.
// For the owner's own file that is ".kavri-" and the source's own name; a
// file of another node that a move joins onto the owner's (of the same
// kind and flavour) takes the owner's digits, so that no two nodes ever
// share a set-aside name, whichever directory the source came from.
// And the file such a name stands for ("" for any other name).
std::string aside_file_name(const destination& owner,
                            const std::string& source_name);
std::string source_of_aside(const std::string& aside_name);
// .kavri-PATTERN: a search pattern among Kavri's own names.
std::string own_file_pattern(const std::string& pattern);

// What a name in a node's directory is, for a reader of the outbound.
enum queued_kind {
  QUEUED_FLOW,     // nnnnmmmm.?LO
  QUEUED_PACKET,   // nnnnmmmm.?UT
  QUEUED_REQUEST,  // nnnnmmmm.REQ
  QUEUED_BUSY,     // nnnnmmmm.BSY: a program works on the node
  QUEUED_CALLING,  // nnnnmmmm.CSY: the mailer calls the node
  QUEUED_HOLD,     // nnnnmmmm.HLD: the mailer holds the node until a time
  QUEUED_TRY,      // nnnnmmmm.TRY: the mailer's count of failed calls
  QUEUED_STOP,     // nnnnmmmm.$$?: a stop or call marker
  QUEUED_TEMP,     // .kavri-NNNNnnnn.*: what a killed run left (a join
                   // it was building, its record, a source it set aside)
};

// Reads a name that the functions above form (in any case): its eight
// digits (the high and the low four) and its kind, and for a flow file or
// packet its flavour letter, upper-cased (else 0). False for a name that
// is none of them.
bool read_outbound_name(const std::string& name, long* high, long* low,
                        queued_kind* kind, char* flavour);

// NNNNnnnn: the digits that begin every name of the destination in its
// directory, upper-cased; and ".KAVRI-NNNNnnnn", its temporary file's.
std::string node_name_prefix(const destination& d);
std::string temp_name_prefix(const destination& d);

// nnnnmmmm.pnt: the directory of the points of net/node, lower case.
std::string point_directory_name(const destination& d);

// .zzz (three lower-case hexadecimal digits, four above 4095): what the
// outbound's name takes for the directory of zone `zone`.
std::string zone_directory_suffix(int zone);

// The same names read back, in any case: a point directory's net and
// node; the zone (1 to 65535) of a directory beside the outbound named
// `outbound_name` and a suffix.
bool read_point_directory_name(const std::string& name, int* net, int* node);
bool read_zone_directory_name(const std::string& outbound_name,
                              const std::string& name, int* zone);

// OUTBOUND\NAME: a file in an outbound directory; OUTBOUND/NAME when the
// outbound is a host path written with "/" and without "\". Every name
// above is formed through it.
std::string outbound_file(const std::string& outbound, const std::string& name);
