#!/usr/bin/env python3
"""What a run of 25 asks of the host and computes itself, against the
floors: the number of system calls (strace -c) and of instructions in user
space (valgrind --tool=callgrind), for every job of bench.py in a small
outbound: poll, send, send of 30 separate arguments, hold (listing and
asking) and list. Counts, unlike times, do not move with the load of the machine.

Usage: bench/calls.py [KAVRI_BINARY]
Needs strace; the instruction counts need valgrind (skipped without it).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import fixture

HERE = os.path.dirname(os.path.abspath(__file__))


def system_calls(argv):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strace", "-c", "-o", out.name] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for line in open(out.name):
            if line.rstrip().endswith("total"):
                # % time, seconds, usecs/call, calls, [errors,] "total"
                return int(line.split()[3])
    return None


def instructions(argv):
    if not shutil.which("valgrind"):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run(["valgrind", "--tool=callgrind",
                            "--callgrind-out-file=" + os.path.join(tmp, "cg")]
                           + argv, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        found = re.search(r"Collected : (\d+)", r.stderr)
        return int(found.group(1)) if found else None


def main():
    # The outbound of the fixture, never a configuration of this machine.
    os.environ["KAVRI_CONFIG"] = ""
    kavri = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "kavri"))
    work = tempfile.mkdtemp(prefix="kavri-calls-")
    try:
        floor = fixture.build(work, "floor")
        files, list_file = fixture.attachments(work)
        many, many_list = fixture.attachments(work, 30, "many")
        separate = [os.path.join(many, "F%d.ZIP" % i) for i in range(30)]
        outbound = os.path.join(work, "out")
        os.makedirs(outbound)
        dests = ["1/%d" % n for n in range(1, 26)]
        path = "-P" + outbound

        def clean():
            fixture.remove_ours(outbound)

        def with_clo():
            fixture.with_clo(outbound)

        jobs = [
            ("poll", clean, [kavri, "poll"] + dests + [path],
             [floor, "poll-list", outbound, "25"]),
            ("send", clean, [kavri, "send", files + "/*.ZIP"] + dests + [path],
             [floor, "send-list", outbound, list_file, "25"]),
            ("send of 30 separate files", clean,
             [kavri, "send"] + separate + dests + [path],
             [floor, "send-list", outbound, many_list, "25"]),
            ("hold", with_clo, [kavri, "hold"] + dests + [path],
             [floor, "hold-list", outbound, "25"]),
            ("hold, asking", with_clo, [kavri, "hold"] + dests + [path],
             [floor, "hold-ask", outbound, "25"]),
            ("list", with_clo, [kavri, "list", path], ["ls", "-l", outbound]),
        ]
        print("| job | Kavri's calls | floor's calls | Kavri's instructions "
              "| floor's instructions |")
        print("|---|---:|---:|---:|---:|")
        for what, prepare, ours, theirs in jobs:
            counts = []
            for count in (system_calls, instructions):
                for argv in (ours, theirs):
                    prepare()
                    # "hold, asking": Kavri as in a directory too large
                    # to read.
                    if what.endswith("asking"):
                        os.environ["KAVRI_FORCE_ASK"] = "1"
                    counts.append(count(argv))
                    os.environ.pop("KAVRI_FORCE_ASK", None)
            print("| %s | %s | %s | %s | %s |" % ((what,) + tuple(
                "-" if c is None else "{:,}".format(c) for c in counts)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
