#!/usr/bin/env python3
"""Random whole-binary runs: random command lines over random outbounds.

Usage: tests/random_runs.py KAVRI_BINARY [RUNS] [SEED]

Each run lays out a fresh outbound from a palette of what queues hold and
what they must survive (flow files of every flavour and case, lines with
8-bit bytes and marks, packets well formed or not, request files with
passwords and times too large for a number, busy flags, hold and try
files, point and zone directories, symbolic links, a configuration of
binkd now and then), then runs Kavri with a random command line. A run
must end by itself with status 0 or 1: a signal (a crash, an abort of a
sanitizer), a hang or any other status is a fault, reported with the seed
that repeats it. Exits 1 after the first faults, 0 when every run passed.
"""
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

VERBS = ["poll", "get", "send", "stop", "hold", "crash", "norm", "dir",
         "trunc", "kill", "update", "list", "resume", "direct", "killx", "x"]
FLAVOURS = "CDFHIOQ$chdo"
ZONES = ["UTC0", "Europe/Berlin", "EST5EDT", "", "NZST-12NZDT", "Foo/Bar"]


def random_bytes(rng, most):
    palette = [b"a", b"Z", b".", b"\\", b"/", b" ", b"\t", b"!", b"+", b"~",
               b"#", b"^", b"\r\n", b"\n", b"\xe9", b"\xff", b"\x00", b"*",
               b"?", b":", b"9", b"C:\\files\\", b"..", b"%PATH%"]
    return b"".join(rng.choice(palette) for _ in range(rng.randint(0, most)))


def node_name(rng):
    digits = "".join(rng.choice("0123456789abcdefABCDEF") for _ in range(8))
    if rng.random() < 0.7:
        digits = rng.choice(["00010002", "00010003", "000100ab", "00000001"])
    return digits


def packet(rng):
    if rng.random() < 0.3:
        return random_bytes(rng, 80)
    body = b""
    for _ in range(rng.randint(0, 3)):
        body += (b"\x02\x00" + bytes(12) + b"01 Jan 26  00:00:00\x00" +
                 b"To\x00From\x00Subj\x00" + random_bytes(rng, 20) + b"\x00")
    tail = b"\x00\x00" if rng.random() < 0.8 else random_bytes(rng, 3)
    return b"h" * 58 + body + tail


def lay_out(rng, root):
    out = os.path.join(root, "Outbound")
    os.makedirs(out)
    files = os.path.join(root, "files")
    os.makedirs(files)
    for name in ["a.zip", "B.ZIP", "caf\xe9.zip", "nodelist.z52"]:
        with open(os.path.join(files, name), "wb") as f:
            f.write(random_bytes(rng, 30))
    dirs = [out]
    if rng.random() < 0.3:
        dirs.append(os.path.join(out, "00010002.pnt"))
    if rng.random() < 0.2:
        dirs.append(os.path.join(root, "Outbound.003"))
    for d in dirs[1:]:
        if rng.random() < 0.2:
            os.makedirs(os.path.join(root, "elsewhere"), exist_ok=True)
            os.symlink(os.path.join(root, "elsewhere"), d)
        else:
            os.makedirs(d)
    for _ in range(rng.randint(0, 12)):
        d = rng.choice(dirs)
        kind = rng.random()
        base = node_name(rng)
        if kind < 0.3:
            name = base + "." + rng.choice(FLAVOURS) + rng.choice(["LO", "lo"])
            data = b"".join(rng.choice([b"", b"~", b"#", b"^"]) +
                            rng.choice([b"C:\\files\\a.zip",
                                        b"C:\\files\\caf\xe9.zip",
                                        b"/tmp/none", random_bytes(rng, 10)]) +
                            b"\r\n" for _ in range(rng.randint(0, 4)))
        elif kind < 0.55:
            name = base + "." + rng.choice(FLAVOURS) + rng.choice(["UT", "ut"])
            data = packet(rng)
        elif kind < 0.7:
            name = base + rng.choice([".REQ", ".req"])
            data = rng.choice([b"FOO.ZIP +99999999999999999999\r\n",
                               b"TAB.ZIP\t!secret\r\n", b"!pw BAZ\r\n",
                               random_bytes(rng, 30)])
        elif kind < 0.8:
            name = base + rng.choice([".bsy", ".csy", ".BSY"])
            data = rng.choice([b"", b"99999999\n", b"1\r\n", b"abc",
                               str(os.getpid()).encode()])
        elif kind < 0.9:
            name = base + rng.choice([".hld", ".try", ".$$1", ".$$5"])
            data = rng.choice([b"2147483647\n", b"99999999999999999999999",
                               random_bytes(rng, 12)])
        else:
            name = ".kavri-" + base.upper() + rng.choice([".tmp", ".job",
                                                          ".CUT", ".CLO"])
            data = random_bytes(rng, 20)
        path = os.path.join(d, name)
        if os.path.lexists(path):
            continue
        if rng.random() < 0.05:
            os.symlink(rng.choice(["/nonexistent", files, path + "x"]), path)
            continue
        with open(path, "wb") as f:
            f.write(data)
    if rng.random() < 0.2:
        lines = [b"domain fidonet " + out.encode() + b" 2",
                 b"domain other " + root.encode() + b"/files 7",
                 b"domain f alias-for fidonet", b"ftrans \"C:\\\\\" \"/\"",
                 b"node 1/2@fidonet", b"defnode -", b"address 2:5020/1",
                 random_bytes(rng, 20)]
        with open(os.path.join(root, "binkd.cfg"), "wb") as f:
            f.write(b"\n".join(rng.choice(lines)
                               for _ in range(rng.randint(0, 6))))


def destination(rng):
    switch = rng.choice(["", "-c", "-h", "-d", "-n", "-o", "-q", "-s", "-$",
                         "-C", "-x"])
    addr = rng.choice(["1/2", "1/3", "2:1/2", "3:1/2", "1/2.1", "1/171",
                       "65535/65535", "0/0", "1/2@fidonet", "7:1/1@other",
                       "1/2.99999", "5", "1", "abc", "1/", "/2", "99999/1"])
    return switch + addr


def command_line(rng, root):
    args = [rng.choice(VERBS)]
    for _ in range(rng.randint(0, 8)):
        r = rng.random()
        if r < 0.45:
            args.append(destination(rng))
        elif r < 0.6:
            args.append(rng.choice(["C:\\files\\*.zip", "C:\\files\\a.zip",
                                    "C:\\FILES\\CAF?.ZIP", "nomatch*",
                                    "C:\\files\\caf\xe9.zip", "*", "",
                                    "X.ZIP !inline", "C:\\..\\..\\files\\*"]))
        elif r < 0.7:
            args.append(rng.choice(["--json", "--until=+30m",
                                    "--until=2027-07-01T06:00",
                                    "--until=+99999999d", "--until=",
                                    "--dry-run", "--help", "--version"]))
        elif r < 0.8:
            args.append(rng.choice(["!sec", "!", "!toolongpassword",
                                    "!sec ret"]))
        elif r < 0.9:
            args.append(rng.choice(["-PC:\\Outbound", "-P" + root + "/Outbound",
                                    "-PC:\\none", "-P", "--config=" + root +
                                    "/binkd.cfg", "--config="]))
        else:
            args.append(random_bytes(rng, 12).decode("latin-1"))
    return [a.replace("\x00", "") for a in args]


def one_run(job):
    binary, seed = job
    rng = random.Random(seed)
    root = tempfile.mkdtemp(prefix="kavri-random-")
    try:
        lay_out(rng, root)
        argv = command_line(rng, root)
        env = {"PATH": "/usr/bin:/bin", "KAVRI_DRIVE_C": root,
               "KAVRI_CONFIG": "", "KAVRI_NODELIST": "", "KAVRI_LOG": "",
               # A configuration it names reads no unit of the machine's.
               "SYSTEMD_UNIT_PATH": os.path.join(root, "no-units"),
               "ASAN_OPTIONS": "detect_leaks=1",
               "UBSAN_OPTIONS": "print_stacktrace=1"}
        tz = rng.choice(ZONES)
        if tz:
            env["TZ"] = tz
        if rng.random() < 0.3:
            env["KAVRI_ZONE"] = rng.choice(["2", "1", "65536", "x"])
        try:
            r = subprocess.run([binary] + [a.encode("latin-1") for a in argv],
                               cwd=root, env=env, capture_output=True,
                               timeout=20)
        except subprocess.TimeoutExpired:
            return (seed, argv, "no end after 20 s", b"")
        if r.returncode not in (0, 1):
            return (seed, argv, "status %d" % r.returncode, r.stderr[-2000:])
        return None
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    jobs = [(binary, seed) for seed in range(first, first + runs)]
    faults = []
    with multiprocessing.Pool(max(1, os.cpu_count() or 1)) as pool:
        for result in pool.imap_unordered(one_run, jobs, chunksize=16):
            if result:
                faults.append(result)
                if len(faults) >= 5:
                    pool.terminate()
                    break
    for seed, argv, what, err in faults:
        print("seed %d: %s: kavri %r" % (seed, what, argv))
        if err:
            print(err.decode("latin-1"))
    print("%d random runs, %d faults" % (runs, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
