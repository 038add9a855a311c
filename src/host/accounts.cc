#include "host/accounts.h"

#include <cstdlib>

#include "host/host.h"
#include "host/paths.h"
#include "host/system.h"
#include "text/format.h"

namespace {
#ifdef KAVRI_FAULTS
// The test build reads the lists from KAVRI_TEST_ACCOUNTS/passwd and
// /group when that is set, so that a test can state the accounts of the
// machine it needs without changing the machine's.
bool test_account_lists(std::string* users, std::string* groups) {
  std::string dir;
  if (!env_value("KAVRI_TEST_ACCOUNTS", &dir))
    return false;
  auto read = [&](const char* name, std::string* text) {
    host_file file;
    if (sys_open(join(host_path(dir), name), ACCESS_READ, &file) != 0)
      return;
    char buffer[4096];
    int64_t got = 0;
    while (sys_read(&file, buffer, sizeof buffer, &got) == 0 && got > 0)
      text->append(buffer, static_cast<size_t>(got));
    sys_close(&file);
  };
  read("passwd", users);
  read("group", groups);
  return true;
}
#else
bool test_account_lists(std::string*, std::string*) { return false; }
#endif

// The list of users, or of groups, read once a run.
const std::string& account_list(bool groups) {
  static const std::pair<std::string, std::string> lists = [] {
    std::pair<std::string, std::string> read;
    if (!test_account_lists(&read.first, &read.second))
      sys_account_lists(&read.first, &read.second);
    return read;
  }();
  return groups ? lists.second : lists.first;
}

// The first three fields of a line "name:password:number:rest", and the
// number; false for a line of another form.
bool account_line(const std::string& line, std::string* name, long* number,
                  std::string* rest) {
  size_t a = line.find(':'), b = line.find(':', a + 1),
         c = line.find(':', b + 1);
  if (a == std::string::npos || b == std::string::npos ||
      c == std::string::npos)
    return false;
  char* stop = nullptr;
  *number = strtol(line.c_str() + b + 1, &stop, 10);
  if (stop != line.c_str() + c || *number < 0)
    return false;
  *name = line.substr(0, a);
  *rest = line.substr(c + 1);
  return true;
}

// Whether the permission bits of `status` give `user` (in `groups`) the
// access `want` (4 read, 2 write, 1 search): the owner's bits for the
// owner, the group's for a member, the others' else; root may read and
// write anything, and search what anyone may.
bool bits_allow(const file_status& status, long user,
                const std::vector<long>& groups, unsigned want) {
  if (user == 0)
    return want != 1 || (status.mode & 0111) != 0;
  if (status.owner == user)
    return ((status.mode >> 6) & want) == want;
  for (long g : groups)
    if (status.group == g)
      return ((status.mode >> 3) & want) == want;
  return (status.mode & want) == want;
}
}  // namespace

std::string user_name(long user) {
  for (const std::string& line : split_lines(account_list(false))) {
    std::string name, rest;
    long uid = 0;
    if (account_line(line, &name, &uid, &rest) && uid == user &&
        !name.empty())
      return name;
  }
  return "";
}

std::vector<long> user_groups(long user, long group) {
  std::vector<long> groups{group};
  std::string name = user_name(user);
  if (name.empty())
    return groups;
  for (const std::string& line : split_lines(account_list(true))) {
    std::string group_name, members;
    long gid = 0;
    if (account_line(line, &group_name, &gid, &members) &&
        ("," + members + ",").find("," + name + ",") != std::string::npos)
      groups.push_back(gid);
  }
  return groups;
}

int user_may(const host_path& path, long user, const std::vector<long>& groups,
             bool write, bool* can) {
  *can = false;
  std::string full = sys_absolute(path).text;
  file_status status;
  // Every directory above the entry, from the root down: searched.
  for (size_t cut = 1; cut < full.size(); ++cut) {
    if (!sys_is_separator(full[cut]))
      continue;
    if (int error = sys_stat(host_path(full.substr(0, cut)), FOLLOW, &status))
      return error;
    if (status.owner < 0) {
      *can = true;  // a host without owners
      return 0;
    }
    if (!bits_allow(status, user, groups, 1)) {
      *can = false;
      return 0;
    }
  }
  if (int error = sys_stat(host_path(full), FOLLOW, &status))
    return error;
  *can = status.owner < 0 || bits_allow(status, user, groups, write ? 2 : 4);
  return 0;
}
