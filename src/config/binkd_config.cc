#include "config/binkd_config.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unordered_map>

#include "host/host.h"
#include "text/ascii.h"

// The whole text of a file; false with the reason.
bool read_config_text(const std::string& path, std::string* text, std::string* why) {
  host_file file;
  int error = open_existing(path, OPEN_READ_LINKED, &file);
  char buffer[8192];
  while (!error) {
    int64_t got = read_file(&file, buffer, sizeof buffer, &error);
    if (got <= 0)
      break;
    text->append(buffer, static_cast<size_t>(got));
  }
  if (error)
    *why = error_text(error);
  return !error;
}

std::vector<std::string> config_words(const std::string& line,
                                      std::vector<std::string>* unset) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (in_word)
        words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    if (!in_word && !quoted && c == '#')
      break;  // a comment, to the end of the line
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '%') {
      size_t end = line.find('%', i + 1);
      if (end == std::string::npos) {
        word += c;
      } else if (end == i + 1) {
        word += '%';
        i = end;
      } else {
        std::string value, name = line.substr(i + 1, end - i - 1);
        if (env_value(name.c_str(), &value))
          word += value;
        else if (unset)
          unset->push_back(name);
        i = end;
      }
    } else {
      word += c;
    }
  }
  if (in_word)
    words.push_back(word);
  return words;
}

namespace {
// Whether binkd reads a node's address: [zone:]net/node[.point][@domain],
// each number in decimal digits.
bool binkd_reads_address(const std::string& text) {
  size_t at = 0;
  auto digits = [&] {
    size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
           at - from < 6)
      ++at;
    return at > from;
  };
  if (!digits())
    return false;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!digits())
      return false;
  }
  if (at >= text.size() || text[at] != '/')
    return false;
  ++at;
  if (!digits())
    return false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!digits())
      return false;
  }
  if (at < text.size() && text[at] == '@')
    return at + 1 < text.size();
  return at == text.size();
}

// Bounds within which a configuration is read, so that a hostile one is
// refused at once: the depth of includes, and the length that the ftrans
// rules could make of the longest path a host takes.
constexpr size_t MAX_INCLUDE_DEPTH = 32;
// Files read in all: a tree of includes that each include the next twice
// would otherwise grow without bound at a depth well within the limit.
constexpr size_t MAX_FILES_READ = 256;
constexpr double LONGEST_PATH = 4096;
constexpr double LONGEST_TRANSLATED_PATH = 65536;

struct reader {
  binkd_config* config;
  std::vector<std::string> open_files;  // the include chain, outermost first
  std::string error;
  double ftrans_growth = 1;  // how many times longer the rules can make a path
  size_t files_read = 0;
  // Each domain's index by its upper-cased name, the first of a name kept,
  // so that each alias line finds its domain in one step.
  std::unordered_map<std::string, size_t> domain_index;
};

std::string strip_separators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  return path;
}

bool read_file_into(reader* r, const std::string& path);

bool fail(reader* r, const std::string& where, const std::string& why) {
  r->error = where + ": " + why;
  return false;
}

bool read_zone(const std::string& text, int* zone) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *zone = std::stoi(text);
  return *zone >= 1 && *zone <= 65535;
}

// A time as binkd writes it: seconds, or a number with s, m, h, d or w.
bool read_duration(const std::string& text, int64_t* seconds) {
  size_t digits = text.find_first_not_of("0123456789");
  size_t count = digits == std::string::npos ? text.size() : digits;
  if (count == 0 || count > 9)
    return false;
  int64_t n = std::stoll(text.substr(0, count));
  std::string unit = digits == std::string::npos ? "" : upper_copy(text.substr(digits));
  static const struct { const char* unit; int64_t seconds; } units[] = {
      {"", 1}, {"S", 1}, {"M", 60}, {"H", 3600}, {"D", 86400}, {"W", 604800}};
  for (const auto& u : units)
    if (unit == u.unit) {
      *seconds = n * u.seconds;
      return true;
    }
  return false;
}

// ---- The keywords, each read by its own function ----

bool read_domain(reader* r, const std::string& where,
                 const std::vector<std::string>& w) {
  binkd_config& c = *r->config;
  config_domain d;
  if (w.size() < 2)
    return fail(r, where, "a domain line needs a name, an outbound and a zone");
  d.name = w[1];
  if (w.size() >= 4 && ascii_iequal(w[2], "alias-for")) {
    // Kept as the name of the domain it stands for in the end, so that
    // a chain of aliases costs one step to follow.
    auto found = r->domain_index.find(upper_copy(w[3]));
    const config_domain* real =
        found == r->domain_index.end() ? nullptr : &c.domains[found->second];
    if (real && !real->alias_of.empty()) {
      auto target = r->domain_index.find(upper_copy(real->alias_of));
      real = &c.domains[target->second];
    }
    if (!real)
      return fail(r, where, "domain " + d.name + " is an alias of '" + w[3] +
                                "', which is no domain before it");
    d.alias_of = real->name;
  } else {
    if (w.size() < 4)
      return fail(r, where,
                  "a domain line needs a name, an outbound and a zone");
    d.outbound = strip_separators(w[2]);
    if (!read_zone(w[3], &d.zone))
      return fail(r, where,
                  "the zone '" + w[3] + "' is not a number from 1 to 65535");
  }
  r->domain_index.emplace(upper_copy(d.name), c.domains.size());
  c.domains.push_back(d);
  return true;
}

bool read_address(reader* r, const std::string&,
                  const std::vector<std::string>& w) {
  binkd_config& c = *r->config;
  c.addresses.insert(c.addresses.end(), w.begin() + 1, w.end());
  return true;
}

bool read_ftrans(reader* r, const std::string& where,
                 const std::vector<std::string>& w) {
  if (w.size() < 3)
    return fail(r, where, "an ftrans line needs the old text and the new");
  if (!w[1].empty() && w[2].size() > w[1].size())
    r->ftrans_growth *= static_cast<double>(w[2].size()) / w[1].size();
  if (LONGEST_PATH * r->ftrans_growth > LONGEST_TRANSLATED_PATH)
    return fail(r, where,
                "the ftrans rules up to here can make a path of 4096 bytes "
                "longer than 65536");
  r->config->ftrans.push_back(ftrans_rule{w[1], w[2]});
  return true;
}

bool read_node(reader* r, const std::string& where,
               const std::vector<std::string>& w) {
  binkd_config& c = *r->config;
  if (w.size() >= 2 && !binkd_reads_address(w[1]))
    return fail(r, where,
                "the address '" + w[1] + "' cannot be parsed: binkd "
                "refuses this line and does not start");
  if (w.size() >= 2)
    c.nodes.push_back(w[1]);
  // After the address, its options (-nr, -md, -pipe COMMAND, ...), then
  // the hosts, the passwords, the flavour and the outbound filebox, "-"
  // standing for one not given.
  size_t at = 2;
  while (at < w.size() && w[at].size() > 1 && w[at][0] == '-')
    at += ascii_iequal(w[at], "-pipe") ? 2 : 1;
  std::vector<std::string> fields(
      w.begin() + static_cast<std::ptrdiff_t>(std::min(at, w.size())),
      w.end());
  if (fields.size() >= 4 && fields[3] != "-") {
    config_filebox box;
    box.address = w[1];
    box.directory = strip_separators(fields[3]);
    char letter = ascii_lower(fields[2].empty() ? '-' : fields[2][0]);
    box.flavour =
        std::string("icdh").find(letter) != std::string::npos ? letter : 'f';
    c.fileboxes.push_back(box);
  }
  return true;
}

bool read_defnode(reader* r, const std::string&,
                  const std::vector<std::string>&) {
  r->config->defnode = true;
  return true;
}

bool read_kill_old_bsy(reader* r, const std::string&,
                       const std::vector<std::string>& w) {
  // A time that cannot be read is binkd's to judge: taken as off here.
  binkd_config& c = *r->config;
  if (w.size() < 2 || !read_duration(w[1], &c.kill_old_bsy))
    c.kill_old_bsy = 0;
  return true;
}

bool read_try(reader* r, const std::string&,
              const std::vector<std::string>& w) {
  char* end = nullptr;
  long n = w.size() < 2 ? 0 : strtol(w[1].c_str(), &end, 10);
  r->config->tries =
      w.size() >= 2 && end && !*end && n > 0 && n < 65536 ? static_cast<int>(n)
                                                          : 0;
  return true;
}

bool read_hold(reader* r, const std::string&,
               const std::vector<std::string>& w) {
  binkd_config& c = *r->config;
  if (w.size() < 2 || !read_duration(w[1], &c.hold))
    c.hold = 0;
  return true;
}

bool read_include(reader* r, const std::string& where,
                  const std::vector<std::string>& w) {
  if (w.size() < 2)
    return fail(r, where, "an include line needs a file");
  if (r->open_files.size() >= MAX_INCLUDE_DEPTH)
    return fail(r, where, "includes nest deeper than 32 files");
  if (r->files_read >= MAX_FILES_READ)
    return fail(r, where, "includes read more than 256 files in all");
  if (!read_file_into(r, w[1])) {
    // An include that cannot be read is named with the line that
    // includes it.
    if (r->error.compare(0, w[1].size() + 2, w[1] + ": ") == 0 &&
        r->error.find(": can't read it") != std::string::npos)
      r->error = where + ": " + r->error;
    return false;
  }
  return true;
}

using keyword_reader = bool (*)(reader*, const std::string&,
                                const std::vector<std::string>&);

// Every keyword binkd 1.1a reads, in its documentation's order, and how
// Kavri treats it: read by the function named, or (null) binkd's alone.
// The one table drives the reader and the check of a mistyped keyword.
struct binkd_keyword {
  const char* word;
  keyword_reader read;
};
const binkd_keyword KEYWORDS[] = {
    {"domain", read_domain},
    {"address", read_address},
    {"sysname", nullptr},
    {"location", nullptr},
    {"sysop", nullptr},
    {"nodeinfo", nullptr},
    {"try", read_try},
    {"hold", read_hold},
    {"hold-skipped", nullptr},
    {"send-if-pwd", nullptr},
    {"log", nullptr},
    {"loglevel", nullptr},
    {"conlog", nullptr},
    {"binlog", nullptr},
    {"fdinhist", nullptr},
    {"fdouthist", nullptr},
    {"tzoff", nullptr},
    {"nolog", nullptr},
    {"syslog", nullptr},
    {"percents", nullptr},
    {"printq", nullptr},
    {"backresolv", nullptr},
    {"pid-file", nullptr},
    {"iport", nullptr},
    {"oport", nullptr},
    {"bindaddr", nullptr},
    {"listen", nullptr},
    {"proxy", nullptr},
    {"socks", nullptr},
    {"maxservers", nullptr},
    {"maxclients", nullptr},
    {"oblksize", nullptr},
    {"timeout", nullptr},
    {"connect-timeout", nullptr},
    {"call-delay", nullptr},
    {"rescan-delay", nullptr},
    {"inbound", nullptr},
    {"inbound-nonsecure", nullptr},
    {"temp-inbound", nullptr},
    {"minfree", nullptr},
    {"minfree-nonsecure", nullptr},
    {"kill-dup-partial-files", nullptr},
    {"kill-old-partial-files", nullptr},
    {"kill-old-bsy", read_kill_old_bsy},
    {"remove-try-files", nullptr},
    {"inboundcase", nullptr},
    {"deletedirs", nullptr},
    {"overwrite", nullptr},
    {"flag", nullptr},
    {"exec", nullptr},
    {"include", read_include},
    {"prescan", nullptr},
    {"ftrans", read_ftrans},
    {"root-domain", nullptr},
    {"check-pkthdr", nullptr},
    {"skip", nullptr},
    {"dont-send-empty", nullptr},
    {"share", nullptr},
    {"hide-aka", nullptr},
    {"present-aka", nullptr},
    {"node", read_node},
    {"defnode", read_defnode},
    {"filebox", nullptr},
    {"brakebox", nullptr},
    {"deletebox", nullptr},
    {"aso", nullptr},
    {"passwords", nullptr},
    {"rename-style", nullptr},
    {"limit-rate", nullptr},
    {"zlib-dll", nullptr},
    {"bzlib2-dll", nullptr},
    {"zminsize", nullptr},
    {"zallow", nullptr},
    {"zdeny", nullptr},
    {"perl-hooks", nullptr},
    {"perl-dll", nullptr},
    {"perl-strict", nullptr},
    {"perl-var", nullptr},
};

bool read_line(reader* r, const std::string& where,
               const std::vector<std::string>& w) {
  for (const binkd_keyword& k : KEYWORDS)
    if (ascii_iequal(w[0], k.word))
      return !k.read || k.read(r, where, w);
  // No keyword binkd reads. One a letter away from one (two, for a
  // keyword of eight letters or more) is a mistyping of it, which binkd
  // refuses; read on, the lines after it would be misread. One far from
  // every keyword is left for binkd to judge.
  const binkd_keyword* nearest = nullptr;
  size_t best = 3;
  for (const binkd_keyword& k : KEYWORDS) {
    size_t distance = edit_distance(w[0], k.word, 3);
    size_t allowed = strlen(k.word) >= 8 ? 2 : 1;
    if (distance <= allowed && distance < best) {
      best = distance;
      nearest = &k;
    }
  }
  if (nearest)
    return fail(r, where,
                "'" + w[0] + "' is no keyword: did you mean " +
                    nearest->word +
                    "? binkd refuses this line and does not start");
  return true;
}

bool read_file_into(reader* r, const std::string& path) {
  for (const std::string& open : r->open_files) {
    bool same = false;
    if (open == path || (same_file(open, path, &same) == 0 && same))
      return fail(r, path, "it includes itself (through " +
                               r->open_files.back() + ")");
  }
  std::string text, why;
  if (!read_config_text(path, &text, &why))
    return fail(r, path, "can't read it (" + why + ")");
  r->open_files.push_back(path);
  ++r->files_read;
  size_t number = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    ++number;
    std::vector<std::string> unset;
    std::vector<std::string> words =
        config_words(text.substr(at, end - at), &unset);
    std::string where = path + ":" + std::to_string(number);
    // A variable that is not set is read as nothing, by binkd too: named,
    // since a path without it is not the one meant.
    for (const std::string& name : unset)
      r->config->notes.push_back(where + ": %" + name + "% is not set, and "
                                 "binkd reads it as nothing");
    // A control byte would end a path where the host reads it, or change
    // what ".." climbs from.
    for (const std::string& word : words)
      for (char c : word)
        if (is_control_char(static_cast<unsigned char>(c)) && c != '\t')
          return fail(r, where,
                      "it holds the control byte " +
                          std::to_string(static_cast<unsigned char>(c)));
    if (!words.empty() && !read_line(r, where, words))
      return false;
    at = end + 1;
  }
  r->open_files.pop_back();
  return true;
}
}  // namespace

bool read_binkd_config(const std::string& path, binkd_config* config,
                       std::string* error) {
  *config = binkd_config();
  config->file = path;
  reader r{config, {}, {}, 1, 0, {}};
  if (read_file_into(&r, path))
    return true;
  *error = r.error;
  return false;
}

const config_domain* find_domain(const binkd_config& config,
                                 const std::string& name) {
  for (const config_domain& d : config.domains) {
    if (!ascii_iequal(d.name, name))
      continue;
    // An alias names a domain given before it, so this ends.
    return d.alias_of.empty() ? &d : find_domain(config, d.alias_of);
  }
  return nullptr;
}

const config_domain* default_domain(const binkd_config& config) {
  for (const config_domain& d : config.domains)
    if (d.alias_of.empty())
      return &d;
  return nullptr;
}

std::string apply_ftrans(const binkd_config& config, const std::string& line) {
  std::string text = line;
  for (const ftrans_rule& rule : config.ftrans) {
    if (rule.from.empty())
      continue;
    std::string upper_from = upper_copy(rule.from);
    std::string upper_text = upper_copy(text);
    std::string result;
    size_t at = 0;
    for (;;) {
      size_t found = upper_text.find(upper_from, at);
      if (found == std::string::npos)
        break;
      result += text.substr(at, found - at) + rule.to;
      at = found + rule.from.size();
    }
    text = result + text.substr(at);
  }
  return text;
}

namespace {
// The zone and domain of an address as the configuration writes it
// ("2:5020/999@fidonet"); zone 0 and "" where it names none.
void zone_and_domain(const std::string& address, int* zone,
                     std::string* domain) {
  *zone = 0;
  domain->clear();
  size_t at = address.find('@');
  if (at != std::string::npos)
    *domain = address.substr(at + 1);
  size_t colon = address.find(':');
  if (colon != std::string::npos && colon > 0 && colon <= 5 &&
      address.find_first_not_of("0123456789") == colon)
    *zone = std::stoi(address.substr(0, colon));
}
}  // namespace

const config_domain* domain_of_zone(const binkd_config& config, int zone) {
  for (const config_domain& d : config.domains)
    if (d.alias_of.empty() && d.zone == zone)
      return &d;
  int own_zone;
  std::string own_domain;
  for (const std::string& address : config.addresses) {
    zone_and_domain(address, &own_zone, &own_domain);
    if (own_zone == zone && !own_domain.empty())
      if (const config_domain* d = find_domain(config, own_domain))
        return d;
  }
  if (!config.addresses.empty()) {
    zone_and_domain(config.addresses.front(), &own_zone, &own_domain);
    if (!own_domain.empty())
      if (const config_domain* d = find_domain(config, own_domain))
        return d;
  }
  return default_domain(config);
}
