#!/usr/bin/python3
"""What a run of Uplinker costs, measured against a bare GTK window and against the shell
loop people write instead. bench/run builds what this needs and starts it; see
docs/benchmarks.md for the method and the latest figures.

    bench/bench.py BUILD_DIR [--runs N] [--idle S] [--seed N] [--output FILE] [--only ITEMS]

Needs root (network namespaces), Xvfb, openbox and python3-xlib. Every run happens under a
private Xvfb display managed by openbox, inside network namespaces made here, with settings,
home, cache and runtime folders and a session bus of its own.
"""

import argparse
import ctypes
import ipaddress
import os
import platform
import random
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from conftest import Display, Namespaces, ini_text  # noqa: E402
from message_util import PageServer, page  # noqa: E402

from Xlib import X  # noqa: E402
from Xlib import display as xdisplay  # noqa: E402
from Xlib import error as xerror  # noqa: E402

CHECKING = re.compile(r"^Checking for Internet Conneciton\.\.\. (\d+)$")
TIMED_OUT = "Timed out: Internet not Connected."
# The loop people write instead of Uplinker, with the route test that makes it wait for the
# same thing Uplinker waits for; APP is replaced by the stamping application.
SHELL_LOOP = ("until ip route show default | grep -q . && ping -c1 -W1 127.0.0.1 >/dev/null "
              "&& getent hosts localhost >/dev/null; do sleep 1; done; APP")
CLK_TCK = os.sysconf("SC_CLK_TCK")


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- X events, time-stamped

class XWatch:
    """One X connection that stamps, on CLOCK_MONOTONIC as they arrive, the top-level maps
    on the root window and the title changes of the windows it is told to spy on. It also
    reads any other descriptor handed to watch_fd while it waits, so that one loop keeps
    every stamp on time."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root
        self.atom_pid = self.d.intern_atom("_NET_WM_PID")
        self.atom_name = self.d.intern_atom("_NET_WM_NAME")
        self.atom_utf8 = self.d.intern_atom("UTF8_STRING")
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.maps = []  # (t, top-level window id)
        self.titles = {}  # client window id -> [(t, server ms, title)]
        self.fds = {}  # fd -> callback(t, data)

    def watch_fd(self, fd, callback):
        os.set_blocking(fd, False)
        self.fds[fd] = callback

    def unwatch_fd(self, fd):
        self.fds.pop(fd, None)

    def pump(self, timeout):
        # Replies read during round trips can bring events along into the library's queue;
        # those are already here, so do not wait on the socket for them.
        if self.d.pending_events():
            timeout = 0
        ready, _, _ = select.select([self.d.fileno()] + list(self.fds), [], [],
                                    max(0.0, timeout))
        now = time.monotonic()
        for fd in ready:
            if fd in self.fds:
                try:
                    data = os.read(fd, 65536)
                except BlockingIOError:
                    continue
                self.fds[fd](now, data)
        # Stamp everything that has arrived first; the round trips to read titles come after.
        events = []
        while self.d.pending_events():
            events.append(self.d.next_event())
        for ev in events:
            if ev.type == X.MapNotify and ev.event == self.root:
                self.maps.append((now, ev.window.id))
            elif (ev.type == X.PropertyNotify and ev.atom == self.atom_name
                  and ev.window.id in self.titles and ev.state == X.PropertyNewValue):
                self.titles[ev.window.id].append((now, ev.time, self.title(ev.window.id)))

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
            self.pump(min(left, 0.02))

    def sleep_until(self, when):
        while True:
            left = when - time.monotonic()
            if left <= 0:
                return
            self.pump(left)

    def title(self, wid):
        try:
            prop = self.d.create_resource_object("window", wid).get_full_property(
                self.atom_name, self.atom_utf8)
        except xerror.XError:
            return None
        if prop is None:
            return None
        value = prop.value
        return value.decode(errors="replace") if isinstance(value, bytes) else str(value)

    def _pid_of(self, wid):
        try:
            prop = self.d.create_resource_object("window", wid).get_full_property(
                self.atom_pid, X.AnyPropertyType)
        except xerror.XError:
            return None
        return int(prop.value[0]) if prop and len(prop.value) else None

    def client_of(self, wid, pids, depth=2):
        """The window at or below |wid| (a window manager's frame) whose _NET_WM_PID is in
        |pids|, or None."""
        if self._pid_of(wid) in pids:
            return wid
        if depth == 0:
            return None
        try:
            children = self.d.create_resource_object("window", wid).query_tree().children
        except xerror.XError:
            return None
        for child in children:
            found = self.client_of(child.id, pids, depth - 1)
            if found:
                return found
        return None

    def mapped(self, pids, since=0, timeout=20, what="a window to be mapped"):
        """(t, client window id) of the first top-level map, from self.maps[since:] on, of a
        window that belongs to one of |pids|."""
        pids = set(pids)
        checked = [since]

        def find():
            while checked[0] < len(self.maps):
                t, wid = self.maps[checked[0]]
                checked[0] += 1
                client = self.client_of(wid, pids)
                if client:
                    return t, client
            return None
        try:
            return self.wait(find, timeout, what)
        except TimeoutError:
            for t, wid in self.maps[since:]:
                log(f"  mapped {wid:#x} at {t:.3f}: {self._describe(wid)}")
            raise

    def _describe(self, wid, depth=2):
        try:
            children = self.d.create_resource_object("window", wid).query_tree().children
        except xerror.XError:
            return "gone"
        inner = ", ".join(self._describe(c.id, depth - 1) for c in children) if depth else ""
        return f"{wid:#x} pid {self._pid_of(wid)} [{inner}]"

    def spy(self, wid):
        self.titles[wid] = []
        try:
            self.d.create_resource_object("window", wid).change_attributes(
                event_mask=X.PropertyChangeMask)
            self.d.sync()
        except xerror.XError:
            pass
        return self.titles[wid]

    def close(self):
        self.d.close()


# ---------------------------------------------------------------- routes, on time

class RouteAdder:
    """A netlink socket inside a namespace, to add its default route with the moment known to
    within microseconds: the kernel changes the table inside the send call. (Starting `ip`
    takes milliseconds, and a tick can fall into them.)"""

    def __init__(self, ns_name):
        libc = ctypes.CDLL(None, use_errno=True)
        made = {}

        def open_inside():
            # setns() moves only the calling thread; the socket stays in the namespace after it.
            fd = os.open(f"/run/netns/{ns_name}", os.O_RDONLY)
            try:
                if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
                    made["error"] = OSError(ctypes.get_errno(), "setns")
                    return
                made["socket"] = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0)
            finally:
                os.close(fd)
        worker = threading.Thread(target=open_inside)
        worker.start()
        worker.join()
        if "error" in made:
            raise made["error"]
        self.sock = made["socket"]
        self.seq = 0

    def add_default(self, gateway):
        """Adds the default route via |gateway|; returns the monotonic time right after the
        kernel took it."""
        self.seq += 1
        # rtmsg: AF_INET, no prefix, the main table, boot protocol, universe scope, unicast.
        body = struct.pack("=BBBBBBBBI", socket.AF_INET, 0, 0, 0, 254, 3, 0, 1, 0)
        body += struct.pack("=HH", 8, 5) + ipaddress.IPv4Address(gateway).packed  # RTA_GATEWAY
        flags = 0x1 | 0x4 | 0x400 | 0x200  # REQUEST, ACK, CREATE, EXCL
        message = struct.pack("=IHHII", 16 + len(body), 24, flags, self.seq, 0) + body
        self.sock.send(message)
        done = time.monotonic()
        reply = self.sock.recv(65536)
        kind = struct.unpack_from("=H", reply, 4)[0]
        error = struct.unpack_from("=i", reply, 16)[0] if kind == 2 else 0
        if error:
            raise OSError(-error, "adding the default route")
        return done

    def close(self):
        self.sock.close()


# ---------------------------------------------------------------- processes

def read_proc(path):
    try:
        return Path(path).read_text()
    except OSError:
        return None


def memory(pid):
    """(RSS, PSS) in KiB from /proc/PID/smaps_rollup, or None when the process is gone."""
    text = read_proc(f"/proc/{pid}/smaps_rollup")
    if not text:
        return None
    rss = int(re.search(r"^Rss:\s+(\d+) kB", text, re.M).group(1))
    pss = int(re.search(r"^Pss:\s+(\d+) kB", text, re.M).group(1))
    return rss, pss


def cpu(pid):
    """(utime + stime in s from /proc/PID/stat, the threads' run time in s from schedstat)."""
    stat = read_proc(f"/proc/{pid}/stat")
    if not stat:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    ticks = (int(fields[11]) + int(fields[12])) / CLK_TCK
    run_ns = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        text = read_proc(task / "schedstat")
        if text:
            run_ns += int(text.split()[0])
    return ticks, run_ns / 1e9


def processes():
    """pid -> (ppid, comm) for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_proc(f"/proc/{entry}/stat")
        if not stat:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        table[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), comm)
    return table


def descendants(pid):
    table = processes()
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        for child, (ppid, comm) in table.items():
            if ppid == parent:
                found.append((child, comm))
                frontier.append(child)
    return found


def webkit_mapped(pid):
    maps = read_proc(f"/proc/{pid}/maps") or ""
    return "libwebkit2gtk" in maps or "libjavascriptcoregtk" in maps


def curl_mapped(pid):
    return "libcurl" in (read_proc(f"/proc/{pid}/maps") or "")


class Bench:
    def __init__(self, build, work, runs, seed):
        self.build = build
        self.work = work
        self.runs = runs
        self.rng = random.Random(seed)
        self.uplinker = build / "uplinker"
        self.bare = build / "bench" / "bare_window"
        self.stamp = build / "bench" / "stamp"
        self.probe_tool = build / "probe_tool"
        self.counter = 0
        self.display = Display()
        self.spaces = Namespaces()
        self.x = XWatch(self.display.name)
        self.offline = self.spaces.offline()
        self.rows = []
        self.notes = []
        self.failures = []
        # The desktop session's bus, shared by every run as in a real session: services it
        # starts on demand (the accessibility bus) stay up once started.
        bus_tmp = self.tmp("session-bus")
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             f"--address=unix:path={bus_tmp}/socket"],
            env=self.env(bus_tmp, bus=None), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, start_new_session=True)
        self.bus_address = self.bus.stdout.readline().strip()

    def close(self):
        self.stop(self.bus)
        self.x.close()
        self.spaces.cleanup()
        self.display.close()

    def tmp(self, kind):
        self.counter += 1
        d = self.work / f"{self.counter:03d}-{kind}"
        d.mkdir()
        return d

    def env(self, tmp, bus="shared"):
        """A desktop user's environment, with every folder a GTK program writes to private.
        |bus|: "shared" for the session's bus, or None."""
        env = dict(self.display.env, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        for name in ("home", "cache", "data", "runtime", "config", "xdg/velmora"):
            (tmp / name).mkdir(mode=0o700, parents=True, exist_ok=True)
        env.update(HOME=str(tmp / "home"), XDG_CACHE_HOME=str(tmp / "cache"),
                   XDG_DATA_HOME=str(tmp / "data"), XDG_RUNTIME_DIR=str(tmp / "runtime"),
                   XDG_CONFIG_HOME=str(tmp / "config"), XDG_CONFIG_DIRS=str(tmp / "xdg"),
                   DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={tmp}/no-system-bus")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if bus == "shared":
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def launch(self, ns, tmp, argv, bus="shared", stderr=None):
        """Starts |argv| in |ns| behind the stamping wrapper; returns (Popen, stamp file).
        |bus|: "shared" (the session's bus), "private" (a new session bus for this run
        alone, with nothing started on it yet) or None."""
        stamp_file = tmp / "exec.stamp"
        cmd = [str(self.stamp), str(stamp_file)] + [str(a) for a in argv]
        if bus == "private":
            cmd = ["dbus-run-session", "--"] + cmd
        proc = subprocess.Popen(ns.prefix() + cmd, env=self.env(tmp, bus), cwd=tmp,
                                stdin=subprocess.DEVNULL, stdout=open(tmp / "stdout", "wb"),
                                stderr=stderr or open(tmp / "stderr", "wb"),
                                start_new_session=True)
        return proc, stamp_file

    def uplinker_argv(self, tmp, ini):
        path = tmp / "Uplinker.ini"
        path.write_text(ini_text(ini))
        return [self.uplinker, f"-ini:{path}"]

    def stamped(self, stamp_file, timeout=20):
        """(monotonic s, pid) of the first stamp in |stamp_file|."""
        def read():
            text = read_proc(stamp_file)
            if text and text.endswith("\n"):
                mono, _, pid = text.splitlines()[0].split()
                return float(mono), int(pid)
            return None
        return self.x.wait(read, timeout, f"a stamp in {stamp_file}")

    def retry(self, run, *args, **kwargs):
        """One run; a run whose window or stamp never came is told and made again, once."""
        try:
            return run(*args, **kwargs)
        except TimeoutError as e:
            log(f"  {run.__name__}{args}: {e}; once more")
            self.failures.append(f"{run.__name__}: {e}")
            return run(*args, **kwargs)

    @staticmethod
    def stop(proc):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()

    # ------------------------------------------------------------ 1, 2: start and memory

    def start_run(self, kind, hold=5.0):
        tmp = self.tmp(f"start-{kind}")
        if kind == "uplinker":
            argv = self.uplinker_argv(tmp, {"General": {"WaitTime": 0}})
        else:
            argv = [self.bare]
        since = len(self.x.maps)
        proc, stamp_file = self.launch(self.offline, tmp, argv)
        try:
            t_exec, pid = self.stamped(stamp_file)
            t_map, _ = self.x.mapped([pid], since, what=f"the {kind} window")
            ran = cpu(pid)
            if not hold:
                return {"start": (t_map - t_exec) * 1000, "cpu": ran[1] * 1000}
            self.x.sleep_until(t_exec + hold)
            rss, pss = memory(pid)
            return {"start": (t_map - t_exec) * 1000, "cpu": ran[1] * 1000,
                    "rss": rss / 1024, "pss": pss / 1024,
                    "webkit": webkit_mapped(pid), "curl": curl_mapped(pid)}
        finally:
            self.stop(proc)

    def measure_start(self):
        log("1, 2: start time and memory while waiting")
        # One run of each unmeasured: the disk cache and the X server's first client.
        self.retry(self.start_run, "uplinker", hold=0)
        self.retry(self.start_run, "bare", hold=0)
        ups, bares = [], []
        for i in range(self.runs):
            ups.append(self.retry(self.start_run, "uplinker"))
            bares.append(self.retry(self.start_run, "bare"))
            log(f"  pair {i + 1}: start {ups[-1]['start']:.1f} / {bares[-1]['start']:.1f} ms, "
                f"PSS {ups[-1]['pss']:.1f} / {bares[-1]['pss']:.1f} MiB")
        # Start times spread widely on a shared machine: more pairs, which cost little when
        # nothing waits 5 s for the memory figure.
        ups_start, bares_start = list(ups), list(bares)
        for i in range(2 * self.runs):
            ups_start.append(self.retry(self.start_run, "uplinker", hold=0))
            bares_start.append(self.retry(self.start_run, "bare", hold=0))
        self.pairs("1", "Start: exec to window mapped (ms)", ups_start, bares_start, "start",
                   "ms", 1, "bare GTK window", goal=("ratio", 1.1))
        self.pairs("1", "… CPU time until then, all threads (ms)", ups_start, bares_start,
                   "cpu", "ms", 1, "bare GTK window", goal=(None, None))
        self.pairs("2", "Memory 5 s in, offline: RSS (MiB)", ups, bares, "rss", "MiB", 1,
                   "bare GTK window", goal=("ratio", 1.1))
        self.pairs("2", "Memory 5 s in, offline: PSS (MiB)", ups, bares, "pss", "MiB", 1,
                   "bare GTK window", goal=("ratio", 1.1))
        mapped = sum(r["webkit"] for r in ups)
        self.row("2", "WebKit mapped while waiting (/proc/PID/maps)",
                 f"{mapped} of {len(ups)} runs", "", "", "none", mapped == 0)
        mapped = sum(r["curl"] for r in ups)
        self.row("2", "libcurl mapped while waiting, no CheckURL (/proc/PID/maps)",
                 f"{mapped} of {len(ups)} runs", "", "", "none", mapped == 0)

    # ------------------------------------------------------------ 3, 5: idle cost and ticks

    def measure_idle(self, seconds):
        log(f"3, 5: idle cost over {seconds:g} s and tick accuracy, {self.runs} runs of each "
            "side by side")
        runs = []
        for i in range(self.runs):
            for kind in ("uplinker", "bare"):
                tmp = self.tmp(f"idle-{kind}")
                argv = (self.uplinker_argv(tmp, {"General": {"WaitTime": 0}})
                        if kind == "uplinker" else [self.bare, "--tick"])
                since = len(self.x.maps)
                proc, stamp_file = self.launch(self.offline, tmp, argv)
                t_exec, pid = self.stamped(stamp_file)
                _, wid = self.x.mapped([pid], since, what=f"the {kind} window")
                runs.append({"kind": kind, "proc": proc, "pid": pid, "t0": t_exec,
                             "titles": self.x.spy(wid) if kind == "uplinker" else None})
        x_server = [self.display.xvfb.pid, self.display.wm.pid]
        try:
            first = min(r["t0"] for r in runs) + 5.0
            self.x.sleep_until(first)
            server_before = [cpu(p) for p in x_server]
            for r in runs:
                self.x.sleep_until(r["t0"] + 5.0)
                r["cpu0"] = cpu(r["pid"])
            for r in sorted(runs, key=lambda r: r["t0"]):
                self.x.sleep_until(r["t0"] + 5.0 + seconds)
                r["cpu1"] = cpu(r["pid"])
            server_after = [cpu(p) for p in x_server]
            last = max(r["t0"] for r in runs)
            self.x.sleep_until(last + 5.0 + seconds)
            # The ticks of the same window as the CPU figure: from the first after 5 s on, so
            # that no other window's start falls among them. Tick N comes about N s in.
            ticks_needed = min(60, int(seconds))
            first_tick = 6
            self.x.sleep_until(last + first_tick + ticks_needed + 1.5)
        finally:
            for r in runs:
                self.stop(r["proc"])

        def share(r, which):
            return (r["cpu1"][which] - r["cpu0"][which]) / seconds * 100
        ups = [r for r in runs if r["kind"] == "uplinker"]
        bares = [r for r in runs if r["kind"] == "bare"]
        for which, label in ((0, "utime+stime"), (1, "threads' run time, schedstat")):
            u = [{"v": share(r, which)} for r in ups]
            b = [{"v": share(r, which)} for r in bares]
            self.pairs("3", f"Idle CPU over {seconds:g} s offline, {label} (% of one core)",
                       u, b, "v", "%", 3, "bare window ticking its label and title",
                       goal=("below", 0.1))
        server = sum(a[1] - b[1] for a, b in zip(server_after, server_before))
        self.notes.append(
            f"Over the same {seconds:g} s the X server and the window manager together ran "
            f"{server * 1000:.0f} ms for the {len(runs)} windows, "
            f"{server / seconds * 100 / len(runs):.3f}% of one core per window: the redraw of "
            "the status line and the title change that each tick causes there.")

        periods, drifts, counts, worst = [], [], [], (0, None)
        span = range(first_tick, first_tick + ticks_needed)
        for i, r in enumerate(ups):
            ticks = {}
            for t, server_ms, title in r["titles"]:
                m = CHECKING.match(title or "")
                if m and int(m.group(1)) not in ticks:
                    ticks[int(m.group(1))] = server_ms
            counts.append(len([k for k in ticks if k in span]))
            if all(k in ticks for k in span):
                stamps = [ticks[k] for k in span]
                for k, (a, b) in enumerate(zip(stamps, stamps[1:])):
                    periods.append(b - a)
                    if abs(b - a - 1000) > abs(worst[0]):
                        worst = (b - a - 1000, f"run {i + 1}, ticks {span[k]}–{span[k] + 1}")
                drifts.append((stamps[-1] - stamps[0]) - (ticks_needed - 1) * 1000)
        if not drifts:
            raise RuntimeError(f"no run saw ticks {span[0]} to {span[-1]}: {counts}")
        if worst[1]:
            self.notes.append(f"The period farthest from 1000 ms was {worst[0]:+.0f} ms off "
                              f"({worst[1]}).")
        quantiles = statistics.quantiles(periods, n=20)
        self.row("5", f"Tick period, ticks {span[0]}–{span[-1]} of {len(drifts)} runs (ms)",
                 f"{statistics.median(periods):.0f} [{min(periods):.0f}–{max(periods):.0f}]; "
                 f"5–95%: {quantiles[0]:.0f}–{quantiles[-1]:.0f}", "", "", "1000 ± 20 ms",
                 all(abs(p - 1000) <= 20 for p in periods))
        self.row("5", f"Drift: tick {span[-1]} − tick {span[0]} − {ticks_needed - 1} s (ms)",
                 self.fmt(drifts, 0), "", "", "within ±10 ms",
                 all(abs(d) <= 10 for d in drifts))

    # ------------------------------------------------------------ 4: reaction to the route

    def reaction_run(self, kind, ns, phase):
        tmp = self.tmp(f"react-{kind}")
        app_stamp = tmp / "app.stamp"
        app = f"{self.stamp} {app_stamp}"
        ticks = []
        if kind == "uplinker":
            argv = self.uplinker_argv(tmp, {"General": {
                "WaitTime": 0, "ResolveHost": "localhost", "PingHost": "127.0.0.1",
                "Application": app}})
            since = len(self.x.maps)
            proc, stamp_file = self.launch(ns, tmp, argv)
        else:
            # bash -x writes each command to the pipe before it runs it: the start of each
            # pass of the loop is stamped like a tick. The trace costs a write per command.
            loop = SHELL_LOOP.replace("APP", app)
            read_fd, write_fd = os.pipe()
            proc, stamp_file = self.launch(ns, tmp, ["bash", "-xc", loop], bus=None,
                                           stderr=write_fd)
            os.close(write_fd)
            pending = [b""]

            def on_trace(t, data):
                pending[0] += data
                *lines, pending[0] = pending[0].split(b"\n")
                ticks.extend(t for line in lines if b"ip route show default" in line)
            self.x.watch_fd(read_fd, on_trace)
        try:
            t_exec, pid = self.stamped(stamp_file)
            if kind == "uplinker":
                _, wid = self.x.mapped([pid], since, what="the progress window")
                titles = self.x.spy(wid)

                def tick_times():
                    ticks[:] = [t for t, _, title in titles if CHECKING.match(title or "")]
                    return len(ticks) >= 2
                self.x.wait(tick_times, 10, "two ticks")
            else:
                self.x.wait(lambda: len(ticks) >= 2, 10, "two passes of the loop")
            last_tick = ticks[-1]
            self.x.sleep_until(last_tick + phase)
            t_route = self.routes.add_default(ns.gateway)
            t_app, _ = self.stamped(app_stamp, timeout=10)
            return {"v": (t_app - t_route) * 1000, "phase": t_route - last_tick}
        finally:
            if kind != "uplinker":
                self.x.unwatch_fd(read_fd)
                os.close(read_fd)
            self.stop(proc)
            subprocess.run(["ip", "-n", ns.name, "route", "del", "default"], check=False,
                           stderr=subprocess.DEVNULL)

    def measure_reaction(self):
        log("4: reaction to the default route")
        ns = self.spaces.online(default_route=False)
        self.routes = RouteAdder(ns.name)
        # The same phases for both sides, one from each 1/N of the period, in random order.
        n = self.runs
        phases = [(i + self.rng.random()) / n for i in range(n)]
        self.rng.shuffle(phases)
        self.retry(self.reaction_run, "uplinker", ns, 0.5)
        self.retry(self.reaction_run, "shell", ns, 0.5)
        ups, shells = [], []
        for i, phase in enumerate(phases):
            ups.append(self.retry(self.reaction_run, "uplinker", ns, phase))
            shells.append(self.retry(self.reaction_run, "shell", ns, phase))
            log(f"  pair {i + 1}: phase {phase:.2f}: {ups[-1]['v']:.1f} / {shells[-1]['v']:.1f} ms")
        self.pairs("4", "Reaction: route added to application's first instruction (ms)",
                   ups, shells, "v", "ms", 0, "shell loop", goal=("median", 50))
        worst_u = max(r["v"] for r in ups)
        worst_s = max(r["v"] for r in shells)
        self.row("4", "Reaction, worst case (ms)", f"{worst_u:.0f}", f"{worst_s:.0f}",
                 f"{worst_u / worst_s:.2f}", "≤ 150 ms", worst_u <= 150)
        self.routes.close()

    # ------------------------------------------------------------ 6: message window

    def message_run(self, server, bus):
        tmp = self.tmp(f"message-{bus}")
        title = f"Bench {self.counter}"
        argv = self.uplinker_argv(tmp, {"General": {"WaitTime": 2},
                                        "Message": {"Title": title,
                                                    "ErrorURL": server.url("p.html")}})
        since = len(self.x.maps)
        proc, stamp_file = self.launch(self.offline, tmp, argv, bus=bus)
        try:
            _, pid = self.stamped(stamp_file)
            _, wid = self.x.mapped([pid], since, what="the progress window")
            titles = self.x.spy(wid)
            seen = len(server.requests)

            def tick(n):
                for t, _, text in titles:
                    m = CHECKING.match(text or "")
                    if m and int(m.group(1)) == n:
                        return t
                return None
            t1 = self.x.wait(lambda: tick(1), 10, "tick 1")
            t2 = self.x.wait(lambda: tick(2), 10, "tick 2")
            # The time-out comes on tick 3, a whole period after tick 2; its own title change
            # reaches the display only once the window's first loop runs, so it stamps late.
            t_timeout = t2 + (t2 - t1)
            since = len(self.x.maps)
            helper = self.x.wait(lambda: next((p for p, comm in descendants(pid)
                                               if comm == "uplinker-messag"), None), 20,
                                 "the message-window helper")
            t_map, _ = self.x.mapped([helper], since, timeout=20, what="the message window")

            def loaded():
                return next((t for t, p in server.requests[seen:] if p == "/log?loaded"), None)
            t_loaded = self.x.wait(loaded, 20, "the error page's load event")
            t_request = next(t for t, p in server.requests[seen:] if p == "/p.html")
            t_title = next((t for t, _, ti in titles if ti == TIMED_OUT), None)
            self.x.sleep_until(t_loaded + 1.0)
            parts = [(pid, "uplinker")] + [
                (p, Path((read_proc(f"/proc/{p}/cmdline") or comm).split("\0")[0]).name)
                for p, comm in descendants(pid)]
            total_pss = total_rss = 0
            kinds = {}
            for p, comm in parts:
                m = memory(p)
                if m:
                    total_rss += m[0]
                    total_pss += m[1]
                    kinds[comm] = kinds.get(comm, 0) + m[1]
            return {"open": (t_loaded - t_timeout) * 1000, "map": (t_map - t_timeout) * 1000,
                    "request": (t_request - t_timeout) * 1000,
                    "title": (t_title - t_timeout) * 1000 if t_title else None,
                    "pss": total_pss / 1024, "rss": total_rss / 1024,
                    "procs": {k: v / 1024 for k, v in kinds.items()}}
        finally:
            self.stop(proc)

    def measure_message(self):
        log("6: message window")
        site = self.work / "site"
        site.mkdir()
        (site / "p.html").write_text(page(
            script="window.addEventListener('load', function () { fetch('/log?loaded'); });"))
        server = PageServer(self.offline, site)
        try:
            # Unmeasured: the first one also starts the session's accessibility bus, which a
            # desktop session has running already.
            self.retry(self.message_run, server, "shared")
            self.retry(self.message_run, server, "private")
            runs, fresh = [], []
            for i in range(self.runs):
                runs.append(self.retry(self.message_run, server, "shared"))
                fresh.append(self.retry(self.message_run, server, "private"))
                log(f"  run {i + 1}: open {runs[-1]['open']:.0f} ms (fresh session bus "
                    f"{fresh[-1]['open']:.0f} ms), PSS {runs[-1]['pss']:.1f} MiB")
        finally:
            server.close()
        opens = [r["open"] for r in runs]
        self.row("6", "Message window: time-out tick to error page loaded (ms)",
                 self.fmt(opens, 0), "", "", "≤ 700 ms", max(opens) <= 700)
        self.row("6", "… of which: time-out tick to message window mapped (ms)",
                 self.fmt([r["map"] for r in runs], 0), "", "", "", None)
        self.row("6", "… time-out tick to the error page's request at the server (ms)",
                 self.fmt([r["request"] for r in runs], 0), "", "", "", None)
        opens = [r["open"] for r in fresh]
        self.row("6", "The same, first WebKit window of a session: its accessibility bus "
                 "starts (ms)", self.fmt(opens, 0), "", "", "≤ 700 ms", max(opens) <= 700)
        self.row("6", "Memory while it shows: PSS of Uplinker + its helper + WebKit processes "
                 "(MiB)",
                 self.fmt([r["pss"] for r in runs], 1), "", "", "", None)
        self.row("6", "… RSS, the same processes added up (MiB)",
                 self.fmt([r["rss"] for r in runs], 1), "", "", "", None)
        split = {}
        for r in runs:
            for k, v in r["procs"].items():
                split.setdefault(k, []).append(v)
        self.row("6", "… PSS of Uplinker's own process (MiB)",
                 self.fmt([r["procs"]["uplinker"] for r in runs], 1), "", "", "", None)
        self.notes.append("PSS while the message window shows, by process (median MiB): "
                          + ", ".join(f"{k} {statistics.median(v):.1f}"
                                      for k, v in sorted(split.items())) + ".")
        late = [r["title"] for r in runs if r["title"] is not None]
        if late:
            self.notes.append(
                "The time-out's own status text reaches the display "
                f"{statistics.median(late):.0f} ms after its tick (median), together with the "
                "message window: the tick starts the helper before the main loop flushes; so "
                "the open time is measured from the tick itself, a whole period after tick 2.")

    # ------------------------------------------------------------ 7: echo probe

    def measure_echo(self):
        log("7: echo probe")
        ns = self.spaces.online()
        silent = ns.gateway.rsplit(".", 1)[0] + ".99"
        # A neighbour that is known on the link but never answers: frames go out to a
        # hardware address nobody has.
        subprocess.run(["ip", "-n", ns.name, "neigh", "replace", silent, "lladdr",
                        "02:00:00:00:00:63", "dev", ns.link, "nud", "permanent"], check=True)

        def probe(host):
            out = ns.exec(str(self.probe_tool), "ping", host, check=False).stdout
            return float(re.search(r"elapsed_ms ([\d.]+)", out).group(1)), "pass" in out

        def ping(host):
            t = time.monotonic()
            rc = subprocess.run(ns.prefix() + ["ping", "-c1", "-W1", "-q", host],
                                stdout=subprocess.DEVNULL).returncode
            return (time.monotonic() - t) * 1000, rc == 0

        for host, label, expect in (("127.0.0.1", "loopback (answered)", True),
                                    (silent, "silent on-link neighbour (times out)", False)):
            probe(host)
            ping(host)
            ups, pings = [], []
            for _ in range(self.runs):
                v, ok = probe(host)
                assert ok == expect, f"probe_tool ping {host}: pass={ok}"
                ups.append({"v": v})
                v, ok = ping(host)
                pings.append({"v": v})
            goal = (("below", 1005.0, "≤ 1000 ms + look-up (none: a dotted address; 5 ms for "
                     "the socket)") if not expect else (None, None))
            self.pairs("7", f"Echo attempt, {label} (ms)", ups, pings, "v", "ms",
                       2 if expect else 1, "`ping -c1 -W1`, whole process", goal=goal)

    # ------------------------------------------------------------ 8: connection and URL

    def measure_connect_url(self):
        log("8: connection and URL attempts")
        from net_servers import Servers
        ns = self.spaces.online()
        etc = Path("/etc/netns") / ns.name
        (etc / "hosts").write_text("127.0.0.1 localhost web.test\n")
        # A name server that never answers, which the resolver would wait 5 s for.
        (etc / "resolv.conf").write_text("nameserver 127.0.0.1\noptions timeout:5 attempts:1\n")
        tmp = self.tmp("connect-url")
        servers = Servers(ns, tmp, [
            {"kind": "listen", "host": "127.0.0.1", "port": 3389},
            {"kind": "http", "host": "127.0.0.1", "port": 8080,
             "routes": {"/generate_204": [204, None, 0]}},
            {"kind": "silent", "host": "127.0.0.1", "port": 8444},
            {"kind": "dns", "host": "127.0.0.1", "port": 53}])
        direct = dict(os.environ, http_proxy="", https_proxy="", all_proxy="", no_proxy="")

        def probe(kind, target):
            out = subprocess.run(ns.prefix() + [str(self.probe_tool), kind, target], env=direct,
                                 capture_output=True, text=True).stdout
            return float(re.search(r"elapsed_ms ([\d.]+)", out).group(1)), "pass" in out

        def curl(url, limit):
            t = time.monotonic()
            rc = subprocess.run(ns.prefix() + ["curl", "-s", "-o", "/dev/null", "-m", limit, url],
                                env=direct, stdout=subprocess.DEVNULL).returncode
            return (time.monotonic() - t) * 1000, rc == 0

        try:
            cases = (
                ("connect", "127.0.0.1:3389", "Connect attempt, loopback listener", True,
                 None, None),
                ("connect", "203.0.113.9:3389", "Connect attempt, address the router drops",
                 False, 1100.0, "1"),
                ("connect", "slow.test:3389", "Connect attempt, name whose look-up never ends",
                 False, 1100.0, "1"),
                ("fetch", "http://web.test:8080/generate_204",
                 "URL attempt, 204 on loopback, first of its process (loads libcurl)", True,
                 None, "3"),
                ("fetch", "http://127.0.0.1:8444/", "URL attempt, server that never answers",
                 False, 3100.0, "3"),
            )
            for kind, target, label, expect, limit, curl_limit in cases:
                probe(kind, target)
                ours, base = [], []
                for _ in range(self.runs):
                    v, ok = probe(kind, target)
                    assert ok == expect, f"probe_tool {kind} {target}: pass={ok}"
                    ours.append({"v": v})
                    if curl_limit:
                        base.append({"v": curl(target if kind == "fetch"
                                               else "telnet://" + target, curl_limit)[0]})
                goal = ("below", limit) if limit else (None, None)
                if base:
                    self.pairs("8", f"{label} (ms)", ours, base, "v", "ms", 1,
                               f"`curl -m {curl_limit}`, whole process", goal=goal)
                else:
                    u = [r["v"] for r in ours]
                    self.row("8", f"{label} (ms)", self.fmt(u, 2), "", "", "", None)
        finally:
            servers.close()

    # ------------------------------------------------------------ the table

    @staticmethod
    def fmt(values, digits):
        f = f".{digits}f"
        return (f"{statistics.median(values):{f}} "
                f"[{min(values):{f}}–{max(values):{f}}]")

    def row(self, item, what, ours, base, ratio, goal, met):
        self.rows.append((item, what, ours, base, ratio, goal,
                          "" if met is None else ("met" if met else "**missed**")))

    def pairs(self, item, what, ours, base, key, unit, digits, base_name, goal, ratio=True):
        u = [r[key] for r in ours]
        b = [r[key] for r in base]
        ratios = [x / y for x, y in zip(u, b) if y]
        ratio_text = self.fmt(ratios, 2) if ratio and ratios else ""
        kind, limit = goal[:2]
        if kind == "ratio":
            met, goal_text = statistics.median(ratios) <= limit, f"ratio ≤ {limit}"
        elif kind == "below":
            met, goal_text = max(u) <= limit, (f"< {limit}%" if unit == "%"
                                               else f"≤ {limit:g} {unit}")
        elif kind == "median":
            met, goal_text = statistics.median(u) <= limit, f"median ≤ {limit:g} {unit}"
        elif kind == "median-vs-baseline":
            met, goal_text = statistics.median(u) <= statistics.median(b), "median ≤ baseline's"
        else:
            met, goal_text = None, ""
        if len(goal) > 2:
            goal_text = goal[2]
        self.row(item, what, self.fmt(u, digits), f"{self.fmt(b, digits)} ({base_name})",
                 ratio_text, goal_text, met)

    def table(self):
        lines = ["| # | Measure | Uplinker median [min–max] | Baseline median [min–max] | "
                 "Ratio, pairs: median [min–max] | Goal | |",
                 "|---|---|---|---|---|---|---|"]
        lines += ["| " + " | ".join(cell.replace("|", "\\|") for cell in r) + " |"
                  for r in self.rows]
        return "\n".join(lines)


# ---------------------------------------------------------------- the machine

def machine(load_start):
    def first(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip()
        except OSError:
            return "?"
    cpu_model = "?"
    for line in (read_proc("/proc/cpuinfo") or "").splitlines():
        if line.startswith("model name"):
            cpu_model = line.split(":", 1)[1].strip()
            break
    mem = re.search(r"MemTotal:\s+(\d+)", read_proc("/proc/meminfo") or "")
    version = lambda pkg: first(["dpkg-query", "-W", "-f", "${Version}", pkg]) or "?"
    return [
        ("CPU", f"{cpu_model}, {os.cpu_count()} cores"),
        ("Memory", f"{int(mem.group(1)) / 1024 / 1024:.0f} GiB" if mem else "?"),
        ("Kernel", platform.release()),
        ("System", f"Debian {(read_proc('/etc/debian_version') or '?').strip()}"),
        ("GTK", first(["pkg-config", "--modversion", "gtk+-3.0"])),
        ("WebKitGTK", first(["pkg-config", "--modversion", "webkit2gtk-4.1"])),
        ("X server", f"Xvfb {version('xvfb')}, openbox {version('openbox')}"),
        ("Load average (1 min)", f"{load_start:.1f} at the start of the run, "
                                 f"{os.getloadavg()[0]:.1f} at its end"),
        ("Compiler", first(["c++", "--version"]).splitlines()[0] if first(["c++", "--version"])
         else "?"),
    ]


def document(bench, args, took, build_type, commit, load_start):
    out = [
        "# Benchmarks",
        "",
        "What a run of Uplinker costs, measured against a bare GTK 3 window and against the "
        "shell loop people write instead. Written by `bench/run`; the figures below are from "
        f"its last run (commit {commit}, {build_type} build, {args.runs} runs of each kind, "
        f"{took / 60:.1f} min).",
        "",
        bench.table(),
        "",
        "Each cell is the median over the runs with the minimum and maximum in brackets. "
        "Uplinker and its baseline run alternately, one run each in turn, after one unmeasured "
        "run of each; a ratio is Uplinker's figure over the baseline's of the same pair.",
        "",
    ]
    if bench.notes:
        out += ["Notes from this run:", ""] + [f"- {n}" for n in bench.notes] + [""]
    findings = ROOT / "bench" / "findings.md"
    if findings.exists():
        out += [findings.read_text().rstrip(), ""]
    out += ["## Machine", "", "| | |", "|---|---|"]
    out += [f"| {k} | {v} |" for k, v in machine(load_start)]
    out += ["", (ROOT / "bench" / "method.md").read_text().rstrip(), ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle", type=float, default=60.0, help="idle window in s")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--output", type=Path)
    parser.add_argument("--only", default="1,3,4,6,7,8",
                        help="items to measure: 1 (start and memory), 3 (idle and ticks), "
                             "4 (reaction), 6 (message window), 7 (echo), "
                             "8 (connection and URL)")
    parser.add_argument("--build-type", default="RelWithDebInfo")
    parser.add_argument("--nice", type=int, default=-10,
                        help="niceness of the benchmark and all it starts (default -10)")
    args = parser.parse_args()
    only = set(args.only.split(","))
    # Everything measured inherits this: other work on the machine then delays the X server,
    # the window manager and the programs less, on both sides of a comparison alike.
    os.setpriority(os.PRIO_PROCESS, 0, args.nice)

    began = time.monotonic()
    load_start = os.getloadavg()[0]
    work = Path(tempfile.mkdtemp(prefix="uplinker-bench-"))
    bench = Bench(args.build.resolve(), work, args.runs, args.seed)
    try:
        if "1" in only:
            bench.measure_start()
        if "3" in only:
            bench.measure_idle(args.idle)
        if "4" in only:
            bench.measure_reaction()
        if "6" in only:
            bench.measure_message()
        if "7" in only:
            bench.measure_echo()
        if "8" in only:
            bench.measure_connect_url()
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)
    took = time.monotonic() - began
    if bench.failures:
        bench.notes.append(f"{len(bench.failures)} run(s) were made again after their window "
                           "or stamp did not come: " + "; ".join(bench.failures) + ".")

    print(bench.table())
    for n in bench.notes:
        print(f"- {n}")
    if args.output:
        commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip() or "?"
        args.output.write_text(document(bench, args, took, args.build_type, commit,
                                        load_start))
        log(f"wrote {args.output}")


if __name__ == "__main__":
    main()
