"""Network changes between ticks: routes, addresses and links changing in a namespace made
here, while the program waits."""

import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from conftest import needs_root, wait_for

pytestmark = needs_root

TICK = re.compile(r"^(.*) (\d+)$")


def tick_starts(texts):
    """{tick: when its first numbered text showed}, from (when, text) pairs."""
    starts = {}
    for t, title in texts:
        m = TICK.match(title or "")
        if m:
            starts.setdefault(int(m.group(2)), t)
    return starts


def test_a_route_appearing_between_ticks_ends_the_wait_at_once(uplinker, netns, tmp_path,
                                                               status_listener):
    ns = netns.online(default_route=False)
    started = tmp_path / "started"
    listener, notify = status_listener("notify.sock")
    run = uplinker(ns=ns, env=notify, ini={"General": {
        "WaitTime": 0, "ResolveHost": "localhost", "PingHost": "127.0.0.1",
        "Application": f"touch {started}"}})
    run.window()
    pid = run.program_pid()
    tick_2 = listener.wait_tick(pid, 2)
    # Well inside tick 2, counted from the tick itself rather than from when a look saw it.
    time.sleep(max(0.0, tick_2 + 0.3 - time.monotonic()))
    t_route = time.time()
    subprocess.run(["ip", "-n", ns.name, "route", "add", "default", "via", ns.gateway],
                   check=True)
    assert run.wait(timeout=5) == 1, run.stderr
    wait_for(started.exists, 5, what="the application")
    # When the application ran, from the file it wrote: the program's and its wrappers'
    # ends, and this test's look, come after that and are no part of the attempt.
    ran = started.stat().st_mtime
    statuses = listener.timed_texts(pid)
    # The next tick was 0.7 s away; the change itself started the attempt.
    assert ran - t_route < 0.35, (ran - t_route, statuses)
    assert max(tick_starts(statuses)) == 2, statuses


# The routing netlink groups the program listens to: links, IPv4 and IPv6 addresses and routes.
LISTENING_GROUPS = 0x1 | 0x10 | 0x100 | 0x40 | 0x400


def listening_sockets(pid):
    """The program's routing netlink sockets subscribed to the change groups."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            # Closed since the listing: not a socket the program still listens on.
            continue
        if link.startswith("socket:["):
            inodes.add(link[len("socket:["):-1])
    rows = [line.split() for line in
            Path(f"/proc/{pid}/net/netlink").read_text().splitlines()[1:]]
    return [r for r in rows if r[1] == "0" and int(r[3], 16) == LISTENING_GROUPS
            and r[-1] in inodes]


def test_listening_lasts_while_a_stage_is_pending_and_not_into_the_message_window(
        uplinker, site):
    from message_util import close_box, message_ini, message_window, page, private_env
    (site.dir / "p.html").write_text(page())
    run = uplinker(ns=site.ns, ini=message_ini(site.server.url("p.html"), title="Offline"),
                   env=private_env(site.dir.parent))
    run.window()
    pid = run.program_pid()
    assert len(wait_for(lambda: listening_sockets(pid), 5, what="the netlink socket")) == 1
    window = message_window(run, "Offline")
    assert listening_sockets(pid) == []
    close_box(run, window)
    assert run.wait(timeout=10) == 2


def flapping(ns, stop, period=0.2):
    while not stop.is_set():
        for state in ("down", "up"):
            subprocess.run(["ip", "-n", ns.name, "link", "set", ns.link, state], check=False)
            if stop.wait(period):
                return


# Linux's SO_TIMESTAMPNS and its control message (the socket module does not name them).
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


class StatusListener:
    """A notification socket read as messages arrive (a sender blocks once a few datagrams
    wait unread): the STATUS= texts, with their senders' pids and the time the kernel
    queued each one. The program sends a status text the moment it shows it, so these
    times are those of its ticks, however late a loaded machine lets this test look."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(str(path))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.settimeout(0.2)
        self.received = []
        self._lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.stopping.is_set():
            try:
                data, ancillary, _, _ = self.sock.recvmsg(
                    4096, socket.CMSG_SPACE(12) + socket.CMSG_SPACE(16))
            except OSError:
                continue
            sender, when = None, None
            for level, kind, d in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
                    sender = struct.unpack("iII", d)[0]
                elif level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", d)
                    # The stamp is wall-clock time; the tests compare monotonic times.
                    when = sec + nsec / 1e9 - (time.time() - time.monotonic())
            with self._lock:
                self.received.append((sender, data.decode(), when))

    def arrivals(self, pid):
        """(monotonic s, text) of each STATUS= text |pid| has sent so far."""
        with self._lock:
            return [(when, text[len("STATUS="):]) for sender, text, when in self.received
                    if sender == pid and text.startswith("STATUS=")]

    def wait_tick(self, pid, tick, timeout=15):
        """The time |pid| first showed a text of tick |tick|."""
        return wait_for(lambda: tick_starts(self.arrivals(pid)).get(tick), timeout,
                        interval=0.01, what=f"the status text of tick {tick}")

    def close(self):
        if not self.stopping.is_set():
            self.stopping.set()
            self.thread.join()
            self.sock.close()

    def texts(self, pid):
        """Once the run has ended: what |pid| reported as its status, in order."""
        return [text for _, text in self.timed_texts(pid)]

    def timed_texts(self, pid):
        """Once the run has ended: (monotonic s, text) of what |pid| reported, in order."""
        # A datagram sent just before the end may still wait in the queue.
        time.sleep(0.3)
        self.close()
        return self.arrivals(pid)


@pytest.fixture
def status_listener(tmp_path):
    listeners = []

    def start(name):
        path = tmp_path / name
        listener = StatusListener(path)
        listeners.append(listener)
        return listener, {"NOTIFY_SOCKET": str(path)}

    yield start
    for listener in listeners:
        listener.close()


def test_a_flapping_link_changes_nothing_of_an_offline_time_out(uplinker, netns, tmp_path,
                                                                 status_listener):
    results = {}
    for flap in (False, True):
        ns = netns.online(default_route=False)
        # Every status text, also those no look at the title would catch, reaches this
        # socket, stamped when it was sent.
        listener, notify = status_listener(f"notify-{flap}.sock")
        run = uplinker(ns=ns, ini={"General": {"WaitTime": 5}}, env=notify)
        stop = threading.Event()
        flapper = threading.Thread(target=flapping, args=(ns, stop))
        if flap:
            flapper.start()
        try:
            run.window()
            pid = run.program_pid()
            code = run.wait(timeout=15)
        finally:
            stop.set()
            if flap:
                flapper.join()
        timed = listener.timed_texts(pid)
        texts = [text for _, text in timed]
        ended = next((t for t, text in timed if text.startswith("Timed out")), None)
        results[flap] = code, texts, tick_starts(timed), ended
    (code, texts, starts, ended), (flap_code, flap_texts, flap_starts, flap_ended) = (
        results[False], results[True])
    # Ticks 1 to 6, and tick 6 timed out (no error page: 201), with or without the flapping.
    # An extra attempt (a change in the namespace's own start-up, or the flapping) shows the
    # current tick's text again and nothing else.
    distinct = lambda seen: [t for i, t in enumerate(seen) if i == 0 or seen[i - 1] != t]
    assert code == flap_code == 201
    assert distinct(texts) == distinct(flap_texts) == ["Checking for Internet Conneciton..."] + [
        f"Checking for Internet Conneciton... {n}" for n in range(1, 7)] + [
        "Timed out: Internet not Connected."], (texts, flap_texts)
    # The flapping did lead to attempts: several each tick.
    assert len(flap_texts) > len(texts) + 10, (texts, flap_texts)
    # The ticks stayed on their schedule: no attempt counted as one, none moved the time-out.
    assert sorted(starts) == sorted(flap_starts) == [1, 2, 3, 4, 5, 6], (starts, flap_starts)
    periods = [flap_starts[n + 1] - flap_starts[n] for n in range(1, 6)]
    assert all(0.8 < p < 1.2 for p in periods), flap_starts
    assert abs((flap_ended - flap_starts[1]) - (ended - starts[1])) < 0.5, (
        starts, ended, flap_starts, flap_ended)


# ---------------------------------------------------------------- a late name server

LATE_SERVER = r"""
import socket, struct, sys, os, time
flag = sys.argv[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("ready", flush=True)
while True:
    query, peer = s.recvfrom(4096)
    answering = os.path.exists(flag)
    qid, = struct.unpack(">H", query[:2])
    end = 12
    while query[end]:
        end += 1 + query[end]
    question = query[12:end + 5]
    qtype, = struct.unpack(">H", query[end + 1:end + 3])
    print("query", time.monotonic(), "answered" if answering else "refused", qtype, flush=True)
    if not answering:
        s.sendto(struct.pack(">HHHHHH", qid, 0x8182, 1, 0, 0, 0) + question, peer)
    elif qtype == 1:
        answer = struct.pack(">HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton("198.51.100.7")
        s.sendto(struct.pack(">HHHHHH", qid, 0x8180, 1, 1, 0, 0) + question + answer, peer)
    else:
        s.sendto(struct.pack(">HHHHHH", qid, 0x8180, 1, 0, 0, 0) + question, peer)
"""


@pytest.fixture
def late_dns(tmp_path):
    """Starts a name server on 127.0.0.1:53 inside a namespace that refuses every question
    (at once, SERVFAIL) until its .answer() and answers A questions afterwards."""
    servers = []

    def start(ns):
        log = tmp_path / f"late-dns{len(servers)}.log"
        flag = tmp_path / f"late-dns{len(servers)}.answer"
        out = open(log, "w")
        proc = subprocess.Popen(ns.prefix() + [sys.executable, "-c", LATE_SERVER, str(flag)],
                                stdout=out, stderr=subprocess.STDOUT)
        servers.append((proc, out))
        wait_for(lambda: "ready" in log.read_text(), 10, what="the name server")

        class Server:
            def answer(self):
                flag.touch()

            def queries(self):
                """(monotonic s, "answered" or "refused") of each look-up: its A question,
                since a look-up of either family asks for A and AAAA at once."""
                return [(float(t), what) for _, t, what, qtype in
                        (line.split() for line in log.read_text().splitlines()
                         if line.startswith("query")) if qtype == "1"]
        return Server()

    yield start
    for proc, out in servers:
        proc.kill()
        proc.wait()
        out.close()


def test_a_route_with_the_name_server_answering_2_s_later_passes_on_the_tick_after(
        uplinker, netns, late_dns, status_listener):
    ns = netns.online(default_route=False)
    dns = late_dns(ns)
    listener, notify = status_listener("notify.sock")
    run = uplinker(ns=ns, env=notify,
                   ini={"General": {"WaitTime": 0, "ResolveHost": "late.example"}})
    run.window()
    pid = run.program_pid()
    tick_2 = listener.wait_tick(pid, 2)
    # Counted from tick 2 itself: a late look at it must not move the answer into tick 5.
    time.sleep(max(0.0, tick_2 + 0.3 - time.monotonic()))
    t_route = time.monotonic()
    subprocess.run(["ip", "-n", ns.name, "route", "add", "default", "via", ns.gateway],
                   check=True)
    done = threading.Event()
    answering = []

    def answer_later():
        if not done.wait(max(0.0, t_route + 2.0 - time.monotonic())):
            answering.append(time.monotonic())
            dns.answer()
    threading.Thread(target=answer_later, daemon=True).start()
    code = run.wait(timeout=10)
    done.set()
    statuses = listener.timed_texts(pid)
    assert code == 1, (run.stderr, statuses)
    assert answering, statuses
    t_answer = answering[0]
    starts = tick_starts(statuses)
    queries = dns.queries()
    # The route's own attempt asked at once and was refused: no success before the name
    # server answered.
    assert queries[0][1] == "refused" and queries[0][0] - t_route < 0.2, (queries, t_route)
    assert all(what == "refused" for t, what in queries if t < t_answer), queries
    # The one answered question came from tick 5 (tick 2 + 0.3 s + 2 s falls inside tick 4),
    # the first tick to begin after the server answered: one period after tick 4.
    answered = [t for t, what in queries if what == "answered"]
    assert len(answered) == 1, queries
    assert starts[4] < t_answer, (starts, t_answer)
    assert 0.85 < answered[0] - starts[4] < 1.25, (starts, answered)
    assert max(starts) <= 5, starts
