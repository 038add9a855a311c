#!/usr/bin/env python3
"""The canary that the test build reads in place of the machine's mailer
configuration.

Usage: tests/canary.py setup|check DIR

The test build's default configuration is DIR/binkd.cfg (CMakeLists.txt).
setup writes it, naming the outbound DIR/outb, makes that outbound, and
puts the file's last-access time before its last-write time, so that a
read moves it (as the usual relatime mount does). check, once every test
has run, fails when anything was written below DIR/outb, when the
configuration changed, or when it was read: a test that ran Kavri without
naming a configuration (KAVRI_CONFIG=) would have read the machine's.
"""
import os
import sys


def setup(canary):
    os.makedirs(os.path.join(canary, "outb"), exist_ok=True)
    for name in os.listdir(os.path.join(canary, "outb")):
        os.remove(os.path.join(canary, "outb", name))
    config = os.path.join(canary, "binkd.cfg")
    with open(config, "w") as f:
        f.write("# The test build's canary: no test may read this file.\n"
                "domain fidonet %s 2\n" % os.path.join(canary, "outb"))
    st = os.stat(config)
    os.utime(config, ns=(st.st_mtime_ns - 3600 * 10**9, st.st_mtime_ns))
    with open(os.path.join(canary, "stamp"), "w") as f:
        f.write("%d %d\n" % (st.st_mtime_ns - 3600 * 10**9, st.st_mtime_ns))
    return 0


def check(canary):
    config = os.path.join(canary, "binkd.cfg")
    faults = []
    written = os.listdir(os.path.join(canary, "outb"))
    if written:
        faults.append("a test wrote into the canary's outbound: %s"
                      % ", ".join(sorted(written)))
    with open(os.path.join(canary, "stamp")) as f:
        accessed, modified = (int(x) for x in f.read().split())
    st = os.stat(config)
    if st.st_mtime_ns != modified:
        faults.append("a test changed the canary configuration")
    elif st.st_atime_ns != accessed:
        faults.append("a test read the canary configuration %s: it ran "
                      "Kavri without KAVRI_CONFIG=, which would read the "
                      "machine's" % config)
    for fault in faults:
        print(fault)
    if not faults:
        print("the canary is untouched")
    return 1 if faults else 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("setup", "check"):
        print(__doc__)
        return 2
    return (setup if sys.argv[1] == "setup" else check)(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
