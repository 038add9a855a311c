// Reading a binkd configuration: the words of its lines as binkd reads
// them, and the few keywords that tell Kavri where the mailer looks for
// what (domains, our addresses, path rules, known nodes). The reader knows
// nothing of verbs: it returns a plain record, and the command line
// decides what of it applies and what overrides it.
//
// A file that binkd accepts is never refused for keywords Kavri does not
// use; only what would make Kavri's own work wrong is refused (a domain
// without its outbound or zone, a zone out of range, an unreadable or
// looping include), naming the file and the line.
#pragma once

#include <string>
#include <vector>

struct config_domain {
  std::string name;
  std::string outbound;  // host path, without trailing separators
  int zone = 0;          // the zone that lives in the outbound itself
  std::string alias_of;  // for "domain NAME alias-for OTHER": OTHER
};

struct ftrans_rule {
  std::string from, to;  // every occurrence of `from`, any case, becomes `to`
};

// The outbound filebox of a node line: binkd sends every entry of the
// directory that is not a directory and does not begin with ".", with the
// line's flavour, and removes it once sent.
struct config_filebox {
  std::string address;    // the node line's address, as written
  std::string directory;  // host path, without trailing separators
  char flavour = 'f';     // the line's flavour letter: i, c, d, h, or f
                          // (normal) for "-"
};

struct binkd_config {
  std::string file;                   // the file that was read first
  std::vector<config_domain> domains;  // in the order given
  std::vector<std::string> addresses;  // our own, as written
  std::vector<ftrans_rule> ftrans;     // in the order given
  std::vector<std::string> nodes;      // the address of each node line
  std::vector<config_filebox> fileboxes;  // the node lines that name one
  bool defnode = false;
  // kill-old-bsy: binkd removes a busy or call flag this many seconds old
  // (it touches the flags of its own sessions); 0 when off.
  int64_t kill_old_bsy = 0;
  // try and hold: after `tries` failed tries in a row binkd holds the
  // node for `hold` seconds; 0 when not set (binkd then keeps no counts).
  int tries = 0;
  int64_t hold = 0;
  // What the reader noticed that binkd accepts, for the sysop to read:
  // "FILE:LINE: ...", in the order met.
  std::vector<std::string> notes;
};

// The whole text of a configuration file (a host path), links followed;
// false with the reason.
bool read_config_text(const std::string& path, std::string* text,
                      std::string* why);

// Splits one line into words as binkd does: blanks and tabs separate
// words; double quotes group and are removed; a backslash takes the next
// character as it is; %NAME% is the environment variable NAME (empty when
// unset) and %% a "%"; a "#" at the start of a word begins a comment.
// The names of unset variables go to *unset when it is given.
std::vector<std::string> config_words(const std::string& line,
                                      std::vector<std::string>* unset = nullptr);

// Reads the configuration in `path` (a host path) and the files it
// includes. False, with "FILE:LINE: why" (or "FILE: why") in *error, when
// it cannot be used: among that, a node line whose address binkd cannot
// read (binkd refuses the whole file there).
bool read_binkd_config(const std::string& path, binkd_config* config,
                       std::string* error);

// The domain of that name, aliases followed; null when there is none.
const config_domain* find_domain(const binkd_config& config,
                                 const std::string& name);

// The domain for addresses without "@domain": the first one given that is
// not an alias; null when there is none.
const config_domain* default_domain(const binkd_config& config);

// The domain that binkd gives an address of zone `zone` that names none:
// the domain whose default zone it is, else the domain of our own address
// in that zone, else the domain of our main (first) address, else the
// default domain.
const config_domain* domain_of_zone(const binkd_config& config, int zone);

// A flow line as binkd turns it into the path it opens: every rule in
// turn, each replacing every occurrence of its old text whatever its case.
std::string apply_ftrans(const binkd_config& config, const std::string& line);
