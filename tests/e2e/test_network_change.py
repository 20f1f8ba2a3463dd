"""Network changes between ticks: routes, addresses and links changing in a namespace made
here, while the program waits."""

import os
import re
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from conftest import needs_root, wait_for

pytestmark = needs_root

TICK = re.compile(r"^(.*) (\d+)$")


def watch_titles(run, until):
    """(monotonic s, title) for each title change until |until|() or the run's end."""
    seen, last = [], None
    while run.running() and not until(seen):
        title = run.title()
        if title != last:
            seen.append((time.monotonic(), title))
            last = title
        time.sleep(0.02)
    return seen


def tick_starts(titles):
    """{tick: when its first numbered text showed}."""
    starts = {}
    for t, title in titles:
        m = TICK.match(title or "")
        if m:
            starts.setdefault(int(m.group(2)), t)
    return starts


def test_a_route_appearing_between_ticks_ends_the_wait_at_once(uplinker, netns, tmp_path):
    ns = netns.online(default_route=False)
    started = tmp_path / "started"
    run = uplinker(ns=ns, ini={"General": {
        "WaitTime": 0, "ResolveHost": "localhost", "PingHost": "127.0.0.1",
        "Application": f"touch {started}"}})
    run.window()
    titles = watch_titles(run, lambda seen: 2 in tick_starts(seen))
    time.sleep(0.3)
    t_route = time.monotonic()
    subprocess.run(["ip", "-n", ns.name, "route", "add", "default", "via", ns.gateway],
                   check=True)
    assert run.wait(timeout=5) == 1, run.stderr
    wait_for(started.exists, 5, what="the application")
    ended = time.monotonic()
    # The next tick was 0.7 s away; the change itself started the attempt.
    assert ended - t_route < 0.35, (ended - t_route, titles)
    assert max(tick_starts(titles)) == 2, titles


# The routing netlink groups the program listens to: links, IPv4 and IPv6 addresses and routes.
LISTENING_GROUPS = 0x1 | 0x10 | 0x100 | 0x40 | 0x400


def listening_sockets(pid):
    """The program's routing netlink sockets subscribed to the change groups."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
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


def test_a_flapping_link_changes_nothing_of_an_offline_time_out(uplinker, netns):
    results = {}
    for flap in (False, True):
        ns = netns.online(default_route=False)
        run = uplinker(ns=ns, ini={"General": {"WaitTime": 5}})
        stop = threading.Event()
        flapper = threading.Thread(target=flapping, args=(ns, stop))
        if flap:
            flapper.start()
        try:
            run.window()
            titles = watch_titles(run, lambda seen: False)
            code = run.wait(timeout=5)
        finally:
            stop.set()
            if flap:
                flapper.join()
        starts = tick_starts(titles)
        texts = []
        for _, title in titles:
            if title and (not texts or texts[-1] != title):
                texts.append(title)
        results[flap] = code, texts, starts, time.monotonic()
    (code, texts, starts, ended), (flap_code, flap_texts, flap_starts, flap_ended) = (
        results[False], results[True])
    # Ticks 1 to 5 showed, tick 6 timed out (no error page: 201), with or without the flapping.
    assert code == flap_code == 201
    assert sorted(starts) == sorted(flap_starts) == [1, 2, 3, 4, 5], (starts, flap_starts)
    # The same texts in the same order; the time-out text shows only as the window goes, so
    # a look may or may not catch it.
    numbered = lambda seen: [t for t in seen if TICK.match(t)]
    assert numbered(flap_texts) == numbered(texts), (flap_texts, texts)
    assert set(flap_texts + texts) - set(numbered(texts)) <= {
        "Checking for Internet Conneciton...", "Timed out: Internet not Connected."}
    # The ticks stayed on their schedule: no attempt counted as one, none moved the time-out.
    periods = [flap_starts[n + 1] - flap_starts[n] for n in range(1, 5)]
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
    print("query", time.monotonic(), "answered" if answering else "refused", flush=True)
    qid, = struct.unpack(">H", query[:2])
    end = 12
    while query[end]:
        end += 1 + query[end]
    question = query[12:end + 5]
    qtype, = struct.unpack(">H", query[end + 1:end + 3])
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
                return [(float(t), what) for _, t, what in
                        (line.split() for line in log.read_text().splitlines()
                         if line.startswith("query"))]
        return Server()

    yield start
    for proc, out in servers:
        proc.kill()
        proc.wait()
        out.close()


def test_a_route_with_the_name_server_answering_2_s_later_passes_on_the_tick_after(
        uplinker, netns, late_dns):
    ns = netns.online(default_route=False)
    dns = late_dns(ns)
    run = uplinker(ns=ns, ini={"General": {"WaitTime": 0, "ResolveHost": "late.example"}})
    run.window()
    titles = watch_titles(run, lambda seen: 2 in tick_starts(seen))
    time.sleep(0.3)
    t_route = time.monotonic()
    subprocess.run(["ip", "-n", ns.name, "route", "add", "default", "via", ns.gateway],
                   check=True)
    done = threading.Event()
    answering = []

    def answer_later():
        if not done.wait(2.0):
            answering.append(time.monotonic())
            dns.answer()
    threading.Thread(target=answer_later, daemon=True).start()
    titles += watch_titles(run, lambda seen: False)
    code = run.wait(timeout=10)
    done.set()
    assert code == 1, (run.stderr, titles)
    assert answering, titles
    t_answer = answering[0]
    starts = tick_starts(titles)
    queries = dns.queries()
    # The route's own attempt asked at once and was refused: no success before the name
    # server answered.
    assert queries[0][1] == "refused" and queries[0][0] - t_route < 0.2, (queries, t_route)
    assert all(what == "refused" for t, what in queries if t < t_answer), queries
    # The one answered question came from tick 5 (tick 2 + 0.3 s + 2 s falls inside tick 4),
    # the first tick to begin after the server answered: one period after tick 4. Tick 5's
    # own texts may go by too fast for a look.
    answered = [t for t, what in queries if what == "answered"]
    assert len(answered) == 1, queries
    assert starts[4] < t_answer, (starts, t_answer)
    assert 0.85 < answered[0] - starts[4] < 1.25, (starts, answered)
    assert max(starts) <= 5, starts
