#!/usr/bin/env python3
"""The dry run against the real run, over random outbounds.

Usage: tests/dry_sweep.py KAVRI_BINARY [RUNS] [SEED] [FIRST]

Each case lays out a fresh outbound (flow files and packets of every
flavour, in both cases; request files, markers, holds; FIFOs and
directories where files belong; hard links; busy flags of a running
process; what a killed join leaves; now and then a read-only file or
directory with the run made as the mailer's user, who is not root), then
runs one writing verb with --dry-run and the same command line for real.
It holds:
  - the dry run changes nothing: every entry's kind, mode and bytes;
  - the dry run's status is the real run's, and so are its console lines;
  - its "Would" lines are the real run's lines, one for one (a rename as
    it happens, a file named as the directory spells it after the real
    run, a file it would remove gone after it, a directory it would make
    there after it).
Exits 1 after the first failing cases (each with the seed that repeats
it), 0 when every case passed.
"""
import os
import pwd
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile

NODES = ["1/2", "1/3", "1/4"]
HEX = {"1/2": "00010002", "1/3": "00010003", "1/4": "00010004"}
FLOWS = "CDFHI"
PACKETS = {"C": "CUT", "D": "DUT", "F": "OUT", "H": "HUT", "I": "IUT"}
VERBS = ["poll", "send", "kill", "get", "update", "stop", "resume", "hold",
         "crash", "norm", "release", "drop", "move"]
MAILER_USER = "ftn"


def mailer_user_there():
    """Runs as the mailer's user need root, and that user (binkd's package
    makes it)."""
    if os.geteuid() != 0:
        return False
    try:
        pwd.getpwnam(MAILER_USER)
        return True
    except KeyError:
        return False


def packet(to_node, messages):
    """A packet to 1/`to_node`: its header, messages, the zero word."""
    header = bytearray(58)
    header[2:4] = to_node.to_bytes(2, "little")   # destination node
    header[18:20] = (2).to_bytes(2, "little")     # type 2
    header[20:22] = (1).to_bytes(2, "little")     # origin net
    header[22:24] = (1).to_bytes(2, "little")     # destination net
    body = b""
    for i in range(messages):
        body += (b"\x02\x00" + bytes(12) + b"01 Jan 26  00:00:00\x00" +
                 b"To\x00From\x00Subj %d\x00Text\x00" % i)
    return bytes(header) + body + b"\x00\x00"


def cased(rng, name):
    return name if rng.random() < 0.7 else name.lower()


def lay_out(rng, root, as_mailer):
    out = os.path.join(root, "out")
    files = os.path.join(root, "files")
    os.makedirs(out)
    os.makedirs(files)
    for name in ["a.zip", "b.zip", "old.zip"]:
        with open(os.path.join(files, name), "w") as f:
            f.write(name)
    made = []
    for _ in range(rng.randint(1, 9)):
        node = rng.choice(NODES)
        base = HEX[node]
        kind = rng.random()
        if kind < 0.35:
            flavour = rng.choice(FLOWS)
            name = cased(rng, base + "." + flavour + "LO")
            lines = [rng.choice(["", "#", "^"]) + os.path.join(files, n)
                     for n in rng.sample(["a.zip", "b.zip", "old.zip",
                                          "gone.zip"], rng.randint(0, 3))]
            data = "".join(l + "\r\n" for l in lines).encode()
            if rng.random() < 0.1:
                data += b"\x00" * rng.randint(1, 9)  # a power loss's end
        elif kind < 0.6:
            flavour = rng.choice(FLOWS)
            name = cased(rng, base + "." + PACKETS[flavour])
            to = int(rng.choice(NODES).split("/")[1])
            data = packet(to, rng.randint(0, 2))
        elif kind < 0.7:
            name = cased(rng, base + ".REQ")
            data = rng.choice([b"FOO.ZIP\r\n", b"OLD.ZIP !pw\r\n",
                               b"FOO.ZIP\r\nBAR.ZIP\r\n"])
        elif kind < 0.8:
            name = base + rng.choice([".$$1", ".$$2", ".$$5", ".hld", ".try"])
            data = rng.choice([b"", b"2147483000\n"])
        elif kind < 0.85:
            # Another program at work on the node: it is running.
            name = base + ".bsy"
            data = b"1\n"
        else:
            made.append((node, "join"))
            continue
        path = os.path.join(out, name)
        if os.path.lexists(path):
            continue
        odd = rng.random()
        if odd < 0.06:
            os.mkfifo(path)
        elif odd < 0.1:
            os.makedirs(path)
        elif odd < 0.15 and made:
            # A second name of a file of the same kind.
            other = rng.choice(made)[1]
            if (os.path.isfile(other) and
                    other[-2:].upper() == name[-2:].upper()):
                os.link(other, path)
        else:
            with open(path, "wb") as f:
                f.write(data)
            if as_mailer and rng.random() < 0.15:
                os.chmod(path, 0o444)
            made.append((node, path))
    # What a killed join leaves: a source set aside, its record, and
    # perhaps the joined file being built.
    for node, what in made:
        if what != "join":
            continue
        base = HEX[node]
        source = base + "." + rng.choice(["CLO", "HLO", "CUT"])
        aside = ".kavri-" + source
        with open(os.path.join(out, aside), "wb") as f:
            f.write(b"C:\\aside.zip\r\n" if source.endswith("LO")
                    else packet(2, 1))
        target = base + "." + source[-3:].replace("C", "H").replace("H", "D")
        with open(os.path.join(out, ".kavri-" + base + ".job"), "w") as f:
            f.write(aside + "\n" + target + "\n")
        if rng.random() < 0.5:
            with open(os.path.join(out, ".kavri-" + base + ".tmp"), "wb") as f:
                f.write(b"half")
    if as_mailer:
        user = pwd.getpwnam(MAILER_USER)
        for top, dirs, names in os.walk(root):
            for n in dirs + names + [""]:
                os.lchown(os.path.join(top, n), user.pw_uid, user.pw_gid)
        if rng.random() < 0.15:
            os.chmod(out, 0o555)
    return out, files


def command_line(rng, out, files):
    verb = rng.choice(VERBS)
    args = [verb]
    if verb in ("send", "kill"):
        args.append(os.path.join(files, rng.choice(["a.zip", "*.zip",
                                                    "none.zip"])))
    elif verb in ("get", "update"):
        args.append(rng.choice(["FOO.ZIP", os.path.join(files, "a.zip")]))
    elif verb == "drop":
        args += rng.choice([[os.path.join(files, "old.zip")], ["OLD.ZIP"],
                            ["--missing"], ["--duplicates"], ["--poll"],
                            [os.path.join(files, "a.zip"), "--missing"],
                            ["--poll", os.path.join(files, "old.zip")]])
    count = 2 if verb == "move" else rng.randint(1, 3)
    if verb == "kill":
        count = 1
    for _ in range(count):
        switch = "" if verb == "move" else rng.choice(["", "", "-c", "-h",
                                                       "-f"])
        args.append(switch + rng.choice(NODES))
    if rng.random() < 0.1 and verb in ("poll", "send", "stop"):
        args.append(rng.choice(["-c1/4.7", "1/4.7"]))
    # A move into a point's directory, another than FROM's.
    if verb == "move" and rng.random() < 0.3:
        args[-1] = "1/4.7"
    args.append("-P" + out)
    return args


def snapshot(root):
    tree = {}
    for top, dirs, names in os.walk(root):
        for n in dirs + names:
            path = os.path.join(top, n)
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
            tree[path] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode),
                          st.st_uid, st.st_nlink, data)
    return tree


def run(binary, args, as_mailer):
    env = dict(os.environ, KAVRI_CONFIG="", KAVRI_NODELIST="", KAVRI_LOG="",
               LC_ALL="C")
    env.pop("KAVRI_ZONE", None)
    command = [binary] + args
    if as_mailer:
        command = ["runuser", "-u", MAILER_USER, "--"] + command
    p = subprocess.run(command, env=env, capture_output=True, timeout=60)
    return (p.returncode, p.stdout.decode("latin-1"),
            p.stderr.decode("latin-1"))


def canonical_real(text):
    """The real run's lines, each as the step it tells of."""
    steps = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        m = re.match(r"(Renaming|Appending): (.*)$", line)
        if m and i + 1 < len(lines) and lines[i + 1].startswith("To:"):
            what = "rename" if m.group(1) == "Renaming" else "join"
            steps.append((what, m.group(2).strip(),
                          lines[i + 1][3:].strip()))
            i += 2
            continue
        i += 1
        if m := re.match(r"Creating .LO file for (\S+)$", line):
            steps.append(("poll", m.group(1)))
        elif m := re.match(r"Marking (\S+)  as a no-send!$", line):
            steps.append(("mark", m.group(1)))
        elif m := re.match(r"Held for binkd (.*?)(?:, as \S+ held it "
                           r"already: longer than --until=)?\.$", line):
            steps.append(("held", m.group(1)))
        elif m := re.match(r"Resumed (\S+): removed (.*)\.$", line):
            steps.append(("resume", m.group(1), m.group(2)))
        elif m := re.match(r"Dropped (.*) from (\S+?)(, \d+ times)?$", line):
            steps.append(("drop", m.group(1), m.group(2), m.group(3)))
        elif m := re.match(r"Removed (\S+): no line is left in it\.$", line):
            steps.append(("emptied", m.group(1)))
        elif m := re.match(r"Took back the poll (\S+) of (\S+)\.$", line):
            steps.append(("unpoll", m.group(1), m.group(2)))
        elif m := re.match(r"Leaving (\S+) as it is: (.*)\.$", line):
            steps.append(("leave", m.group(1), m.group(2)))
        elif m := re.match(r"Put back (\S+), which a killed run had set "
                           r"aside\.$", line):
            steps.append(("put back", m.group(1)))
        elif m := re.match(r"Joined (\S+), which a killed run had set aside,"
                           r" onto (\S+)\.$", line):
            steps.append(("join aside", m.group(1), m.group(2)))
        elif m := re.match(r"(\S+) to (\S+)$", line):
            steps.append(("attach", m.group(1), m.group(2)))
        elif line:
            steps.append(("line", line))
    return steps


def console_as_real(text):
    """The dry run's console lines in the real run's words: what a failed
    run takes back, and what a power loss left, it would."""
    text = re.sub(r"Would remove (\S+), which the failed run would have "
                  r"made\.", r"Removed \1, which the failed run had made.",
                  text)
    return re.sub(r"Would cut (\S+) back to", r"Cut \1 back to", text)


def canonical_dry(text, verb, after, before):
    """The dry run's lines as the same steps; the lines that tell of a
    step the real run takes silently are checked against the trees."""
    steps, faults = [], []
    for line in text.split("\n"):
        if not line:
            continue
        if not line.startswith("Would "):
            steps.append(("line", line))
            continue
        w = line[len("Would "):]
        if m := re.match(r"(rename|append|merge) (\S+) (to|into) (\S+)$", w):
            steps.append(("rename" if m.group(1) == "rename" else "join",
                          m.group(2), m.group(4)))
        elif m := re.match(r"(?:create|keep) (\S+) for (\S+)(?: as it is)?$",
                           w):
            if m.group(1) not in after:
                faults.append("names %s, which the real run left absent"
                              % m.group(1))
            if verb not in ("send", "kill", "trunc"):
                steps.append(("poll", m.group(2)))
        elif m := re.match(r"append [#^]?(\S+) to (\S+) for (\S+)$", w):
            if m.group(2) not in after:
                faults.append("appends to %s, which is not there after the "
                              "real run" % m.group(2))
            steps.append(("attach", m.group(1), m.group(3)))
        elif m := re.match(r"append the request '(.*)' to (\S+)$", w):
            if m.group(2) not in after:
                faults.append("requests in %s, which is not there after the "
                              "real run" % m.group(2))
        elif m := re.match(r"mark (\S+) as a no-send: (?:create|keep) (\S+)$",
                           w):
            if m.group(2) not in after:
                faults.append("marks %s, absent after the real run"
                              % m.group(2))
            steps.append(("mark", m.group(1)))
        elif m := re.match(r"hold binkd (.*) in (\S+)$", w):
            steps.append(("held", m.group(1)))
        elif m := re.match(r"keep (\S+): binkd is held (.*)$", w):
            steps.append(("held", m.group(2)))
        elif m := re.match(r"remove (\S+)$", w):
            # There before the run or made by a step of it (a stop's
            # second pass takes the stop marker its first made); gone after
            # the real run, unless a step makes or keeps it again.
            name = m.group(1)
            if (name not in before and "create " + name not in text) or (
                    name in after and "create " + name not in text and
                    "keep " + name not in text):
                faults.append("would remove %s, which the real run did not"
                              % m.group(1))
        elif m := re.match(r"resume (\S+): remove (.*)\.$", w):
            steps.append(("resume", m.group(1), m.group(2)))
        elif m := re.match(r"drop (.*) from (\S+?)(, \d+ times)?$", w):
            steps.append(("drop", m.group(1), m.group(2), m.group(3)))
        elif m := re.match(r"remove (\S+), which would hold no line$", w):
            steps.append(("emptied", m.group(1)))
        elif m := re.match(r"take back the poll (\S+) of (\S+)$", w):
            if m.group(1) in after:
                faults.append("would take back %s, which the real run left"
                              % m.group(1))
            steps.append(("unpoll", m.group(1), m.group(2)))
        elif m := re.match(r"leave (\S+) as it is: (.*)$", w):
            steps.append(("leave", m.group(1), m.group(2)))
        elif m := re.match(r"make the directory (\S+)$", w):
            if m.group(1) not in after or m.group(1) in before:
                faults.append("would make %s, which the real run did not"
                              % m.group(1))
        elif m := re.match(r"put back (\S+), which a killed run had set "
                           r"aside$", w):
            steps.append(("put back", m.group(1)))
        elif m := re.match(r"join (\S+), which a killed run had set aside, "
                           r"onto (\S+)$", w):
            steps.append(("join aside", m.group(1), m.group(2)))
        else:
            faults.append("a Would line the sweep does not know: " + line)
    return steps, faults


def one_case(binary, seed, mailer):
    rng = random.Random(seed)
    as_mailer = rng.random() < 0.3 and mailer
    root = tempfile.mkdtemp(prefix="kavri-dry-")
    os.chmod(root, 0o755)
    try:
        out, files = lay_out(rng, root, as_mailer)
        args = command_line(rng, out, files)
        before = snapshot(root)
        dry = run(binary, args + ["--dry-run"], as_mailer)
        faults = []
        if snapshot(root) != before:
            faults.append("the dry run changed the tree")
        real = run(binary, args, as_mailer)
        after = snapshot(root)
        if dry[0] != real[0]:
            faults.append("status %d, the real run's %d" % (dry[0], real[0]))
        if console_as_real(dry[2]) != real[2]:
            faults.append("console:\n%s\nthe real run's:\n%s"
                          % (dry[2], real[2]))
        # A failed run takes back the files it made.
        taken_back = set(re.findall(r"Would remove (\S+), which the failed "
                                    r"run would have made", dry[2]))
        steps, wrong = canonical_dry(dry[1], args[0],
                                     set(after) | taken_back, before)
        faults += wrong
        if steps != canonical_real(real[1]):
            faults.append("dry:\n%s\nreal:\n%s" % (dry[1], real[1]))
        return args, faults
    finally:
        for top, dirs, _ in os.walk(root):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)
        shutil.rmtree(root)


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    # The first case: a long sweep runs as several tests side by side,
    # each its own range of the same cases.
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    # The mailer's user must reach the binary wherever the checkout is.
    scratch = tempfile.mkdtemp(prefix="kavri-dry-bin-")
    os.chmod(scratch, 0o755)
    try:
        copy = os.path.join(scratch, "kavri")
        shutil.copy(binary, copy)
        os.chmod(copy, 0o755)
        failed = 0
        mailer = mailer_user_there()
        case = first - 1
        for case in range(first, first + runs):
            args, faults = one_case(copy, seed * 100000 + case, mailer)
            if faults:
                failed += 1
                print("case %d (seed %d): kavri %s" %
                      (case, seed * 100000 + case, " ".join(args)))
                for f in faults:
                    print("  " + f)
                if failed >= 5:
                    break
        print("%d cases, %d failed" % (case + 1 - first, failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
