"""Cancel and stop win over the run's acts, and an act once made stands.

A stop signal (SIGTERM, SIGHUP), Escape or a click on Cancel is sent at a moment timed to the
millisecond around the tick that acts: the time-out tick of an offline run whose failure
action is a reboot (no error page, so the request follows the tick at once), and the tick on
which an online run passes and starts its application. Whatever reached the program before
the act wins: no request and no start, exit 2. Whatever came after changes nothing: the act is
complete and the exit code is the act's (201, 1); the process never dies from the signal.

Runs go in parallel, each worker on an X display of its own (keys and clicks go to the focused
window). UPLINKER_RACE_RUNS sets the runs per stimulus and scenario (CI: 8, so 64 runs in
all); the table of offsets against outcomes is printed (pytest -s).
"""

import collections
import concurrent.futures
import ctypes
import os
import random
import re
import subprocess
import threading
import time

import pytest

from conftest import Display, Run, UPLINKER, needs_root, wait_for
from logind_util import StandInLogind, assert_private_system_bus

RUNS = int(os.environ.get("UPLINKER_RACE_RUNS", "8"))
WORKERS = int(os.environ.get("UPLINKER_RACE_WORKERS", "2"))
# Offsets of the stimulus from the acting tick's due time, in seconds.
EARLIEST, LATEST = -0.008, 0.012
# How much later than the act's true moment the test may see it: the stand-in logind stamps
# calls once Python has read them from its bus, and the application's file is written after
# an exec and a dynamic link. On a loaded machine either can come several milliseconds late
# (a stamp 5.4 ms after a stop whose run had sent its request before it was seen), so a
# stimulus closer to the act than this is not judged against it.
SEEN_LATE = {"time-out": 0.010, "success": 0.010}
STIMULI = ("SIGTERM", "SIGHUP", "Escape", "click")
REBOOT_OK = [("CanReboot", ""), ("Reboot", "False")]


class FakeInput:
    """Key presses and clicks through the XTEST extension, sent at once (no process start)."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display_name.encode())
        assert self.dpy, display_name
        self.escape = self.x11.XKeysymToKeycode(self.dpy, 0xFF1B)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def key(self):
        self.xtst.XTestFakeKeyEvent(self.dpy, self.escape, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, self.escape, 0, 0)
        self.reached()

    def click(self):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.reached()

    def reached(self):
        # Once the server has answered, it has handled the fake input and sent the events
        # it made to the focused window's client: they have reached the program.
        self.x11.XSync(self.dpy, 0)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class TitleSpy:
    """The window's title changes as the X server reports them, each with its arrival time."""

    def __init__(self, display, window):
        self.proc = subprocess.Popen(["xprop", "-spy", "-id", str(window), "_NET_WM_NAME"],
                                     env=display.env, stdout=subprocess.PIPE, text=True)
        self.seen = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        # The first line is the title as it was when the spy began, not a change.
        self.proc.stdout.readline()
        for line in self.proc.stdout:
            self.seen.append((time.monotonic(), line.strip()))

    def first_tick(self, timeout=10):
        """(arrival time, number) of the first tick seen to change the title."""
        def find():
            for t, line in self.seen:
                m = re.search(r" (\d+)\"$", line)
                if m:
                    return t, int(m.group(1))
            return None
        return wait_for(find, timeout, interval=0.002, what="a tick's title")

    def close(self):
        self.proc.kill()
        self.proc.wait()


def until(moment):
    """Sleeps until time.monotonic() reaches |moment|, the last 2 ms spinning."""
    while True:
        left = moment - time.monotonic()
        if left <= 0:
            return
        time.sleep(left - 0.002 if left > 0.003 else 0)


def one_run(scenario, stimulus, display, netns, tmp):
    """One timed run; returns (offset from the acting tick in s, outcome, detail)."""
    tmp.mkdir()
    logind = StandInLogind(tmp / "logind") if scenario == "time-out" else None
    listener = None
    started = tmp / "started"
    try:
        if scenario == "time-out":
            ns = netns.offline()
            ini = {"General": {"WaitTime": "2", "FailAction": "reboot"}, "Message": {}}
            env = {"DBUS_SYSTEM_BUS_ADDRESS": logind.address}
        else:
            # The connection stage passes on tick 1, the port is closed until the test opens
            # it, so tick 2 is the one that starts the application.
            ns = netns.online()
            ini = {"General": {"WaitTime": "0", "ConnectHost": "127.0.0.1:7079",
                               "Application": f"/usr/bin/touch {started}"}}
            env = {}
        run = Run(display, tmp, ini=ini, ns=ns, env=env)
        merged = dict(display.env, **run.env)
        assert_private_system_bus(merged, tmp, logind.bus if logind else None)
        window = run.window()
        spy = TitleSpy(display, window)
        fake = None
        if stimulus in ("Escape", "click"):
            display.run("xdotool", "windowactivate", "--sync", str(window), check=False)
            fake = FakeInput(display.name)
            if stimulus == "click":
                x, y, _, _ = run.geometry(window)
                fake.move(x + 148 + 37, y + 41 + 13)  # the middle of Cancel
        pid = run.program_pid()
        try:
            seen, number = spy.first_tick()
            # The tick that acts: the time-out's (W + 1 = 3), or the one after the port opens.
            acting = 3 if scenario == "time-out" else number + 1
            assert number < acting, f"tick {number} was the first seen"
            due = seen + (acting - number) * 1.0
            if scenario == "success":
                listener = subprocess.Popen(
                    ns.prefix() + ["/usr/bin/python3", "-c",
                                   "import socket,sys,time\n"
                                   "s=socket.socket();s.bind(('127.0.0.1',7079));s.listen(8)\n"
                                   "print('ready',flush=True);time.sleep(60)"],
                    stdout=subprocess.PIPE, text=True)
                assert listener.stdout.readline().strip() == "ready"
            offset = random.uniform(EARLIEST, LATEST)
            until(due + offset)
            if stimulus in ("SIGTERM", "SIGHUP"):
                try:
                    os.kill(pid, 15 if stimulus == "SIGTERM" else 1)
                except ProcessLookupError:
                    pass  # it had ended already
            elif stimulus == "Escape":
                fake.key()
            else:
                fake.click()
            sent = time.time()
            offset = time.monotonic() - due
        finally:
            spy.close()
            if fake:
                fake.close()
        code = run.wait(30)
        if scenario == "time-out":
            logind.settle()
            calls = logind.calls()
            stamps = [float(line.split()[0]) for line in logind._log_lines()[logind._setup_lines:]]
            act = stamps[0] if calls else None
            acted = calls == REBOOT_OK
            partial = calls == REBOOT_OK[:1]
            done_code = 201
        else:
            if code == 1:
                wait_for(started.exists, 5, what="the application's file")
            act = started.stat().st_mtime_ns / 1e9 if started.exists() else None
            acted, partial, done_code = act is not None, False, 1
        detail = f"exit {code}, act {'none' if act is None else f'{(sent - act) * 1e3:+.1f} ms'}"
        if code == 2 and act is None:
            outcome = "stopped"
        elif code == 2 and partial and sent >= act - SEEN_LATE[scenario]:
            outcome = "stopped between requests"
        elif code == 2 and partial:
            outcome = "FAULT: a request after the stop"
        elif code == done_code and acted and sent >= act - SEEN_LATE[scenario]:
            outcome = "acted, stimulus after"
        elif code == done_code and acted:
            outcome = "FAULT: acted though the stimulus came first"
        elif code == 2:
            outcome = "FAULT: acted after a stop"
        elif code < 0 or code > 128:
            outcome = "FAULT: died from a signal"
        else:
            outcome = "FAULT: other"
        return offset, outcome, detail
    finally:
        if listener:
            listener.kill()
            listener.wait()
        if logind:
            logind.close()


def table(results):
    bins = [(-1, -0.004), (-0.004, -0.002), (-0.002, 0), (0, 0.002), (0.002, 0.004),
            (0.004, 0.008), (0.008, 1)]
    rows = collections.OrderedDict()
    for (scenario, stimulus), offset, outcome, _ in results:
        for low, high in bins:
            if low <= offset < high:
                key = (scenario, stimulus, f"[{low * 1e3:+.0f}, {high * 1e3:+.0f}) ms")
                rows.setdefault(key, collections.Counter())[outcome] += 1
    lines = ["scenario | stimulus | offset from the acting tick | outcomes"]
    for (scenario, stimulus, span), counts in sorted(rows.items()):
        outcomes = ", ".join(f"{n} {o}" for o, n in sorted(counts.items()))
        lines.append(f"{scenario} | {stimulus} | {span} | {outcomes}")
    return "\n".join(lines)


@needs_root
def test_cancel_and_stop_win_over_every_act_and_an_act_stands(netns, tmp_path):
    if not UPLINKER.exists():
        pytest.fail(f"{UPLINKER} is not built")
    jobs = [(scenario, stimulus) for scenario in ("time-out", "success")
            for stimulus in STIMULI for _ in range(RUNS)]
    random.shuffle(jobs)
    displays = [Display() for _ in range(min(WORKERS, len(jobs)))]
    free = list(displays)
    lock = threading.Lock()

    def work(index, job):
        with lock:
            display = free.pop()
        try:
            return job, *one_run(*job, display, netns, tmp_path / f"race{index}")
        finally:
            with lock:
                free.append(display)

    try:
        with concurrent.futures.ThreadPoolExecutor(len(displays)) as pool:
            results = list(pool.map(work, range(len(jobs)), jobs))
    finally:
        for display in displays:
            display.close()
    print("\n" + table(results))
    faults = [(job, f"{offset * 1e3:+.2f} ms", outcome, detail)
              for job, offset, outcome, detail in results if outcome.startswith("FAULT")]
    assert not faults, "\n".join(map(str, faults))
