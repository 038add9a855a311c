// Fuzzes the packet merge on arbitrary packet bytes: the input is a target
// and a source packet (the first two bytes give the target's length). A
// merge either leaves both files exactly as they were, or gives the target
// its re-stamped header, its own messages and the source's body, and
// removes the source. Nothing else may ever happen.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ops/join.h"

static std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

static void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A directory of this run's own, in the directory it is started in, so
  // that runs side by side never share one.
  static const std::string dir = [] {
    char name[] = "kavri-fuzz-XXXXXX";
    char* cwd = getcwd(nullptr, 0);
    if (!mkdtemp(name) || !cwd)
      abort();
    std::string path = std::string(cwd) + "/" + name;
    free(cwd);
    return path;
  }();
  if (size < 2)
    return 0;
  size_t split = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  std::string target(reinterpret_cast<const char*>(data) + 2, split);
  std::string source(reinterpret_cast<const char*>(data) + 2 + split,
                     size - 2 - split);
  std::string target_path = dir + "/00010002.HUT";
  std::string source_path = dir + "/00010002.CUT";
  write_all(target_path, target);
  write_all(source_path, source);

  static const node_dir handle = node_dir_at(dir);
  join_job job;
  job.dir = &handle;
  job.node.net = 1;
  job.node.node = 2;
  job.source = file_in(handle, "00010002.CUT");
  job.target = file_in(handle, "00010002.HUT");
  job.kind = JOIN_PACKET;
  job.searched_size = static_cast<int64_t>(source.size());
  job.now = broken_time{2026, 12, 22, 18, 40, 7};
  join_report report = join_onto(job);

  std::string after = read_all(target_path);
  bool source_there = access(source_path.c_str(), F_OK) == 0;
  for (const char* left : {"/.kavri-00010002.tmp", "/.kavri-00010002.job",
                           "/.kavri-00010002.CUT"})
    if (access((dir + left).c_str(), F_OK) == 0)
      abort();  // a file of the join left behind
  if (report.result != JOINED) {
    if (after != target || !source_there || read_all(source_path) != source)
      abort();
  } else {
    if (source_there || target.size() < 60 || source.size() < 58)
      abort();
    std::string expected = target.substr(0, target.size() - 2);
    // December is month 11: the header counts months from 0.
  unsigned char stamp[] = {0xea, 0x07, 11, 0, 22, 0, 18, 0, 40, 0, 7, 0};
    expected.replace(4, 12, reinterpret_cast<const char*>(stamp), 12);
    expected[24] = 9;
    expected += source.substr(58);
    if (after != expected || after.compare(after.size() - 2, 2,
                                           std::string(2, '\0')) != 0)
      abort();
  }
  unlink(source_path.c_str());
  return 0;
}
