// Settings of the build: sizes that the test build of the host makes
// small, so that small fixtures reach the paths that large files take, and
// the default place of the mailer's configuration.
#include "host/host.h"
#include "host/system.h"
#include "text/format.h"

int64_t copy_buffer_limit() {
#ifdef KAVRI_FAULTS
  return 4 << 10;
#else
  return 1 << 20;
#endif
}

#ifndef KAVRI_DEFAULT_CONFIG
#define KAVRI_DEFAULT_CONFIG ""
#endif
#ifndef KAVRI_UNIT_DIRS
#define KAVRI_UNIT_DIRS ""
#endif
#ifndef KAVRI_NODELIST_DIR
#define KAVRI_NODELIST_DIR ""
#endif

#ifndef KAVRI_EXAMPLE_FILES
#define KAVRI_EXAMPLE_FILES "C:\\files"
#endif
#ifndef KAVRI_EXAMPLE_OUTBOUND
#define KAVRI_EXAMPLE_OUTBOUND "C:\\Outbound"
#endif

std::string example_files_directory() { return KAVRI_EXAMPLE_FILES; }
std::string example_outbound() { return KAVRI_EXAMPLE_OUTBOUND; }

std::string default_nodelist_directory() {
#ifdef KAVRI_FAULTS
  std::string test;
  if (env_value("KAVRI_TEST_NODELIST_DIR", &test))
    return test;
#endif
  return KAVRI_NODELIST_DIR;
}

std::string default_config_path() {
#ifdef KAVRI_FAULTS
  std::string test;
  if (env_value("KAVRI_TEST_DEFAULT_CONFIG", &test))
    return test;
#endif
  return KAVRI_DEFAULT_CONFIG;
}

std::vector<std::string> service_unit_directories() {
#ifdef KAVRI_FAULTS
  // The test build's own units: never the machine's.
  std::string test;
  if (env_value("KAVRI_TEST_UNIT_DIRS", &test))
    return split_lines(test);
#endif
  auto split = [](const std::string& all, std::vector<std::string>* dirs) {
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(':', at);
      if (end == std::string::npos)
        end = all.size();
      if (end > at)
        dirs->push_back(all.substr(at, end - at));
      at = end + 1;
    }
  };
  std::vector<std::string> defaults;
  split(KAVRI_UNIT_DIRS, &defaults);
  // systemd makes this directory when it boots as the service manager.
  file_status booted;
  if (defaults.empty() ||
      sys_stat(host_path("/run/systemd/system"), FOLLOW, &booted) != 0 ||
      booted.kind != ENTRY_DIRECTORY)
    return {};
  // Where systemd runs services, SYSTEMD_UNIT_PATH names the directories
  // in place of its own, as systemd's tools read it; a list that ends in
  // ":" is followed by them.
  std::string path;
  if (defaults.empty() || !env_value("SYSTEMD_UNIT_PATH", &path))
    return defaults;
  std::vector<std::string> dirs;
  split(path, &dirs);
  if (!path.empty() && path.back() == ':')
    dirs.insert(dirs.end(), defaults.begin(), defaults.end());
  return dirs;
}
