// Fuzzes the reader of binkd's configuration on arbitrary bytes: it either
// reads them or refuses them with a file and a line, within bounds, and
// what it read can be asked without a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/binkd_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file of this run's own, in the directory it is started in.
  static const std::string path = [] {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
      abort();
    std::string p = std::string(cwd) + "/kavri-fuzz-" +
                    std::to_string(getpid()) + ".cfg";
    free(cwd);
    return p;
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data),
              static_cast<std::streamsize>(size));
  }
  binkd_config config;
  std::string error;
  if (!read_binkd_config(path, &config, &error)) {
    if (error.empty())
      abort();  // refused without a word
    return 0;
  }
  default_domain(config);
  for (const config_domain& d : config.domains)
    if (!find_domain(config, d.name))
      abort();  // a domain that was read cannot be found
  std::string line = "C:\\files\\nodelist.zip";
  if (apply_ftrans(config, line).size() > 65536)
    abort();  // past the bound that the reader keeps
  return 0;
}
