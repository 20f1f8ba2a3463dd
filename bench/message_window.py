#!/usr/bin/python3
"""Measures the message window: time from the time-out to the error page having loaded,
and the progress phase's start time and memory with and without the message-window helper.

Needs root (an offline network namespace), Xvfb and openbox. Usage:
    bench/message_window.py [BUILD_DIR] [RUNS] [NO_WEBKIT_BUILD_DIR]

Open time: from the progress window's status changing to the time-out text (watched with
xprop -spy, which stamps each change as it arrives) to the error page's load event, which
the page reports to a server inside the namespace. Both stamps use the system's monotonic
clock. The helper's start, the web engine's and the built-in page are included.

Start time: from starting the program to its progress window being mapped; RSS: the
program's resident memory 1.5 s later, in a run that never times out. "without WebKit" is
the executable of NO_WEBKIT_BUILD_DIR (a build configured where webkit2gtk-4.1 is not
found, so no helper exists) or, without it, this build's executable run from a
folder without the helper beside it.
"""

import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from conftest import Display, Namespaces, Run, wait_for  # noqa: E402
from message_util import PageServer, page, private_env  # noqa: E402

TIMED_OUT = "Timed out: Internet not Connected."


class TitleSpy:
    """Stamps every change of a window's title as xprop reports it."""

    def __init__(self, display, window):
        self.proc = subprocess.Popen(["xprop", "-spy", "-id", str(window), "_NET_WM_NAME"],
                                     env=display.env, stdout=subprocess.PIPE, text=True)
        self.changes = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.changes.append((time.monotonic(), line.strip()))

    def first(self, text):
        for when, line in self.changes:
            if text in line:
                return when
        return None

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def open_time(display, ns, server, tmp, exe):
    run = Run(display, tmp, ns=ns, exe=exe, env=private_env(tmp),
              ini={"General": {"WaitTime": 1},
                   "Message": {"Title": "Bench", "ErrorURL": server.url("p.html")}})
    try:
        try:
            window = run.window()
        except AssertionError:
            run.wait(5)
            raise AssertionError(f"the run ended early: {run.stderr}")
        spy = TitleSpy(display, window)
        seen = len(server.requests)
        wait_for(lambda: any(p == "/log?loaded" for _, p in server.requests[seen:]), 20,
                 what="the error page's load event")
        loaded = next(t for t, p in server.requests[seen:] if p == "/log?loaded")
        timed_out = spy.first(TIMED_OUT)
        spy.close()
        return loaded - timed_out
    finally:
        run.kill()


def visible_windows(display):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^uplinker$"],
                         env=display.env, capture_output=True, text=True).stdout
    return out.split()


def start_and_rss(display, ns, tmp, exe):
    # The previous run's windows must be gone, or they would count as this run's.
    wait_for(lambda: not visible_windows(display), 10, what="the last run's windows to go")
    old = set(visible_windows(display))
    before = time.monotonic()
    run = Run(display, tmp, ns=ns, exe=exe, env=private_env(tmp),
              ini={"General": {"WaitTime": 0}})
    try:
        wait_for(lambda: set(visible_windows(display)) - old, 20, interval=0.002,
                 what="the progress window")
        started = time.monotonic() - before
        pid = run.program_pid()
        time.sleep(1.5)
        status = Path(f"/proc/{pid}/status").read_text()
        rss_kb = int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1))
        maps = Path(f"/proc/{pid}/maps").read_text()
        assert "webkit" not in maps, "the web engine was loaded in the progress phase"
        return started, rss_kb / 1024
    finally:
        run.kill()


def summary(name, values, unit, digits=0):
    values = sorted(values)
    f = f".{digits}f"
    print(f"{name}: median {statistics.median(values):{f}} {unit}, range "
          f"{values[0]:{f}}-{values[-1]:{f}} {unit}, n={len(values)}: "
          + " ".join(f"{v:{f}}" for v in values))


def main():
    build = (Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    exe = build / "uplinker"
    work = Path(tempfile.mkdtemp(prefix="uplinker-bench-"))
    bare = work / "bare"
    bare.mkdir()
    if len(sys.argv) > 3:
        shutil.copy2(Path(sys.argv[3]).resolve() / "uplinker", bare / "uplinker")
    else:
        shutil.copy2(exe, bare / "uplinker")

    display = Display()
    spaces = Namespaces()
    server = None
    try:
        ns = spaces.offline()
        site = work / "site"
        site.mkdir()
        (site / "p.html").write_text(page(script="window.addEventListener('load', function () {"
                                                 " fetch('/log?loaded'); });"))
        server = PageServer(ns, site)
        counter = iter(range(10 ** 6))

        def tmp():
            d = work / f"run{next(counter)}"
            d.mkdir()
            return d

        # One unmeasured run of each kind warms the disk cache.
        open_time(display, ns, server, tmp(), exe)
        start_and_rss(display, ns, tmp(), exe)
        start_and_rss(display, ns, tmp(), bare / "uplinker")

        opens, with_module, without_module = [], [], []
        for _ in range(runs):
            opens.append(open_time(display, ns, server, tmp(), exe) * 1000)
            with_module.append(start_and_rss(display, ns, tmp(), exe))
            without_module.append(start_and_rss(display, ns, tmp(), bare / "uplinker"))
        summary("time-out to error page loaded", opens, "ms")
        summary("start to progress window, with helper", [s * 1000 for s, _ in with_module],
                "ms")
        summary("start to progress window, without WebKit",
                [s * 1000 for s, _ in without_module], "ms")
        summary("RSS in the progress phase, with helper", [r for _, r in with_module], "MiB", 1)
        summary("RSS in the progress phase, without WebKit", [r for _, r in without_module],
                "MiB", 1)
    finally:
        if server:
            server.close()
        spaces.cleanup()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
