/*
 * Turns the facts of an append into five lines of text, the last a check of the other four, and
 * reads them back only if that check agrees. The writer puts this text on disk durably under an
 * exclusively made name; from a record read back and the file's present length, the cut-back
 * decision is then plain arithmetic.
 */
#include "ops/append_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "text/dos_path.h"
#include "text/format.h"

namespace {

// FNV-1a: enough to tell a whole record from one that a power loss cut,
// filled with NULs or left holding another file's old bytes.
uint32_t check_of(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

bool read_number(const std::string& text, int64_t* value) {
  // Nineteen digits are enough for the largest int64_t; a greater number of that length is clamped
  // by strtoll.
  if (text.empty() || text.size() > 19)
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  *value = strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

std::string append_record_text(const append_record& r) {
  std::string body = r.name + "\n" + std::to_string(r.before) + "\n" +
                     (r.made ? "made" : "there") + "\n" +
                     std::to_string(r.after) + "\n";
  char check[16];
  snprintf(check, sizeof check, "%08" PRIx32 "\n", check_of(body));
  return body + check;
}

bool read_append_record(const std::string& text, append_record* r) {
  std::vector<std::string> lines = split_lines(text);
  if (lines.size() != 5 || text.empty() || text.back() != '\n')
    return false;
  // Drops the check and its newline, 9 bytes for an 8-digit check, leaving the text that was
  // hashed.
  std::string body = text.substr(0, text.size() - lines[4].size() - 1);
  char check[16];
  snprintf(check, sizeof check, "%08" PRIx32, check_of(body));
  // Filled apart, so that `*r` is untouched when the text is refused.
  append_record read;
  read.name = lines[0];
  if (lines[4] != check || read.name.empty() ||
      !read_number(lines[1], &read.before) ||
      (lines[2] != "made" && lines[2] != "there") ||
      !read_number(lines[3], &read.after) || read.after < read.before)
    return false;
  read.made = lines[2] == "made";
  *r = read;
  return true;
}

int64_t append_cut_back(const append_record& r, int64_t length_now) {
  // With before 100 and after 160, lengths 101 to 160 give 100; 100, 161 and -1 give -1.
  if (length_now <= r.before || length_now > r.after)
    return -1;
  return r.before;
}

int write_append_record(const node_file& record_path,
                        const append_record& r) {
  host_file file;
  int error = create_exclusive(record_path, &file);
  if (error == EEXIST) {
    // One a run left that the flag's confirmation could not take away
    // names nothing of this append: it is replaced.
    if ((error = remove_file(record_path)) == 0)
      error = create_exclusive(record_path, &file);
  }
  if (error)
    return error;
  std::string text = append_record_text(r);
  error = write_file(&file, text.data(), text.size());
  if (!error)
    error = sync_file(&file);
  if (int close_error = close_file(&file); !error)
    error = close_error;
  if (!error)
    error = sync_directory(*record_path.dir);
  // A failed write, sync or close may leave a partial record; the first error is still the one
  // returned.
  if (error)
    remove_file(record_path);
  return error;
}
