#!/usr/bin/env python3
"""Kavri's verbs against the least work each job needs, as medians of runs
taken in turn, each after an untimed reset of the outbound.

Usage: bench/bench.py [KAVRI_BINARY] [--quick] [--big]
Builds bench/floor.c and bench/yardstick.c with cc, then, in outbound
directories holding 0, 1,000, 20,000 and 100,000 files of other nodes
(and 1,000,000 with --big), times:
  poll of 25 destinations      against  floor poll-list and poll-ask
  send of 10 files to 25       against  floor send-list and send-ask
  send of 30 separate file arguments to 25, against the same floors
  hold of 25 destinations      against  floor hold-list and hold-ask
  list of the whole outbound   against  ls -l of it
  list beside 20,000 node lines with fileboxes  against  grep over them
and the merge of a 64 MiB packet against floor merge (one process: copy,
sync, rename, sync the directory, remove). The floors are linked
statically, as Kavri is, take and remove each node's busy flag as Kavri
does, and answer case-blind questions from one listing or by asking for
each spelling. 21 rounds a row (5 with --quick), 3 at 1,000,000 files.
Prints a Markdown table: the rounds, median times, the ratio to the better
floor, and the peak memory of Kavri and of the floors.
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile

import fixture

HERE = os.path.dirname(os.path.abspath(__file__))


YARDSTICK = None


def timed(argv):
    """Wall time in seconds and peak resident memory in KiB of one run,
    measured by the small C parent."""
    r = subprocess.run([YARDSTICK, "measure"] + argv, capture_output=True,
                       text=True)
    if r.returncode != 0:
        raise RuntimeError("%s failed" % argv)
    ns, kib = r.stdout.split()
    return int(ns) / 1e9, int(kib)


def fill(outbound, first, last):
    for i in range(first, last):
        # What a busy outbound holds: flow files, packets and requests of
        # other nets.
        name = "%04X%04X.%s" % (2 + i // 60000, i % 60000,
                                ("DLO", "HUT", "REQ")[i % 3])
        open(os.path.join(outbound, name), "w").close()


def pair(runs, prepare, ours, *floors):
    """Medians of Kavri's time and of each floor's, run in turn with an
    untimed reset before each run; the median of the ratios of Kavri's
    time to the better floor's in each round, so that a slow spell of a
    shared machine weighs on both sides of a ratio alike; and Kavri's peak
    memory."""
    mine, theirs, ratios, memory = [], [[] for _ in floors], [], 0
    floor_memory = 0
    for _ in range(runs):
        prepare()
        t, m = timed(ours)
        mine.append(t)
        memory = max(memory, m)
        for i, floor in enumerate(floors):
            prepare()
            ft, fm = timed(floor)
            theirs[i].append(ft)
            floor_memory = max(floor_memory, fm)
        ratios.append(t / min(f[-1] for f in theirs))
    return (statistics.median(mine),
            [statistics.median(t) for t in theirs], memory,
            statistics.median(ratios), floor_memory)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    big = "--big" in sys.argv
    kavri = os.path.abspath(args[0] if args else
                            os.path.join(HERE, "..", "build", "kavri"))
    os.environ.update({"TZ": "UTC0", "KAVRI_CONFIG": ""})
    work = tempfile.mkdtemp(prefix="kavri-bench-")
    try:
        global YARDSTICK
        YARDSTICK = fixture.build(work, "yardstick")
        floor = fixture.build(work, "floor")
        files, list_file = fixture.attachments(work)
        many, many_list = fixture.attachments(work, 30, "many")
        separate = [os.path.join(many, "F%d.ZIP" % i) for i in range(30)]
        outbound = os.path.join(work, "out")
        os.makedirs(outbound)
        dests = ["1/%d" % n for n in range(1, 26)]
        runs = 5 if quick else 21
        rows = []
        have = 0

        def clean():
            fixture.remove_ours(outbound)

        def with_clo():
            fixture.with_clo(outbound)

        path = "-P" + outbound
        sizes = [0, 1000, 20000, 100000] + ([1000000] if big else [])
        for size in sizes:
            fill(outbound, have, size)
            have = size
            n = 3 if size >= 1000000 else runs
            rows.append(("poll of 25", size, n) + pair(
                n, clean, [kavri, "poll"] + dests + [path],
                [floor, "poll-list", outbound, "25"],
                [floor, "poll-ask", outbound, "25"]))
            rows.append(("send of 10 files to 25", size, n) + pair(
                n, clean, [kavri, "send", files + "/*.ZIP"] + dests + [path],
                [floor, "send-list", outbound, list_file, "25"],
                [floor, "send-ask", outbound, list_file, "25"]))
            rows.append(("send of 30 separate files to 25", size, n) + pair(
                n, clean, [kavri, "send"] + separate + dests + [path],
                [floor, "send-list", outbound, many_list, "25"],
                [floor, "send-ask", outbound, many_list, "25"]))
            rows.append(("hold of 25", size, n) + pair(
                n, with_clo, [kavri, "hold"] + dests + [path],
                [floor, "hold-list", outbound, "25"],
                [floor, "hold-ask", outbound, "25"]))
            # list reads every entry and every file of the outbound, as
            # ls -l reads every entry's status.
            rows.append(("list of the whole outbound", size, n) + pair(
                n, clean, [kavri, "list", path], ["ls", "-l", outbound]))
        shutil.rmtree(outbound)

        # list beside a configuration of 20,000 node lines with fileboxes
        # (every tenth holding a file, with mail queued for its node):
        # each node is looked up once, as grep reads each line once.
        boxed = os.path.join(work, "boxed")
        boxes = os.path.join(work, "boxes")
        os.makedirs(boxed)
        os.makedirs(boxes)
        cfg = os.path.join(work, "boxes.cfg")
        with open(cfg, "w") as f:
            f.write("domain fidonet %s 1\n" % boxed)
            for i in range(20000):
                net, node = 1 + i // 1000, 1 + i % 1000
                box = os.path.join(boxes, "b%d" % i)
                f.write("node 1:%d/%d - pw c %s\n" % (net, node, box))
                if i % 10 == 0:
                    os.makedirs(box)
                    open(os.path.join(box, "f.zip"), "w").close()
                    with open(os.path.join(boxed, "%04x%04x.clo" %
                                           (net, node)), "w") as q:
                        q.write("C:\\A.ZIP\r\n")
        rows.append(("list, 20,000 filebox node lines", 2000, runs) + pair(
            runs, lambda: None,
            [kavri, "list", "--config=" + cfg, "-P" + boxed],
            ["grep", "-c", "node", cfg]))

        merge = os.path.join(work, "merge")
        os.makedirs(merge)
        body = os.urandom(1 << 20) * 64
        hut = os.path.join(merge, "00010002.HUT")
        cut = os.path.join(merge, "00010002.CUT")

        def packets():
            for name in os.listdir(merge):
                os.unlink(os.path.join(merge, name))
            with open(hut, "wb") as f:
                f.write(b"h" * 58 + b"\0\0")
            with open(cut, "wb") as f:
                f.write(b"c" * 58 + body + b"\0\0")

        merges = 3 if quick else 7
        rows.append(("merge of a 64 MiB packet", 0, merges) + pair(
            merges, packets, [kavri, "hold", "1/2", "-P" + merge],
            [floor, "merge", cut, hut]))

        print("Machine: %s, %d cores, %s; Python %s" % (
            platform.machine(), os.cpu_count(), platform.platform(),
            platform.python_version()))
        print("Medians of the rounds each row states\n")
        print("| what | outbound files | rounds | Kavri (ms) "
              "| floor, one listing (ms) | floor, asking (ms) "
              "| ratio to the better floor | Kavri peak memory (KiB) "
              "| floor's peak memory (KiB) |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for what, size, rounds, mine, floors, memory, ratio, floor_memory \
                in rows:
            ask = "%.2f" % (floors[1] * 1000) if len(floors) > 1 else "-"
            print("| %s | %d | %d | %.2f | %.2f | %s | %.2f | %d | %d |" % (
                what, size, rounds, mine * 1000, floors[0] * 1000, ask, ratio,
                memory, floor_memory))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
