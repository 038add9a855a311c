#!/usr/bin/env python3
"""Kavri beside a real mailer: what Kavri queues, binkd sends.

Starts binkd servers for two remote nodes and runs binkd as our own node's
client, all on 127.0.0.1 with free ports, each bounded in time and stopped
by the process id that was started. Usage: binkd_e2e.py KAVRI_BINARY
"""
import json
import os
import re
import shutil
import signal
import socket
import pwd
import subprocess
import sys
import tempfile
import time
import unittest

KAVRI = None
TIME_LIMIT = 30  # seconds for any one process


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_server(p):
    """Ends a binkd server that this test started, by its own process."""
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def packet(fill, messages):
    return bytes([fill]) * 58 + messages + b"\0\0"


class Node:
    """One binkd node: its directories and config."""

    def __init__(self, top, name, address, port, links, zone=2, extra=(),
                 domain="fidonet"):
        self.dir = os.path.join(top, name)
        self.outbound = os.path.join(self.dir, "outbound")
        self.inbound = os.path.join(self.dir, "inbound")
        self.log = os.path.join(self.dir, "binkd.log")
        for d in (self.outbound, self.inbound, os.path.join(self.dir, "tmp")):
            os.makedirs(d)
        self.port = port
        self.config = os.path.join(self.dir, "binkd.conf")
        lines = [
            'sysname "%s"' % name,
            'location "test"',
            'sysop "test"',
            "nodeinfo 115200,TCP,BINKP",
            "address %s@%s" % (address, domain),
            "domain %s %s %d" % (domain, self.outbound, zone),
            "inbound %s" % self.inbound,
            "inbound-nonsecure %s" % self.inbound,
            "temp-inbound %s" % os.path.join(self.dir, "tmp"),
            "log %s" % self.log,
            "loglevel 6",
            "conlog 0",
            "iport %d" % port,
            "bindaddr 127.0.0.1",
            "pid-file %s" % os.path.join(self.dir, "binkd.pid"),
            # Kavri writes drive C paths; C is the host root here.
            'ftrans "C:\\\\" "/"',
            'ftrans "\\\\" "/"',
        ]
        for link_address, link_port in links:
            if "@" not in link_address:
                link_address += "@fidonet"
            lines.append("node %s 127.0.0.1:%d -" % (link_address, link_port))
        lines.extend(extra)
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")

    def log_text(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log, errors="replace") as f:
            return f.read()


class BinkdTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="kavri-binkd-")
        ports = [free_port() for _ in range(8)]
        # Our node is in zone 2, the zone of its outbound directory; one
        # remote is in zone 1, one is a point of 2:1/2.
        # Our binkd also has a domain of its own outbound, othernet, where
        # 2:1/6 lives.
        self.other_outbound = os.path.join(self.top, "local", "othernet")
        os.makedirs(self.other_outbound)
        # A third domain whose default zone, 3, is no other domain's: an
        # address of zone 3 without a domain lies there.
        self.third_outbound = os.path.join(self.top, "local", "thirdnet")
        os.makedirs(self.third_outbound)
        self.local = Node(self.top, "local", "2:1/1", ports[0],
                          [("2:1/2", ports[1]), ("2:1/3", ports[2]),
                           ("1:1/5", ports[3]), ("2:1/2.7", ports[4]),
                           ("2:1/6@othernet", ports[5]),
                           ("3:1/8@thirdnet", ports[7]),
                           # Nobody listens there: calls to 2:1/9 fail.
                           ("2:1/9", ports[6])],
                          extra=["domain othernet %s 2" % self.other_outbound,
                                 "domain thirdnet %s 3" % self.third_outbound])
        self.r2 = Node(self.top, "remote2", "2:1/2", ports[1],
                       [("2:1/1", ports[0])])
        self.r6 = Node(self.top, "remote6", "2:1/6", ports[5],
                       [("2:1/1", ports[0])],
                       extra=["domain othernet %s 2" %
                              os.path.join(self.top, "remote6", "outbound"),
                              "address 2:1/6@othernet"])
        self.r3 = Node(self.top, "remote3", "2:1/3", ports[2],
                       [("2:1/1", ports[0])])
        self.zone1 = Node(self.top, "zone1", "1:1/5", ports[3],
                          [("2:1/1", ports[0])], zone=1)
        self.point = Node(self.top, "point", "2:1/2.7", ports[4],
                          [("2:1/1", ports[0])])
        self.r8 = Node(self.top, "remote8", "3:1/8", ports[7],
                       [("2:1/1@fidonet", ports[0])], zone=3,
                       domain="thirdnet",
                       extra=["domain fidonet %s 2" %
                              os.path.join(self.top, "remote8", "fido")])
        self.remotes = (self.r2, self.r3, self.zone1, self.point, self.r6,
                        self.r8)
        self.servers = []
        for node in self.remotes:
            self.servers.append(subprocess.Popen(
                ["binkd", "-s", node.config], stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for node in self.remotes:
            self.wait_for_port(node.port)
        self.files = os.path.join(self.top, "files")
        os.makedirs(os.path.join(self.files, "sub"))

    def tearDown(self):
        for p in self.servers:
            stop_server(p)
        shutil.rmtree(self.top, ignore_errors=True)

    def wait_for_port(self, port):
        deadline = time.time() + TIME_LIMIT
        while time.time() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    return
            time.sleep(0.05)
        self.fail("binkd did not listen on port %d" % port)

    def kavri(self, *args, cwd=None, env_extra=None):
        env = {"PATH": "/usr/bin:/bin", "TZ": "UTC0", "KAVRI_ZONE": "2",
               "KAVRI_CONFIG": "", "KAVRI_NODELIST": "", "KAVRI_LOG": ""}
        env.update(env_extra or {})
        r = subprocess.run([KAVRI] + list(args) +
                           ["-P" + self.local.outbound],
                           cwd=cwd or self.top, env=env,
                           capture_output=True, timeout=TIME_LIMIT)
        return r.returncode, r.stdout.decode(errors="replace"), \
            r.stderr.decode(errors="replace")

    def kavri_configured(self, config, *args, cwd=None, env_extra=None):
        """Kavri with the binkd configuration and nothing else: no -P, no
        KAVRI_ZONE, no drive mapping."""
        # binkd here runs by hand, not under systemd: no unit of the
        # machine's is read.
        env = {"PATH": "/usr/bin:/bin", "TZ": "UTC0", "KAVRI_NODELIST": "", "KAVRI_LOG": "",
               "SYSTEMD_UNIT_PATH": os.path.join(self.top, "no-units")}
        env.update(env_extra or {})
        r = subprocess.run([KAVRI] + list(args) + ["--config=" + config],
                           cwd=cwd or self.top, env=env,
                           capture_output=True, timeout=TIME_LIMIT)
        return r.returncode, r.stdout.decode(errors="replace"), \
            r.stderr.decode(errors="replace")

    def without_ftrans(self):
        """Our binkd's configuration without its path rules."""
        with open(self.local.config) as f:
            lines = [l for l in f if not l.startswith("ftrans")]
        with open(self.local.config, "w") as f:
            f.writelines(lines)

    def poll_binkd(self):
        """Our binkd calls every node with mail, then exits."""
        before = self.local.log_text()
        subprocess.run(["binkd", "-p", self.local.config],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIME_LIMIT)
        return self.local.log_text()[len(before):]

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def inbound_of(self, node):
        return {name: self.read(os.path.join(node.inbound, name))
                for name in os.listdir(node.inbound)}

    def test_attached_files_arrive_as_named(self):
        contents = {}
        for name in ("bare.zip", "rel.zip", "abs.zip", "slash.zip",
                     "trunc.zip", "kill.zip", "untouched.zip"):
            data = ("contents of %s\r\n" % name).encode() * 50
            where = os.path.join(self.files, "sub" if name == "rel.zip"
                                 else "", name)
            self.write(where, data)
            contents[name] = data
        cases = [
            (["send", "bare.zip", "1/2"], self.files),
            (["send", "sub/rel.zip", "1/2"], self.files),
            (["send", os.path.join(self.files, "abs.zip"), "1/2"], None),
            (["send", "C:" + self.files + "/slash.zip", "1/2"], None),
            (["trunc", "trunc.zip", "1/2"], self.files),
            (["kill", os.path.join(self.files, "kill.zip"), "1/2"], None),
        ]
        for args, cwd in cases:
            status, out, err = self.kavri(*args, cwd=cwd)
            self.assertEqual(0, status, (args, err))
            self.assertEqual("", err)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        got = self.inbound_of(self.r2)
        for name in ("bare.zip", "rel.zip", "abs.zip", "slash.zip",
                     "trunc.zip", "kill.zip"):
            self.assertEqual(contents[name], got.get(name), name)
        # After the session: the trunc file is empty, the kill file gone,
        # the others as they were.
        self.assertEqual(b"", self.read(os.path.join(self.files, "trunc.zip")))
        self.assertFalse(os.path.exists(os.path.join(self.files, "kill.zip")))
        for name in ("bare.zip", "abs.zip", "slash.zip", "untouched.zip"):
            self.assertEqual(contents[name],
                             self.read(os.path.join(self.files, name)))
        self.assertEqual(contents["rel.zip"],
                         self.read(os.path.join(self.files, "sub", "rel.zip")))
        self.assertEqual([], os.listdir(self.local.outbound))

    def test_after_drop_binkd_sends_what_is_left(self):
        for name in ("keep.zip", "drop.zip"):
            self.write(os.path.join(self.files, name), name.encode() * 20)
        status, out, err = self.kavri("send", "*.zip", "1/2", cwd=self.files)
        self.assertEqual(0, status, err)
        status, out, err = self.kavri("drop", "drop.zip", "1/2",
                                      cwd=self.files)
        self.assertEqual(0, status, err)
        self.assertIn("Dropped ", out)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        self.assertEqual({"keep.zip": b"keep.zip" * 20},
                         self.inbound_of(self.r2))

    def test_after_move_binkd_delivers_to_the_new_node(self):
        """2:1/9 is gone (nobody answers there); its mail goes to 2:1/3."""
        self.write(os.path.join(self.files, "moved.zip"), b"moved" * 30)
        status, out, err = self.kavri("send", "moved.zip", "-c1/9",
                                      cwd=self.files)
        self.assertEqual(0, status, err)
        status, out, err = self.kavri("move", "1/9", "1/3")
        self.assertEqual(0, status, err)
        self.assertEqual(["00010003.clo"], os.listdir(self.local.outbound))
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/3@fidonet, OK", log)
        self.assertEqual({"moved.zip": b"moved" * 30},
                         self.inbound_of(self.r3))

    def test_a_day_beside_the_nodelist_and_its_log(self):
        """A day's runs with the nodelist and a log of their own: the node
        the nodelist names gets what was queued, the one it lacks is named;
        each change is a line of the log, in binkd's format, and the dry
        run left none."""
        nodelist = os.path.join(self.top, "NODELIST.004")
        self.write(nodelist,
                   b";A test nodelist\r\nZone,2,Z,Europe,ZC,-,300,CM\r\n"
                   b"Host,1,Net_One,Moscow,Host,-,300,CM\r\n"
                   b",2,Remote_Two,Moscow,Sysop_Two,-,300,CM,IBN\r\n"
                   b",3,Remote_Three,Tver,Sysop_Three,-,300,CM,IBN\r\n")
        log_file = os.path.join(self.top, "kavri.log")
        extra = {"KAVRI_NODELIST": nodelist, "KAVRI_LOG": log_file}
        data = b"a file for the day\r\n" * 30
        self.write(os.path.join(self.files, "day.zip"), data)
        runs = [["send", "day.zip", "1/2", "--dry-run"],
                ["send", "day.zip", "1/2"],
                ["poll", "1/3"],
                ["poll", "1/9"],
                ["hold", "1/3"],
                ["crash", "1/3"]]
        for args in runs:
            status, out, err = self.kavri(*args, cwd=self.files,
                                          env_extra=extra)
            self.assertEqual(0, status, (args, err))
            self.assertEqual("2:1/9 is not in NODELIST.004.\n"
                             if args[-1] == "1/9" else "", err, args)
        status, out, err = self.kavri("list", "1/2", env_extra=extra)
        self.assertIn("  nodelist: Remote Two, Moscow, sysop Sysop Two\n", out)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        self.assertEqual(data, self.inbound_of(self.r2)["day.zip"])
        with open(log_file) as f:
            lines = f.read().splitlines()
        self.assertTrue(all(re.match(r"^\+ \d\d \w{3} \d\d:\d\d:\d\d "
                                     r"\[\d+\] ", line) for line in lines),
                        lines)
        changes = [line.split(": ", 1)[1] for line in lines]
        outbound = self.local.outbound
        self.assertEqual(
            ["made %s/00010002.dlo and appended 1 line to %s/00010002.dlo; "
             "kavri send day.zip 1/2 -P%s" % (outbound, outbound, outbound),
             "made %s/00010003.dlo; kavri poll 1/3 -P%s" % (outbound, outbound),
             "made %s/00010009.dlo; kavri poll 1/9 -P%s" % (outbound, outbound),
             "renamed %s/00010003.dlo to %s/00010003.hlo; kavri hold 1/3 -P%s"
             % (outbound, outbound, outbound),
             "renamed %s/00010003.hlo to %s/00010003.clo; kavri crash 1/3 -P%s"
             % (outbound, outbound, outbound)],
            changes)

    def test_a_file_sent_through_a_link_arrives_as_its_target(self):
        """A symbolic link, and a file below a linked directory: Kavri
        judges each by what it leads to, binkd (run by hand here, outside
        any unit's sandbox) opens the link, and the remote gets the
        target's bytes."""
        data = b"the target's own bytes\r\n" * 40
        real_dir = os.path.join(self.top, "real")
        os.makedirs(real_dir)
        self.write(os.path.join(real_dir, "target.zip"), data)
        os.symlink(os.path.join(real_dir, "target.zip"),
                   os.path.join(self.files, "link.zip"))
        os.symlink(real_dir, os.path.join(self.files, "tdir"))
        for name in ("link.zip", "tdir/target.zip"):
            status, out, err = self.kavri("send", name, "1/2", cwd=self.files)
            self.assertEqual(0, status, (name, err))
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        got = self.inbound_of(self.r2)
        self.assertEqual(data, got["link.zip"])
        self.assertEqual(data, got["target.zip"])

    def test_poll_makes_binkd_call(self):
        status, out, err = self.kavri("poll", "1/3")
        self.assertEqual(0, status, err)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/3@fidonet, OK", log)
        self.assertNotIn("2:1/2@fidonet", log)

    def test_hold_is_not_called_and_crash_is_delivered(self):
        mail = packet(0x41, b"a message for 1/2" * 10)
        self.write(os.path.join(self.local.outbound, "00010002.out"), mail)
        status, out, err = self.kavri("hold", "1/2")
        self.assertEqual(0, status, err)
        log = self.poll_binkd()
        self.assertNotIn("2:1/2@fidonet, OK", log)
        self.assertEqual({}, self.inbound_of(self.r2))
        self.assertTrue(os.path.exists(
            os.path.join(self.local.outbound, "00010002.hut")))

        status, out, err = self.kavri("crash", "1/2")
        self.assertEqual(0, status, err)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        got = list(self.inbound_of(self.r2).values())
        self.assertEqual([mail], got)

    def test_merged_packet_arrives_as_merged(self):
        self.write(os.path.join(self.local.outbound, "00010002.hut"),
                   packet(0x48, b"hold mail " * 20))
        self.write(os.path.join(self.local.outbound, "00010002.cut"),
                   packet(0x43, b"crash mail " * 20))
        status, out, err = self.kavri("hold", "1/2")
        self.assertEqual(0, status, err)
        merged = self.read(os.path.join(self.local.outbound, "00010002.hut"))
        self.assertEqual(58 + 200 + 220 + 2, len(merged))
        status, out, err = self.kavri("crash", "1/2")
        self.assertEqual(0, status, err)
        self.assertIn("done (to 2:1/2@fidonet, OK", self.poll_binkd())
        self.assertEqual([merged], list(self.inbound_of(self.r2).values()))

    def test_request_reaches_the_remote_intact(self):
        status, out, err = self.kavri("get", "NODELIST.ZIP", "1/2", "!secret")
        self.assertEqual(0, status, err)
        self.assertIn("done (to 2:1/2@fidonet, OK", self.poll_binkd())
        got = self.inbound_of(self.r2)
        reqs = [data for name, data in got.items() if name.endswith(".req")]
        self.assertEqual([b"NODELIST.ZIP !secret\r\n"], reqs)

    def test_busy_node_is_left_alone(self):
        self.write(os.path.join(self.files, "a.zip"), b"a")
        flag = os.path.join(self.local.outbound, "00010002.bsy")
        self.write(flag, b"999999\n")
        self.write(os.path.join(self.local.outbound, "00010002.dlo"),
                   b"C:\\queued.zip\r\n")
        before = {n: self.read(os.path.join(self.local.outbound, n))
                  for n in os.listdir(self.local.outbound)}
        for args in (["send", os.path.join(self.files, "a.zip"), "1/2"],
                     ["hold", "1/2"], ["poll", "1/2"]):
            status, out, err = self.kavri(*args)
            self.assertEqual(1, status, args)
            self.assertEqual(
                "Skipping 1/2: it is busy (%s/00010002.bsy exists, held by "
                "process 999999, which is not running: if no mailer works on "
                "1/2, remove the flag).\n" % self.local.outbound, err)
            after = {n: self.read(os.path.join(self.local.outbound, n))
                     for n in os.listdir(self.local.outbound)}
            self.assertEqual(before, after, args)


    def test_one_configuration_for_binkd_and_kavri(self):
        """Kavri reads binkd's own configuration, with its path rules and
        without them; what it queues, binkd sends byte for byte, also to a
        node of a domain with an outbound of its own."""
        for rules in ("ftrans", "none"):
            if rules == "none":
                self.without_ftrans()
            name = "config-%s.zip" % rules
            data = ("queued with %s\r\n" % rules).encode() * 40
            self.write(os.path.join(self.files, name), data)
            for address in ("2:1/2", "2:1/6@othernet"):
                status, out, err = self.kavri_configured(
                    self.local.config, "send", name, address, cwd=self.files)
                self.assertEqual(0, status, (rules, err))
                self.assertEqual("", err, rules)
                line = out.split(" to ")[0]
                if rules == "none":
                    self.assertEqual(os.path.join(self.files, name), line)
                else:
                    self.assertEqual("C:" + self.files.replace("/", "\\") +
                                     "\\" + name, line)
            self.assertTrue(os.path.exists(
                os.path.join(self.other_outbound, "00010006.dlo")))
            log = self.poll_binkd()
            self.assertIn("done (to 2:1/2@fidonet, OK", log)
            self.assertIn("done (to 2:1/6@othernet, OK", log)
            self.assertEqual(data, self.inbound_of(self.r2).get(name), rules)
            self.assertEqual(data, self.inbound_of(self.r6).get(name), rules)

    def test_rules_that_lead_elsewhere_refuse_the_file(self):
        with open(self.local.config) as f:
            text = f.read().replace('ftrans "C:\\\\" "/"',
                                    'ftrans "C:\\\\" "/srv/elsewhere/"\n'
                                    'ftrans "%s" "/srv/moved"' % self.top)
        with open(self.local.config, "w") as f:
            f.write(text)
        self.write(os.path.join(self.files, "a.zip"), b"a")
        # Drive C is the host root for Kavri, but not in binkd's rules.
        status, out, err = self.kavri_configured(
            self.local.config, "send", os.path.join(self.files, "a.zip"),
            "2:1/2", env_extra={"KAVRI_DRIVE_C": "/"})
        self.assertEqual(1, status)
        self.assertEqual("", out)
        # The argument is named as it was typed: a host path.
        self.assertEqual(
            "Can't attach '%s': binkd would look for /srv/elsewhere%s, not "
            "for %s (the ftrans rules of %s).\n"
            % (os.path.join(self.files, "a.zip"),
               os.path.join(self.files, "a.zip"),
               os.path.join(self.files, "a.zip"), self.local.config), err)
        self.assertEqual([], os.listdir(self.local.outbound))

    def test_debians_sample_rule_lets_sends_through(self):
        """Debian's sample configuration has a rule that leaves host paths
        as they are: sends go through as host paths, and binkd sends
        them."""
        with open(self.local.config) as f:
            text = f.read()
        text = text.replace('ftrans "C:\\\\" "/"\n', "").replace(
            'ftrans "\\\\" "/"\n', "")
        text += 'ftrans "/var/spool/fido/outb" "d:\\\\fido\\\\outbound"\n'
        with open(self.local.config, "w") as f:
            f.write(text)
        self.write(os.path.join(self.files, "readme.txt"), b"read me" * 40)
        status, out, err = self.kavri_configured(
            self.local.config, "send", os.path.join(self.files, "readme.txt"),
            "-c2:1/2", env_extra={"KAVRI_DRIVE_C": "/"})
        self.assertEqual(0, status, err)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        self.assertEqual(b"read me" * 40,
                         self.inbound_of(self.r2).get("readme.txt"))

    def test_a_zone_without_its_domain_reaches_that_domain(self):
        """3:1/8 without a domain lies in thirdnet, whose default zone is
        3: Kavri queues it where binkd looks, and binkd delivers it."""
        self.write(os.path.join(self.files, "third.zip"), b"third" * 60)
        status, out, err = self.kavri_configured(
            self.local.config, "send", os.path.join(self.files, "third.zip"),
            "-c3:1/8")
        self.assertEqual(0, status, err)
        self.assertEqual(["00010008.clo"], os.listdir(self.third_outbound))
        log = self.poll_binkd()
        self.assertIn("done (to 3:1/8@thirdnet, OK", log)
        self.assertEqual(b"third" * 60,
                         self.inbound_of(self.r8).get("third.zip"))
        # Sent: list (every domain's outbound) shows nothing left there.
        status, out, err = self.kavri_configured(self.local.config, "list")
        self.assertEqual(0, status, err)
        self.assertNotIn("3:1/8", out)

    def test_normal_flavour_is_sent(self):
        """What -F queues (FLO) and release turns to normal (OUT), binkd
        sends."""
        self.write(os.path.join(self.files, "normal.zip"), b"normal" * 50)
        mail = packet(0x4e, b"normal mail " * 8)
        self.write(os.path.join(self.local.outbound, "00010002.hut"), mail)
        for args in (["send", os.path.join(self.files, "normal.zip"),
                      "-f2:1/2"], ["release", "2:1/2"]):
            status, out, err = self.kavri(*args)
            self.assertEqual(0, status, (args, err))
        self.assertEqual(["00010002.flo", "00010002.out"],
                         sorted(os.listdir(self.local.outbound)))
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        got = self.inbound_of(self.r2)
        self.assertEqual(b"normal" * 50, got.get("normal.zip"))
        self.assertIn(mail, got.values())

    def test_list_says_what_binkd_sends(self):
        """What list says will be sent is what binkd sends next."""
        for name in ("kept.zip", "gone.zip", "also.zip"):
            self.write(os.path.join(self.files, name), name.encode() * 10)
        for name in ("kept.zip", "gone.zip"):
            status, out, err = self.kavri("send", name, "1/2", cwd=self.files)
            self.assertEqual(0, status, err)
        status, out, err = self.kavri("send", "also.zip", "-c1/3",
                                      cwd=self.files)
        self.assertEqual(0, status, err)
        os.remove(os.path.join(self.files, "gone.zip"))
        status, out, err = self.kavri("list", "--json")
        self.assertEqual(0, status, err)
        will_send = {}
        for line in out.splitlines():
            node = json.loads(line)
            if "totals" in node:  # the last record
                continue
            names = set()
            for flow in node["flow_files"]:
                for l in flow["lines"]:
                    if l.get("size") is not None:
                        names.add(os.path.basename(l["file"]))
            will_send[node["address"]] = names
        self.assertEqual({"2:1/2": {"kept.zip"}, "2:1/3": {"also.zip"}},
                         will_send)
        self.poll_binkd()
        self.assertEqual({"kept.zip"}, set(self.inbound_of(self.r2)))
        self.assertEqual({"also.zip"}, set(self.inbound_of(self.r3)))

    def test_a_send_that_waits_is_delivered_once_the_node_is_free(self):
        """send --wait, started while the node's flag is held (by the pid
        of the remote's binkd, which runs), waits; once the flag goes it
        queues the file, and binkd's next session delivers it."""
        data = b"sent after the wait\r\n" * 20
        self.write(os.path.join(self.files, "late.zip"), data)
        flag = os.path.join(self.local.outbound, "00010002.bsy")
        self.write(flag, b"%d\n" % self.servers[0].pid)
        env = {"PATH": "/usr/bin:/bin", "TZ": "UTC0", "KAVRI_ZONE": "2",
               "KAVRI_CONFIG": "", "KAVRI_NODELIST": "", "KAVRI_LOG": ""}
        waiting = subprocess.Popen(
            [KAVRI, "send", "--wait=60s", "late.zip", "1/2",
             "-P" + self.local.outbound], cwd=self.files, env=env,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        self.assertIsNone(waiting.poll(), "send did not wait")
        self.assertFalse(os.path.exists(
            os.path.join(self.local.outbound, "00010002.flo")))
        os.remove(flag)
        out, err = waiting.communicate(timeout=TIME_LIMIT)
        self.assertEqual(0, waiting.returncode, err)
        self.assertIn(b"Waiting for 1/2", err)
        self.assertIn(b"late.zip to 1/2", out)
        self.poll_binkd()
        self.assertEqual({"late.zip": data}, self.inbound_of(self.r2))

    def test_a_file_list_shows_in_a_filebox_is_delivered(self):
        """The outbound filebox of a node line is part of the node's queue:
        list shows its file with binkd's flavour, drop takes a file back
        out of binkd's sight, and binkd's next session sends the rest."""
        box = os.path.join(self.top, "box")
        os.makedirs(box)
        with open(self.local.config) as f:
            text = f.read()
        line = "node 2:1/2@fidonet 127.0.0.1:%d -" % self.r2.port
        self.assertIn(line + "\n", text)
        with open(self.local.config, "w") as f:
            f.write(text.replace(line + "\n", line + " c " + box + "\n"))
        data = b"from the filebox\r\n" * 10
        self.write(os.path.join(box, "boxed.zip"), data)
        self.write(os.path.join(box, "kept.zip"), b"kept back")
        env = {"KAVRI_ZONE": "2"}
        status, out, err = self.kavri_configured(
            self.local.config, "list", "--json", env_extra=env)
        self.assertEqual(0, status, err)
        node = json.loads(out.splitlines()[0])
        self.assertEqual("2:1/2", node["address"].split("@")[0])
        self.assertEqual("crash", node["filebox"]["flavour"])
        self.assertEqual(["boxed.zip", "kept.zip"],
                         [f["name"] for f in node["filebox"]["files"]])
        status, out, err = self.kavri_configured(
            self.local.config, "drop", os.path.join(box, "kept.zip"), "1/2",
            env_extra=env)
        self.assertEqual(0, status, err)
        self.assertEqual(b"kept back",
                         self.read(os.path.join(box, ".kept.zip.kavri-dropped")))
        status, out, err = self.kavri_configured(
            self.local.config, "poll", "1/2", env_extra=env)
        self.assertEqual(0, status, err)
        self.poll_binkd()
        self.assertEqual({"boxed.zip": data}, self.inbound_of(self.r2))
        self.assertEqual([".kept.zip.kavri-dropped"], os.listdir(box))

    def test_stop_keeps_binkd_away_and_resume_lets_it_call(self):
        mail = packet(0x53, b"crash mail for 1/2 " * 10)
        self.write(os.path.join(self.local.outbound, "00010002.cut"), mail)
        status, out, err = self.kavri("stop", "1/2")
        self.assertEqual(0, status, err)
        self.assertIn("Held for binkd until resumed.\n", out)
        log = self.poll_binkd()
        self.assertNotIn("2:1/2@fidonet", log)
        self.assertEqual({}, self.inbound_of(self.r2))
        status, out, err = self.kavri("resume", "1/2")
        self.assertEqual(0, status, err)
        self.assertEqual("Resumed 1/2: removed 00010002.$$5, 00010002.hld.\n",
                         out)
        log = self.poll_binkd()
        self.assertIn("done (to 2:1/2@fidonet, OK", log)
        self.assertEqual([mail], list(self.inbound_of(self.r2).values()))

    def test_stop_until_an_hour_from_now(self):
        before = int(time.time())
        status, out, err = self.kavri("stop", "1/3", "--until=+1h")
        after = int(time.time())
        self.assertEqual(0, status, err)
        held = int(self.read(os.path.join(self.local.outbound,
                                          "00010003.hld")))
        # Kavri reads the time with time(2), which the kernel answers from
        # its coarse clock: that may lag this precise one by a tick, and so
        # name the second before `before`.
        self.assertTrue(before - 1 + 3600 <= held <= after + 3600,
                        (before, held, after))

    def test_resume_removes_a_hold_that_binkd_wrote(self):
        with open(self.local.config, "a") as f:
            f.write("try 1\nhold 1h\n")  # held after one failed call
        self.write(os.path.join(self.local.outbound, "00010009.clo"), b"")
        self.poll_binkd()  # the call fails: binkd holds the node itself
        names = set(os.listdir(self.local.outbound))
        self.assertIn("00010009.hld", names)
        self.assertIn("00010009.try", names)
        status, out, err = self.kavri("resume", "1/9")
        self.assertEqual(0, status, err)
        self.assertEqual("Resumed 1/9: removed 00010009.hld, 00010009.try.\n",
                         out)
        self.assertEqual({"00010009.clo"}, set(os.listdir(self.local.outbound)))

    def test_zone_and_point_get_what_was_queued_for_them(self):
        for name in ("zone.zip", "point.zip"):
            self.write(os.path.join(self.files, name), name.encode() * 100)
        zone_mail = packet(0x5a, b"mail for zone 1 " * 8)
        point_mail = packet(0x50, b"mail for the point " * 8)
        steps = [
            ["send", os.path.join(self.files, "zone.zip"), "-c1:1/5"],
            ["send", os.path.join(self.files, "point.zip"), "-c2:1/2.7"],
        ]
        for args in steps:
            status, out, err = self.kavri(*args)
            self.assertEqual(0, status, (args, err))
        # Packets in the zone and point directories: turned to hold (not
        # called for), then to crash (delivered).
        zone_dir = self.local.outbound + ".001"
        point_dir = os.path.join(self.local.outbound, "00010002.pnt")
        self.write(os.path.join(zone_dir, "00010005.out"), zone_mail)
        self.write(os.path.join(point_dir, "00000007.out"), point_mail)
        status, out, err = self.kavri("hold", "1:1/5", "2:1/2.7")
        self.assertEqual(0, status, err)
        self.assertTrue(os.path.exists(os.path.join(zone_dir, "00010005.hut")))
        self.assertTrue(os.path.exists(os.path.join(point_dir,
                                                    "00000007.hut")))
        status, out, err = self.kavri("crash", "1:1/5", "2:1/2.7")
        self.assertEqual(0, status, err)
        log = self.poll_binkd()
        self.assertIn("done (to 1:1/5@fidonet, OK", log)
        self.assertIn("done (to 2:1/2.7@fidonet, OK", log)
        got_zone = self.inbound_of(self.zone1)
        got_point = self.inbound_of(self.point)
        self.assertEqual(b"zone.zip" * 100, got_zone.get("zone.zip"))
        self.assertEqual(b"point.zip" * 100, got_point.get("point.zip"))
        self.assertIn(zone_mail, got_zone.values())
        self.assertIn(point_mail, got_point.values())
        self.assertEqual({}, self.inbound_of(self.r2))

    def test_binkd_as_its_own_user_sends_what_root_queued(self):
        """binkd runs as ftn on Debian: what Kavri queues as root, in the
        outbound, another zone, a point and through a merge, it can work
        and send."""
        if os.geteuid() != 0:
            self.skipTest("only root can run binkd as another user")
        try:
            mailer = pwd.getpwnam("ftn")
        except KeyError:
            self.skipTest("no user ftn (binkd's package makes it)")
        os.chmod(self.top, 0o755)
        for where, dirs, names in os.walk(self.local.dir):
            for name in [where] + [os.path.join(where, n) for n in
                                   dirs + names]:
                os.chown(name, mailer.pw_uid, mailer.pw_gid)
        os.chmod(self.files, 0o755)
        self.write(os.path.join(self.files, "owned.zip"), b"owned" * 100)
        os.chmod(os.path.join(self.files, "owned.zip"), 0o644)
        mail = packet(0x4d, b"merged mail " * 8)
        self.write(os.path.join(self.local.outbound, "00010002.out"), mail)
        os.chown(os.path.join(self.local.outbound, "00010002.out"),
                 mailer.pw_uid, mailer.pw_gid)
        for args in (["send", os.path.join(self.files, "owned.zip"),
                      "-c1:1/5", "-c2:1/2.7", "-c2:1/2"],
                     ["crash", "2:1/2"]):
            status, out, err = self.kavri(*args)
            self.assertEqual(0, status, (args, err))
        before = self.local.log_text()
        subprocess.run(["runuser", "-u", "ftn", "--", "binkd", "-p",
                        self.local.config], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=TIME_LIMIT)
        log = self.local.log_text()[len(before):]
        for node in ("1:1/5", "2:1/2.7", "2:1/2"):
            self.assertIn("done (to %s@fidonet, OK" % node, log)
        self.assertEqual(b"owned" * 100,
                         self.inbound_of(self.zone1).get("owned.zip"))
        self.assertEqual(b"owned" * 100,
                         self.inbound_of(self.point).get("owned.zip"))
        self.assertIn(mail, self.inbound_of(self.r2).values())
        self.assertNotIn("Permission denied", log)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: binkd_e2e.py KAVRI_BINARY")
    KAVRI = os.path.abspath(sys.argv.pop(1))
    if not shutil.which("binkd"):
        sys.exit("binkd is not installed (scripts/test installs it: apt-get "
                 "install binkd)")
    unittest.main(verbosity=2)
