// The readers of a node's files, and the report made of what they find.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "host/line_reader.h"
#include "ops/list_report.h"
#include "outbound/busy.h"
#include "outbound/mailer.h"
#include "outbound/names.h"
#include "outbound/packet.h"
#include "text/ascii.h"
#include "text/format.h"

namespace {
// The problems of one node: the first thousand, and a count of the rest,
// so that a flow file of a million missing lines costs no more.
constexpr size_t MOST_PROBLEMS = 1000;
struct node_problems {
  json list = json::array();
  int64_t more = 0;
  void add(const std::string& text) {
    if (list.size() < MOST_PROBLEMS)
      list.push_back(text);
    else
      ++more;
  }
};

const char* flavour_word(char f) {
  const flavour_row* row = flavour_of_letter(f);
  return row ? row->word : "unknown";
}

// The bytes of a small file (a hold or a count of failed calls), up to a
// few KiB; false when it cannot be read. An empty one is not opened.
bool read_small(const queued_node& n, const queued_file& f,
                std::string* text) {
  if (f.entry.size == 0)
    return true;
  host_file file;
  if (open_host_file(host_file_in(n.host_directory, f.entry.name), &file) != 0)
    return false;
  char buffer[4096];
  int error;
  int64_t got = read_file(&file, buffer, sizeof buffer, &error);
  if (got < 0)
    return false;
  text->assign(buffer, static_cast<size_t>(got));
  return true;
}

// binkd's counts of a node's sessions: two 16-bit counts, low byte
// first (the good sessions since the counts were last reset, and the
// failed tries since the last good session), then the last session's
// result, good or bad, after its length in one byte. With `try` and `hold`
// in the configuration, binkd holds the node for `hold` seconds once the
// failed tries reach `try`, and resets both. What is not that is shown as
// it is, control bytes escaped.
void read_try(const std::string& bytes, const binkd_config* config, json* j) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 5 && byte(4) == bytes.size() - 5) {
    int good = byte(0) | byte(1) << 8, failed = byte(2) | byte(3) << 8;
    (*j)["counts"] = {good, failed};
    (*j)["text"] = bytes.substr(5);
    (*j)["good_sessions"] = good;
    (*j)["failed_tries"] = failed;
    (*j)["last_result"] = bytes.substr(5);
    if (config && config->tries > 0) {
      (*j)["tries_before_hold"] = std::max(0, config->tries - failed);
      (*j)["hold_seconds"] = config->hold;
    }
    return;
  }
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r' || c == '\n')
      break;
    if (is_control_char(c)) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  (*j)["text"] = shown;
}

// A queued file that cannot be read: marked so, named as a problem, and
// said on the console, for the run ends with status 1.
void unreadable(json* j, node_problems* problems, const queued_node& n,
                const queued_file& f, const std::string& why) {
  (*j)["unreadable"] = true;
  problems->add(f.entry.name + " cannot be read (" + why + ")");
  console_line("Can't read %s (%s).",
               text_of(file_in(n.dir, f.entry.name)).c_str(), why.c_str());
}

// Each line of a flow or request file to `each`, without its line end and
// the blanks before it, empty ones passed over; one line in memory at a
// time. A file that has vanished since the directory was read is passed
// over; one that cannot be read, or holds a line longer than any mailer
// reads, is named (unreadable).
template <typename Each>
void each_line(const queued_node& n, const queued_file& f, json* j,
               node_problems* problems, Each each) {
  if (f.entry.size == 0)
    return;
  host_file file;
  int error =
      open_host_file(host_file_in(n.host_directory, f.entry.name), &file);
  if (error == ENOENT)
    return;
  if (error) {
    unreadable(j, problems, n, f, error_text(error));
    return;
  }
  line_reader reader(&file);
  std::string line;
  while (reader.next(&line)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' ||
                             line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (!line.empty())
      each(line);
  }
  if (reader.too_long)
    unreadable(j, problems, n, f,
               "its line " + std::to_string(reader.number) +
                   " is longer than " + std::to_string(LONGEST_LINE) +
                   " bytes");
  else if (reader.error)
    unreadable(j, problems, n, f, error_text(reader.error));
}

// ---- Reading the files of a node ----

// A flow file, its lines printed one at a time as they are read.
void print_flow_file(const op_run& run, const queued_node& n,
                     const queued_file& f, node_problems* problems,
                     std::map<std::string, int>* queued, report_out* out) {
  json j = {{"name", f.entry.name},
            {"flavour", flavour_word(f.flavour)},
            {"size", f.entry.size}};
  if (out->form == REPORT_JSON)
    json_flow_file(j, out->first_file);
  else if (out->form == REPORT_TEXT)
    text_flow_file(j);
  out->first_file = false;
  out->first_line = true;
  out->lines = 0;
  static const char* const action_words[] = {
      "send", "send then truncate", "send then delete", "already sent"};
  // Missing files are one problem per flow file, however many lines.
  int64_t missing = 0;
  std::string first_missing;
  each_line(n, f, &j, problems, [&](const std::string& text_line) {
    std::string line;
    flow_action kind = read_flow_line(text_line, &line);
    const char* action = action_words[kind];
    json l = {{"action", action}, {"path", line}};
    host_path host;
    int64_t size = 0;
    if (kind == FLOW_SENT) {
      // binkd passes over it
    } else if (binkd_opens(run.config, line, &host) &&
               exact_file_size(host, &size) == 0) {
      l["file"] = host.text;
      l["size"] = size;
      if (++(*queued)[host.text] == 2)
        problems->add(host.text + " is queued twice (drop "
                            "--duplicates takes the second line back)");
      bool can = true;
      std::string user;
      if (mailer_may_at(host, ACCESS_TO_READ, &can, &user) == 0 && !can)
        problems->add(host.text + " is queued, but the mailer works "
                            "as " + user + ", who cannot read it");
      if (run.service) {
        // As binkd opens it: the line's path, and the file its links
        // lead to.
        host_path real = links_resolved(host);
        std::string hidden = hidden_from_service(*run.service, host.text);
        if (hidden.empty())
          hidden = hidden_from_service(*run.service, real.text);
        std::string fixed = kind == FLOW_SEND
                                ? ""
                                : unwritable_in_service(*run.service,
                                                        real.text);
        std::string named = host.text;
        if (real.text != host.text)
          named += ", which leads to " + real.text + ",";
        if (!hidden.empty())
          problems->add(named + " is queued, but binkd's service "
                        "cannot see it (" + hidden + ")");
        else if (!fixed.empty())
          problems->add(named + " is queued to be " +
                        (kind == FLOW_SEND_TRUNCATE ? "cut" : "removed") +
                        " once sent, but binkd's service may not change it "
                        "(" + fixed + ")");
      }
    } else {
      l["file"] = host.empty() ? json(nullptr) : json(host.text);
      l["size"] = nullptr;
      l["missing"] = true;
      if (missing++ == 0)
        first_missing = line;
    }
    if (!l["size"].is_null()) {
      ++out->files;
      out->bytes += l["size"].get<int64_t>();
    }
    if (out->form == REPORT_JSON)
      json_flow_line(l, out->first_line);
    else if (out->form == REPORT_TEXT)
      text_flow_line(l);
    out->first_line = false;
    ++out->lines;
  });
  if (missing == 1)
    problems->add(first_missing + " is missing: binkd will drop the line "
                                  "and may delete " + f.entry.name +
                  " (drop --missing takes the line back)");
  else if (missing > 1)
    problems->add(std::to_string(missing) + " files that " + f.entry.name +
                  " names are missing, the first " + first_missing +
                  ": binkd will drop their lines and may delete " +
                  f.entry.name + " (drop --missing takes the lines back)");
  if (j.contains("unreadable"))
    out->unreadable = true;
  if (out->form == REPORT_JSON)
    json_flow_file_end(j);
  else if (out->form == REPORT_TEXT)
    text_flow_file_end(j, out->lines);
}

// The buffer that every packet of the run is read through: as large as
// the largest read so far needs (at most 64 KiB), and never cleared, so
// that a packet costs what it reads.
char* packet_buffer(size_t wanted) {
  static std::unique_ptr<char[]> buffer;
  static size_t allocated = 0;
  if (allocated < wanted) {
    buffer.reset(new char[wanted]);
    allocated = wanted;
  }
  return buffer.get();
}

// A packet read in pieces, whatever its size.
struct packet_reader {
  host_file file;
  int64_t size = 0;  // the packet's size, as its directory says
  char* bytes = nullptr;
  int64_t have = 0, at = 0;
  bool next(unsigned char* c) {
    if (at == have) {
      // One byte more than the size: the read that finds the end.
      size_t wanted = static_cast<size_t>(
          std::min<int64_t>(std::max<int64_t>(size + 1, 1), 64 << 10));
      bytes = packet_buffer(wanted);
      int error;
      have = read_file(&file, bytes, wanted, &error);
      at = 0;
      if (have <= 0)
        return false;
    }
    *c = static_cast<unsigned char>(bytes[static_cast<size_t>(at++)]);
    return true;
  }
};

json messages_of(const queued_node& n, const queued_file& f,
                 node_problems* problems) {
  json j = {{"name", f.entry.name},
            {"flavour", flavour_word(f.flavour)},
            {"size", f.entry.size}};
  packet_reader reader;
  reader.size = f.entry.size;
  int64_t messages = 0;
  std::string why;
  if (f.entry.size < EMPTY_PACKET_SIZE)
    why = "it is shorter than a packet header and terminator";
  else if (open_host_file(host_file_in(n.host_directory, f.entry.name),
                          &reader.file) != 0)
    why = "it cannot be read";
  else
    why = walk_packet([&](unsigned char* c) { return reader.next(c); },
                      &messages);
  j["messages"] = messages;
  j["well_formed"] = why.empty();
  if (!why.empty()) {
    j["fault"] = why;
    problems->add(f.entry.name + " is not a well-formed packet: " + why);
  }
  return j;
}

// A request line's words: the file, a password ("!" and the word), and an
// update time ("+" and digits), separated by blanks or tabs, however many.
// A password is never shown, wherever it stands; a time too large for a
// number is kept as written and named as a problem.
json requests_of(const queued_node& n, const queued_file& f, node_problems* problems) {
  json j = {{"name", f.entry.name},
            {"size", f.entry.size},
            {"requests", json::array()}};
  each_line(n, f, &j, problems, [&](const std::string& line) {
    request_words words = read_request_line(line);
    // The password is never shown: only that there is one.
    json r = {{"file", words.file},
              {"update_time", nullptr},
              {"password", words.password}};
    const std::string& word = words.update;
    if (!word.empty()) {
      int64_t seconds = 0;
      bool fits = word.size() <= 19;  // "+" and up to 18 digits
      for (size_t i = 1; fits && i < word.size(); ++i)
        seconds = seconds * 10 + (word[i] - '0');
      if (fits) {
        r["update_time"] = seconds;
      } else {
        r["update_text"] = word;
        problems->add(f.entry.name + " asks for " + words.file +
                            " if newer than " + word + ", which is no time");
      }
    }
    j["requests"].push_back(r);
  });
  return j;
}

json marker(const queued_node& n, const queued_file& f,
            const std::string& address, const binkd_config* run_config,
            node_problems* problems) {
  static const char* const kinds[] = {"", "", "", "busy", "calling", "hold",
                                      "try", "stop", "temporary"};
  json j = {{"kind", kinds[f.kind]}, {"name", f.entry.name}};
  // Left by a killed run of Kavri: the next verb on the node settles it,
  // and until then a joined file's lines may be in it alone.
  if (f.kind == QUEUED_TEMP)
    problems->add(f.entry.name + " is left by a killed run; the next kavri "
                  "verb on " + address + " settles it");
  if (f.kind == QUEUED_BUSY || f.kind == QUEUED_CALLING) {
    long pid =
        flag_process_id(host_file_in(n.host_directory, f.entry.name));
    j["pid"] = pid > 0 ? json(pid) : json(nullptr);
    j["running"] = nullptr;
    if (pid > 0 && process_state_of(pid) != PROCESS_UNKNOWN) {
      bool running = process_state_of(pid) == PROCESS_RUNNING;
      j["running"] = running;
      if (!running)
        problems->add("the flag " + f.entry.name + " is stale: process " +
                            std::to_string(pid) +
                            " is not running; if no mailer works on " +
                            address + ", remove it");
    }
    j["age"] = unix_now() - f.entry.written;
    // binkd touches the flags of its own sessions: one this old it removes.
    if (run_config && run_config->kill_old_bsy > 0)
      j["binkd_removes_at"] = f.entry.written + run_config->kill_old_bsy;
  } else if (f.kind == QUEUED_HOLD || f.kind == QUEUED_TRY) {
    std::string text;
    read_small(n, f, &text);
    std::string first = text.substr(0, text.find_first_of("\r\n"));
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t'))
      first.pop_back();
    if (f.kind == QUEUED_TRY) {
      read_try(text, run_config, &j);
    } else if (!first.empty() &&
               first.find_first_not_of("0123456789") == std::string::npos &&
               first.size() < 19) {
      j["until"] = std::stoll(first);
    } else {
      j["until"] = nullptr;
    }
  }
  return j;
}

// The node's outbound filebox, as binkd sends it: every entry that is not
// a directory and does not begin with ".", of the line's flavour; what the
// mailer's user could not do with one is a problem. Null without one.
json filebox_of(const op_run& run, const queued_node& n,
                node_problems* problems, report_out* out) {
  const config_filebox* box =
      out->node_lines ? indexed_filebox(*out->node_lines, n.address)
      : run.config   ? binkd_filebox(*run.config, n.address,
                                     run.zone.set ? run.zone.zone : 0)
                     : nullptr;
  if (!box)
    return nullptr;
  json j = {{"directory", box->directory},
            {"flavour", flavour_word(static_cast<char>(ascii_upper(
                            box->flavour)))},
            {"files", json::array()}};
  std::vector<dir_entry> entries;
  int error = filebox_entries(*box, &entries);
  if (error == ENOENT) {
    // Nothing to send; said, since the line names it.
    problems->add("the filebox " + box->directory + " does not exist");
    return j;
  }
  if (error) {
    j["unreadable"] = true;
    out->unreadable = true;
    problems->add("the filebox " + box->directory + " cannot be read (" +
                  error_text(error) + ")");
    return j;
  }
  host_path dir;
  bool located = host_path_of(box->directory, &dir);
  for (const dir_entry& e : entries) {
    bool regular = e.kind == ENTRY_FILE;
    j["files"].push_back(
        {{"name", e.name}, {"size", e.size}, {"regular", regular}});
    if (out->oldest < 0 || e.written < out->oldest) {
      out->oldest = e.written;
      out->oldest_name = box->directory + "/" + e.name;
    }
    if (!regular) {
      problems->add(e.name + " in the filebox " + box->directory +
                    " is not a regular file: binkd cannot send it as one");
      continue;
    }
    ++out->files;
    out->bytes += e.size;
    bool can = true;
    std::string user;
    if (located &&
        mailer_may_at(host_file_in(dir, e.name), ACCESS_TO_READ, &can,
                      &user) == 0 &&
        !can)
      problems->add(e.name + " is in the filebox " + box->directory +
                    ", but the mailer works as " + user +
                    ", who cannot read it");
  }
  bool can = true;
  std::string user;
  if (!entries.empty() && located &&
      mailer_may_at(dir, ACCESS_TO_WRITE, &can, &user) == 0 && !can)
    problems->add("binkd, working as " + user + ", cannot remove what it "
                  "sends from the filebox " + box->directory +
                  ": the session would never end");
  return j;
}

}  // namespace

void report_node(const op_run& run, const queued_node& n, report_out* out) {
  std::string address = address_text(n.address);
  json head = {{"address", address}, {"directory", n.dir.text}};
  if (out->form == REPORT_JSON)
    json_node_head(head);
  else if (out->form == REPORT_TEXT)
    text_node_head(head, *out);
  json rest = {{"packets", json::array()},
               {"requests", json::array()},
               {"markers", json::array()}};
  node_problems problems;
  if (run.config &&
      !(out->node_lines
            ? indexed_knows_node(*out->node_lines, n.address)
            : binkd_knows_node(*run.config, n.address,
                               run.zone.set ? run.zone.zone : 0)))
    problems.add("binkd has no node line for " + address +
                 " and no defnode: it neither calls nor sends");
  std::map<std::string, int> queued;
  out->first_file = true;
  const queued_file* oldest = nullptr;
  for (const queued_file& f : n.files) {
    if ((f.kind == QUEUED_FLOW || f.kind == QUEUED_PACKET ||
         f.kind == QUEUED_REQUEST) &&
        (!oldest || f.entry.written < oldest->entry.written))
      oldest = &f;
    if ((f.kind == QUEUED_FLOW || f.kind == QUEUED_PACKET) &&
        (f.flavour == '$' || f.flavour == 'Q'))
      problems.add(f.entry.name + " has the flavour " +
                   flavour_word(f.flavour) + ", which binkd never sends");
    switch (f.kind) {
      case QUEUED_FLOW:
        print_flow_file(run, n, f, &problems, &queued, out);
        break;
      case QUEUED_PACKET:
        rest["packets"].push_back(messages_of(n, f, &problems));
        break;
      case QUEUED_REQUEST:
        rest["requests"].push_back(requests_of(n, f, &problems));
        break;
      default:
        rest["markers"].push_back(
            marker(n, f, address, run.config, &problems));
        break;
    }
  }
  for (const char* kind : {"packets", "requests"})
    for (const json& p : rest[kind]) {
      ++out->files;
      out->bytes += p["size"].get<int64_t>();
      if (p.contains("unreadable"))
        out->unreadable = true;
    }
  rest["filebox"] = filebox_of(run, n, &problems, out);
  // binkd's own account of its calls: the failed ones since the last good
  // session, and a hold that binkd itself set after failed calls (a hold
  // until resumed is a stop's).
  bool tried = false;
  int64_t held_until = -1;
  for (const json& m : rest["markers"]) {
    if (m["kind"] == "try") {
      tried = true;
      if (m.contains("failed_tries"))
        out->failed_tries =
            std::max(out->failed_tries, m["failed_tries"].get<int64_t>());
    } else if (m["kind"] == "hold" && m["until"].is_number()) {
      held_until = m["until"].get<int64_t>();
    }
  }
  if (tried && held_until > unix_now() && held_until < HOLD_UNTIL_RESUMED)
    problems.add("binkd holds " + address + " after failed calls until " +
                 local_time_text(held_until) + ", and does not call it before");
  // What the nodelist says of the node; queued mail for one it lists as
  // Down, or lacks, waits for a node that does not answer.
  if (run.node_list) {
    destination d = n.address;
    nodelist_entry entry;
    bool queued_mail = out->files > 0;
    if (find_in_nodelist(*run.node_list, {d.zone, d.net, d.node, d.point},
                         &entry)) {
      rest["nodelist"] = {{"status", entry.status},
                          {"name", entry.name},
                          {"location", entry.location},
                          {"sysop", entry.sysop},
                          {"host", entry.host.empty() ? json(nullptr)
                                                      : json(entry.host)}};
      if (entry.status == "Down" && queued_mail)
        problems.add("mail is queued for " + address + ", which is Down in " +
                     run.node_list->name);
    } else {
      rest["nodelist"] = nullptr;
      if (queued_mail)
        problems.add("mail is queued for " + address + ", which is not in " +
                     run.node_list->name);
    }
  }
  out->problems = static_cast<int64_t>(problems.list.size()) + problems.more;
  if (problems.more)
    problems.list.push_back("and " + std::to_string(problems.more) +
                            " more problems, not shown");
  // How long the node's mail has waited: its oldest queued file, in the
  // outbound or in its filebox.
  if (oldest && (out->oldest < 0 || oldest->entry.written <= out->oldest)) {
    out->oldest = oldest->entry.written;
    rest["oldest"] = {{"name", oldest->entry.name},
                      {"age", unix_now() - oldest->entry.written}};
  } else if (out->oldest >= 0) {
    rest["oldest"] = {{"name", out->oldest_name},
                      {"age", unix_now() - out->oldest}};
  } else {
    rest["oldest"] = nullptr;
  }
  rest["problems"] = std::move(problems.list);
  // Hold mail waits for the node to call, but goes in any session with it:
  // one that binkd makes for a poll or for the node's other mail too.
  bool hold = false, calls = false;
  for (const queued_file& f : n.files)
    if (f.kind == QUEUED_FLOW || f.kind == QUEUED_PACKET) {
      if (f.flavour == 'H')
        hold = true;
      else if (f.flavour != '$' && f.flavour != 'Q')
        calls = true;
    }
  rest["notes"] = json::array();
  if (hold && calls)
    rest["notes"].push_back(
        "binkd calls " + address + " for its other mail or poll, and sends "
        "the hold mail in that session too");
  switch (out->form) {
    case REPORT_JSON:
      json_node_rest(rest, *out);
      break;
    case REPORT_TEXT:
      text_node_rest(rest);
      break;
    case REPORT_CHECK:
      for (const json& p : rest["problems"])
        out->problem_texts.push_back(p.get<std::string>());
      break;
  }
}

