#!/usr/bin/env python3
"""Kavri against a power loss at every point of a run.

Records the file-system calls of one run (the test build's KAVRI_TRACE),
checks that replaying them on the tree it started from gives the tree the
run left, then builds every state that a power loss after each call could
leave under the models below, and checks each: right after the loss, every
flow line and message is once where a mailer reads, or, where it is in
none of those files, once in a source Kavri set aside; then the next
ordinary command is run there, and every line and message must be exactly
once where a mailer reads, with nothing of Kavri's own left behind. Where
a first loss left files of Kavri's own, that command's recovery is cut off
by a second loss at each of its calls too (one such state for each set of
Kavri's files a loss can leave), and the same checks made after it.

Models:
  ordered  metadata (create, rename, remove, mkdir) persists in program
           order; data written since a file's last fsync is lost whole, or
           kept, or its new length persists with zeros for its bytes.
  strict   a name (create, rename, remove, mkdir) is durable only once its
           directory was synced; between syncs any subset of the names'
           operations persists, each name keeping its own order; a file's
           data is durable once it was synced, and may be lost before.
  writeback  as ordered, and a file's new length may persist over stale
           bytes (an old flow line, whatever its blocks held before), as
           ext4 with data=writeback leaves it: played only for the runs
           that the test build tells such a file system is there
           (KAVRI_TEST_STALE_DATA).

Usage: power_loss.py KAVRI_FAULTS_BINARY
"""
import hashlib
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = None
SUBSET_LIMIT = 8  # pending name operations enumerated whole; more: sampled
SECOND_LIMIT = 8  # first losses a test cuts the recovery of, again


STALE = b"C:\\STALE\\OLD-MAIL.ZIP\r\n"


def run_kavri(root, args, trace=None, stale=False):
    env = {"PATH": "/usr/bin:/bin", "KAVRI_DRIVE_C": root, "TZ": "UTC0",
           "KAVRI_CONFIG": "", "KAVRI_NODELIST": "", "KAVRI_LOG": "",
           "KAVRI_TEST_STALE_DATA": "1" if stale else "0"}
    if trace:
        env["KAVRI_TRACE"] = trace
    return subprocess.run([BINARY] + args, cwd=root, env=env,
                          capture_output=True, timeout=30)


def read_tree(root):
    """Every directory and regular file below root: (dirs, {path: bytes})."""
    dirs, files = {root}, {}
    for top, ds, fs in os.walk(root):
        for d in ds:
            dirs.add(os.path.join(top, d))
        for f in fs:
            path = os.path.join(top, f)
            with open(path, "rb") as h:
                files[path] = h.read()
    return dirs, files


def write_tree(root, dirs, files, old_root):
    """The tree (named below old_root) made again below root."""
    def moved(path):
        return root + path[len(old_root):]
    for d in sorted(dirs, key=len):
        os.makedirs(moved(d), exist_ok=True)
    for path, data in files.items():
        with open(moved(path), "wb") as h:
            h.write(data)


def parse_trace(path):
    ops = []
    with open(path) as h:
        for line in h:
            call, handle, a, b, number, data = line.rstrip("\n").split("\t")
            ops.append({"call": call, "fd": int(handle), "a": a, "b": b,
                        "n": int(number), "data": bytes.fromhex(data)})
    return ops


class Replay:
    """The calls applied in order to a model of the tree: names to inodes,
    inodes to bytes, what each fsync made durable, and the name operations
    with the inodes they moved."""

    def __init__(self, dirs, files):
        self.names = {}
        self.data = {}
        self.durable = {}
        self.next_inode = 0
        for path, content in files.items():
            ino = self.new_inode(content)
            self.durable[ino] = bytes(content)
            self.names[path] = ino
        self.dirs = set(dirs)
        self.fds = {}
        # (index of the call, kind, names touched, details)
        self.name_ops = []

    def new_inode(self, content=b""):
        self.next_inode += 1
        self.data[self.next_inode] = bytearray(content)
        return self.next_inode

    def apply(self, i, op):
        call = op["call"]
        if call == "open":
            self.fds[op["fd"]] = [self.names[op["a"]], 0, op["n"] == 2]
        elif call == "create":
            ino = self.new_inode()
            self.durable[ino] = b""
            self.names[op["a"]] = ino
            self.fds[op["fd"]] = [ino, 0, op["n"] == 2]
            self.name_ops.append((i, "create", [op["a"]], ino))
        elif call == "close":
            self.fds.pop(op["fd"], None)
        elif call == "read":
            self.fds[op["fd"]][1] += op["n"]
        elif call == "seek":
            self.fds[op["fd"]][1] = op["n"]
        elif call == "write":
            f = self.fds[op["fd"]]
            d = self.data[f[0]]
            if f[2]:
                f[1] = len(d)
            if f[1] > len(d):
                d.extend(b"\0" * (f[1] - len(d)))
            d[f[1]:f[1] + len(op["data"])] = op["data"]
            f[1] += len(op["data"])
        elif call == "truncate":
            d = self.data[self.fds[op["fd"]][0]]
            if op["n"] < len(d):
                del d[op["n"]:]
            else:
                d.extend(b"\0" * (op["n"] - len(d)))
        elif call == "sync":
            ino = self.fds[op["fd"]][0]
            self.durable[ino] = bytes(self.data[ino])
        elif call == "rename":
            ino = self.names.pop(op["a"])
            self.names[op["b"]] = ino
            self.name_ops.append((i, "rename", [op["a"], op["b"]], ino))
        elif call == "remove":
            self.names.pop(op["a"])
            self.name_ops.append((i, "remove", [op["a"]], None))
        elif call == "mkdir":
            self.dirs.add(op["a"])
            self.name_ops.append((i, "mkdir", [op["a"]], None))
        elif call in ("syncdir", "say"):
            pass
        else:
            raise ValueError("unknown call " + call)


def states_at(initial, ops, k, stale=False):
    """The trees a power loss after the first k calls could leave, under
    the models (writeback too, with `stale`): a list of (model, dirs,
    files)."""
    r = Replay(*initial)
    for i in range(k):
        r.apply(i, ops[i])
    out = []
    dirty = [ino for ino in r.data if bytes(r.data[ino]) != r.durable[ino]]

    def files_with(names, lost):
        files = {}
        for path, ino in names.items():
            if ino in lost:
                cur, dur = bytes(r.data[ino]), r.durable[ino]
                fill = b"\0" if lost[ino] == "zeros" else STALE
                grown = len(cur) - len(dur)
                files[path] = dur if lost[ino] == "lost" else (
                    dur + (fill * grown)[:grown]
                    if grown > 0 else dur[:len(cur)])
            else:
                files[path] = bytes(r.data[ino])
        return files

    # Ordered: every name as the calls left it; the data of dirty files
    # kept, lost, or zeros in its new length, all at once or one at a time.
    variants = [{}]
    if dirty:
        variants += [{ino: "lost" for ino in dirty},
                     {ino: "zeros" for ino in dirty}]
        if len(dirty) > 1:
            for ino in dirty:
                variants += [{ino: "lost"}, {ino: "zeros"}]
    for v in variants:
        out.append(("ordered", set(r.dirs), files_with(r.names, v)))
    if stale and dirty:
        for v in [{ino: "stale" for ino in dirty}] + (
                [{ino: "stale"} for ino in dirty] if len(dirty) > 1 else []):
            out.append(("writeback", set(r.dirs), files_with(r.names, v)))

    # Strict: the names durable at the last sync of their directory, and
    # any order-keeping subset of the later name operations.
    last_sync = {}
    for i in range(k):
        if ops[i]["call"] == "syncdir":
            last_sync[ops[i]["a"]] = i
    # A rename between two directories is one operation, durable only once
    # both directories were synced after it.
    pending, durable_ops = [], []
    for op in r.name_ops:
        parents = {os.path.dirname(p) for p in op[2]}
        synced = all(last_sync.get(parent, -1) > op[0] for parent in parents)
        (durable_ops if synced else pending).append(op)
    subsets = []
    m = len(pending)
    if m <= SUBSET_LIMIT:
        for mask in range(1 << m):
            subsets.append([pending[j] for j in range(m) if mask >> j & 1])
    else:
        for j in range(m + 1):
            subsets.append(pending[:j])
        for j in range(m):
            subsets.append(pending[:j] + pending[j + 1:])
            subsets.append([pending[j]])

    def keeps_order(chosen):
        taken = {id(op) for op in chosen}
        for j, op in enumerate(pending):
            if id(op) not in taken:
                continue
            for earlier in pending[:j]:
                if id(earlier) not in taken and set(earlier[2]) & set(op[2]):
                    return False
        return True

    initial_names = Replay(*initial).names
    for chosen in subsets:
        if not keeps_order(chosen):
            continue
        names = dict(initial_names)
        dirs = set(initial[0])
        for op in sorted(durable_ops + chosen, key=lambda o: o[0]):
            kind, paths, ino = op[1], op[2], op[3]
            if kind == "create":
                names[paths[0]] = ino
            elif kind == "rename":
                if paths[0] in names:
                    names[paths[1]] = names.pop(paths[0])
            elif kind == "remove":
                names.pop(paths[0], None)
            elif kind == "mkdir":
                dirs.add(paths[0])
        for v in ([{}] + ([{ino: "lost" for ino in dirty}] if dirty else [])):
            out.append(("strict", dirs, files_with(names, v)))
    return out


def said_before_durable(initial, ops, k):
    """What the run had changed and not yet made durable when it said what
    is on standard output at call k: a name of the mailer's whose create,
    rename or remove no sync of its directories has made durable, or a
    file of the mailer's written since its last sync. "" when nothing.
    Busy flags, and removals of Kavri's own files, need no sync (every
    state a lost one leaves is one the next run settles)."""
    r = Replay(*initial)
    for i in range(k):
        r.apply(i, ops[i])
    last_sync = {}
    for i in range(k):
        if ops[i]["call"] == "syncdir":
            last_sync[ops[i]["a"]] = i

    def mailers(path):
        base = os.path.basename(path)
        return not base.startswith(".") and \
            not base.lower().endswith((".bsy", ".csy"))
    for op in r.name_ops:
        paths = op[2]
        if op[1] == "remove" and not mailers(paths[0]):
            continue
        if op[1] == "create" and not mailers(paths[0]):
            continue
        if all(last_sync.get(os.path.dirname(p), -1) > op[0]
               for p in paths):
            continue
        if any(mailers(p) for p in paths) or op[1] == "rename":
            return "the %s of %s is not durable" % (op[1], " to ".join(paths))
    for path, ino in r.names.items():
        if mailers(path) and bytes(r.data[ino]) != r.durable[ino]:
            return "what was written to %s is not durable" % path
    return ""


def visible(files, root):
    """The files a mailer reads: none of Kavri's own, no busy flag."""
    return {p: d for p, d in files.items()
            if not os.path.basename(p).startswith(".")
            and not p.lower().endswith((".bsy", ".csy"))}


class PowerLossTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="kavri-power-")

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    @staticmethod
    def held_once(files, held):
        """What is wrong with a state right after the loss, before any run:
        each of `held` once where a mailer reads, or, where it is in none
        of those files, once in a source Kavri set aside (.kavri-NNNNnnnn.EXT
        with a queued file's extension), which the next run puts back. ""
        when nothing is."""
        own = ("tmp", "new", "job", "hlt", "drp", "len")
        shown = b"\n".join(visible(files, "").values())
        aside = b"\n".join(
            d for p, d in files.items()
            if os.path.basename(p).startswith(".kavri-")
            and p.rsplit(".", 1)[-1].lower() not in own)
        for item in held:
            n, a = shown.count(item), aside.count(item)
            if n > 1:
                return "right after the loss, %r is where a mailer looks " \
                       "%d times" % (item, n)
            if n == 0 and a != 1:
                return "right after the loss, %r is nowhere a mailer looks " \
                       "and set aside %d times" % (item, a)
        return ""

    def check_run(self, lay_out, command, next_command, check, stale=False,
                  held=()):
        """Records `command` over the tree that lay_out makes, then checks
        every state a power loss could leave: `next_command` is run there,
        and check(files, result, complete, again) names what is wrong, or
        returns "" (complete: the power was lost after the run's last call,
        when all that it said it did must be there; again: in a recovery cut
        off by a second loss, next_command is run the second time). `held`
        must be once where a mailer reads, or set aside, right after each
        loss."""
        base = os.path.join(self.top, "base")
        os.makedirs(os.path.join(base, "Outbound"))
        lay_out(base)
        initial = read_tree(base)
        trace = os.path.join(self.top, "trace")
        if os.path.exists(trace):
            os.unlink(trace)
        r = run_kavri(base, command, trace, stale)
        self.assertEqual(0, r.returncode, r.stderr.decode("latin-1"))
        ops = parse_trace(trace)
        # The replay must give what the run left, or its states mean nothing.
        whole = Replay(*initial)
        for i, op in enumerate(ops):
            whole.apply(i, op)
        final = read_tree(base)
        self.assertEqual(
            final[1], {p: bytes(whole.data[ino]) for p, ino in whole.names.items()},
            "the replay of the trace does not give the tree the run left")
        self.second_crashes, self.recovered = 0, set()
        states = self.play(initial, ops, base, next_command, check, stale,
                           held, first=True)
        print("%s: %d calls, %d distinct states, %d second losses in the "
              "recovery" % (command[0], len(ops), states, self.second_crashes))

    def play(self, initial, ops, base, next_command, check, stale, held,
             first):
        """Every state a loss after each of `ops` (replayed over `initial`,
        the tree at `base`) could leave, with the next command run on each
        and checked. From a first loss that left files of Kavri's own, the
        recovery itself is cut off too, at each of its calls (a few such
        states a run): its states are played the same way."""
        seen, states = set(), 0
        points = [k for k in range(len(ops) + 1)
                  if k == 0 or ops[k - 1]["call"] not in
                  ("open", "close", "read", "seek", "say")]
        for k in range(len(ops)):
            if ops[k]["call"] == "say":
                self.assertEqual("", said_before_durable(initial, ops, k),
                                 "%sthe run said %r" % (
                                     "" if first else "in the recovery: ",
                                     ops[k]["data"].decode("latin-1")))
        for k in points:
            for model, dirs, files in states_at(initial, ops, k, stale):
                # A state after the run's last call is checked for more.
                key = hashlib.sha1(repr(sorted(files.items())).encode()
                                   + repr(sorted(dirs)).encode()
                                   + repr(k == len(ops)).encode()).hexdigest()
                if key in seen:
                    continue
                seen.add(key)
                states += 1
                where = "%s%s model, power lost after call %d of %d (%s)" % (
                    "" if first else "in the recovery: ", model, k, len(ops),
                    ops[k - 1]["call"] if k else "none")
                # After the loss the sysop removes the stale busy flags.
                kept = {p: d for p, d in files.items()
                        if not p.lower().endswith(".bsy")}
                wrong = self.held_once(files, held)
                self.assertEqual("", wrong, where)
                here = os.path.join(self.top, "state" if first else "state2")
                shutil.rmtree(here, ignore_errors=True)
                write_tree(here, dirs, kept, base)
                # One recovery cut off for each set of Kavri's own files a
                # first loss leaves (X alone; R and X; R, A and X; ...).
                own = frozenset(p.rsplit(".", 1)[-1].lower() for p in kept
                                if os.path.basename(p).startswith(".kavri-"))
                if first and own and own not in self.recovered and \
                        len(self.recovered) < SECOND_LIMIT:
                    self.recovered.add(own)
                    self.second_crashes += 1
                    self.recover_cut_off(here, next_command, check, stale, held)
                    shutil.rmtree(here, ignore_errors=True)
                    write_tree(here, dirs, kept, base)
                result = run_kavri(here, next_command, stale=stale)
                after = read_tree(here)[1]
                # In the recovery, the command it is cut off in is the one
                # run next: its own lines, once durable, may be there twice
                # (cut off after they were, before it said so).
                wrong = check({p[len(here):]: d for p, d in after.items()},
                              result, first and k == len(ops),
                              again=not first)
                self.assertEqual("", wrong, "%s: %s\n%s%s" % (
                    where, wrong, result.stdout.decode("latin-1"),
                    result.stderr.decode("latin-1")))
        return states

    def recover_cut_off(self, here, next_command, check, stale, held):
        """The next command's recovery from the state at `here`, recorded,
        then cut off by a second loss at each of its calls."""
        second = os.path.join(self.top, "second")
        shutil.rmtree(second, ignore_errors=True)
        shutil.copytree(here, second)
        initial = read_tree(second)
        trace = os.path.join(self.top, "trace2")
        if os.path.exists(trace):
            os.unlink(trace)
        run_kavri(second, next_command, trace, stale)
        self.play(initial, parse_trace(trace), second, next_command, check,
                  stale, held, first=False)

    # ---- What is checked after the next command ----

    @staticmethod
    def exactly_once(items, optional=(), forbidden=(), statuses=(0,)):
        def check(files, result, complete=False, again=False):
            if result.returncode not in statuses:
                return "the next command ended with status %d" % result.returncode
            shown = visible(files, "")
            text = b"\n".join(shown.values())
            for path in files:
                if os.path.basename(path).startswith(".kavri-"):
                    return "left behind: " + path
            for item in items:
                n = text.count(item)
                if n != 1:
                    return "%r is where a mailer looks %d times" % (item, n)
            for item in optional:
                if text.count(item) > 1:
                    return "%r is queued twice" % item
            for item in forbidden:
                if item in text:
                    return "%r is still there" % item
            if b"\\STALE\\" in text:
                return "stale bytes read as a line that nobody queued"
            for path, data in shown.items():
                if path.lower()[-3:] in ("flo", "clo", "dlo", "hlo", "req"):
                    if b"\0" in data:
                        return path + " holds NUL bytes"
                    if data and not data.endswith(b"\r\n"):
                        return path + " ends in part of a line"
            return ""
        return check

    # ---- The runs ----

    @staticmethod
    def lines(tag, count):
        return [b"C:\\FILES\\%s%d.ZIP\r\n" % (tag, i) for i in range(count)]

    @staticmethod
    def put(root, name, data):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as h:
            h.write(data)

    def files_for(self, root, items):
        for item in items:
            name = item.decode().strip().split("\\")[-1]
            self.put(root, "FILES/" + name, b"f")

    def test_hold(self):
        h, c = self.lines(b"H", 3), self.lines(b"C", 40)
        msgs = [b"<H0>", b"<H1>", b"<C0>", b"<C1>", b"<C2>"]

        def lay_out(root):
            self.put(root, "Outbound/00010002.hlo", b"".join(h))
            self.put(root, "Outbound/00010002.clo", b"".join(c))
            self.put(root, "Outbound/00010002.hut",
                     b"h" * 58 + b"<H0>xx<H1>xx" + b"\0\0")
            self.put(root, "Outbound/00010002.cut",
                     b"c" * 58 + b"<C0>yy<C1>yy<C2>yy" + b"\0\0")
            # A second node whose hold file a power loss left torn: the
            # console says it is cut back, after what 1/2's lines say.
            self.put(root, "Outbound/00010003.hlo", b"".join(t) + b"\0\0")
            self.put(root, "Outbound/00010003.clo", b"".join(u))
            # And one whose crash file is only renamed, before that.
            self.put(root, "Outbound/00010004.clo", b"".join(r))
        t, u, r = self.lines(b"T", 2), self.lines(b"U", 2), self.lines(b"R", 2)
        nodes = ["1/2", "1/4", "1/3"]
        self.check_run(lay_out, ["hold"] + nodes, ["hold"] + nodes,
                       self.exactly_once(h + c + msgs + t + u + r),
                       held=h + c + msgs + t + u + r)

    def test_crash(self):
        """Hold and normal mail of a node turned crash: joined onto the
        crash files that are there."""
        h, f, c = self.lines(b"H", 3), self.lines(b"F", 4), self.lines(b"C", 2)
        msgs = [b"<H0>", b"<C0>"]

        def lay_out(root):
            self.put(root, "Outbound/00010002.hlo", b"".join(h))
            self.put(root, "Outbound/00010002.flo", b"".join(f))
            self.put(root, "Outbound/00010002.clo", b"".join(c))
            self.put(root, "Outbound/00010002.hut",
                     b"h" * 58 + b"<H0>xx" + b"\0\0")
            self.put(root, "Outbound/00010002.cut",
                     b"c" * 58 + b"<C0>yy" + b"\0\0")
        self.check_run(lay_out, ["crash", "1/2"], ["crash", "1/2"],
                       self.exactly_once(h + f + c + msgs),
                       held=h + f + c + msgs)

    def test_poll_and_resume(self):
        """A poll made, and a stop undone: the queued mail is never
        touched, and once the run has said so its poll is there."""
        c = self.lines(b"C", 3)

        def lay_out(root):
            self.put(root, "Outbound/00010002.clo", b"".join(c))
            self.put(root, "Outbound/00010002.$$5", b"")
            self.put(root, "Outbound/00010002.hld", b"2147483647\n")
        base = self.exactly_once(c)

        def polled(files, result, complete, again=False):
            wrong = base(files, result)
            if wrong:
                return wrong
            if complete and not any(
                    os.path.basename(p).startswith("00010003.") and
                    p.endswith("lo") for p in files):
                return "the poll said made is gone"
            return ""
        self.check_run(lay_out, ["poll", "1/3"], ["poll", "1/3"], polled,
                       held=c)

        def resumed(files, result, complete, again=False):
            wrong = base(files, result)
            if wrong:
                return wrong
            left = [p for p in files if p.endswith((".$$5", ".hld"))]
            if left:
                return "the stop is still there: " + ", ".join(left)
            return ""
        shutil.rmtree(os.path.join(self.top, "base"))
        self.check_run(lay_out, ["resume", "1/2"], ["resume", "1/2"], resumed,
                       held=c)

    def test_move(self):
        s, t, s2 = self.lines(b"S", 20), self.lines(b"T", 3), self.lines(b"R", 2)

        def lay_out(root):
            self.put(root, "Outbound/00010002.clo", b"".join(s))
            self.put(root, "Outbound/00010002.hlo", b"".join(s2))
            self.put(root, "Outbound/00010003.clo", b"".join(t))
        self.check_run(lay_out, ["move", "1/2", "1/3"], ["move", "1/2", "1/3"],
                       self.exactly_once(s + t + s2), held=s + t + s2)

    def test_move_across_directories(self):
        """FROM's files in the outbound, TO's in a point directory: each
        set aside into TO's directory, durable in both before it is
        joined."""
        s, t, s2 = self.lines(b"S", 20), self.lines(b"T", 3), self.lines(b"R", 2)

        def lay_out(root):
            self.put(root, "Outbound/00010002.clo", b"".join(s))
            self.put(root, "Outbound/00010002.hlo", b"".join(s2))
            self.put(root, "Outbound/00010002.pnt/00000005.clo", b"".join(t))
        self.check_run(lay_out, ["move", "1/2", "1/2.5"],
                       ["move", "1/2", "1/2.5"],
                       self.exactly_once(s + t + s2), held=s + t + s2)

    def test_stop(self):
        c = self.lines(b"C", 3)

        def lay_out(root):
            self.put(root, "Outbound/00010002.clo", b"".join(c))
            self.put(root, "Outbound/00010002.hld", b"1700000000\n")
            self.put(root, "Outbound/00010002.$$1", b"")
        base = self.exactly_once(c)

        def check(files, result, complete, again=False):
            wrong = base(files, result)
            if wrong:
                return wrong
            hold = files.get("/Outbound/00010002.hld")
            if hold is None or not hold.rstrip(b"\n").isdigit():
                return "the hold file holds %r" % hold
            return ""
        self.check_run(lay_out, ["stop", "1/2"], ["stop", "1/2"], check,
                       held=c)

    def test_drop(self):
        keep, gone = self.lines(b"K", 30), [b"C:\\FILES\\D.ZIP\r\n"]

        def lay_out(root):
            self.files_for(root, keep + gone)
            self.put(root, "Outbound/00010002.clo",
                     b"".join(keep[:15] + gone + keep[15:]))
            self.put(root, "Outbound/00010002.req", b"D.ZIP\r\nE.ZIP\r\n")
        self.check_run(lay_out, ["drop", "C:\\FILES\\D.ZIP", "D.ZIP", "1/2"],
                       ["drop", "C:\\FILES\\D.ZIP", "D.ZIP", "1/2"],
                       # Run again after the drop, it finds nothing to take.
                       self.exactly_once(keep + [b"E.ZIP\r\n"],
                                         forbidden=gone + [b"D.ZIP\r\n"],
                                         statuses=(0, 1)),
                       held=keep + [b"E.ZIP\r\n"])

    def test_send(self):
        self.check_send(stale=False)

    def test_send_where_stale_bytes_can_show(self):
        """Under data=writeback, an append cut short can leave stale bytes
        in the file's new length: the length record takes them back."""
        self.check_send(stale=True)

    def test_get_where_stale_bytes_can_show(self):
        old = [b"OLD.ZIP\r\n"]

        def lay_out(root):
            self.put(root, "Outbound/00010002.req", b"".join(old))
        base = self.exactly_once(old, optional=[b"NEW.ZIP\r\n"])

        def check(files, result, complete, again=False):
            wrong = base(files, result)
            if wrong:
                return wrong
            text = b"".join(files.values())
            if text.count(b"NEXT.ZIP\r\n") not in ((1, 2) if again else (1,)):
                return "the next request is not queued once"
            if complete and text.count(b"NEW.ZIP\r\n") != 1:
                return "the request said queued is gone"
            return ""
        self.check_run(lay_out, ["get", "NEW.ZIP", "1/2"],
                       ["get", "NEXT.ZIP", "1/2"], check, stale=True, held=old)

    def check_send(self, stale):
        old = self.lines(b"O", 5)
        new, later = b"C:\\FILES\\NEW.ZIP\r\n", b"C:\\FILES\\NEXT.ZIP\r\n"

        def lay_out(root):
            self.files_for(root, old + [new, later])
            self.put(root, "Outbound/00010002.flo", b"".join(old))
        base = self.exactly_once(old)

        def check(files, result, complete, again=False):
            wrong = base(files, result)
            if wrong:
                return wrong
            for node in ("00010002", "00010003"):
                lines = b"".join(d for p, d in files.items()
                                 if os.path.basename(p).startswith(node))
                if lines.count(later) not in ((1, 2) if again else (1,)):
                    return "the next send's line is not queued for " + node
                if lines.count(new) > 1:
                    return "the first send's line is queued twice for " + node
                # Once the run has ended, what it said it queued is there.
                if complete and lines.count(new) != 1:
                    return ("the first send's line, said queued, is gone for " +
                            node)
            return ""
        self.check_run(lay_out, ["send", "C:\\FILES\\NEW.ZIP", "-f1/2", "-f1/3"],
                       ["send", "C:\\FILES\\NEXT.ZIP", "-f1/2", "-f1/3"], check,
                       stale, held=old)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
