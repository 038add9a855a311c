#include "host/change_log.h"

#include <cerrno>
#include <cstdio>

#include "host/accounts.h"
#include "host/host.h"
#include "host/system.h"

namespace {
enum log_sink { LOG_NONE, LOG_SYSLOG, LOG_FILE };

struct change_log {
  bool chosen = false;
  log_sink sink = LOG_NONE;
  bool asked = false;      // KAVRI_LOG named the sink
  std::string file;        // LOG_FILE: the host path
  std::string who;         // "USER" or "USER (sudo from OTHER)"
  std::string command;     // as set_logged_command made it
  bool failure_said = false;
};

change_log& the_log() {
  static change_log log;
  return log;
}

// The system log's socket: /dev/log, or in the test build the socket a
// test binds (KAVRI_TEST_SYSLOG_SOCKET).
std::string syslog_socket() {
#ifdef KAVRI_FAULTS
  std::string test;
  if (env_value("KAVRI_TEST_SYSLOG_SOCKET", &test))
    return test;
#endif
  return "/dev/log";
}

void choose(change_log& log) {
  log.chosen = true;
  std::string value;
  bool set = env_value("KAVRI_LOG", &value);
  log.asked = set;
  bool has_syslog = sys_has_system_log();
  if (!set)
    log.sink = has_syslog ? LOG_SYSLOG : LOG_NONE;
  else if (value.empty())
    log.sink = LOG_NONE;
  else if (value == "syslog")
    log.sink = LOG_SYSLOG;
  else {
    log.sink = LOG_FILE;
    log.file = value;
  }
  long user = sys_effective_user();
  log.who = user >= 0 ? user_name(user) : "the user";
  std::string sudo;
  if (env_value("SUDO_USER", &sudo) && !sudo.empty())
    log.who += " (sudo from " + sudo + ")";
}

void say_failure(change_log& log, const std::string& where, int error) {
  if (log.failure_said)
    return;
  log.failure_said = true;
  console_line("Can't write the log of changes to %s (%s); the run goes on "
               "without it.",
               where.c_str(), error_text(error).c_str());
}

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

void set_logged_command(const std::vector<std::string>& args) {
  std::string& command = the_log().command;
  command = "kavri";
  for (size_t i = 1; i < args.size(); ++i)
    command += " " + (args[i].empty() || args[i][0] != '!'
                          ? args[i]
                          : std::string("!(password)"));
}

void log_change(const std::string& change) {
  change_log& log = the_log();
  if (!log.chosen)
    choose(log);
  if (log.sink == LOG_NONE)
    return;
  std::string text = log.who + ": " + change + "; " + log.command;
  broken_time t = local_now();
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d",
           MONTHS[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second);
  if (log.sink == LOG_SYSLOG) {
    // Facility mail (2), severity info (6), as syslog(3) would send it.
    std::string datagram = "<22>" + std::string(stamp) + " kavri[" +
                           std::to_string(sys_process_id()) + "]: " + text;
    // Where no system log runs (no socket, or none listening), the
    // default keeps quiet, as syslog(3) does; one asked for is missed.
    // Then nothing more is sent this run.
    int error = sys_send_datagram(host_path(syslog_socket()), datagram);
    bool none_runs = error == ENOENT || error == ECONNREFUSED;
    if (error && (log.asked || !none_runs))
      say_failure(log, "the system log", error);
    if (none_runs && !log.asked)
      log.sink = LOG_NONE;
    return;
  }
  // binkd's own format: a mark, the day and month, the time, the process.
  char day[8];
  snprintf(day, sizeof day, "%02d", t.day);
  std::string line = "+ " + std::string(day) + " " +
                     MONTHS[(t.month + 11) % 12] + " " +
                     std::string(stamp).substr(7) + " [" +
                     std::to_string(sys_process_id()) + "] " + text + "\n";
  host_file file;
  host_path path(log.file);
  int error = sys_open(path, ACCESS_APPEND, &file);
  if (error == ENOENT)
    error = sys_create(path, ACCESS_APPEND, 0644, &file);
  if (!error) {
    error = sys_write(&file, line.data(), line.size());
    int closed = sys_close(&file);
    if (!error)
      error = closed;
  }
  if (error)
    say_failure(log, log.file, error);
}
