#!/usr/bin/env python3
"""Kavri beside a live tosser and binkd, with kills.

Several Kavri processes run every verb that changes the queue in a loop,
some of them interrupted (SIGTERM) or killed (SIGKILL) at random instants;
a tosser that keeps to the busy flags adds messages to the nodes' packets;
binkd calls the remote nodes again and again and takes what is queued for
them. A killed run's flag is removed as a sysop would, once its process is
gone. At the end, after a clean run on every node, every message is in
exactly one place: delivered (in a remote inbound) or still queued where
the mailer looks; every attachment that a send reported queued is
delivered or queued exactly once, and one whose send was cut short at
most once.

Usage: live_rig.py KAVRI_BINARY [SECONDS [SEED]]
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from binkd_e2e import Node, free_port, stop_server  # noqa: E402

KAVRI = None
NODES = ["1/2", "1/3", "1/4"]  # 1/4 never answers: its mail stays queued
DIGITS = {"1/2": "00010002", "1/3": "00010003", "1/4": "00010004"}
MARK = re.compile(rb"<[AM][0-9]+>")  # a message's or an attachment's mark


def packet_with(messages):
    return b"p" * 58 + messages + b"\0\0"


class Rig:
    def __init__(self, top, seconds, seed):
        self.top = top
        self.deadline = time.time() + seconds
        self.rng = random.Random(seed)
        self.lock = threading.Lock()
        ports = [free_port() for _ in range(4)]
        self.local = Node(top, "local", "2:1/1", ports[0],
                          [("2:1/2", ports[1]), ("2:1/3", ports[2]),
                           ("2:1/4", ports[3])])
        self.remotes = [Node(top, "remote2", "2:1/2", ports[1],
                             [("2:1/1", ports[0])]),
                        Node(top, "remote3", "2:1/3", ports[2],
                             [("2:1/1", ports[0])])]
        self.files = os.path.join(top, "files")
        os.makedirs(self.files)
        self.messages = []            # every message the tosser queued
        self.sent = {}                # attachment: (marker, send said so)
        self.failures = []
        # Every run of Kavri, what it said and how it ended, for a look.
        self.journal = open(os.path.join(top, "journal"), "w")
        self.runs = self.kills = 0
        self.servers = [subprocess.Popen(
            ["binkd", "-s", n.config], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for n in self.remotes]

    def outbound(self, name=""):
        return os.path.join(self.local.outbound, name)

    def env(self):
        return {"PATH": "/usr/bin:/bin", "TZ": "UTC0", "KAVRI_ZONE": "2",
                "KAVRI_CONFIG": "", "KAVRI_NODELIST": "", "KAVRI_LOG": ""}

    # ---- The tosser: takes the node's flag, adds a message, lets go ----

    def toss(self, number):
        node = self.rng.choice(NODES)
        flag = self.outbound(DIGITS[node] + ".bsy")
        try:
            fd = os.open(flag, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
        except FileExistsError:
            return False
        try:
            os.write(fd, b"%d\n" % os.getpid())
            os.close(fd)
            marker = b"<M%06d>" % number
            path = self.outbound(DIGITS[node] + ".out")
            old = b""
            if os.path.exists(path):
                with open(path, "rb") as f:
                    old = f.read()
            body = old[58:-2] if len(old) >= 60 and old.endswith(b"\0\0") \
                else b""
            if old and not body and len(old) != 60:
                return False  # not a packet of ours: left alone
            tmp = self.outbound(".tosser.tmp")
            with open(tmp, "wb") as f:
                # binkd takes a packet of the name and size of one it has
                # already received for the same one: every message makes
                # its packet a size of its own.
                f.write(packet_with(body + marker + b"m" * (40 + number)))
                f.flush()
                os.fsync(f.fileno())
            os.rename(tmp, path)
            with self.lock:
                self.messages.append(marker)
            return True
        finally:
            os.unlink(flag)

    def tosser(self):
        number = 0
        while time.time() < self.deadline:
            if self.toss(number):
                number += 1
            time.sleep(0.01)

    # ---- binkd: calls every node with mail, again and again ----

    def mailer(self):
        while time.time() < self.deadline:
            subprocess.run(["binkd", "-p", self.local.config],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            time.sleep(0.2)

    # ---- Kavri, every verb, some runs cut short ----

    def command(self, rng, number):
        verb = rng.choice(["send", "send", "hold", "crash", "norm", "move",
                           "move", "stop", "resume", "poll", "drop"])
        a, b = rng.sample(NODES, 2)
        if verb == "send":
            name = os.path.join(self.files, "a%06d.zip" % number)
            with open(name, "wb") as f:
                f.write(b"<A%06d>" % number)
            flavour = rng.choice("chfd")
            return [verb, name, "-%s%s" % (flavour, a)], name
        if verb == "move":
            return [verb, a, b], None
        if verb == "drop":
            return [verb, "--missing", a], None
        return [verb, a, b], None

    def worker(self, seed):
        rng = random.Random(seed)
        number = seed * 1000000
        while time.time() < self.deadline:
            number += 1
            args, attachment = self.command(rng, number)
            p = subprocess.Popen([KAVRI] + args + ["-P" + self.local.outbound],
                                 cwd=self.top, env=self.env(),
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            cut = rng.random()
            if cut < 0.2:
                time.sleep(rng.random() * 0.01)
                p.send_signal(signal.SIGTERM if cut < 0.12 else signal.SIGKILL)
                with self.lock:
                    self.kills += 1
            out, err = p.communicate(timeout=60)
            if p.returncode == -signal.SIGKILL:
                self.remove_flags_of(p.pid)
            if number % 50 == 0:
                self.remove_stale_flags()
            with self.lock:
                self.journal.write("%.6f %s %d\n%s%s" % (
                    time.time(), args, p.returncode,
                    out.decode(errors="replace"), err.decode(errors="replace")))
                self.runs += 1
                if attachment:
                    self.sent[attachment] = (b"<A%06d>" % number,
                                             p.returncode == 0)
                if p.returncode not in (0, 1, -signal.SIGTERM,
                                        -signal.SIGKILL):
                    self.failures.append("%s: status %d: %s" % (
                        args, p.returncode, err.decode(errors="replace")))

    def remove_flags_of(self, pid):
        """The flags of a run killed with SIGKILL, as a sysop would remove
        them: a flag that holds that process id is that run's, and no
        other program removes or replaces it."""
        for name in os.listdir(self.outbound()):
            if not name.endswith(".bsy"):
                continue
            path = self.outbound(name)
            try:
                with open(path) as f:
                    text = f.read()
                if text.split()[:1] == [str(pid)]:
                    os.unlink(path)
            except (FileNotFoundError, ValueError):
                pass

    @staticmethod
    def open_anywhere(seen):
        """Whether a process has the file `seen` (its status) open. A run
        that made a flag holds it open until its process id is written:
        a flag that is empty and open is a live run's, however long a
        loaded machine keeps that run from writing."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            fds = "/proc/%s/fd" % pid
            try:
                names = os.listdir(fds)
            except OSError:
                continue
            for fd in names:
                try:
                    st = os.stat(os.path.join(fds, fd))
                except OSError:
                    continue
                if (st.st_dev, st.st_ino) == (seen.st_dev, seen.st_ino):
                    return True
        return False

    def remove_stale_flags(self):
        """A flag that a killed run made but could not write its process id
        into: empty, a few seconds old, and open in no process (so its
        maker is gone: a run keeps it open until its id is written)."""
        with self.lock:
            for name in os.listdir(self.outbound()):
                if not name.endswith(".bsy"):
                    continue
                path = self.outbound(name)
                try:
                    seen = os.stat(path)
                    if seen.st_size or time.time() - seen.st_mtime < 3:
                        continue
                    if self.open_anywhere(seen):
                        continue
                    now = os.stat(path)
                    if (now.st_ino, now.st_ctime_ns) == (seen.st_ino,
                                                         seen.st_ctime_ns):
                        os.unlink(path)
                except FileNotFoundError:
                    pass

    # ---- The end ----

    def settle(self):
        time.sleep(3.5)
        self.remove_stale_flags()
        r = subprocess.run([KAVRI, "poll"] + NODES + ["-P" + self.local.outbound],
                           cwd=self.top, env=self.env(), capture_output=True,
                           timeout=60)
        if r.returncode != 0:
            self.failures.append("the settling run: " +
                                 r.stderr.decode(errors="replace"))

    def check(self):
        """Each message and attachment counted where the mailer looks and
        where binkd delivered it, in one pass over each file."""
        queued_lines, queued_marks, delivered = Counter(), Counter(), Counter()
        for name in os.listdir(self.outbound()):
            path = self.outbound(name)
            if name.startswith(".kavri-"):
                self.failures.append("left behind: " + name)
            if name.startswith(".") or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            queued_lines.update(data.split(b"\r\n"))
            queued_marks.update(MARK.findall(data))
        for node in self.remotes:
            for top, _, names in os.walk(node.inbound):
                for name in names:
                    with open(os.path.join(top, name), "rb") as f:
                        delivered.update(MARK.findall(f.read()))
        for marker in self.messages:
            n = queued_marks[marker] + delivered[marker]
            if n != 1:
                self.failures.append("message %s is in %d places" % (
                    marker.decode(), n))
        for path, (marker, reported) in self.sent.items():
            # Queued as a path on drive C, which is the host's root here.
            lines = queued_lines[("C:" + path.replace("/", "\\")).encode()]
            n = lines + min(delivered[marker], 1)
            if n > 1 or (reported and n != 1):
                self.failures.append("attachment %s is queued %d times and "
                                     "%sdelivered" % (
                                         path, lines,
                                         "" if delivered[marker] else "not "))

    def stop_servers(self):
        for p in self.servers:
            stop_server(p)


def main():
    global KAVRI
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    KAVRI = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    if not shutil.which("binkd"):
        print("binkd is not installed (scripts/test installs it)")
        return 1
    top = tempfile.mkdtemp(prefix="kavri-rig-")
    rig = Rig(top, seconds, seed)
    try:
        threads = [threading.Thread(target=rig.tosser),
                   threading.Thread(target=rig.mailer)]
        threads += [threading.Thread(target=rig.worker, args=(seed * 10 + i,))
                    for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        rig.settle()
        rig.check()
    finally:
        rig.stop_servers()
    print("seed %d: %d runs of Kavri, %d cut short, %d messages, %d "
          "attachments" % (seed, rig.runs, rig.kills, len(rig.messages),
                           len(rig.sent)))
    for f in rig.failures[:20]:
        print("FAIL: " + f)
    if rig.failures:
        print("kept for a look: " + top)
        return 1
    shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
