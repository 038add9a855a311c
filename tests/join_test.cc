// The join called in process, for what the binary cannot be made to show:
// the size that a search saw, handed over by its caller.
#include "ops/join.h"
#include "scratch.h"

// The merge is handed the size that the search saw. A source of another
// size now is still being written, or was cut: it is not merged.
TEST_F(scratch_test, MergeRefusedWhenTheSourceChangedSize) {
  std::string target = packet('t', "t");
  std::string source = packet('s', "s");
  write_bytes(outbound + "/T.PKT", target);
  write_bytes(outbound + "/S.PKT", source);
  for (int64_t size : {static_cast<int64_t>(source.size()) + 1,
                       static_cast<int64_t>(source.size()) - 1}) {
    node_dir dir = node_dir_at(outbound);
    join_job job;
    job.dir = &dir;
    job.node.net = 1;
    job.node.node = 2;
    job.source = file_in(dir, "S.PKT");
    job.target = file_in(dir, "T.PKT");
    job.kind = JOIN_PACKET;
    job.searched_size = size;
    join_report report = join_onto(job);
    EXPECT_EQ(NOT_JOINED, report.result);
    EXPECT_EQ("its size changed since the search", report.reason);
    EXPECT_EQ((files{{"S.PKT", source}, {"T.PKT", target}}), outbound_files());
  }
}
