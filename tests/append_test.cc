// The append step called in process, for what the binary cannot be made
// to show: the size that a search saw, handed over by its caller.
#include "ops/append.h"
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
    append_job job;
    job.source = outbound + "/S.PKT";
    job.target = outbound + "/T.PKT";
    job.kind = APPEND_PACKET;
    job.searched_size = size;
    job.temp = outbound + "/.kavri-test.tmp";
    append_report report = append_onto(job);
    EXPECT_EQ(NOT_APPENDED, report.result);
    EXPECT_EQ("its size changed since the search", report.reason);
    EXPECT_EQ((files{{"S.PKT", source}, {"T.PKT", target}}), outbound_files());
  }
}
