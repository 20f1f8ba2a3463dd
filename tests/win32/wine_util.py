"""Helpers for the Windows program's end-to-end tests: Uplinker.exe under Wine.

scripts/test-win32 runs these tests as root inside a network namespace of its own: loopback,
and a veth interface holding 192.0.2.10/24 with the default route, whose peer sits in a
second namespace that answers nothing, so that nothing sent leaves the two. Here: the Wine
prefix and its server, the program in a test's own directory with its settings file, its
runs, its windows as X shows them, and clicks and key presses.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("UPLINKER_BUILD_WIN32", ROOT / "build-win32"))
WINE = os.environ.get("UPLINKER_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("UPLINKER_WINESERVER", "/usr/lib/wine/wineserver")
PROGRAM = BUILD / "Uplinker.exe"
UNIT_TESTS = BUILD / "unit_tests.exe"
LAUNCH_PROBE = BUILD / "launch_probe.exe"

# The address the namespace holds, and one on the same network that nothing answers.
LOCAL_ADDRESS = "192.0.2.10"
SILENT_ADDRESS = "192.0.2.99"

# Wine's WinINet reads the proxy variables too: runs given these go direct.
DIRECT = {"http_proxy": "", "https_proxy": "", "HTTP_PROXY": "", "HTTPS_PROXY": "",
          "no_proxy": ""}

# Wine's first start offers to install the web engine and the .NET runtime: neither exists
# here, so both stay off.
DLL_OVERRIDES = "mscoree,mshtml="


def wait_until(condition, timeout, interval=0.1):
    """Polls |condition| until it gives something true, for at most |timeout| seconds; returns
    that value, or the last false one."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def windows_path(path):
    """The Wine name of a Unix path (drive Z: is the Unix root)."""
    return "Z:" + str(path).replace("/", "\\")


class Wine:
    """A Wine prefix with its server kept running for the whole session."""

    def __init__(self, prefix, display):
        self.prefix = Path(prefix)
        self.display = display
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES=DLL_OVERRIDES, DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)

    def run(self, args, timeout=120, env=None):
        # Output goes through a file, not a pipe: a Wine process can leave long-lived
        # helpers (the desktop process) behind that hold on to its standard output.
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([WINE, *map(str, args)], env=env or self.env, timeout=timeout,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            out.seek(0)
            done.stdout = out.read().decode(errors="replace")
        return done

    def boot(self):
        started = time.monotonic()
        # Making a prefix takes a minute on a busy machine with two cores, and more at worst.
        self.run(["wineboot", "--init"], timeout=900)
        # A crash must show up as a failed test, not as a dialog that waits for a click.
        self.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")
        # Written out, so that copies of the prefix are complete.
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300, stdout=subprocess.DEVNULL)
        self.boot_seconds = time.monotonic() - started
        # From now on one server serves every run of the session.
        subprocess.run([WINESERVER, "-p"], env=self.env, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def shutdown(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60)

    def reg_add(self, key, name, kind, data):
        done = self.run(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f", "/reg:64"])
        assert done.returncode == 0, done.stdout

    def reg_delete(self, key):
        self.run(["reg", "delete", key, "/f", "/reg:64"])


# ------------------------------------------------------------------------------ X windows

WINDOW_LINE = re.compile(
    r'^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)')


class Window:
    def __init__(self, wid, name, cls, width, height, x, y):
        self.id, self.name, self.cls = wid, name, cls
        self.width, self.height, self.x, self.y = width, height, x, y

    def __repr__(self):
        return f"<{self.id} {self.name!r} {self.width}x{self.height}+{self.x}+{self.y}>"


def _x(display, *args, timeout=10):
    return subprocess.run(list(args), env=dict(os.environ, DISPLAY=display), timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          errors="replace")


def windows(display, cls="uplinker.exe"):
    """The program's top-level windows that are on screen."""
    tree = _x(display, "xwininfo", "-root", "-children").stdout
    found = []
    for line in tree.splitlines():
        m = WINDOW_LINE.match(line)
        if not m or m.group(3) != cls:
            continue
        wid, name, _, width, height, x, y = m.groups()
        if int(width) <= 1 or int(height) <= 1:
            continue
        info = _x(display, "xwininfo", "-id", wid).stdout
        if "Map State: IsViewable" not in info:
            continue
        ax = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        ay = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        found.append(Window(wid, name, m.group(3), int(width), int(height), ax, ay))
    return found


def window_property(display, window, name):
    """The text xprop shows for one property of |window|."""
    return _x(display, "xprop", "-id", window.id, name).stdout


# The progress window's title is its status line; with the default texts it begins with one
# of these. (A window without a title is taken for it too.)
STATUS_TEXTS = ("Checking for Internet Conneciton...", "Checking IP address...",
                "Resolving Host...", "Pinging Host...", "Connecting to Host...",
                "Checking URL...", "Internet Connected.",
                "Starting Application...", "Timed out: Internet not Connected.",
                "Internet Connection Check Canceled.")


def is_progress_window(window):
    return window.name is None or window.name.startswith(STATUS_TEXTS)


def tick(window):
    """The tick count that the progress window's status line ends with, or 0 before any."""
    last = (window.name or "").rpartition(" ")[2]
    return int(last) if last.isdigit() else 0


def click(display, x, y):
    _x(display, "xdotool", "mousemove", str(x), str(y), "click", "1")


def press(display, window, key):
    _x(display, "xdotool", "windowfocus", "--sync", window.id)
    _x(display, "xdotool", "key", key)


# ------------------------------------------------------------------------------ program runs

class Run:
    """One run of Uplinker.exe."""

    def __init__(self, wine, process, started):
        self.wine = wine
        self.process = process
        self.started = started
        self.ended = None

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        self.ended = time.monotonic()
        # The process's exit status carries the low 8 bits of the exit code.
        return code

    @property
    def seconds(self):
        return (self.ended or time.monotonic()) - self.started

    def alive(self):
        return self.process.poll() is None

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait(10)

    def windows(self):
        return windows(self.wine.display)

    def wait_for_window(self, predicate=lambda w: True, timeout=60):
        """The first window on screen that |predicate| accepts, with the span in which it came:
        not before |not_before| (the start of the last look that missed it, or the run's
        start) and by |seen| (the end of the look that found it). Start-up under Wine can take
        many seconds on a busy machine, hence the generous time limit."""
        not_before = self.started
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            looked = time.monotonic()
            for window in self.windows():
                if predicate(window):
                    window.not_before, window.seen = not_before, time.monotonic()
                    return window
            if not self.alive():
                break
            not_before = looked
            time.sleep(0.05)
        return None

    def progress_window(self, timeout=60):
        return self.wait_for_window(is_progress_window, timeout)

    def wait_for_tick(self, count, timeout=60):
        """The progress window once its status line shows tick |count| or a later one. A tick
        shown is proof that the window's message loop has run since whatever came before."""
        return self.wait_for_window(lambda w: is_progress_window(w) and tick(w) >= count,
                                    timeout)


class Program:
    """Uplinker.exe copied into a test's own directory, beside its settings file."""

    def __init__(self, wine, directory):
        self.wine = wine
        self.dir = Path(directory)
        self.exe = self.dir / "Uplinker.exe"
        shutil.copy(PROGRAM, self.exe)
        self.runs = []

    def write_ini(self, text, name="Uplinker.ini"):
        path = self.dir / name
        path.write_bytes(text.replace("\n", "\r\n").encode())
        return path

    def start(self, *args, env=None, command=None, stderr=None):
        """Starts a run; its standard error goes to the file |stderr| when given (Wine's
        traces, which WINEDEBUG in |env| turns on)."""
        environment = dict(self.wine.env, **(env or {}))
        argv = command or [WINE, str(self.exe), *args]
        with open(stderr or os.devnull, "wb") as err:
            process = subprocess.Popen(argv, env=environment, cwd=self.dir,
                                       stdout=subprocess.DEVNULL, stderr=err)
        run = Run(self.wine, process, time.monotonic())
        self.runs.append(run)
        return run

    def run(self, *args, timeout=60, env=None):
        run = self.start(*args, env=env)
        return run.wait(timeout), run
