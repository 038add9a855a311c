// The list verb: the nodes asked for (every node with something queued
// when none is), each reported once (ops/list_report.h) and printed in the
// form asked for.
#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include "ops/list_report.h"
#include "outbound/mailer.h"
#include "text/ascii.h"
#include "text/dos_path.h"
#include "text/format.h"

namespace {
// A monitor's check (--check), as the monitoring plugins report one: the
// state of the whole queue, worst first, and each problem with its node,
// printed once every node is read, below the state's line.
enum check_state { CHECK_OK, CHECK_WARNING, CHECK_CRITICAL, CHECK_UNKNOWN };
const char* const CHECK_WORDS[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

struct monitor_check {
  check_state state = CHECK_OK;
  std::vector<std::pair<std::string, std::string>> lines;  // address, text
  void add(const std::string& address, const std::string& text,
           check_state at) {
    lines.emplace_back(address, text);
    state = std::max(state, at);
  }
};

// One node's part of the check: its problems (each a warning), and the
// thresholds its oldest item and binkd's failed calls pass.
void check_node(const run_options& o, const report_out& out,
                const std::string& address, monitor_check* check) {
  for (const std::string& problem : out.problem_texts)
    check->add(address, problem, CHECK_WARNING);
  int64_t age = out.oldest >= 0 ? unix_now() - out.oldest : -1;
  for (auto [limit, option, state] :
       {std::make_tuple(o.crit_age, "--crit-age", CHECK_CRITICAL),
        std::make_tuple(o.warn_age, "--warn-age", CHECK_WARNING)})
    if (limit >= 0 && age >= limit) {
      check->add(address,
                 "its oldest item has waited " + age_text(age) +
                     ", at least " + option + "=" + age_text(limit),
                 state);
      break;
    }
  for (auto [limit, option, state] :
       {std::make_tuple(o.crit_tries, "--crit-tries", CHECK_CRITICAL),
        std::make_tuple(o.warn_tries, "--warn-tries", CHECK_WARNING)})
    if (limit >= 0 && out.failed_tries >= limit) {
      check->add(address,
                 "binkd's calls failed " + std::to_string(out.failed_tries) +
                     " times since the last good session, at least " +
                     option + "=" + std::to_string(limit),
                 state);
      break;
    }
}

// The check's first line and its problems (or, as JSON Lines, a record a
// problem and one of the state), and its exit status.
void print_check(const monitor_check& check, const report_totals& t,
                 bool as_json, const std::string& unknown, op_run* run) {
  check_state state = unknown.empty() ? check.state : CHECK_UNKNOWN;
  int64_t age = t.oldest >= 0 ? unix_now() - t.oldest : -1;
  if (as_json) {
    for (const auto& [address, text] : check.lines)
      json_problem(address, text);
    json_check({{"state", CHECK_WORDS[state]},
                {"status", static_cast<int>(state)},
                {"nodes", t.nodes},
                {"files", t.files},
                {"bytes", t.bytes},
                {"oldest_age", age >= 0 ? json(age) : json(nullptr)},
                {"problems", check.lines.size()},
                {"unknown", unknown.empty() ? json(nullptr) : json(unknown)}});
  } else {
    std::string summary;
    if (!unknown.empty()) {
      summary = unknown;
    } else {
      size_t n = check.lines.size();
      summary = std::to_string(n) + (n == 1 ? " problem; " : " problems; ") +
                std::to_string(t.nodes) + (t.nodes == 1 ? " node, " : " nodes, ") +
                std::to_string(t.files) + (t.files == 1 ? " file, " : " files, ") +
                bytes_text(t.bytes);
      if (age >= 0)
        summary += ", the oldest queued " + age_text(age) + " ago";
    }
    print_line("KAVRI " + std::string(CHECK_WORDS[state]) + " - " + summary +
               " | problems=" + std::to_string(check.lines.size()) +
               " nodes=" + std::to_string(t.nodes) +
               " files=" + std::to_string(t.files) +
               " bytes=" + std::to_string(t.bytes) + "B" +
               " oldest=" + std::to_string(age >= 0 ? age : 0) + "s");
    for (const auto& [address, text] : check.lines)
      text_problem(address, text);
  }
  run->exit_status = static_cast<int>(state);
}
}  // namespace

void report_totals::add(const report_out& node) {
  ++nodes;
  files += node.files;
  bytes += node.bytes;
  problems += node.problems;
  if (node.oldest >= 0 && (oldest < 0 || node.oldest < oldest))
    oldest = node.oldest;
}

namespace {
// The outbounds to read: the run's, and those of destinations in domains
// with outbounds of their own; without destinations, with binkd's
// configuration, every domain's.
std::vector<std::pair<std::string, default_zone>> listed_outbounds(
    const op_run& run) {
  std::vector<std::pair<std::string, default_zone>> outbounds{
      {run.outbound, run.zone}};
  auto add = [&](const std::string& outbound, const default_zone& zone) {
    if (std::none_of(outbounds.begin(), outbounds.end(),
                     [&](const auto& o) { return o.first == outbound; }))
      outbounds.emplace_back(outbound, zone);
  };
  for (const run_node& n : run.nodes)
    add(n.outbound, n.zone);
  const config_domain* main_domain =
      run.config ? default_domain(*run.config) : nullptr;
  if (run.config && run.nodes.empty())
    for (const config_domain& d : run.config->domains)
      if (d.alias_of.empty() && &d != main_domain)
        add(d.outbound, default_zone{true, d.zone});
  return outbounds;
}

// Every directory whose change changes the listing: each outbound and the
// directory above it (where zone directories come), its zone and point
// directories, and the fileboxes.
std::vector<std::string> watched_directories(const op_run& run) {
  std::vector<std::string> dirs;
  auto points_in = [&](const std::string& dir) {
    std::vector<dir_entry> entries;
    if (list_directory(dir, &entries) == 0)
      for (const dir_entry& e : entries)
        if (e.kind == ENTRY_DIRECTORY && e.name.size() == 12 &&
            ascii_iequal(e.name.substr(8), ".pnt"))
          dirs.push_back(dir + "/" + e.name);
  };
  for (const auto& [outbound, zone] : listed_outbounds(run)) {
    dirs.push_back(outbound);
    points_in(outbound);
    search_split split = split_search_pattern(outbound);
    std::string parent = split.directory.empty() ? "." : split.directory;
    dirs.push_back(parent);
    std::vector<dir_entry> entries;
    if (list_directory(parent, &entries) == 0)
      for (const dir_entry& e : entries)
        if (e.kind == ENTRY_DIRECTORY &&
            e.name.size() == split.name.size() + 4 &&
            ascii_iequal(e.name.substr(0, split.name.size() + 1),
                         split.name + ".")) {
          dirs.push_back(split.directory + e.name);
          points_in(split.directory + e.name);
        }
  }
  if (run.config)
    for (const config_filebox& box : run.config->fileboxes)
      dirs.push_back(box.directory);
  return dirs;
}

op_status list_once(op_run& run, bool totals_only) {
  std::vector<std::pair<std::string, default_zone>> outbounds =
      listed_outbounds(run);
  const config_domain* main_domain =
      run.config ? default_domain(*run.config) : nullptr;
  // The domain of each outbound, to name with its nodes.
  auto domain_of_outbound = [&](const std::string& outbound) -> std::string {
    if (!run.config)
      return "";
    if (outbound == run.outbound)
      return main_domain ? main_domain->name : "";
    for (const config_domain& d : run.config->domains)
      if (d.alias_of.empty() && d.outbound == outbound)
        return d.name;
    return "";
  };
  // Which configuration says where the outbounds are, before the nodes;
  // each node is reported and forgotten before the next is read.
  // The watch's records for a script are the totals alone: the nodes are
  // read as for a check, and not printed.
  report_form form = run.options.check || totals_only ? REPORT_CHECK
                     : run.options.json               ? REPORT_JSON
                                                      : REPORT_TEXT;
  if (form == REPORT_TEXT && run.config)
    print_line("binkd's configuration: " + run.config->file);
  report_totals totals;
  monitor_check check;
  std::set<const config_filebox*> shown_boxes;
  // The node lines by node, for each default zone a lookup needs (the
  // run's, and each outbound's): made once each.
  std::map<int, node_line_index> box_indexes;
  auto boxes_for = [&](int default_zone) -> const node_line_index* {
    if (!run.config)
      return nullptr;
    auto at = box_indexes.find(default_zone);
    if (at == box_indexes.end())
      at = box_indexes
               .emplace(default_zone,
                        index_node_lines(*run.config, default_zone))
               .first;
    return &at->second;
  };
  const int run_zone = run.zone.set ? run.zone.zone : 0;
  for (const auto& place : outbounds) {
    // Named, not bound: a lambda may not capture a structured binding.
    const std::string& outbound = place.first;
    const default_zone& zone = place.second;
    std::string domain = domain_of_outbound(outbound);
    auto each = [&](queued_node& q) {
      bool wanted = run.nodes.empty();
      for (const run_node& n : run.nodes)
        if (n.outbound == outbound &&
            same_address(n.address, q.address, zone.set ? zone.zone : 0))
          wanted = true;
      // binkd keeps a .try for every node it has called: one alone is no
      // queue, shown only when the node is asked for.
      if (run.nodes.empty() &&
          std::all_of(q.files.begin(), q.files.end(), [](const queued_file& f) {
            return f.kind == QUEUED_TRY;
          }))
        wanted = false;
      if (!wanted)
        return;
      report_out out;
      out.form = form;
      out.as_json = run.options.json;
      out.domain = domain;
      out.node_lines = boxes_for(run_zone);
      report_node(run, q, &out);
      if (form == REPORT_CHECK)
        check_node(run.options, out, address_text(q.address), &check);
      if (run.config)
        shown_boxes.insert(
            indexed_filebox(*boxes_for(zone.set ? zone.zone : 0), q.address));
      totals.add(out);
      if (out.unreadable)
        run.failed = true;
    };
    std::vector<std::string> unreadable;
    int error = scan_outbound(outbound, zone, each, &unreadable);
    if (error == ENOENT && outbound != run.outbound) {
      // Another domain's outbound that was never made holds nothing, as
      // binkd sees it; the run's own, missing, is a mistyped path.
      if (form == REPORT_TEXT)
        print_line("Nothing is queued in domain " + domain + ": its outbound " +
                   outbound + " does not exist.");
      continue;
    }
    if (error) {
      console_line("Can't read the outbound directory %s (%s).",
                   outbound.c_str(), error_text(error).c_str());
      if (form == REPORT_CHECK)
        print_check(check, totals, run.options.json,
                    "can't read the outbound directory " + outbound + " (" +
                        error_text(error) + ")",
                    &run);
      return OP_STOP;
    }
    // What may hold queued mail and cannot be read is no queue shown.
    for (const std::string& dir : unreadable) {
      console_line("Can't read the directory %s.", dir.c_str());
      run.failed = true;
    }
  }
  // Nodes whose mail waits in their outbound filebox alone: each one asked
  // for, or without destinations each whose filebox holds something.
  if (run.config)
    for (const config_filebox& box : run.config->fileboxes) {
      if (shown_boxes.count(&box))
        continue;
      queued_node q;
      std::string ignored;
      if (parse_destination(box.address, nullptr, 'D', &q.address,
                            &ignored) != DEST_ACCEPTED)
        continue;
      if (!q.address.zone && run.zone.set)
        q.address.zone = run.zone.zone;
      q.address.domain.clear();
      bool wanted = run.nodes.empty();
      for (const run_node& n : run.nodes)
        if (same_address(n.address, q.address, run.zone.set ? run.zone.zone : 0))
          wanted = true;
      if (!wanted)
        continue;
      // Without destinations, a box with nothing to send is no queue (one
      // that cannot be read is shown, with its problem).
      std::vector<dir_entry> entries;
      if (run.nodes.empty() && filebox_entries(box, &entries) == 0 &&
          entries.empty())
        continue;
      q.dir = node_dir_at(box.directory);
      report_out out;
      out.form = form;
      out.as_json = run.options.json;
      out.node_lines = boxes_for(run_zone);
      report_node(run, q, &out);
      if (form == REPORT_CHECK)
        check_node(run.options, out, address_text(q.address), &check);
      shown_boxes.insert(&box);
      totals.add(out);
      if (out.unreadable)
        run.failed = true;
    }
  if (form == REPORT_TEXT)
    text_totals(totals);
  else if (form == REPORT_JSON || totals_only)
    json_totals({{"nodes", totals.nodes},
                 {"files", totals.files},
                 {"bytes", totals.bytes},
                 {"oldest_age", totals.oldest >= 0
                                    ? json(unix_now() - totals.oldest)
                                    : json(nullptr)},
                 {"problems", totals.problems}});
  if (form == REPORT_CHECK && !totals_only)
    print_check(check, totals, run.options.json, "", &run);
  return OP_DONE;
}
}  // namespace

op_status list_queue(op_run& run, const op_params&) {
  if (!run.options.watch)
    return list_once(run, false);
  // The live view: the listing again whenever a watched directory
  // changes, at most ten times a second, drawn in place on a terminal;
  // with --json, one totals record a change. Ctrl-C ends it (status 130):
  // it makes nothing, so nothing is left behind.
  { interruptions_wait handler_installed; }
  bool in_place = !run.options.json && output_is_terminal();
  removal_watch pause({});
  while (true) {
    // Watched before the listing is read, so that no change is missed.
    removal_watch watch(watched_directories(run), WATCH_CHANGES);
    if (in_place)
      out_write_raw("\x1b[H\x1b[2J");
    op_status status = list_once(run, run.options.json);
    out_flush();
    if (status != OP_DONE)
      return status;
    int64_t shown = monotonic_ms();
    while (!watch.wait(60 * 1000)) {
    }
    int64_t since = monotonic_ms() - shown;
    if (since < 100)
      pause.wait(100 - since);
  }
}
