// The form of a report for people: a block per node, an indented line per
// item, problems as words in the line, then a totals line.
#include <algorithm>
#include <cstdio>

#include "ops/list_report.h"
#include "outbound/names.h"
#include "text/format.h"
#include "text/posix_tz.h"

// Callers pass the text without a line end; it is added here, as a second raw write.
void print_line(const std::string& text) {
  out_write_raw(text);
  out_write_raw(native_line_end());
}

namespace {
// Prints the fields as they stand, to the minute, with no zone conversion. That lets it serve
// local times and the update times of request files, which are not passed through local_time_at.
std::string date_text(const broken_time& t) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month,
           t.day, t.hour, t.minute);
  return text;
}
}  // namespace

std::string local_time_text(int64_t when) {
  return date_text(local_time_at(when));
}

namespace {

// ---- The form for people ----

void print_marker(const json& m) {
  // The kind picks the branch, and the last else takes whatever is left as a temporary file, so a
  // new kind needs its own branch before it. Fields that may be absent are tested with contains
  // before they are read, because operator[] on a const json has no defined result for a missing
  // key.
  std::string kind = m["kind"];
  std::string name = m["name"];
  if (kind == "busy" || kind == "calling") {
    std::string text = "  " + std::string(kind == "busy" ? "busy flag "
                                                          : "calling flag ") +
                       name;
    // A null pid drops the whole process part, and running is not looked at. With a pid, a null
    // running leaves out the claim: pid 412 gives ": process 412", and with running false ":
    // process 412, not running".
    if (!m["pid"].is_null())
      text += ": process " + std::to_string(m["pid"].get<long>()) +
              (m["running"].is_null() ? ""
               : m["running"].get<bool>() ? ", running"
                                          : ", not running");
    // The age is in seconds, and the time of making is worked back from the present: an age of
    // 3600 shows a time one hour ago.
    int64_t age = m["age"].get<int64_t>();
    text += ", " + age_text(age) + " old (made " +
            date_text(local_time_at(unix_now() - age)) + ")";
    if (m.contains("binkd_removes_at")) {
      int64_t at = m["binkd_removes_at"].get<int64_t>();
      text += at > unix_now()
                  ? "; binkd removes it from " + date_text(local_time_at(at)) +
                        " (kill-old-bsy)"
                  : "; binkd removes it when it next looks: it is older "
                    "than kill-old-bsy";
    }
    print_line(text);
  } else if (kind == "hold") {
    std::string until = "held until an unreadable time";
    // This wording stands when until is null. A value at or above HOLD_UNTIL_RESUMED means a hold
    // with no end, so it must not be printed as a date.
    if (!m["until"].is_null()) {
      int64_t t = m["until"];
      until = t >= HOLD_UNTIL_RESUMED ? "held until resumed"
                                      : "held until " +
                                            date_text(local_time_at(t));
    }
    print_line("  hold " + name + ": " + until);
  } else if (kind == "try") {
    // Without good_sessions there are no counts to show, so the marker's own text is printed and
    // the count fields below are never read.
    if (!m.contains("good_sessions")) {
      print_line("  session counts " + name + ": " +
                 m["text"].get<std::string>());
      return;
    }
    // Zero takes the plural: 0 gives "0 failed tries", 1 gives "1 failed try".
    auto count = [](int n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    int failed = m["failed_tries"];
    std::string text =
        "  session counts " + name + ": " +
        count(m["good_sessions"], "good session", "good sessions") + ", " +
        count(failed, "failed try", "failed tries") +
        " since the last good one; the last session: " +
        m["last_result"].get<std::string>();
    // tries_before_hold and hold_seconds come as a pair: the first one's presence is taken to mean
    // that the second can be read.
    if (m.contains("tries_before_hold"))
      text += "; " +
              count(m["tries_before_hold"], "more failed try",
                    "more failed tries") +
              " and binkd holds the node for " +
              age_text(m["hold_seconds"].get<int64_t>());
    print_line(text);
  } else if (kind == "stop") {
    print_line("  stop marker " + name);
  } else {
    print_line("  temporary file " + name + " of a killed run");
  }
}

}  // namespace

// The domain comes from the report's settings and not from the JSON head; an empty one leaves the
// address without an "@".
void text_node_head(const json& j, const report_out& out) {
  print_line(j["address"].get<std::string>() +
             (out.domain.empty() ? std::string() : "@" + out.domain) + " (" +
             j["directory"].get<std::string>() + ")");
}

void text_flow_file(const json& f) {
  print_line("  " + f["flavour"].get<std::string>() + " flow file " +
             f["name"].get<std::string>() + ", " + bytes_text(f["size"]));
}

void text_flow_line(const json& l) {
  std::string text =
      "    " + l["action"].get<std::string>() + " " + l["path"].get<std::string>();
  // The test for missing comes first because a missing file may still have a path in "file" but
  // needs no size; the second branch reads the size. Where missing is present, "file" must be too,
  // null if no drive holds the path. A line with neither field prints just its action and path.
  if (l.contains("missing"))
    text += l["file"].is_null()
                ? " (missing: no drive holds it)"
                : " (" + l["file"].get<std::string>() + ", missing)";
  else if (l.contains("file"))
    text += " (" + l["file"].get<std::string>() + ", " +
            bytes_text(l["size"]) + ")";
  print_line(text);
}

// Unreadable is tested before the count, since a file that could not be read may also have had no
// lines printed and must not be called a poll.
void text_flow_file_end(const json& f, int64_t lines) {
  if (f.contains("unreadable"))
    print_line("    (cannot be read)");
  else if (lines == 0)
    print_line("    (no lines: a poll)");
}

// The arrays must be present even when empty, and an empty one prints nothing. filebox and oldest
// must be present too but may be null, while nodelist may be left out.
void text_node_rest(const json& j) {
  for (const json& p : j["packets"])
    print_line("  " + p["flavour"].get<std::string>() + " packet " +
               p["name"].get<std::string>() + ", " + bytes_text(p["size"]) +
               ", " + std::to_string(p["messages"].get<int64_t>()) +
               (p["messages"] == 1 ? " message, " : " messages, ") +
               (p["well_formed"].get<bool>() ? "well formed"
                                             : "not well formed"));
  for (const json& r : j["requests"]) {
    print_line("  request file " + r["name"].get<std::string>() + ", " +
               bytes_text(r["size"]));
    for (const json& q : r["requests"]) {
      std::string text = "    " + q["file"].get<std::string>();
      if (!q["update_time"].is_null()) {
        civil_time t = civil_from_seconds(q["update_time"].get<int64_t>());
        text += ", if newer than " +
                date_text(broken_time{t.year, t.month, t.day, t.hour,
                                      t.minute, t.second});
      }
      // Tested apart from update_time, so an update text that gave no time is still shown as it
      // was written.
      if (q.contains("update_text"))
        text += ", if newer than " + q["update_text"].get<std::string>() +
                " (no time)";
      if (q["password"].get<bool>())
        text += ", with password";
      print_line(text);
    }
  }
  for (const json& m : j["markers"])
    print_marker(m);
  if (!j["filebox"].is_null()) {
    const json& box = j["filebox"];
    print_line("  filebox " + box["directory"].get<std::string>() + ", " +
               box["flavour"].get<std::string>());
    for (const json& f : box["files"])
      print_line("    " + f["name"].get<std::string>() +
                 (f["regular"].get<bool>()
                      ? ", " + bytes_text(f["size"])
                      : std::string(" (not a regular file)")));
    // Printed after the files, so that entries found before the failure are still listed.
    if (box.contains("unreadable"))
      print_line("    (cannot be read)");
  }
  // Skips a nodelist that is absent, null or anything else but an object. Within it, status may be
  // empty and host may be null, and each is then left out.
  if (j.contains("nodelist") && j["nodelist"].is_object()) {
    const json& n = j["nodelist"];
    std::string text = "  nodelist: " + n["name"].get<std::string>() + ", " +
                       n["location"].get<std::string>() + ", sysop " +
                       n["sysop"].get<std::string>();
    if (!n["status"].get<std::string>().empty())
      text += " (" + n["status"].get<std::string>() + ")";
    if (n["host"].is_string())
      text += ", host " + n["host"].get<std::string>();
    print_line(text);
  }
  if (!j["oldest"].is_null())
    print_line("  oldest: " + j["oldest"]["name"].get<std::string>() +
               ", queued " + age_text(j["oldest"]["age"].get<int64_t>()) +
               " ago");
  for (const json& note : j["notes"])
    print_line("  note: " + note.get<std::string>());
  for (const json& p : j["problems"])
    print_line("  problem: " + p.get<std::string>());
}

// The address leads each line, so the line can stand without a node head above it.
void text_problem(const std::string& address, const std::string& problem) {
  print_line(address + ": " + problem);
}

void text_totals(const report_totals& t) {
  std::string line = "-- " + std::to_string(t.nodes) +
                     (t.nodes == 1 ? " node, " : " nodes, ") +
                     std::to_string(t.files) +
                     (t.files == 1 ? " file, " : " files, ") +
                     bytes_text(t.bytes);
  // Zero is a valid Unix time, so just the negative start value means that nothing is queued. With
  // oldest 1000 and the present at 4600, age_text is given 3600.
  if (t.oldest >= 0)
    line += ", the oldest queued " + age_text(unix_now() - t.oldest) + " ago";
  line += ", " + std::to_string(t.problems) +
          (t.problems == 1 ? " problem" : " problems");
  print_line(line);
}
