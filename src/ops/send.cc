#include <vector>

#include "ops/attach.h"
#include "ops/effect.h"
#include "ops/line_write.h"
#include "ops/messages.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "host/host.h"
#include "text/ascii.h"
#include "text/dos_path.h"

bool attach_directory(const file_arg& arg, std::string* dir,
                             std::string* why_not) {
  if (!qualified_directory(split_search_pattern(arg.given).directory, dir,
                           why_not))
    return false;
  if (has_control_char(*dir)) {
    *why_not = "its directory holds a control character";
    return false;
  }
  return true;
}

// The argument's directory and its search, once: the check makes them,
// and the operation takes what the check found. False when no flow line
// can name the directory (why_not says why).
static bool search_once(file_arg* arg, std::string* why_not) {
  if (arg->searched)
    return true;
  if (!attach_directory(*arg, &arg->dir, why_not))
    return false;
  arg->searched = true;
  if (!directory_host_path(arg->dir, &arg->dir_host))
    arg->dir_host = host_path();
  arg->search_error = search_files(arg->given, SEARCH_FILES, &arg->found);
  return true;
}

// The host path of a file the argument's search found, or false.
static bool found_host_path(const file_arg& arg, const std::string& name,
                            host_path* host) {
  if (arg.dir_host.empty())
    return false;
  *host = host_file_in(arg.dir_host, name);
  return true;
}

// The files that the pattern matches. False when the search itself failed;
// matches whose status cannot be read are reported and left out.
static bool matching_files(op_run& run, const file_arg& arg,
                           std::vector<std::string>* names) {
  if (int error = arg.search_error) {
    console_line("Can't search %s (%s).", arg.dir.c_str(),
                 error_text(error).c_str());
    run.failed = true;
    return false;
  }
  const std::string& dir = arg.dir;
  for (const found_file& f : arg.found) {
    if (f.status_error) {
      console_line("Can't read the status of %s%s (%s).", dir.c_str(),
                   f.name.c_str(), error_text(f.status_error).c_str());
      run.failed = true;
      continue;
    }
    names->push_back(f.name);
  }
  return true;
}

// The path that a flow line names for a found file. binkd opens it after
// its path rules; without any, it opens the line as a host path, so the
// line is the file's host path then.
// With path rules, the DOS line when the rules turn it into the file's
// host path, else the host path itself when the rules leave that as it is
// (binkd opens it then); "" when neither leads binkd to the file.
std::string attached_path(const op_run& run, const std::string& dir,
                          const std::string& name) {
  host_path host;
  if (!run.config || !host_path_of(dir + name, &host))
    return dir + name;
  if (run.config->ftrans.empty())
    return host.text;
  if (apply_ftrans(*run.config, dir + name) == host.text)
    return dir + name;
  if (apply_ftrans(*run.config, host.text) == host.text)
    return host.text;
  return "";
}

// With the mailer's path rules, every line must lead binkd to the file
// that the search found: a line it cannot open, it drops, and it deletes
// the flow file as if all had been sent.
static bool rules_lead_to_the_files(const op_run& run, const file_arg& arg) {
  if (!run.config || run.config->ftrans.empty() || arg.search_error)
    return true;  // the send reports a failed search
  const std::string& dir = arg.dir;
  for (const found_file& f : arg.found) {
    host_path host;
    if (!host_path_of(dir + f.name, &host) ||
        !attached_path(run, dir, f.name).empty())
      continue;
    std::string binkd_opens = apply_ftrans(*run.config, dir + f.name);
    console_line("Can't attach '%s': binkd would look for %s, not for %s "
                 "(the ftrans rules of %s).",
                 shown_name(arg).c_str(), binkd_opens.c_str(), host.c_str(),
                 run.config->file.c_str());
    return false;
  }
  return true;
}

// The mailer, working as the outbound's owner, must be able to read each
// file, and to cut it (trunc) or remove it from its directory (kill) once
// sent; and binkd's service must let it see the file, and change it for
// trunc and kill. A line it cannot work, it drops, and may delete the flow
// file as if all had been sent.
static bool mailer_can_work_the_files(const op_run& run,
                                      const op_params& params,
                                      const file_arg& arg) {
  bool sandboxed = run.service && run.service->found;
  if (!sandboxed && !mailer_user_known())
    return true;  // a host without owners, and no service unit
  if (arg.search_error)
    return true;  // the send reports the failed search
  const std::string& dir = arg.dir;
  std::string marks = params.line_prefix;
  bool changes = marks == flow_mark(FLOW_SEND_TRUNCATE) ||
                 marks == flow_mark(FLOW_SEND_DELETE);
  for (const found_file& f : arg.found) {
    std::string path = dir + f.name, user;
    host_path host;
    bool known = found_host_path(arg, f.name, &host);
    if (sandboxed && known) {
      // binkd opens the path as the line names it and reaches the file
      // its links lead to: the service must let it see both, and change
      // the file for trunc and kill.
      host_path real = links_resolved(host);
      std::string hidden = hidden_from_service(*run.service, host.text);
      if (hidden.empty())
        hidden = hidden_from_service(*run.service, real.text);
      std::string fixed = changes ? unwritable_in_service(*run.service,
                                                          real.text)
                                  : "";
      if (!hidden.empty() || !fixed.empty()) {
        std::string named = host.text;
        if (real.text != host.text)
          named += ", which leads to " + real.text;
        // A place to suggest: binkd's spool where the service may use it,
        // else the first of its ReadWritePaths, else none.
        const std::string spool = "/var/spool/ftn";
        std::string such;
        if (hidden.empty() ? unwritable_in_service(*run.service, spool).empty()
                           : hidden_from_service(*run.service, spool).empty())
          such = spool;
        else if (!run.service->read_write_paths.empty())
          such = run.service->read_write_paths.front();
        console_line("Can't attach '%s': binkd's service %s %s (%s); "
                     "attach it from below a directory the service may %s%s.",
                     shown_name(arg).c_str(),
                     hidden.empty() ? "may not change" : "cannot see",
                     named.c_str(), (hidden.empty() ? fixed : hidden).c_str(),
                     hidden.empty() ? "write" : "see",
                     such.empty() ? "" : (", such as " + such).c_str());
        return false;
      }
    }
    if (!mailer_user_known())
      continue;  // a host without owners
    // What the mailer's user cannot do, and what would let it.
    const char* missing = nullptr;
    const char* fix = nullptr;
    bool can = true;
    // The file asked for by the host path its directory resolved to, once
    // for the argument.
    auto may = [&](access_wanted wanted) {
      return known ? mailer_may_at(host, wanted, &can, &user)
                   : mailer_may(path, wanted, &can, &user);
    };
    if (int e = may(ACCESS_TO_READ); !e && !can) {
      missing = "read it";
      fix = "read it, and search every directory above it";
    } else if (marks == flow_mark(FLOW_SEND_TRUNCATE) &&
               may(ACCESS_TO_WRITE) == 0 && !can) {
      missing = "cut it to nothing once it is sent";
      fix = "write it";
    } else if (marks == flow_mark(FLOW_SEND_DELETE) &&
               (arg.dir_host.empty()
                    ? mailer_may(dir.empty() ? "." : dir, ACCESS_TO_WRITE,
                                 &can, &user)
                    : mailer_may_at(arg.dir_host, ACCESS_TO_WRITE, &can,
                                    &user)) == 0 &&
               !can) {
      missing = "remove it from its directory once it is sent";
      fix = "write its directory";
    }
    if (!missing)
      continue;
    // Named as the host names it, where it has its own paths.
    console_line("Can't attach '%s': the mailer works as %s, who cannot %s "
                 "(%s); let %s %s.",
                 shown_name(arg).c_str(), user.c_str(), missing,
                 known ? host.c_str() : path.c_str(), user.c_str(), fix);
    return false;
  }
  return true;
}

op_status check_attachment(const op_run& run, const op_params& params,
                           file_arg* arg) {
  std::string why_not;
  if (!search_once(arg, &why_not)) {
    console_line("Can't attach '%s': %s.", arg->upper.c_str(),
                 why_not.c_str());
    return OP_STOP;
  }
  if (!mailer_can_work_the_files(run, params, *arg))
    return OP_STOP;
  return rules_lead_to_the_files(run, *arg) ? OP_DONE : OP_STOP;
}

// The flow lines of one file argument: the paths it attaches.
struct argument_lines {
  std::vector<std::string> attached;
};

op_status send_files(op_run& run, const op_params& params) {
  // Every argument is searched first, in order; its lines are the same
  // for every node.
  std::vector<argument_lines> per_arg;
  bool any = false;
  for (file_arg& arg : run.files) {
    std::string why_not;
    if (!search_once(&arg, &why_not)) {
      console_line("Can't attach '%s': %s.", shown_name(arg).c_str(),
                   why_not.c_str());
      return OP_STOP;
    }
    const std::string& dir = arg.dir;
    std::vector<std::string> names;
    if (!matching_files(run, arg, &names))
      continue;
    if (names.empty()) {
      console_print("No files: '%s' \n\n", shown_name(arg).c_str());
      run.failed = true;  // nothing was attached for this argument
      continue;
    }
    argument_lines a;
    for (const std::string& name : names) {
      a.attached.push_back(attached_path(run, dir, name));
      any = true;
    }
    per_arg.push_back(std::move(a));
  }
  if (!any)
    return OP_DONE;

  // Each flow file is opened, written and closed once, whatever the number
  // of arguments: all its lines in one write, in the order that argument by
  // argument and node by node gives them (a node named twice gets them
  // twice), cut back whole if it fails.
  std::vector<std::pair<node_file, std::string>> by_file;  // file, lines
  std::vector<const run_node*> nodes = free_nodes(run);
  std::vector<size_t> file_of(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const destination& d = nodes[i]->address;
    node_file path = file_in(nodes[i]->dir, flow_file_name(d, d.flavour));
    size_t at = 0;
    while (at < by_file.size() && !same_name(by_file[at].first, path))
      ++at;
    if (at == by_file.size())
      by_file.emplace_back(path, "");
    file_of[i] = at;
  }
  for (const argument_lines& a : per_arg)
    for (size_t i = 0; i < nodes.size(); ++i)
      for (const std::string& line : a.attached) {
        std::string& lines = by_file[file_of[i]].second;
        lines += params.line_prefix;
        lines += line;
        lines += '\n';
      }
  std::vector<append_outcome> done(by_file.size());
  for (size_t f = 0; f < by_file.size(); ++f)
    if (fx_append(run, by_file[f].first, by_file[f].second, refuse_flow_file,
                  &done[f]) != OP_DONE)
      return OP_STOP;
  // The echo follows the writes, durable, so it never shows a line that
  // is not there: argument by argument, node by node, as the lines were
  // given.
  if (sync_changed_directories(run) != OP_DONE)
    return OP_STOP;
  // Each node's words once: " to ADDRESS" for the echo, and for the
  // dry run's lines " to FLOW-FILE for ADDRESS".
  std::vector<std::string> to(nodes.size()), to_file(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    std::string address = address_text(nodes[i]->address);
    to[i] = " to " + address + "\n";
    to_file[i] =
        " to " + text_of(done[file_of[i]].spelt) + " for " + address + "\n";
  }
  std::string echo, would;
  std::vector<bool> creation_said(by_file.size(), false);
  for (const argument_lines& a : per_arg)
    for (size_t i = 0; i < nodes.size(); ++i) {
      const append_outcome& file = done[file_of[i]];
      if (!file.written)
        continue;
      if (file.created && !creation_said[file_of[i]]) {
        creation_said[file_of[i]] = true;
        would += "create " + text_of(file.spelt) + " for " +
                 address_text(nodes[i]->address) + "\n";
      }
      for (const std::string& line : a.attached) {
        echo += line;
        echo += to[i];
        would += "append ";
        would += params.line_prefix;
        would += line;
        would += to_file[i];
      }
    }
  fx_say(run, echo, would);
  return OP_DONE;
}
