"""A network that misbehaves without failing: name servers that never answer, addresses
that swallow every packet. The run must stay alive through it: the window repaints and the
ticks keep their one-second rhythm, Cancel and stop signals end it at once, the wait time
bounds it, and hanging look-ups leave no threads or descriptors piling up behind them.

Everything happens in namespaces made here: the name servers listen on the namespace's own
loopback, and the silent addresses are routed to a router namespace that drops them.
"""

import os
import select
import signal
import subprocess
import time
import types
from pathlib import Path

import pytest

from conftest import needs_root, wait_for
from dns_util import NameServer, resolv_conf
from net_servers import Servers
from test_actions import REBOOT_OK, logind, start_guarded
from test_connect_url import DIRECT
from test_network_change import status_listener, tick_starts
from test_no_display import NOT_SHOWN, caught
from test_no_display import start as start_without_display
from test_progress_window import CANCEL

__all__ = ["logind", "status_listener"]  # fixtures, used by name

pytestmark = needs_root

STAGE_TEXT = {"ResolveHost": "Resolving Host...", "PingHost": "Pinging Host...",
              "ConnectHost": "Connecting to Host...", "CheckURL": "Checking URL..."}
# The resolver's patience with three silent servers: 5 s for the first, 3 s and 6 s for the
# next two, three rounds of it: one look-up takes some 42 s.
PATIENT = (3, "timeout:5 attempts:3")
# One silent server, the resolver's defaults: 5 s, twice.
DEFAULTS = (1, None)
TIMED_OUT = "Timed out: Internet not Connected."


@pytest.fixture
def name_servers(tmp_path):
    """start(ns, count, options, names=..., answering=...): |count| name servers of
    dns_util on 127.0.0.1, .2, ... of |ns|, which is pointed at them with |options|."""
    started = []

    def start(ns, count=1, options=None, names=None, answering=False):
        addresses = [f"127.0.0.{i + 1}" for i in range(count)]
        resolv_conf(ns, addresses, options)
        tmp = tmp_path / f"dns{len(started)}"
        tmp.mkdir()
        server = NameServer(ns, tmp, addresses, names, answering)
        started.append(server)
        return server

    yield start
    for server in started:
        server.close()


def launch(uplinker, display, tmp, bus=None, with_display=True, env=None, **kwargs):
    """A run kept on the test's private system bus (or on none), with or without windows."""
    env = dict(DIRECT, **(env or {}))
    if with_display:
        return start_guarded(uplinker, display, tmp, bus, env=env, **kwargs)
    return start_without_display(uplinker, tmp, bus, env=env, **kwargs)


def seconds_to_end(pid, act, timeout):
    """Runs |act| and returns how long |pid| took to end after it, or None when it is still
    running |timeout| s later. Watched through a pidfd: the end itself, not a later look."""
    fd = os.pidfd_open(pid)
    try:
        began = time.monotonic()
        act()
        if select.select([fd], [], [], timeout)[0]:
            return time.monotonic() - began
        return None
    finally:
        os.close(fd)


def counted(texts, stage_text):
    """The tick numbers shown with |stage_text|."""
    return {int(t.rsplit(" ", 1)[1]) for t in texts
            if t.startswith(stage_text + " ") and t.rsplit(" ", 1)[1].isdigit()}


def window_pixels(run, path):
    run.display.screenshot(f"rgb:{path}", run.window())
    return Path(path).read_bytes()


# ---------------------------------------------------------------- while a look-up hangs

# How the run is stopped, and whether it has windows.
STOP_CASES = {
    "cancel-click": ("click", True),
    "sigterm": (signal.SIGTERM, True),
    "sigterm-without-display": (signal.SIGTERM, False),
}


@pytest.mark.parametrize("case", STOP_CASES, ids=list(STOP_CASES))
def test_a_hanging_look_up_freezes_nothing_and_a_stop_is_at_once(
        case, uplinker, display, netns, name_servers, status_listener, tmp_path):
    way, with_display = STOP_CASES[case]
    ns = netns.online()
    dns = name_servers(ns, *PATIENT)
    listener, notify = status_listener("notify.sock")
    started = tmp_path / "started"
    run = launch(uplinker, display, tmp_path, with_display=with_display, env=notify, ns=ns,
                 ini={"General": {"WaitTime": 0, "ResolveHost": "hang.test",
                                  "Application": f"touch {started}"}})
    pid = run.program_pid()
    tick_2 = listener.wait_tick(pid, 2, timeout=8)
    if with_display:
        before = window_pixels(run, tmp_path / "tick2.rgb")
    tick_3 = listener.wait_tick(pid, 3, timeout=5)
    asked = [t for t, name, _, _ in dns.queries() if name == "hang.test"]
    # The look-up began on tick 1 and is still out: the ticks came on regardless.
    assert asked and asked[0] < tick_2, (asked, tick_2)
    assert tick_3 - tick_2 < 1.6, (tick_2, tick_3)
    if with_display:
        # Repainted, not only retitled: the status line on the screen shows the new count.
        wait_for(lambda: window_pixels(run, tmp_path / "tick3.rgb") != before, 3,
                 what="the window to repaint for tick 3")
    else:
        wait_for(lambda: caught(pid) >= {signal.SIGTERM}, 5, what="the signal handlers")

    if way == "click":
        act = lambda: run.click(*CANCEL)
    else:
        act = lambda: os.kill(pid, way)
    took = seconds_to_end(pid, act, timeout=15)
    print(f"{case}: ended {took} s after the stop, tick 3 at +{tick_3 - asked[0]:.2f} s "
          "into the look-up")
    assert took is not None, "still running 15 s after the stop"
    assert took < 1.0, took
    assert run.wait(timeout=10) == 2, run.stderr
    texts = listener.texts(pid)
    assert {1, 2, 3} <= counted(texts, STAGE_TEXT["ResolveHost"]), texts
    assert texts[-1] == "Internet Connection Check Canceled.", texts
    assert not started.exists()


# Each case: the stage's setting and value, its name servers, whether it has windows.
HANG_CASES = {
    "resolve": ("ResolveHost", "hang.test", PATIENT, True),
    "resolve-without-display": ("ResolveHost", "hang.test", PATIENT, False),
    "ping": ("PingHost", "hang.test", DEFAULTS, True),
    "connect": ("ConnectHost", "hang.test:3389", DEFAULTS, True),
    "url": ("CheckURL", "http://hang.test/", DEFAULTS, True),
}


@pytest.mark.parametrize("case", HANG_CASES, ids=list(HANG_CASES))
def test_the_wait_time_bounds_a_run_whose_look_up_hangs(
        case, uplinker, display, netns, name_servers, logind, status_listener, tmp_path):
    setting, value, (count, options), with_display = HANG_CASES[case]
    ns = netns.online()
    name_servers(ns, count, options)
    stand_in = logind()
    listener, notify = status_listener("notify.sock")
    run = launch(uplinker, display, tmp_path, stand_in, with_display, env=notify, ns=ns,
                 ini={"General": {"WaitTime": 2, "FailAction": "reboot", setting: value},
                      "Message": {"ErrorURL": ""}})
    pid = run.program_pid()
    code = run.wait(timeout=20)
    lasted = time.monotonic() - run.started
    timed = listener.timed_texts(pid)
    texts = [text for _, text in timed]
    starts = tick_starts(timed)
    ended = next((t for t, text in timed if text == TIMED_OUT), None)
    print(f"{case}: the run lasted {lasted:.2f} s, ticks at {starts}, timed out at {ended}")
    assert code == 201, (run.stderr, texts)
    assert ended is not None and texts[-1] == TIMED_OUT, texts
    # The time-out on tick 3, two periods after tick 1, and the failure action after it.
    assert 1.6 < ended - starts[1] < 2.6, (starts, ended)
    assert starts[2] - starts[1] < 1.6, starts
    assert lasted < 6, lasted
    assert stand_in.calls() == REBOOT_OK
    # Each tick before the time-out counted and shown with the stage still out (the
    # time-out's own tick may go straight to its text).
    assert {1, 2} <= counted(texts, STAGE_TEXT[setting]) <= {1, 2, 3}, texts
    if not with_display:
        assert run.stderr.splitlines()[-1] == NOT_SHOWN, run.stderr


# ---------------------------------------------------------------- addresses that never answer

# An address block routed to the router, which has one of them and silently drops the rest
# (it forwards nothing).
SILENT = ["203.0.113.1", "203.0.113.2", "203.0.113.3"]
LISTENING = "203.0.113.10"

CONNECT_PROBE = r"""
import socket, sys
s = socket.socket()
s.settimeout(float(sys.argv[3]))
try:
    s.connect((sys.argv[1], int(sys.argv[2])))
    print("connected")
except socket.timeout:
    print("timeout")
except OSError as e:
    print("error", e.errno)
"""


def plain_connect(ns, address, port, timeout=1.5):
    return ns.exec("/usr/bin/python3", "-c", CONNECT_PROBE, address, str(port),
                   str(timeout)).stdout.strip()


@pytest.mark.parametrize("setting, value", [("ConnectHost", "multi.test:3389"),
                                            ("CheckURL", "http://multi.test/")],
                         ids=["connect", "url"])
def test_a_name_whose_first_addresses_never_answer_passes(setting, value, uplinker, display,
                                                          netns, name_servers, tmp_path):
    ns = netns.online()
    subprocess.run(["ip", "-n", ns.peer, "addr", "add", f"{LISTENING}/32", "dev", "lo"],
                   check=True)
    router = types.SimpleNamespace(prefix=lambda: ["ip", "netns", "exec", ns.peer])
    servers = Servers(router, tmp_path, [
        {"kind": "listen", "name": "tcp", "host": LISTENING, "port": 3389},
        {"kind": "http", "name": "web", "host": LISTENING, "port": 80,
         "routes": {"/": [200, None, 0]}}])
    try:
        name_servers(ns, names={"multi.test": SILENT + [LISTENING]}, answering=True)
        # Truly silent: no refusal, no ICMP error, just nothing.
        assert plain_connect(ns, SILENT[0], 3389) == "timeout"
        assert plain_connect(ns, LISTENING, 3389) == "connected"
        assert servers.requests("tcp") == ["connection"]
        run = launch(uplinker, display, tmp_path, ns=ns,
                     ini={"General": {"WaitTime": 3, setting: value}})
        titles = run.record_titles(6)
        assert run.wait(timeout=15) == 1, (run.stderr, titles)
        if setting == "ConnectHost":
            assert servers.requests("tcp")[1:] == ["connection"]
        else:
            assert servers.requests("web") == ["GET / HTTP/1.1"]
    finally:
        servers.close()


# ---------------------------------------------------------------- nothing piles up

HANG_SECONDS = float(os.environ.get("UPLINKER_HANG_SECONDS", "20"))


def tasks_and_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


def test_hanging_look_ups_leave_nothing_behind_and_a_mended_server_is_heard_at_once(
        uplinker, display, netns, name_servers, tmp_path):
    ns = netns.online()
    # Each look-up asks each of three servers in turn a second apart, five rounds: it lasts
    # some 15 s, fifteen ticks, and once the servers answer, a look-up still out hears them
    # within a second.
    dns = name_servers(ns, 3, "timeout:1 attempts:5", names={"hang.test": ["127.0.0.1"]})
    servers = Servers(ns, tmp_path, [{"kind": "listen", "host": "127.0.0.1", "port": 3389}])
    try:
        run = launch(uplinker, display, tmp_path, ns=ns,
                     ini={"General": {"WaitTime": 0, "ConnectHost": "hang.test:3389"}})
        run.window()
        pid = run.program_pid()
        wait_for(lambda: dns.queries(), 10, what="the first look-up")
        began = time.monotonic()
        samples = []
        while time.monotonic() - began < HANG_SECONDS:
            assert run.running(), run.stderr
            samples.append((time.monotonic() - began, *tasks_and_descriptors(pid)))
            time.sleep(0.25)
        third = len(samples) // 3
        first, last = samples[:third], samples[-third:]
        peak = lambda rows, i: max(r[i] for r in rows)
        print(f"over {HANG_SECONDS:.0f} s of hanging look-ups: threads "
              f"{peak(first, 1)} -> {peak(last, 1)}, descriptors "
              f"{peak(first, 2)} -> {peak(last, 2)}, {len(dns.queries())} questions")
        every_second = [(round(t), n, f) for t, n, f in samples[::4]]
        assert peak(last, 1) <= peak(first, 1), f"(s, threads, descriptors): {every_second}"
        assert peak(last, 2) <= peak(first, 2), f"(s, threads, descriptors): {every_second}"
        assert servers.requests() == []

        took = seconds_to_end(pid, dns.answer, timeout=30)
        print(f"the stage passed {took} s after the name server answered")
        assert took is not None and took < 4, took
        assert run.wait(timeout=10) == 1, run.stderr
        assert servers.requests() == ["connection"]
    finally:
        servers.close()


# ---------------------------------------------------------------- the network watch

def test_without_a_display_a_new_route_ends_the_wait_at_once(uplinker, netns, tmp_path,
                                                            status_listener):
    ns = netns.online(default_route=False)
    started = tmp_path / "started"
    listener, notify = status_listener("notify.sock")
    run = start_without_display(uplinker, tmp_path, env=notify, ns=ns, ini={"General": {
        "WaitTime": 0, "ResolveHost": "localhost", "Application": f"touch {started}"}})
    pid = run.program_pid()
    tick_2 = listener.wait_tick(pid, 2)
    # Well inside tick 2, counted from the tick itself: the next one is 0.7 s away.
    time.sleep(max(0.0, tick_2 + 0.3 - time.monotonic()))
    t_route = time.time()
    subprocess.run(["ip", "-n", ns.name, "route", "add", "default", "via", ns.gateway],
                   check=True)
    assert run.wait(timeout=5) == 1, run.stderr
    wait_for(started.exists, 5, what="the application")
    ran = started.stat().st_mtime
    statuses = listener.timed_texts(pid)
    print(f"the application ran {ran - t_route:.3f} s after the route came")
    assert ran - t_route < 0.35, (ran - t_route, statuses)
    assert max(tick_starts(statuses)) == 2, statuses
