// drop: takes queued items back from a node, under its flag. Each flow
// file and request file that loses a line is rewritten whole beside itself
// and renamed over the old one (outbound/names.h names the temporary file, OWN_DROP_TEMP),
// so that every line is either still there or gone, never cut; a file left
// with no line is removed, since the mailer would call for nothing.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "host/line_reader.h"
#include "host/temp_file.h"
#include "ops/attach.h"
#include "ops/effect.h"
#include "ops/line_write.h"
#include "ops/messages.h"
#include "ops/ops.h"
#include "outbound/mailer.h"
#include "outbound/names.h"
#include "text/ascii.h"
#include "text/dos_path.h"
#include "text/wildcard.h"

namespace {

// A FILE argument of drop, and the lines it takes.
struct drop_pattern {
  const file_arg* arg;
  std::set<std::string> attached;  // upper-cased: the lines send would write
  std::string directory;           // upper-cased, as a flow line names it
  std::string given_directory;     // upper-cased, as the argument gives it
  std::string name;                // upper-cased name pattern
  bool matched = false;            // for the node at hand
};

drop_pattern pattern_of(const op_run& run, const file_arg& arg) {
  drop_pattern p;
  p.arg = &arg;
  search_split split = split_search_pattern(arg.given);
  p.given_directory = upper_copy(split.directory);
  p.name = upper_copy(split.name);
  std::string dir, why_not;
  if (attach_directory(arg, &dir, &why_not)) {
    p.directory = upper_copy(dir);
    std::vector<found_file> found;
    if (search_files(arg.given, SEARCH_FILES, &found) == 0)
      for (const found_file& f : found)
        p.attached.insert(upper_copy(attached_path(run, dir, f.name)));
  }
  return p;
}

// Whether a flow line's path is the file the pattern names: one of the
// lines send would write for it, or a path whose directory is the
// pattern's and whose name the pattern matches.
bool names_flow_path(const drop_pattern& p, const std::string& path) {
  std::string upper = upper_copy(path);
  if (p.attached.count(upper))
    return true;
  search_split split = split_search_pattern(upper);
  return (split.directory == p.directory ||
          split.directory == p.given_directory) &&
         wildcard_match(p.name, split.name);
}

// The file a request line asks for, wherever its password stands.
std::string requested_name(const std::string& line) {
  return read_request_line(line).file;
}

bool names_request(const drop_pattern& p, const std::string& line) {
  std::string word = requested_name(line);
  return ascii_iequal(word, p.arg->given) ||
         (p.given_directory.empty() && wildcard_match(p.name, word));
}

// What one node's drop asks, and what it has found so far.
struct node_drop {
  op_run& run;
  const destination& d;
  std::vector<drop_pattern>& patterns;
  std::set<std::string> seen;  // --duplicates: the files queued so far
  int dropped = 0;
};

// Whether a line goes: it names a FILE argument, its file is missing
// (--missing), or its file was queued before (--duplicates). A line the
// mailer marked sent, and a blank line, stay.
bool takes_line(node_drop& n, const std::string& text, bool request) {
  if (text.find_first_not_of(" \t") == std::string::npos)
    return false;
  bool take = false;
  if (request) {
    for (drop_pattern& p : n.patterns)
      if (names_request(p, text))
        take = p.matched = true;
    return take;
  }
  std::string path;
  if (read_flow_line(text, &path) == FLOW_SENT)
    return false;
  for (drop_pattern& p : n.patterns)
    if (names_flow_path(p, path))
      take = p.matched = true;
  host_path host;
  bool known = binkd_opens(n.run.config, path, &host);
  if (n.run.options.drop_missing) {
    int64_t size = 0;
    if (!known || exact_file_size(host, &size) != 0)
      take = true;
  }
  if (n.run.options.drop_duplicates) {
    std::string key = known ? host.text : upper_copy(path);
    if (!n.seen.insert(key).second)
      take = true;
  }
  return take;
}

// How a dropped line is named: a request without its password.
std::string shown_line(const std::string& text, bool request) {
  return request ? "the request " + requested_name(text) : text;
}

// Rewrites one queued file without the lines that go.
void drop_from(node_drop& n, const node_file& file, bool request) {
  const node_dir& dir = *file.dir;
  std::string path = text_of(file);
  // Its bytes: the file itself, or in a dry run those the run's steps
  // would have put there, one file after another.
  std::vector<node_file> parts = fx_bytes_of(n.run, file);
  if (parts.empty())
    return;  // a file this run would make: it holds no line yet
  host_file in;
  if (int error = open_existing(parts.front(), OPEN_READ, &in)) {
    if (leave_alone(n.run, file, error))
      return;
    console_line("Can't read %s (%s); nothing is taken from it.",
                 path.c_str(), error_text(error).c_str());
    n.run.failed = true;
    return;
  }
  fx_rewrite rewrite;
  node_file temp = file_in(dir, own_file_name(n.d, OWN_DROP_TEMP));
  if (int error = fx_rewrite_begin(n.run, &rewrite, temp, file)) {
    close_file(&in);
    console_line("Can't make the temporary file %s (%s); nothing is "
                 "taken from %s.",
                 text_of(temp).c_str(), error_text(error).c_str(),
                 path.c_str());
    n.run.failed = true;
    return;
  }
  // The lines that go, each distinct one once with how often it went: the
  // memory is that of the distinct lines, whatever the file's length.
  std::vector<std::pair<std::string, int64_t>> dropped;
  std::map<std::string, size_t> dropped_at;
  std::string kept;
  int64_t kept_bytes = 0;
  int error = 0;
  // One line at a time, so that memory stays within the longest line and
  // a write buffer, whatever the size of the file.
  auto finish_line = [&](const std::string& raw) {
    std::string text = raw;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    if (takes_line(n, text, request)) {
      std::string shown = shown_line(text, request);
      auto at = dropped_at.emplace(shown, dropped.size());
      if (at.second)
        dropped.emplace_back(shown, 0);
      ++dropped[at.first->second].second;
      return;
    }
    kept_bytes += static_cast<int64_t>(raw.size());
    kept += raw;
    if (kept.size() >= (64u << 10) && !error) {
      error = fx_rewrite_write(n.run, &rewrite, kept);
      kept.clear();
    }
  };
  bool too_long = false;
  int64_t long_line = 0;
  for (size_t part = 0; part < parts.size() && !error && !too_long; ++part) {
    if (part > 0 && (error = open_existing(parts[part], OPEN_READ, &in)) != 0)
      break;
    line_reader reader(&in);
    std::string line;
    while (reader.next(&line))
      finish_line(line);
    close_file(&in);
    if (!error)
      error = reader.error;
    too_long = reader.too_long;
    long_line += reader.number;
  }
  if (!error && !kept.empty())
    error = fx_rewrite_write(n.run, &rewrite, kept);
  // The rewrite is not needed (or failed): its temporary file goes now,
  // and one that cannot be removed is named.
  auto discard_temp = [&] {
    if (int e = fx_rewrite_discard(n.run, &rewrite)) {
      console_line("Can't remove the temporary file %s (%s).",
                   text_of(rewrite.file).c_str(), error_text(e).c_str());
      n.run.failed = true;
    }
  };
  if (too_long) {
    console_line("Can't rewrite %s: its line %lld is longer than %zu bytes, "
                 "more than any mailer reads; it stays as it is.",
                 path.c_str(), static_cast<long long>(long_line),
                 LONGEST_LINE);
    n.run.failed = true;
    discard_temp();
    return;
  }
  if (error) {
    console_line("Can't rewrite %s (%s); it stays as it is.", path.c_str(),
                 error_text(error).c_str());
    n.run.failed = true;
    discard_temp();
    return;
  }
  if (dropped.empty()) {
    discard_temp();
    return;
  }
  n.dropped += static_cast<int>(dropped.size());
  if (kept_bytes == 0) {
    // Nothing is left: the file goes, or the mailer would call for nothing.
    discard_temp();
    if (int e = fx_remove(n.run, file)) {
      console_line("Can't remove %s (%s); it stays as it is.", path.c_str(),
                   error_text(e).c_str());
      n.run.failed = true;
      return;
    }
    if (int e = fx_sync_directory(n.run, dir)) {
      console_line("Removed %s, but can't make its directory durable (%s).",
                   path.c_str(), error_text(e).c_str());
      n.run.failed = true;
    }
  } else {
    bool committed = false;
    if (int e = fx_rewrite_commit(n.run, &rewrite, file, &committed)) {
      if (!committed) {
        console_line("Can't rewrite %s (%s); it stays as it is.",
                     path.c_str(), error_text(e).c_str());
        n.run.failed = true;
        return;
      }
      console_line("Rewrote %s, but can't make its directory durable (%s).",
                   path.c_str(), error_text(e).c_str());
      n.run.failed = true;
    }
  }
  std::string said, would;
  for (const auto& [line, times] : dropped) {
    std::string count =
        times > 1 ? ", " + std::to_string(times) + " times" : std::string();
    said += "Dropped " + line + " from " + path + count + "\n";
    would += "drop " + line + " from " + path + count + "\n";
  }
  if (kept_bytes == 0) {
    said += "Removed " + path + ": no line is left in it.\n";
    would += "remove " + path + ", which would hold no line\n";
  }
  fx_say(n.run, said, would);
}

// Whether the pattern names entry `name` of the filebox whose host path is
// `box`: its directory is the filebox's (or it gives none), and its name
// matches.
bool names_box_entry(const drop_pattern& p, const host_path& box,
                     const std::string& name) {
  if (!wildcard_match(p.name, upper_copy(name)))
    return false;
  if (p.given_directory.empty())
    return true;
  host_path given;
  return directory_host_path(split_search_pattern(p.arg->given).directory,
                             &given) &&
         given == box;
}

// A file of the node's outbound filebox that a FILE argument names is
// taken back out of binkd's sight, never deleted: renamed beside itself
// to ".NAME.kavri-dropped", which binkd neither sends nor removes (it
// passes over names that begin with ".").
void drop_from_filebox(node_drop& n, const config_filebox& box) {
  std::vector<dir_entry> entries;
  int error = filebox_entries(box, &entries);
  if (error == ENOENT)
    return;
  host_path dir;
  if (error || !host_path_of(box.directory, &dir)) {
    console_line("Can't read the filebox %s (%s); what it holds stays.",
                 box.directory.c_str(), error_text(error ? error : ENOENT).c_str());
    n.run.failed = true;
    return;
  }
  for (const dir_entry& e : entries) {
    bool named = false;
    for (drop_pattern& p : n.patterns)
      if (names_box_entry(p, dir, e.name))
        named = p.matched = true;
    if (!named)
      continue;
    const node_dir& box_dir = run_dir(n.run, box.directory);
    std::string kept = "." + e.name + ".kavri-dropped";
    if (int e2 = fx_rename(n.run, file_in(box_dir, e.name),
                           file_in(box_dir, kept))) {
      console_line("Can't take %s back out of the filebox %s (%s); it "
                   "stays there.",
                   e.name.c_str(), box.directory.c_str(),
                   error_text(e2).c_str());
      n.run.failed = true;
      continue;
    }
    ++n.dropped;
    fx_say(n.run,
           "Took " + e.name + " back out of the filebox " + box.directory +
               ": it is " + kept + " there now, which binkd does not send.\n",
           "take " + e.name + " back out of the filebox " + box.directory +
               " as " + kept);
  }
}

// --poll: an empty flow file asks the mailer to call and send nothing; it
// is removed, under the node's flag, as the mailer removes it after a
// call.
void take_poll(node_drop& n, const node_file& poll) {
  std::string path = text_of(poll);
  if (int e = fx_remove(n.run, poll)) {
    console_line("Can't remove the poll %s (%s); it stays.", path.c_str(),
                 error_text(e).c_str());
    n.run.failed = true;
    return;
  }
  ++n.dropped;
  std::string address = address_text(n.d);
  fx_say(n.run, "Took back the poll " + path + " of " + address + ".\n",
         "take back the poll " + path + " of " + address);
}

}  // namespace

op_status drop_queued(op_run& run, const op_params&) {
  std::vector<drop_pattern> patterns;
  for (const file_arg& arg : run.files)
    patterns.push_back(pattern_of(run, arg));
  for (const run_node* rn : free_nodes(run)) {
    const destination& d = rn->address;
    const node_dir& dir = rn->dir;
    for (drop_pattern& p : patterns)
      p.matched = false;
    node_drop n{run, d, patterns, {}, 0};
    if (fx_directory_error(run, dir) == 0) {
      std::vector<found_file> flows;
      std::vector<std::string> names = flavoured_names(d, false);
      if (int error = fx_search(run, dir, flow_file_pattern(d), &names,
                                SEARCH_OUTBOUND, &flows)) {
        say_search_failed(run, dir.text, error);
        continue;
      }
      for (const found_file& f : flows) {
        node_file flow = file_in(dir, f.name);
        if (run.options.drop_polls && f.regular && !f.status_error &&
            f.size == 0) {
          take_poll(n, flow);
          continue;
        }
        drop_from(n, flow, false);
      }
      std::string spelt;
      if (!patterns.empty() &&
          fx_look(run, file_in(dir, request_file_name(d)), &spelt) == 0 &&
          !spelt.empty())
        drop_from(n, file_in(dir, spelt), true);
    }
    if (const config_filebox* box =
            run.config && !patterns.empty()
                ? binkd_filebox(*run.config, d, run.zone.set ? run.zone.zone : 0)
                : nullptr)
      drop_from_filebox(n, *box);
    for (const drop_pattern& p : patterns)
      if (!p.matched) {
        console_line("'%s' is not queued for %s.", p.arg->given.c_str(),
                     address_text(d).c_str());
        run.failed = true;
      }
    if (patterns.empty() && n.dropped == 0)
      out_print("Nothing to drop for %s.\n", address_text(d).c_str());
  }
  return OP_DONE;
}
