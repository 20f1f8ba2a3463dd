"""Faults from outside, end to end: broken settings and registry files, an absurd command
line, a name server that never answers, a link that goes down and up, and no right to send
ICMP. Each test checks what the user would expect to see and that the program stays
responsive afterwards: Cancel still ends it, or the run still ends the way it should.

Every run happens in a network namespace made here (needs root), with its system bus
pointed at a socket where nothing listens.
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

from conftest import UPLINKER, needs_root, wait_for
from probes_util import (NOBODY, ip, link_operational, ping_sockets, runnable_by_anyone,
                         settle)

pytestmark = needs_root

DEFAULT_STATUS = "Checking for Internet Conneciton..."
TICK = re.compile(r"^(.*) (\d+)$")


def start(uplinker, tmp_path, **kwargs):
    env = dict(kwargs.pop("env", {}))
    env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", f"unix:path={tmp_path}/no-bus-here")
    return uplinker(env=env, **kwargs)


def click_cancel(run):
    # The Cancel button sits at 148,41 (75 x 26) in the client area, inside a 1 px border.
    run.click(1 + 148 + 37, 1 + 41 + 13)


def ticks_seen(titles):
    return [(int(m.group(2)), m.group(1)) for _, t in titles if (m := TICK.match(t))]


def assert_ticks_then_cancel(run, status):
    """The window shows |status| with a growing tick count, and Cancel ends the run with 2."""
    run.wait_title(rf"^{re.escape(status)} 2$", timeout=15)
    click_cancel(run)
    assert run.wait(timeout=15) == 2, run.stderr


# ---------------------------------------------------------------- settings and registry files

def garbage(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def utf16_file(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


FIVE_MB = 5 * 1024 * 1024
STATUS_LINE = "[Status]\nCheckingNetwork=Read from the file\n"
REG_KEY = "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]\r\n"
REG_V5 = "Windows Registry Editor Version 5.00\r\n\r\n"

# Each case: what the settings file is, and the status the window must show. A file that
# cannot be used gives the defaults; the readable part of a damaged one still counts.
INI_CASES = {
    "directory": ("dir", DEFAULT_STATUS),
    "fifo": ("fifo", DEFAULT_STATUS),
    "empty": (b"", DEFAULT_STATUS),
    "binary-garbage": (garbage(256 * 1024, 1), DEFAULT_STATUS),
    # UTF-16LE after its byte-order mark is read; without the mark, the zero bytes leave no
    # section the reader can see.
    "utf16": (utf16_file(STATUS_LINE), "Read from the file"),
    "utf16-without-bom": (STATUS_LINE.encode("utf-16-le"), DEFAULT_STATUS),
    "5mb-line-before": (b"[General]\nJunk=" + b"x" * FIVE_MB + b"\n" + STATUS_LINE.encode(),
                        "Read from the file"),
    "5mb-line-without-newline": (STATUS_LINE.encode() + b"[General]\nJunk=" + b"y" * FIVE_MB,
                                 "Read from the file"),
    # The value is cut to the 2047 bytes the string buffer holds.
    "5mb-value": (b"[Status]\nCheckingNetwork=" + b"z" * FIVE_MB + b"\n", "z" * 2047),
    # A value ends at a zero byte; zero bytes elsewhere do not hide the rest of the file.
    "nul-bytes": (b"\0\0\0\n[Status]\nCheckingNetwork=Before\0After\n\0[General]\0\n",
                  "Before"),
    "garbage-around-the-key": (garbage(64 * 1024, 2) + b"\n" + STATUS_LINE.encode() +
                               garbage(64 * 1024, 3), "Read from the file"),
}


@pytest.mark.parametrize("case", INI_CASES, ids=list(INI_CASES))
def test_a_broken_settings_file(case, uplinker, netns, tmp_path):
    content, status = INI_CASES[case]
    path = tmp_path / "Uplinker.ini"
    if content == "dir":
        path.mkdir()
    elif content == "fifo":
        os.mkfifo(path)
    else:
        path.write_bytes(content)
    run = start(uplinker, tmp_path, ns=netns.offline(), args=[f"-ini:{path}"])
    run.window(timeout=15)
    assert_ticks_then_cancel(run, status)


# The per-user registry file, with the same expectations.
REG_CASES = {
    "directory": ("dir", DEFAULT_STATUS),
    "empty": (b"", DEFAULT_STATUS),
    "binary-garbage": (garbage(256 * 1024, 4), DEFAULT_STATUS),
    "utf16-without-bom": ((REG_V5 + REG_KEY + '"CheckingNetwork"="x"\r\n').encode("utf-16-le"),
                          DEFAULT_STATUS),
    # Cut in the middle of a UTF-16 unit within the last value: what comes before counts.
    "utf16-truncated": (utf16_file(REG_V5 + REG_KEY + '"CheckingNetwork"="Read from the registry"'
                                   '\r\n"PingingHost"="cut here"')[:-7],
                        "Read from the registry"),
    "5mb-line": ((REG_V5 + REG_KEY + '"Junk"="' + "x" * FIVE_MB + '"\r\n'
                  '"CheckingNetwork"="Read from the registry"\r\n').encode(),
                 "Read from the registry"),
    # A registry value is not read at all when it does not fit the 1024-byte buffer.
    "5mb-value": ((REG_V5 + REG_KEY + '"CheckingNetwork"="' + "v" * FIVE_MB + '"\r\n').encode(),
                  DEFAULT_STATUS),
    "nul-bytes": ((REG_V5 + REG_KEY).encode() + b'\0\0\r\n"CheckingNetwork"="Before\0After"\r\n',
                  "Before"),
    "hex-list-never-ending": ((REG_V5 + REG_KEY + '"CheckingNetwork"="Read from the registry"'
                               '\r\n"Junk"=hex(1):' + "41,00,\\\r\n" * 200000).encode(),
                              "Read from the registry"),
}


@pytest.mark.parametrize("case", REG_CASES, ids=list(REG_CASES))
def test_a_broken_registry_file(case, uplinker, netns, tmp_path):
    content, status = REG_CASES[case]
    config_home = tmp_path / "config-home"
    (config_home / "velmora").mkdir(parents=True)
    reg = config_home / "velmora" / "uplinker.reg"
    if content == "dir":
        reg.mkdir()
    else:
        reg.write_bytes(content)
    run = start(uplinker, tmp_path, ns=netns.offline(),
                env={"XDG_CONFIG_HOME": str(config_home)})
    run.window(timeout=15)
    assert_ticks_then_cancel(run, status)


def test_the_same_faults_in_the_machine_wide_file_leave_the_user_file_in_charge(
        uplinker, netns, tmp_path):
    machine = utf16_file(REG_V5 + REG_KEY.replace("CURRENT_USER", "LOCAL_MACHINE"))[:-1]
    machine += garbage(4096, 5)
    user = (REG_V5 + REG_KEY + '"CheckingNetwork"="From the user file"\r\n').encode()
    run = start(uplinker, tmp_path, ns=netns.offline(), machine=machine, user=user)
    run.window(timeout=15)
    assert_ticks_then_cancel(run, "From the user file")


# ---------------------------------------------------------------- the command line

def test_thousands_of_options(uplinker, netns, tmp_path):
    """Unknown options, repeated ones, bare arguments and one argument of the largest size
    the system passes: the last of each kind wins, the rest is ignored."""
    args = [f"-unknown{i}" for i in range(3000)]
    args += ["-time:500", "/time:7", "-TIME=9"] * 1000  # "/time:7" is a path here, not an option
    args += [f"bare{i}" for i in range(2000)]
    args += ["-ip:" + "1" * (128 * 1024 - 5)]  # a single argument may hold 128 KiB
    args += ["-ip:", "-time:2", ""]  # no prefix after all; wait 2 ticks; start nothing
    run = start(uplinker, tmp_path, ns=netns.offline(), args=args)
    run.window(timeout=15)
    titles = run.record_titles(15)
    assert run.wait(timeout=10) == 201, run.stderr
    assert [n for n, _ in ticks_seen(titles)] == [1, 2], titles


# ---------------------------------------------------------------- a name server that drops

DROP_SERVER = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
print("ready", flush=True)
while True:
    packet = s.recv(4096)
    # The question's type follows its name: the look-up of either family asks for A and
    # AAAA at once, so a look-up is counted by its A question.
    end = 12
    while end < len(packet) and packet[end]:
        end += packet[end] + 1
    kind = int.from_bytes(packet[end + 1:end + 3], "big")
    print("query" if kind == 1 else "other", time.monotonic(), kind, flush=True)
"""


class DroppingNameServer:
    """A UDP socket on 127.0.0.1:53 inside |ns| that reads every query and never answers.
    queries() and times() count look-ups: the A questions."""

    def __init__(self, ns, log):
        self.log = open(log, "w+")
        self.proc = subprocess.Popen(ns.prefix() + [sys.executable, "-c", DROP_SERVER],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: "ready" in Path(log).read_text(), 10, what="the name server")
        self.path = log

    def queries(self):
        return len(self.times())

    def times(self):
        """The monotonic time at which each query arrived."""
        return [float(line.split()[1]) for line in Path(self.path).read_text().splitlines()
                if line.startswith("query ")]

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.log.close()


@pytest.fixture
def dropping_dns(tmp_path):
    servers = []

    def start_server(ns):
        server = DroppingNameServer(ns, tmp_path / f"dns{len(servers)}.log")
        servers.append(server)
        return server

    yield start_server
    for server in servers:
        server.close()


def test_a_name_server_that_never_answers(uplinker, netns, dropping_dns, tmp_path):
    """Each look-up takes the resolver's time-out (1 s here) while the ticks go on: the run
    times out on tick WaitTime + 1, whatever look-up is still out then."""
    ns = netns.online()
    link_operational(ns, ns.link)
    server = dropping_dns(ns)
    run = start(uplinker, tmp_path, ns=ns,
                ini={"General": {"WaitTime": 3, "ResolveHost": "unanswered.example"}})
    run.window(timeout=15)
    titles = run.record_titles(30)
    assert run.wait(timeout=10) == 201, run.stderr
    # Each tick's text is on the window while its look-up is out. The connected state
    # passes on tick 1 just before; its own text may stay long enough to be seen on a busy
    # machine. Tick 4 times out at once when tick 3's look-up is still out then.
    seen = ticks_seen(titles)
    if seen[:1] == [(1, DEFAULT_STATUS)]:
        seen = seen[1:]
    assert seen[:3] == [(n, "Resolving Host...") for n in (1, 2, 3)], titles
    assert seen[3:] in ([], [(4, "Resolving Host...")]), titles
    # A look-up at a time, one for each tick at most: each reached the server and waited.
    # A look-up lasts the resolver's 1 s and a little more, so the tick after one may still
    # find it out and start none.
    assert 2 <= server.queries() <= 4


def test_cancel_during_a_blocked_look_up_ends_the_run(uplinker, netns, dropping_dns, tmp_path):
    ns = netns.online()
    link_operational(ns, ns.link)
    server = dropping_dns(ns)
    run = start(uplinker, tmp_path, ns=ns, ini={"General": {"ResolveHost": "unanswered.example"}})
    run.window(timeout=15)
    wait_for(lambda: server.queries() >= 2, 20, what="the second look-up")
    # The click lands while a look-up blocks; it is handled as soon as the tick returns.
    click_cancel(run)
    assert run.wait(timeout=10) == 2, run.stderr
    assert server.queries() <= 4


# ---------------------------------------------------------------- Cancel while a probe blocks

ECHO_RECORDER = r"""
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
print("ready", flush=True)
while True:
    packet = s.recv(4096)
    if packet[(packet[0] & 15) * 4] == 8:  # an echo request
        print("query", time.monotonic(), flush=True)
"""


class SilentEchoHost(DroppingNameServer):
    """The router end of |ns| ignores echo requests; each one's arrival time is recorded."""

    def __init__(self, ns, log):
        subprocess.run(["ip", "netns", "exec", ns.peer, "sysctl", "-q", "-w",
                        "net.ipv4.icmp_echo_ignore_all=1"], check=True)
        self.log = open(log, "w+")
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns.peer, sys.executable, "-c",
                                      ECHO_RECORDER], stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: "ready" in Path(log).read_text(), 10, what="the echo recorder")
        self.path = log


STATUS_LINE = "354x23+11+12"  # client 10, 11, 354 x 23, inside the 1 px border


def status_line_pixels(run, path):
    run.display.screenshot(path, run.window())
    return subprocess.run(["convert", str(path), "-crop", STATUS_LINE, "-depth", "8", "rgb:-"],
                          check=True, capture_output=True).stdout


def state_of(pid):
    """The state letter of |pid| from /proc, "X" once it has been reaped."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return "X"
    return stat[stat.rindex(")") + 2]


def has_ended(pid):
    # A zombie has ended, whenever its parent (dbus-run-session) gets round to reaping it.
    return state_of(pid) in "ZX"


def frozen_status_line(uplinker, netns, text, tick, path, tries=3):
    """The status line of a window that never blocks, out of the way, stopped while it shows
    |text| and |tick|: how the line must look. The title changes as soon as the tick begins,
    the line only once it has been drawn, so the window is let run in short spells until
    its line no longer changes while it runs; a tick that goes by before that starts a new
    window."""
    wanted = f"{text} {tick}"
    for _ in range(tries):
        reference = uplinker(ns=netns.offline(), ini={
            "General": {"WaitTime": 0, "Left": 20, "Top": 20},
            "Status": {"CheckingNetwork": text}})
        reference.wait_title(rf"^{re.escape(wanted)}$", timeout=15)
        pid = reference.program_pid()
        os.kill(pid, signal.SIGSTOP)
        line = status_line_pixels(reference, path)
        while reference.title() == wanted:
            os.kill(pid, signal.SIGCONT)
            time.sleep(0.1)
            os.kill(pid, signal.SIGSTOP)
            if reference.title() != wanted:
                break
            again = status_line_pixels(reference, path)
            if again == line:
                return reference, line  # stays stopped: keeps the tick on its line
            line = again
        reference.kill()
    raise AssertionError(f"no reference window held {wanted!r} long enough to be drawn")


# stage -> (its status text, the settings that make its probe block, how long it blocks)
BLOCKING_PROBES = {
    "silent echo host": ("Pinging Host...", lambda ns: {"PingHost": ns.gateway}, 1.0),
    "dropping name server": ("Resolving Host...",
                             lambda ns: {"ResolveHost": "unanswered.example"}, 3.0),
}


@pytest.mark.parametrize("stage", list(BLOCKING_PROBES))
def test_cancel_while_the_last_ticks_probe_blocks(stage, uplinker, display, netns, dropping_dns,
                                                  tmp_path):
    """WaitTime=2 and FailAction=reboot; Cancel is clicked on tick 2, the last before the
    time-out, while a probe is out. The status line shows that stage and tick while the
    probe is out, and the Cancel takes effect at once, without waiting for the probe: exit
    2, no time-out, no failure action."""
    from logind_util import StandInLogind, assert_private_system_bus
    text, settings, blocks = BLOCKING_PROBES[stage]
    ns = netns.online()
    link_operational(ns, ns.link)
    if stage == "silent echo host":
        probes = SilentEchoHost(ns, tmp_path / "echo.log")
    else:
        (Path("/etc/netns") / ns.name / "resolv.conf").write_text(
            f"nameserver 127.0.0.1\noptions timeout:{blocks:.0f} attempts:1\n")
        probes = dropping_dns(ns)
    logind = StandInLogind(tmp_path / "logind")
    try:
        env = {"DBUS_SYSTEM_BUS_ADDRESS": logind.address}
        assert_private_system_bus(dict(display.env, **env), tmp_path, logind.bus)
        # The same text on a window that never blocks: how the line must look.
        _, expected = frozen_status_line(uplinker, netns, text, 2, tmp_path / "reference.png")

        run = uplinker(ns=ns, env=env, ini={"General": {"WaitTime": 2, "FailAction": "reboot",
                                                        **settings(ns)}})
        run.window(timeout=15)
        pid = run.program_pid()
        # Tick 2 falls due while a probe is out: the echo of tick 2, or the look-up of
        # tick 1, which outlasts a tick. The line shows the stage with tick 2 meanwhile.
        run.wait_title(rf"^{re.escape(text)} 2$", timeout=20)
        title = run.title()
        shown = status_line_pixels(run, tmp_path / "blocked.png")
        clicked = time.monotonic()
        click_cancel(run)
        # The program's own end: its wrappers' ends after it are no part of the Cancel.
        wait_for(lambda: has_ended(pid), 30, interval=0.01, what="the program to end")
        ended = time.monotonic()
        code = run.wait()
        assert code == 2, run.stderr
        assert logind.calls() == []
        # At once, not when the probe would have given up: well before its end.
        assert ended - clicked < min(0.6, blocks / 2), (ended - clicked)
        assert title == f"{text} 2"
        assert shown == expected, "the status line does not show the stage that is out"
        assert 1 <= len(probes.times()) <= 2
    finally:
        logind.close()


# ---------------------------------------------------------------- a link that goes down and up

def link_down(ns):
    ip(ns.name, "link", "set", ns.link, "down")
    settle(lambda: "default" not in ns.exec("ip", "-4", "route").stdout)


def link_up(ns):
    # The default route went with the link; bring both back, as a network manager would.
    ip(ns.name, "link", "set", ns.link, "up")
    link_operational(ns, ns.link)
    ip(ns.name, "route", "replace", "default", "via", ns.gateway)


def test_a_link_that_comes_up_during_the_run(uplinker, netns, tmp_path):
    ns = netns.online()
    link_operational(ns, ns.link)
    link_down(ns)
    run = start(uplinker, tmp_path, ns=ns,
                ini={"General": {"WaitTime": 60, "PingHost": ns.gateway}})
    run.wait_title(rf"^{re.escape(DEFAULT_STATUS)} 2$", timeout=15)
    link_up(ns)
    assert run.wait(timeout=15) == 1, run.stderr


def test_a_link_that_goes_down_and_up_while_a_stage_is_pending(uplinker, netns, tmp_path):
    """Connected on the first tick; the host to ping does not exist yet. The link goes
    down and comes back; the echo stage keeps trying on every tick and passes once the
    host is there, and the run ends with 1."""
    ns = netns.online()
    link_operational(ns, ns.link)
    host = ns.gateway.rsplit(".", 1)[0] + ".77"
    run = start(uplinker, tmp_path, ns=ns, ini={"General": {"WaitTime": 60, "PingHost": host}})
    run.wait_title(r"^Pinging Host\.\.\. 1$", timeout=15)
    link_down(ns)
    before = int(TICK.match(run.wait_title(r"^Pinging Host\.\.\. \d+$")).group(2))
    run.wait_title(rf"^Pinging Host\.\.\. {before + 2}$", timeout=15)
    link_up(ns)
    run.wait_title(rf"^Pinging Host\.\.\. {before + 4}$", timeout=20)
    assert run.running()
    ip(ns.peer, "addr", "add", f"{host}/32", "dev", "eth0")
    assert run.wait(timeout=15) == 1, run.stderr


# ---------------------------------------------------------------- no right to send ICMP

@pytest.fixture
def readable_dir():
    """A directory an unprivileged user can read (pytest's own are private)."""
    path = Path(tempfile.mkdtemp(prefix="uplinker-faults-"))
    path.chmod(0o755)
    yield path
    shutil.rmtree(path, ignore_errors=True)


def test_no_icmp_permission_shows_the_message_while_the_ticks_go_on(
        uplinker, netns, tmp_path, readable_dir):
    ns = netns.online()
    link_operational(ns, ns.link)
    ping_sockets(ns, False)  # no ping socket for anyone, and no raw socket without root
    ini = readable_dir / "Uplinker.ini"
    ini.write_text(f"[General]\nWaitTime=3\nPingHost={ns.gateway}\n")
    ini.chmod(0o644)
    program = runnable_by_anyone(UPLINKER, readable_dir)
    wrapper = readable_dir / "as-nobody"
    wrapper.write_text("#!/bin/sh\n"
                       f"exec setpriv --reuid={NOBODY} --regid={NOBODY} --clear-groups "
                       f"--inh-caps=-all dbus-run-session -- {program} \"$@\"\n")
    wrapper.chmod(0o755)
    run = start(uplinker, tmp_path, ns=ns, exe=wrapper, session_bus=False, cwd=readable_dir,
                args=[f"-ini:{ini}"], env={"HOME": str(readable_dir)})
    window = run.window(timeout=15)
    boxes = wait_for(lambda: run.find_windows(r"^Error:$"), 15, what="the message box of tick 1")
    assert len(boxes) == 1, boxes
    assert run.title(window) == "Pinging Host... 1"
    # The echo probe's box has no owner window (its text is checked with probe_tool).
    assert "not found" in run.display.run("xprop", "-id", str(boxes[0]),
                                          "WM_TRANSIENT_FOR", check=False)
    # The box waits for the user, the ticks do not; and while it is open no second probe
    # starts, so no second box.
    run.wait_title(r"^Pinging Host\.\.\. 2$", timeout=10, window=window)
    assert run.find_windows(r"^Error:$") == boxes
    # Each box dismissed, a later tick's probe shows the next, until the run times out;
    # without an error page it then ends with 201.
    seen = []
    while run.running():
        open_boxes = run.find_windows(r"^Error:$")
        if not open_boxes:
            time.sleep(0.05)
            continue
        seen.append(open_boxes[0])
        run.display.run("xdotool", "windowactivate", "--sync", str(open_boxes[0]), check=False)
        run.display.run("xdotool", "key", "Return")
        wait_for(lambda: open_boxes[0] not in run.find_windows(r"^Error:$") or not run.running(),
                 10, what="the message box to close")
    assert run.wait(timeout=15) == 201, run.stderr
    # Tick 1's box and at least one more of a later tick, never more than the four ticks.
    assert 2 <= len(set(seen)) <= 4, seen


def test_cancel_while_the_echo_probes_box_is_open_ends_the_run(uplinker, display, netns,
                                                               tmp_path):
    """No right to send ICMP (root without CAP_NET_RAW, no ping sockets): the echo probe's
    "Error:" box has no owner, so the progress window stays clickable. A Cancel clicked
    while the box is open ends the run with 2 at once, and the box goes with it: no
    time-out, no failure action."""
    from logind_util import StandInLogind, assert_private_system_bus
    ns = netns.online()
    link_operational(ns, ns.link)
    ping_sockets(ns, False)
    wrapper = tmp_path / "without-raw-sockets"
    wrapper.write_text("#!/bin/sh\n"
                       f"exec setpriv --inh-caps=-net_raw --bounding-set=-net_raw {UPLINKER} "
                       "\"$@\"\n")
    wrapper.chmod(0o755)
    logind = StandInLogind(tmp_path / "logind")
    try:
        env = {"DBUS_SYSTEM_BUS_ADDRESS": logind.address}
        assert_private_system_bus(dict(display.env, **env), tmp_path, logind.bus)
        run = uplinker(ns=ns, env=env, exe=wrapper, ini={"General": {
            "WaitTime": 3, "FailAction": "reboot", "PingHost": ns.gateway,
            "Left": 40, "Top": 40}})
        window = run.window(timeout=15)
        boxes = wait_for(lambda: run.find_windows(r"^Error:$"), 15, what="the message box")
        # Out of the way, as a user would move it.
        run.display.run("xdotool", "windowmove", "--sync", str(boxes[0]), "700", "400")
        pid = run.program_pid()
        click_cancel(run)
        clicked = time.monotonic()
        wait_for(lambda: has_ended(pid), 15, interval=0.01, what="the program to end")
        assert time.monotonic() - clicked < 2, "the Cancel waited for the box"
        assert run.wait(timeout=15) == 2, run.stderr
        assert logind.calls() == []
    finally:
        logind.close()


# ---------------------------------------------------------------- the error page

def web_processes(run):
    from message_util import web_processes
    return web_processes(run.program_pid())


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def kill_all(pids):
    for p in pids:
        if alive(p):
            os.kill(p, signal.SIGKILL)


LOOPING = "<!DOCTYPE html><html><body><p>busy</p><script>for (;;) {}</script></body></html>"

# Each case: the error page (a path in the site or a URL of the server) with what to write
# there, and whether to kill the web process once the page has loaded.
PAGE_CASES = {
    "missing-file": dict(url="{dir}/missing.html"),
    "http-404": dict(url="{server}missing.html"),
    "looping-script": dict(url="{dir}/loop.html", write=LOOPING),
    "web-process-killed": dict(url="{dir}/page.html", write="page", kill=True),
}


@pytest.mark.parametrize("case", PAGE_CASES, ids=list(PAGE_CASES))
def test_a_broken_error_page_still_counts_down_and_ends(case, uplinker, site):
    from message_util import OK_AT, OK_RGB, message_ini, message_window, page, private_env, wait_pixel
    page_case = PAGE_CASES[case]
    url = page_case["url"].format(dir=site.dir, server=site.server.url())
    if "write" in page_case:
        Path(url).write_text(page() if page_case["write"] == "page" else page_case["write"])
    run = uplinker(ns=site.ns, ini=message_ini(url, Timer=3), env=private_env(site.dir.parent))
    window = message_window(run)
    web = []
    try:
        if page_case.get("kill"):
            wait_pixel(run.display, window, *OK_AT, OK_RGB)
            # The page shows, so its process is there.
            web = web_processes(run)
            assert web
            kill_all(web)
        else:
            # Only to clean up after.
            web = web_processes(run)
        # The window's own clock goes on whatever the page does: 00:02, 00:01, 00:00, then 2.
        run.wait_title(r" - 00:01$", timeout=10, window=window)
        # (The program's own end; a web process it leaves behind is another test's matter.)
        assert run.proc.wait(timeout=10) == 2
    finally:
        kill_all(web)
    if case == "http-404":
        assert "/missing.html" in site.server.paths()


# Says so on the server (a request sent synchronously, so it is out before the loop) and
# then loops.
LOOPING_AFTER_SAYING_SO = (
    "<!DOCTYPE html><html><body><p>busy</p><script>"
    "var r = new XMLHttpRequest(); r.open('GET', '/log?looping', false); r.send();"
    "for (;;) {}</script></body></html>")


def test_a_looping_page_script_leaves_the_close_box_working(uplinker, site):
    from message_util import close_box, message_ini, message_window, private_env
    (site.dir / "loop.html").write_text(LOOPING_AFTER_SAYING_SO)
    run = uplinker(ns=site.ns, ini=message_ini(site.server.url("loop.html")),
                   env=private_env(site.dir.parent))
    window = message_window(run)
    web = []
    try:
        site.server.wait_request(r"^/log\?looping", timeout=20)
        web = web_processes(run)
        assert run.running()
        close_box(run, window)
        assert run.proc.wait(timeout=10) == 2
    finally:
        kill_all(web)


def test_no_web_process_outlives_the_program(uplinker, site):
    """A web process busy in the page's endless loop goes with the window: the run ends with
    2 as usual, nothing of it is left running, and nothing holds its standard error open."""
    from message_util import message_ini, message_window, private_env
    from message_util import web_processes as web_processes_below
    (site.dir / "loop.html").write_text(LOOPING)
    run = uplinker(ns=site.ns, ini=message_ini(str(site.dir / "loop.html"), Timer=1),
                   env=private_env(site.dir.parent))
    message_window(run)
    pid = run.program_pid()
    web = []
    try:
        # The window can map before the page's process has started.
        web = wait_for(lambda: web_processes_below(pid), 10, what="the web process")
        # communicate() returns only once every holder of the program's output has closed it.
        started = time.monotonic()
        assert run.wait(timeout=10) == 2
        assert time.monotonic() - started < 5
        # The engine's own watchdog would end the process only about 10 s later.
        wait_for(lambda: not [p for p in web if alive(p)], 2, what="the web process to end")
    finally:
        kill_all(web)


@pytest.fixture
def rebooting(display, tmp_path):
    """A stand-in logind that allows a reboot, and the environment that points a run at it
    (with private_env's home and cache folders)."""
    from logind_util import StandInLogind, assert_private_system_bus
    from message_util import private_env
    stand_in = StandInLogind(tmp_path / "logind")
    env = dict(private_env(tmp_path), DBUS_SYSTEM_BUS_ADDRESS=stand_in.address)
    try:
        assert_private_system_bus(dict(display.env, **env), tmp_path, stand_in.bus)
        yield stand_in, env
    finally:
        stand_in.close()


REBOOTED = [("CanReboot", ""), ("Reboot", "False")]


def reboot_ini(url, timer):
    from message_util import message_ini
    return message_ini(url, Timer=timer, general={"FailAction": "reboot"})


def test_a_web_process_that_dies_while_starting(uplinker, site, rebooting):
    """As when the engine's sandbox cannot start. When it dies before it has reported its pid
    the engine aborts the process that holds the view (SIGTRAP): the helper's, so the run
    still ends with 2 after the failure action. Whether the kill lands before the pid is
    reported is a race; either way the result is the same."""
    from message_util import helper_pids, is_web_process, message_window
    stand_in, env = rebooting
    (site.dir / "p.html").write_text("<p>page</p>")
    run = uplinker(ns=site.ns, ini=reboot_ini(str(site.dir / "p.html"), 2), env=env)
    message_window(run)
    helpers = helper_pids(run.program_pid())
    assert len(helpers) == 1

    def children_of_threads(pid):
        found = []
        for task in Path(f"/proc/{pid}/task").iterdir():
            try:
                found += (task / "children").read_text().split()
            except OSError:
                # The thread has ended since the listing; its children went to another
                # thread of the helper, which this look or the next one reads.
                pass
        return found

    def kill_starting():
        # Straight from /proc, to catch it in its first milliseconds.
        found = [int(child) for child in children_of_threads(helpers[0])
                 if is_web_process(child)]
        kill_all(found)
        return found
    wait_for(kill_starting, 5, interval=0.001, what="the web process to start")
    assert run.wait(timeout=15) == 2, run.stderr
    assert stand_in.calls() == REBOOTED


@pytest.mark.parametrize("sig", [signal.SIGKILL, signal.SIGSEGV, signal.SIGABRT, signal.SIGSTOP],
                         ids=lambda sig: sig.name)
def test_a_helper_that_dies_or_hangs_still_leads_to_the_failure_action(uplinker, site, rebooting,
                                                                        sig):
    """The helper killed while its page shows, or stopped (a wedged engine: its countdown
    never ends it, so the program does, 5 s after the countdown): 2 and the reboot within
    8.5 s of the window opening, one line on standard error, no web engine in the program
    at any time, and none of the helper's processes left."""
    from message_util import (OK_AT, OK_RGB, descendants, helper_pids, maps_have,
                              message_window, page, wait_pixel)
    stand_in, env = rebooting
    if os.environ.get("ASAN_OPTIONS"):
        # The signal stands for a crash in the engine; a sanitized helper would report it as
        # a finding of its own and exit instead of dying from it.
        env = dict(env, ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":handle_segv=0")
    (site.dir / "p.html").write_text(page())
    run = uplinker(ns=site.ns, ini=reboot_ini(str(site.dir / "p.html"), 3), env=env)
    window = message_window(run)
    opened = time.monotonic()
    pid = run.program_pid()
    wait_pixel(run.display, window, *OK_AT, OK_RGB)
    helpers = helper_pids(pid)
    assert len(helpers) == 1
    left = descendants(helpers[0])
    assert left
    os.kill(helpers[0], sig)
    engine = False
    while run.running():
        engine = engine or maps_have(pid, "libwebkit2gtk")
        time.sleep(0.02)
    ended = time.monotonic() - opened
    try:
        assert run.wait(timeout=5) == 2, run.stderr
        assert ended < 8.5, ended
        if sig == signal.SIGSTOP:
            # The countdown's end and 5 s more, from the window's appearance.
            assert ended > 6.5, ended
        assert stand_in.calls() == REBOOTED
        said = [line for line in run.stderr.splitlines() if line.startswith("uplinker: ")]
        expected = "did not end" if sig == signal.SIGSTOP else f"signal {sig.value} "
        assert len(said) == 1 and expected in said[0], run.stderr
        assert not engine
        wait_for(lambda: not [p for p in left + helpers if alive(p)], 2,
                 what="the helper's processes to end")
    finally:
        kill_all(left + helpers)


# ---------------------------------------------------------------- the system bus and logind

SILENT_BUS = r"""
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
s.listen(8)
print("ready", flush=True)
held = []
while True:
    held.append(s.accept()[0])  # accepted, and never a byte in either direction
"""


def dismiss_app_box(run, timeout):
    """Waits for the box captioned with the application title and presses Return on it.
    Returns how long after the call it appeared."""
    asked = time.monotonic()
    boxes = wait_for(lambda: run.find_windows(r"^uplinker$"), timeout,
                     what="a message box captioned 'uplinker'")
    appeared = time.monotonic() - asked
    run.display.run("xdotool", "windowactivate", "--sync", str(boxes[0]), check=False)
    run.display.run("xdotool", "key", "Return")
    wait_for(lambda: not run.find_windows(r"^uplinker$"), 10, what="the message box to close")
    return appeared


def reboot_past_a_silent_bus(uplinker, netns, env):
    """Times out offline with FailAction=reboot against the system bus in |env|, which does
    not answer: the failure box comes after the 5 s D-Bus time-out, and the run ends with
    201 once it is dismissed."""
    run = uplinker(ns=netns.offline(), env=env,
                   ini={"General": {"WaitTime": 1, "FailAction": "reboot"}})
    run.window(timeout=15)
    started = time.monotonic()
    dismiss_app_box(run, timeout=20)
    assert 4.5 < time.monotonic() - started < 12
    assert run.wait(timeout=10) == 201, run.stderr


def test_a_system_bus_that_never_answers(uplinker, netns, tmp_path):
    """The bus accepts the connection and then says nothing: the request gives up after its
    connection time-out (5 s), says so, and the run ends as a refused one would."""
    socket_path = tmp_path / "silent_bus_socket"
    bus = subprocess.Popen([sys.executable, "-c", SILENT_BUS, str(socket_path)],
                           stdout=subprocess.PIPE, text=True)
    try:
        assert bus.stdout.readline().strip() == "ready"
        reboot_past_a_silent_bus(uplinker, netns,
                                 {"DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={socket_path}"})
    finally:
        bus.kill()
        bus.wait()


def test_a_logind_that_stops_answering(uplinker, display, netns, tmp_path):
    """logind is on the bus but hangs: the permission query times out (5 s), the message
    says the privilege step failed, nothing is requested, and the run ends with 201."""
    from logind_util import StandInLogind, assert_private_system_bus
    stand_in = StandInLogind(tmp_path / "logind")
    try:
        env = {"DBUS_SYSTEM_BUS_ADDRESS": stand_in.address}
        assert_private_system_bus(dict(display.env, **env), tmp_path, stand_in.bus)
        stand_in.proc.send_signal(signal.SIGSTOP)
        reboot_past_a_silent_bus(uplinker, netns, env)
        stand_in.proc.send_signal(signal.SIGCONT)
        # The query reached logind (it answers it late, to nobody); no reboot was asked for.
        wait_for(lambda: stand_in.calls(), 10, what="the stand-in to log the late query")
        assert [method for method, _ in stand_in.calls()] == ["CanReboot"]
    finally:
        stand_in.proc.send_signal(signal.SIGCONT)
        stand_in.close()
