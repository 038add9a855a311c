#!/usr/bin/env python3
"""Where asking for names beats listing the outbound: poll and hold of 25
nodes with names asked in every directory (KAVRI_FORCE_ASK=1) and with
every directory listed (KAVRI_FORCE_ASK=0), in outbounds of growing size,
as medians of alternating runs. poll asks for single names (a flag's, a
flow file's); hold searches for every flavour of a node's files, which
asks for every case of sixteen names. Prints each size with the
directory's size in bytes (as stat gives it: what Kavri's threshold
reads) and the two times of each job.
Usage: bench/crossover.py [KAVRI_BINARY] [ROUNDS]
"""
import os
import shutil
import statistics
import sys
import tempfile

import bench
import fixture

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    kavri = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "kavri"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    os.environ.update({"TZ": "UTC0", "KAVRI_CONFIG": ""})
    work = tempfile.mkdtemp(prefix="kavri-crossover-")
    try:
        bench.YARDSTICK = fixture.build(work, "yardstick")
        outbound = os.path.join(work, "out")
        os.makedirs(outbound)
        dests = ["1/%d" % n for n in range(1, 26)]
        path = "-P" + outbound
        jobs = [("poll", lambda: fixture.remove_ours(outbound),
                 [kavri, "poll"] + dests + [path]),
                ("hold", lambda: fixture.with_clo(outbound),
                 [kavri, "hold"] + dests + [path])]
        print("| outbound files | directory bytes | poll, listed (ms) "
              "| poll, asked (ms) | hold, listed (ms) | hold, asked (ms) |")
        print("|---:|---:|---:|---:|---:|---:|")
        have = 0
        for size in (250, 500, 1000, 2000, 3000, 5000, 10000, 15000, 20000,
                     30000, 50000, 100000):
            bench.fill(outbound, have, size)
            have = size
            times = []
            for _, prepare, argv in jobs:
                ways = {"0": [], "1": []}
                for _ in range(rounds):
                    for way in ("0", "1"):
                        prepare()
                        os.environ["KAVRI_FORCE_ASK"] = way
                        ways[way].append(bench.timed(argv)[0])
                        os.environ.pop("KAVRI_FORCE_ASK", None)
                times += [statistics.median(ways["0"]) * 1000,
                          statistics.median(ways["1"]) * 1000]
            print("| %d | %d | %.2f | %.2f | %.2f | %.2f |" % (
                (size, os.stat(outbound).st_size) + tuple(times)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
