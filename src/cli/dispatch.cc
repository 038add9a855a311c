#include "cli/dispatch.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <vector>

#include "host/host.h"
#include "ops/effect.h"
#include "ops/join.h"
#include "ops/line_write.h"
#include "outbound/busy.h"
#include "outbound/names.h"
#include "text/ascii.h"
#include "text/format.h"

// Finds each destination's directory, and makes the zone and point
// directories that a verb which writes will need.
static void find_places(op_run* run, const command_line& line,
                        bool makes_directories) {
  for (run_node& n : run->nodes) {
    outbound_of(line, n.address, &n.outbound, &n.zone);
    n.place = place_of(n.outbound, n.zone, n.address);
    n.dir = node_dir_at(n.place.directory);
    // A zone or point directory that is a symbolic link could lead
    // anywhere: nothing is made or written in it, nor through it.
    for (const std::string& dir : {n.place.zone_directory, n.place.directory}) {
      if (n.place.own || dir.empty() || dir == n.outbound || n.refused)
        continue;
      int error = own_directory_error(dir);
      if (error == ELOOP || error == ENOTDIR) {
        console_line("Skipping %s: %s is %s, not a directory of the "
                     "outbound's own.",
                     address_text(n.address).c_str(), dir.c_str(),
                     error == ELOOP ? "a symbolic link" : "no directory");
        n.refused = true;
        run->failed = true;
      }
    }
    if (n.refused)
      continue;
    if (makes_directories && !n.place.own)
      if (int error = fx_make_place(*run, n.outbound, n.place)) {
        // One message, and the next destination is worked.
        console_line("Skipping %s: can't make the directory %s (%s).",
                     address_text(n.address).c_str(),
                     n.place.directory.c_str(), error_text(error).c_str());
        n.refused = true;
        run->failed = true;
      }
  }
}

// In each directory the run asks only for the names of its nodes: their
// digits, their temporary files', and in a zone directory their point
// directories'. Attachments are never searched through this.
static void narrow_listings(const op_run& run, bool searches) {
  std::map<std::string, std::vector<std::string>> wanted;
  for (const run_node& n : run.nodes) {
    auto& here = wanted[n.place.directory];
    here.push_back(node_name_prefix(n.address));
    here.push_back(temp_name_prefix(n.address));
    if (n.address.point)
      wanted[n.place.zone_directory].push_back(
          upper_copy(point_directory_name(n.address)));
  }
  for (const auto& [directory, prefixes] : wanted)
    narrow_directory(directory, prefixes, searches);
}

// The age from which a flag without a process id is named as stale: an
// hour, longer than any run of Kavri or session of a mailer for one node
// takes to write its id into the flag it has just made.
constexpr int64_t STALE_FLAG_AGE = 3600;

// Whether the flag that makes a node busy is stale: its process is not
// running, or it has no process id and has lasted longer than any run.
// Such a flag is not waited for: no one is there to remove it.
static bool stale_flag(const run_node& n) {
  long pid = flag_process_id(n.flag);
  if (pid > 0)
    return process_state_of(pid) == PROCESS_NOT_RUNNING;
  int64_t accessed = 0, written = 0;
  return file_times(n.flag, &accessed, &written) == 0 &&
         unix_now() - written >= STALE_FLAG_AGE;
}

// Names the flag that makes a node busy, and the process that holds it,
// so that the sysop can tell a stale flag from a working mailer.
static void report_busy(const run_node& n) {
  std::string address = address_text(n.address);
  long pid = flag_process_id(n.flag);
  std::string holder;
  if (pid > 0) {
    holder = ", held by process " + std::to_string(pid);
    switch (process_state_of(pid)) {
      case PROCESS_RUNNING:
        holder += ", which is running";
        break;
      case PROCESS_NOT_RUNNING:
        holder += ", which is not running: if no mailer works on " +
                  address + ", remove the flag";
        break;
      case PROCESS_UNKNOWN:
        break;
    }
  } else {
    // Every program that keeps to the flags writes its process id at once:
    // a flag without one that has lasted longer than any run is stale.
    // One younger than two minutes may be getting its id just now.
    int64_t accessed = 0, written = 0;
    if (file_times(n.flag, &accessed, &written) == 0 &&
        unix_now() - written >= 120) {
      int64_t age = unix_now() - written;
      holder = ", with no process id, " + age_text(age) + " old";
      host_path host;
      if (age >= STALE_FLAG_AGE && host_path_of(n.flag, &host))
        holder += ": stale if no program works on " + address +
                  "; remove it with: " + removal_command(host);
    }
  }
  console_line("Skipping %s: it is busy (%s exists%s).", address.c_str(),
               n.flag.c_str(), holder.c_str());
}

// --wait: the nodes that another program holds (not by a stale flag) are
// waited for, up to the time asked: each is tried again whenever a name
// of its directory goes, or at growing intervals, and its flag taken and
// confirmed as soon as it is free. A node still busy at the end is left
// for the caller to name.
static void wait_for_busy(op_run* run, busy_flags* flags,
                          const std::vector<const run_node*>& seen,
                          std::vector<busy_result>* results,
                          std::vector<int>* errors,
                          std::vector<std::string>* unsettled) {
  std::vector<size_t> waiting;
  std::vector<std::string> dirs;
  for (size_t i = 0; i < run->nodes.size(); ++i) {
    run_node& n = run->nodes[i];
    if (seen[i] || (*results)[i] != BUSY_NODE || stale_flag(n))
      continue;
    waiting.push_back(i);
    console_line("Waiting for %s: it is busy (%s exists); up to %s.",
                 address_text(n.address).c_str(), n.flag.c_str(),
                 age_text(run->options.wait_seconds).c_str());
    if (std::find(dirs.begin(), dirs.end(), n.place.directory) == dirs.end())
      dirs.push_back(n.place.directory);
  }
  if (waiting.empty())
    return;
  removal_watch watch(dirs);
  int64_t deadline = monotonic_ms() + run->options.wait_seconds * 1000;
  int64_t pause = 50;
  while (!waiting.empty()) {
    int64_t left = deadline - monotonic_ms();
    if (left <= 0)
      break;
    watch.wait(std::min(pause, left));
    pause = std::min<int64_t>(pause * 2, 1000);
    for (size_t k = 0; k < waiting.size();) {
      size_t i = waiting[k];
      run_node& n = run->nodes[i];
      busy_result r = fx_take_flag(*run, n.dir, n.address, flags,
                                   &n.flag, &(*errors)[i]);
      if (r == BUSY_TAKEN)
        r = fx_confirm_flag(*run, n.dir, n.address, flags,
                            &n.flag, &(*errors)[i], &(*unsettled)[i]);
      (*results)[i] = r;
      if (r != BUSY_NODE || stale_flag(n))
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
      else
        ++k;
    }
  }
}

// Marks each destination whose node another program holds busy, with one
// message per node, and takes the flags of the others: every flag by its
// exact name first, then the directories are narrowed (and listed, for a
// verb that searches them) and each flag confirmed, so that what a listing
// says of a node was read while its flag was held. Under its confirmed
// flag, what a killed run left of a join on the node is settled; a node
// where that cannot be done is skipped as a busy one is, its flag given
// back, so that no verb works a node with an unsettled join. For a verb
// that works each node once, a node named again is left out.
static void take_flags(op_run* run, busy_flags* flags, bool searches,
                       const char* verb_word, bool each_node_once) {
  size_t count = run->nodes.size();
  std::vector<const run_node*> seen(count, nullptr);
  std::vector<busy_result> results(count, BUSY_UNTAKEN);
  std::vector<int> errors(count, 0);
  std::vector<std::string> unsettled(count);
  for (size_t i = 0; i < count; ++i) {
    run_node& n = run->nodes[i];
    for (size_t j = 0; j < i && !seen[i]; ++j)
      if (same_node(run->nodes[j].place, run->nodes[j].address, n.place,
                    n.address))
        seen[i] = &run->nodes[j];
    if (!seen[i] && !n.refused)
      results[i] = fx_take_flag(*run, n.dir, n.address, flags,
                                &n.flag, &errors[i]);
  }
  narrow_listings(*run, searches);
  for (size_t i = 0; i < count; ++i)
    if (!seen[i] && results[i] == BUSY_TAKEN) {
      run_node& n = run->nodes[i];
      results[i] = fx_confirm_flag(*run, n.dir, n.address, flags,
                                   &n.flag, &errors[i], &unsettled[i]);
    }
  if (run->options.wait_seconds > 0)
    wait_for_busy(run, flags, seen, &results, &errors, &unsettled);
  for (size_t i = 0; i < count; ++i) {
    run_node& n = run->nodes[i];
    if (seen[i]) {
      n.busy = seen[i]->busy;
      n.flag = seen[i]->flag;
      n.repeated = each_node_once;
      continue;
    }
    switch (results[i]) {
      case BUSY_TAKEN:
      case BUSY_UNTAKEN:
        continue;
      case BUSY_NODE:
        report_busy(n);
        break;
      case BUSY_FAILED:
        if (!unsettled[i].empty()) {
          console_line("Skipping %s: %s. Once that is put right, run "
                       "kavri %s %s again.",
                       address_text(n.address).c_str(), unsettled[i].c_str(),
                       verb_word, address_text(n.address).c_str());
          break;
        }
        console_line("Skipping %s: can't create its busy flag %s (%s).",
                     address_text(n.address).c_str(), n.flag.c_str(),
                     error_text(errors[i]).c_str());
        break;
    }
    n.busy = true;
    run->failed = true;
  }
}

// binkd's service is a concern of a run that works binkd's own outbound,
// one that its configuration names; another outbound (a -P of its own, a
// run without the configuration) is none of the service's.
static const binkd_service* service_of(const command_line& line) {
  if (!line.service.found || !line.configured)
    return nullptr;
  auto binkds = [&](const std::string& outbound) {
    for (const config_domain& d : line.config.domains)
      if (d.alias_of.empty() && d.outbound == outbound)
        return true;
    return false;
  };
  if (binkds(line.outbound_path))
    return &line.service;
  for (const destination& d : line.destinations) {
    std::string outbound;
    default_zone zone;
    outbound_of(line, d, &outbound, &zone);
    if (binkds(outbound))
      return &line.service;
  }
  return nullptr;
}

// A run must have something to work on: a destination, and for the verbs
// that work file by file, a file argument. Without, it says so and ends
// with status 1, since nothing that was asked is done.
static bool something_to_do(const command_line& line) {
  const verb& v = *line.run_verb;
  if (line.destinations.empty() && !has_flag(v, VERB_READS_ONLY)) {
    console_line("No destination: %s needs a net/node address to work on.",
                 line.run_verb->word);
    return false;
  }
  bool options_for_files = has_flag(v, VERB_OPTIONS_FOR_FILES);
  if (v.files == FILES_ALL && options_for_files && line.file_args.empty() &&
      !line.options.drop_missing && !line.options.drop_duplicates &&
      !line.options.drop_polls) {
    console_line("No file argument: %s needs a file, --missing, "
                 "--duplicates or --poll to work on.",
                 line.run_verb->word);
    return false;
  }
  if (v.files != FILES_NONE && !options_for_files && line.file_args.empty()) {
    console_line("No file argument: %s needs a file to work on.",
                 line.run_verb->word);
    return false;
  }
  return true;
}

// The outbounds must exist: zone and point directories are made only
// beside and inside one that does, never for a mistyped path.
static bool outbounds_usable(const command_line& line) {
  std::vector<std::string> checked;
  for (const destination& d : line.destinations) {
    std::string outbound;
    default_zone zone;
    outbound_of(line, d, &outbound, &zone);
    if (std::find(checked.begin(), checked.end(), outbound) != checked.end())
      continue;
    checked.push_back(outbound);
    if (int error = directory_error(outbound)) {
      console_line("Can't use the outbound directory %s (%s).",
                   outbound.c_str(), error_text(error).c_str());
      return false;
    }
  }
  return true;
}

run_outcome dispatch(const command_line& line) {
  op_run run;
  for (const destination& d : line.destinations) {
    run_node n;
    n.address = d;
    run.nodes.push_back(n);
  }
  run.outbound = line.outbound_path;
  run.config = line.configured ? &line.config : nullptr;
  run.service = service_of(line);
  run.node_list = line.nodes.path.empty() ? nullptr : &line.nodes;
  run.zone = line.zone;
  // The options, the effect that takes the run's steps among them.
  run.options = line.options;
  choose_effect(run);
  for (size_t i = 0; i < line.file_args.size(); ++i) {
    file_arg arg;
    arg.given = line.given_args[i];
    arg.upper = line.file_args[i];
    run.files.push_back(std::move(arg));
  }
  const verb& v = *line.run_verb;

  run_outcome outcome;
  if (!something_to_do(line) || !outbounds_usable(line)) {
    outcome.failed = true;
    return outcome;
  }
  // What a run that writes makes must be the mailer's user's to work.
  // A verb that only reads learns the mailer's user all the same, to say
  // what that user could not work.
  if (run.options.wait_seconds > 0 && has_flag(v, VERB_READS_ONLY)) {
    console_line("%s takes no busy flags: --wait has nothing to wait for.",
                 v.word);
    outcome.failed = true;
    return outcome;
  }
  std::string refusal;
  if (!give_new_files_to_owner_of(run.outbound, &refusal) && !has_flag(v, VERB_READS_ONLY)) {
    console_line("%s", refusal.c_str());
    outcome.failed = true;
    return outcome;
  }
  // Every argument is checked before the first is worked, so that a
  // refused one leaves nothing half done.
  for (size_t i = 0; v.check && i < run.files.size(); ++i) {
    outcome.status = v.check(run, v.params, &run.files[i]);
    if (outcome.status != OP_DONE)
      return outcome;
  }
  find_places(&run, line, has_flag(v, VERB_MAKES_DIRECTORIES));
  // From here on, what the run says goes out only once what it says is
  // on disk.
  durable_output durable(run);
  busy_flags flags;
  bool searches = has_flag(v, VERB_SEARCHES);
  if (!has_flag(v, VERB_READS_ONLY))
    take_flags(&run, &flags, searches, v.word,
               has_flag(v, VERB_EACH_NODE_ONCE));
  else
    narrow_listings(run, searches);
  // Memory runs out only where a file holds more than any outbound
  // should; the run stops there, takes back what it wrote, and gives its
  // flags back, as after any failure.
  try {
    outcome.status = v.run(run, v.params);
  } catch (const std::bad_alloc&) {
    console_line("Out of memory: the run stops here.");
    outcome.status = OP_STOP;
  }
  // A run that stopped part way takes back the lines it wrote, so that
  // the same command, run again, queues each of them once. What it has
  // changed is durable before it ends.
  if (outcome.status != OP_DONE)
    fx_undo_appends(run);
  sync_changed_directories(run);
  bool released = flags.release();
  outcome.failed = run.failed || !released;
  outcome.exit_status = run.exit_status;
  return outcome;
}
