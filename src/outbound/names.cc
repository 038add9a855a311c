/*
 * Builds the names that a node's files and directories have in an outbound, and reads such names
 * back into numbers, kind and flavour. The file names start from the eight digits of node_digits,
 * to which the builders add an extension and, for Kavri's own files, a fixed head;
 * read_outbound_name undoes this through the extension table, and source_of_aside relies on it.
 * Search patterns and prefixes carry upper-case digits whatever the host, while the case of made
 * names follows the host or is fixed as lower. The last two functions split the lines found inside
 * flow and request files.
 */
#include "outbound/names.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "text/ascii.h"
#include "text/dos_path.h"

// The names a node's files are given: lower case where the host's names
// keep their case, else upper case (the request file's digits excepted,
// lower case on every host, as it has always been named).
static bool made_lower() {
  // The host is asked once, on the first call, so the names made in one run agree in their case.
  static const bool lower = names_keep_case();
  return lower;
}

// The node's eight hexadecimal digits: a point's files are named after
// the point, in its own directory.
// Eight hexadecimal digits: the net and node, or 0 and the point. Written
// by hand: every name of every node is made of them, many times a run.
static std::string node_digits(const destination& d, bool lower) {
  // 2:5020/1 gives 139c0001, and its point 2:5020/1.3 gives 00000003: the digits of a point don't
  // say whose point it is, only the directory does. The casts keep each half to four digits, so
  // that a node can't spill into the net.
  uint32_t high = d.point ? 0 : static_cast<uint16_t>(d.net);
  uint32_t low = static_cast<uint16_t>(d.point ? d.point : d.node);
  uint32_t both = high << 16 | low;
  const char* hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string digits(8, '0');
  // Filled from the right, the lowest four bits first; small numbers keep their leading zeros, as
  // readers count on exactly eight digits.
  for (int i = 7; i >= 0; --i, both >>= 4)
    digits[i] = hex[both & 15];
  return digits;
}

// The temporary file's name around the node's digits.
static const char TEMP_HEAD[] = ".kavri-";
// The length of the extension of each of them: "." and three letters.
constexpr size_t OWN_TAIL = 4;

// The extensions of a node's files, upper-cased; "?" is the flavour letter.
static const struct {
  const char* extension;
  queued_kind kind;
} NODE_EXTENSIONS[] = {
    {"?LO", QUEUED_FLOW},    {"?UT", QUEUED_PACKET}, {"REQ", QUEUED_REQUEST},
    {"BSY", QUEUED_BUSY},    {"CSY", QUEUED_CALLING}, {"HLD", QUEUED_HOLD},
    {"TRY", QUEUED_TRY},     {"$$?", QUEUED_STOP},
};

static std::string node_file(const destination& d,
                             const std::string& extension, bool lower) {
  return node_digits(d, lower) + "." + extension;
}

// A name that Kavri makes: the digits and the extension in the host's case.
static std::string made_file(const destination& d, std::string extension) {
  // The digits and the extension must change case together: flavour C gives 139c0001.clo where
  // case is kept and 139C0001.CLO elsewhere. "$" is the same in both.
  bool lower = made_lower();
  for (char& c : extension)
    c = lower ? ascii_lower(c) : ascii_upper(c);
  return node_file(d, extension, lower);
}

std::string flow_file_name(const destination& d,
                           char flavour) {
  return made_file(d, std::string(1, flavour) + "LO");
}

std::string packet_name(const destination& d,
                        char flavour) {
  return made_file(d, std::string(1, flavour) + "UT");
}

std::string request_file_name(const destination& d) {
  return node_file(d, made_lower() ? "req" : "REQ", true);
}

std::string stop_marker_name(const destination& d) {
  return made_file(d, "$$5");
}

std::string call_marker_pattern(const destination& d) {
  // Upper case even where made_file writes lower case, so this pattern and the two below must be
  // matched without regard to case.
  return node_file(d, "$$?", false);
}

std::string flow_file_pattern(const destination& d) {
  return node_file(d, "?LO", false);
}

std::string packet_pattern(const destination& d) {
  return node_file(d, "?UT", false);
}

namespace {
// Each row holds the flow file's letter, the packet's letter, the word shown and the switch
// letters. Only the normal flavour has two different letters (FLO but OUT), and no switch selects
// the immediate one.
const flavour_row flavours[] = {
    {'C', 'C', "crash", "Cc"},
    {'H', 'H', "hold", "Hh"},
    {'D', 'D', "direct", "DdNnOo"},
    {'F', 'O', "normal", "Ff"},
    {'I', 'I', "immediate", ""},
    {'Q', 'Q', "turn-around", "Qq"},
    {'$', '$', "stop", "Ss$"},
};
}  // namespace

flavour_list all_flavours() {
  return {flavours, sizeof flavours / sizeof flavours[0]};
}

// Either column matches, so "f" and "O" both find the normal row. This differs from
// flavour_of_switch, where "O" belongs to the direct row and gives D.
const flavour_row* flavour_of_letter(char letter) {
  char upper = ascii_upper(letter);
  for (const flavour_row& f : flavours)
    if (f.letter == upper || f.packet == upper)
      return &f;
  return nullptr;
}

char flavour_of_switch(char letter) {
  // The test of `letter` is needed because strchr finds the ending zero of a string too: a zero
  // letter would otherwise match the first row and return C.
  for (const flavour_row& f : flavours)
    if (letter && std::strchr(f.switches, letter))
      return f.letter;
  return 0;
}

std::vector<std::string> flavoured_names(const destination& d, bool packets) {
  // Every letter of the table, of flow files and of packets alike: a file
  // of either kind may carry any of them.
  std::string letters;
  // Most rows have one letter in both columns; without the find, their names would be listed
  // twice. The present table yields eight letters: C, H, D, F, O, I, Q and $.
  for (const flavour_row& f : flavours)
    for (char letter : {f.letter, f.packet})
      if (letters.find(letter) == std::string::npos)
        letters += letter;
  // Twelve characters each: made in place, no string grows.
  std::string name = node_digits(d, false) + (packets ? ".?UT" : ".?LO");
  std::vector<std::string> names;
  names.reserve(letters.size());
  for (char letter : letters) {
    // Index 9 is the character after the eight digits and the dot, where the "?" stands.
    name[9] = letter;
    names.push_back(name);
  }
  return names;
}

char flavour_of_name(const std::string& name) {
  // Looks at the first dot only and doesn't check the kind of file: 139C0001.REQ gives R. Callers
  // must know already that the name is a flow file or a packet.
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot + 1 >= name.size())
    return 0;
  return ascii_upper(name[dot + 1]);
}

std::string busy_flag_base(const destination& d, busy_kind kind) {
  // Lower case on every host, unlike the names from made_file.
  return node_digits(d, true) + (kind == BUSY_BSY ? ".bsy" : ".csy");
}

std::string busy_flag_name(const std::string& outbound, const destination& d,
                           busy_kind kind) {
  return outbound_file(outbound, busy_flag_base(d, kind));
}

std::string hold_file_name(const destination& d) {
  return node_file(d, "hld", true);
}

std::string try_file_name(const destination& d) {
  return node_file(d, "try", true);
}

// The extension of each of Kavri's own files, in the order of own_file.
static const char* const OWN_EXTENSIONS[] = {"tmp", "new", "job", "hlt",
                                             "drp", "len"};
// Checks the count alone, and only while OWN_APPEND_RECORD is the last of own_file; the order of
// the two lists has to be kept by hand.
static_assert(sizeof OWN_EXTENSIONS / sizeof OWN_EXTENSIONS[0] ==
                  OWN_APPEND_RECORD + 1,
              "one extension for each of Kavri's own files");

std::string own_file_name(const destination& d, own_file which) {
  std::string name = TEMP_HEAD;
  name += node_digits(d, made_lower());
  name += '.';
  name += OWN_EXTENSIONS[which];
  return name;
}

// For a caller that has a queued file's name rather than its destination. The first eight
// characters are taken as the digits unchecked and put in the host's case, so the result equals
// that of own_file_name for the same digits.
std::string own_file_beside(const std::string& queued_name, own_file which) {
  std::string digits = queued_name.substr(0, 8);
  for (char& c : digits)
    c = static_cast<char>(made_lower() ? tolower(static_cast<unsigned char>(c))
                                       : toupper(static_cast<unsigned char>(c)));
  return TEMP_HEAD + digits + "." + OWN_EXTENSIONS[which];
}

// Upper case with the closing dot, to be compared with an upper-cased name; temp_name_prefix gives
// the same without the dot.
std::string own_files_prefix(const destination& d) {
  std::string prefix = upper_copy(TEMP_HEAD);
  prefix += node_digits(d, false);
  prefix += '.';
  return prefix;
}

std::string aside_file_name(const destination& owner,
                            const std::string& source_name) {
  std::string digits = node_digits(owner, made_lower());
  std::string name = source_name;
  // A source that already bears the owner's digits keeps its own spelling. One with other digits
  // gets the owner's: 00000003.clo set aside for 5020/1 becomes .kavri-139c0001.clo.
  if (name.size() >= digits.size() &&
      !ascii_iequal(name.substr(0, digits.size()), digits))
    name.replace(0, digits.size(), digits);
  return TEMP_HEAD + name;
}

std::string own_file_pattern(const std::string& pattern) {
  return TEMP_HEAD + pattern;
}

std::string source_of_aside(const std::string& aside_name) {
  const size_t head = sizeof TEMP_HEAD - 1;
  // Twelve is eight digits, a dot and three letters. Kavri's other files have this length too, so
  // length and head alone don't prove an aside.
  if (aside_name.size() != head + 12 ||
      upper_copy(aside_name.substr(0, head)) != upper_copy(TEMP_HEAD))
    return "";
  std::string source = aside_name.substr(head);
  long high, low;
  queued_kind kind;
  char flavour;
  // This is what tells them apart: .kavri-139c0001.tmp leaves 139c0001.tmp, whose extension is not
  // in the table, so the result is empty, while .kavri-139c0001.clo gives 139c0001.clo.
  if (!read_outbound_name(source, &high, &low, &kind, &flavour) ||
      (kind != QUEUED_FLOW && kind != QUEUED_PACKET &&
       kind != QUEUED_REQUEST))
    return "";
  return source;
}

std::string node_name_prefix(const destination& d) {
  return node_digits(d, false);
}

std::string temp_name_prefix(const destination& d) {
  return upper_copy(TEMP_HEAD) + node_digits(d, false);
}

// Named after the node even when `d` is a point: 5020/1.3 gives 139c0001.pnt.
std::string point_directory_name(const destination& d) {
  char name[16];
  snprintf(name, sizeof name, "%04x%04x.pnt", static_cast<unsigned>(d.net),
           static_cast<unsigned>(d.node));
  return name;
}

std::string zone_directory_suffix(int zone) {
  char suffix[8];
  // Zone 2 gives .002, zone 4095 .fff and zone 4096 .1000.
  snprintf(suffix, sizeof suffix, zone > 0xfff ? ".%04x" : ".%03x",
           static_cast<unsigned>(zone));
  return suffix;
}

std::string outbound_file(const std::string& outbound,
                          const std::string& name) {
  // A host path written with slashes keeps them, so that the names in
  // messages can be used as they are shown.
  bool slashes = outbound.find('/') != std::string::npos &&
                 outbound.find('\\') == std::string::npos;
  // A path with both separators, or with neither, gets a backslash. The separator is added without
  // looking at the end of `outbound`.
  return outbound + (slashes ? "/" : "\\") + name;
}

// The number that `count` hexadecimal digits at `at` spell, or -1.
static long hex_number(const std::string& text, size_t at, size_t count) {
  if (text.size() < at + count)
    return -1;
  long value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = ascii_upper(text[i]);
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    // Signs, blanks and an "0x" are refused, which strtol would let through.
    if (digit < 0)
      return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The outputs mean something only when the result is true: a refused name may have set some of
// them already.
bool read_outbound_name(const std::string& name, long* high, long* low,
                        queued_kind* kind, char* flavour) {
  std::string upper = upper_copy(name);
  const size_t head = sizeof TEMP_HEAD - 1, tail = OWN_TAIL;
  *flavour = 0;
  // A temporary file, a join's record, or a source set aside.
  if (upper.size() == head + 8 + tail &&
      upper.compare(0, head, upper_copy(TEMP_HEAD)) == 0 &&
      upper[head + 8] == '.') {
    *high = hex_number(upper, head, 4);
    *low = hex_number(upper, head + 4, 4);
    *kind = QUEUED_TEMP;
    // The extension isn't looked at here, so a flow file set aside reads as QUEUED_TEMP with
    // flavour 0, and not as a file waiting to be sent.
    return *high >= 0 && *low >= 0;
  }
  if (upper.size() != 12 || upper[8] != '.')
    return false;
  *high = hex_number(upper, 0, 4);
  *low = hex_number(upper, 4, 4);
  if (*high < 0 || *low < 0)
    return false;
  for (const auto& known : NODE_EXTENSIONS) {
    bool match = true;
    // "?" accepts any character, so 139C0001.XLO is a flow file of flavour X; the letter is not
    // checked against the flavour table.
    for (int i = 0; i < 3 && match; ++i)
      match = known.extension[i] == '?' || known.extension[i] == upper[9 + i];
    if (!match)
      continue;
    *kind = known.kind;
    if (known.kind == QUEUED_FLOW || known.kind == QUEUED_PACKET)
      *flavour = upper[9];
    return true;
  }
  return false;
}

bool read_point_directory_name(const std::string& name, int* net, int* node) {
  std::string upper = upper_copy(name);
  if (upper.size() != 12 || upper.compare(8, 4, ".PNT") != 0)
    return false;
  long high = hex_number(upper, 0, 4), low = hex_number(upper, 4, 4);
  if (high < 0 || low < 0)
    return false;
  *net = static_cast<int>(high);
  *node = static_cast<int>(low);
  return true;
}

bool read_zone_directory_name(const std::string& outbound_name,
                              const std::string& name, int* zone) {
  std::string base = upper_copy(outbound_name) + ".";
  std::string upper = upper_copy(name);
  // Three or four digits must follow the dot. Case is ignored, and `zone` is left alone unless the
  // name is accepted.
  if (upper.size() < base.size() + 3 || upper.size() > base.size() + 4 ||
      upper.compare(0, base.size(), base) != 0)
    return false;
  long z = hex_number(upper, base.size(), upper.size() - base.size());
  // The lower bound refuses zone 0 and also the -1 that hex_number returns for a bad digit.
  if (z < 1 || z > 65535)
    return false;
  *zone = static_cast<int>(z);
  return true;
}

const char* flow_mark(flow_action action) {
  switch (action) {
    case FLOW_SEND:
      return "";
    case FLOW_SEND_TRUNCATE:
      return "#";
    case FLOW_SEND_DELETE:
      return "^";
    case FLOW_SENT:
      return "~";
  }
  return "";
}

flow_action read_flow_line(const std::string& line, std::string* path) {
  // FLOW_SEND is left out because its mark is empty. Only one mark is taken off: "#^a" gives
  // FLOW_SEND_TRUNCATE and the path "^a". An empty line gives FLOW_SEND with an empty path.
  for (flow_action a : {FLOW_SEND_TRUNCATE, FLOW_SEND_DELETE, FLOW_SENT})
    if (!line.empty() && line[0] == flow_mark(a)[0]) {
      *path = line.substr(1);
      return a;
    }
  *path = line;
  return FLOW_SEND;
}

request_words read_request_line(const std::string& line) {
  request_words r;
  bool named = false;
  size_t at = line.find_first_not_of(" \t");
  while (at != std::string::npos) {
    size_t end = line.find_first_of(" \t", at);
    std::string word =
        line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    // A password word counts wherever it stands, even before the file, and only its presence is
    // kept.
    if (word[0] == '!') {
      // An update word needs a file before it, at least one digit and nothing but digits, and the
      // first one wins. "A.ZIP +5" gives the file A.ZIP and the update +5; in "+5 A.ZIP" the file
      // is "+5" and the second word is dropped.
      r.password = true;
    } else if (named && r.update.empty() && word.size() > 1 &&
               word[0] == '+' &&
               word.find_first_not_of("0123456789", 1) == std::string::npos) {
      r.update = word;
    } else if (!named) {
      r.file = word;
      named = true;
    }
  }
  return r;
}
