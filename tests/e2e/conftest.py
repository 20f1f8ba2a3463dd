"""End-to-end harness: the real program under Xvfb, in network namespaces made here.

Fixtures:
  display     a private Xvfb display (session-wide) with openbox managing it
  netns       a factory for network namespaces: netns.offline(), netns.online()
  uplinker    a factory that starts the program with its own settings, registry files,
              session bus and (optionally) network namespace: uplinker(ini=..., args=[...])
"""

import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from xserver import socket_path, start_xvfb  # noqa: E402
BUILD = Path(os.environ.get("UPLINKER_BUILD", ROOT / "build"))
UPLINKER = BUILD / "uplinker"

is_root = os.geteuid() == 0
needs_root = pytest.mark.skipif(not is_root, reason="needs root (network namespaces)")


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls |predicate| until it returns a true value; fails the test after |timeout| s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------- display

class Display:
    def __init__(self):
        self.xvfb, number = start_xvfb("1280x800x24")
        self.socket = socket_path(number)
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        # A window manager makes frames, stacking and close requests real.
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.xprop_root(), 10,
                 what="openbox")

    def run(self, *cmd, check=True):
        return subprocess.run(list(cmd), env=self.env, check=check, capture_output=True,
                              text=True).stdout

    def xprop_root(self):
        return subprocess.run(["xprop", "-root"], env=self.env, capture_output=True,
                              text=True).stdout

    def screenshot(self, path, window=None):
        self.run("import", "-window", str(window) if window else "root", str(path))
        return path

    def close(self):
        for proc in (self.wm, self.xvfb):
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()


@pytest.fixture(scope="session")
def display():
    d = Display()
    yield d
    d.close()


# ---------------------------------------------------------------- network namespaces

_ns_counter = itertools.count(1)


class Namespace:
    """A network namespace of this test run; |peer| is the router end of an online one."""

    def __init__(self, name, address=None, gateway=None, peer=None, link=None):
        self.name, self.address, self.gateway, self.peer, self.link = (
            name, address, gateway, peer, link)

    def exec(self, *cmd, check=True):
        return subprocess.run(["ip", "netns", "exec", self.name, *cmd], check=check,
                              capture_output=True, text=True)

    def prefix(self):
        return ["ip", "netns", "exec", self.name]


class Namespaces:
    def __init__(self):
        self.names = []

    def _add(self):
        n = next(_ns_counter)
        name = f"upl{os.getpid()}n{n}"
        subprocess.run(["ip", "netns", "add", name], check=True)
        self.names.append(name)
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        # Name look-ups inside stay inside: no server is reachable but the namespace's own.
        etc = Path("/etc/netns") / name
        etc.mkdir(parents=True, exist_ok=True)
        (etc / "resolv.conf").write_text("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        return name, n

    def offline(self):
        """Only lo: not connected."""
        name, _ = self._add()
        return Namespace(name)

    def online(self, default_route=True, link_up=True):
        """A veth pair to a router namespace, 198.18.N.2/24 here and .1 there."""
        name, n = self._add()
        peer, _ = self._add()
        net = f"198.18.{n % 250}"
        subprocess.run(["ip", "link", "add", "eth0", "netns", name, "type", "veth", "peer",
                        "name", "eth0", "netns", peer], check=True)
        subprocess.run(["ip", "-n", peer, "addr", "add", f"{net}.1/24", "dev", "eth0"], check=True)
        subprocess.run(["ip", "-n", peer, "link", "set", "eth0", "up"], check=True)
        subprocess.run(["ip", "-n", name, "addr", "add", f"{net}.2/24", "dev", "eth0"], check=True)
        if link_up:
            subprocess.run(["ip", "-n", name, "link", "set", "eth0", "up"], check=True)
            if default_route:
                subprocess.run(["ip", "-n", name, "route", "add", "default", "via", f"{net}.1"],
                               check=True)
        return Namespace(name, address=f"{net}.2", gateway=f"{net}.1", peer=peer, link="eth0")

    def cleanup(self):
        for name in reversed(self.names):
            subprocess.run(["ip", "netns", "del", name], check=False)
            shutil.rmtree(Path("/etc/netns") / name, ignore_errors=True)


@pytest.fixture
def netns():
    if not is_root:
        pytest.skip("needs root (network namespaces)")
    spaces = Namespaces()
    yield spaces
    spaces.cleanup()


# ---------------------------------------------------------------- the program

def reg_file(root, values, header="REGEDIT4"):
    """Registry export text: |values| maps section -> {name: text}."""
    hive = {"machine": "HKEY_LOCAL_MACHINE", "user": "HKEY_CURRENT_USER"}[root]
    lines = [header, ""]
    for section, entries in values.items():
        lines.append(f"[{hive}\\Software\\Velmora\\Uplinker\\{section}]")
        for name, text in entries.items():
            escaped = text.replace("\\", "\\\\").replace('"', '\\"')
            lines.append(f'"{name}"="{escaped}"')
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


def ini_text(settings):
    """INI text from {section: {key: value}}; a str is used as it is."""
    if isinstance(settings, str):
        return settings
    out = []
    for section, entries in settings.items():
        out.append(f"[{section}]")
        out += [f"{k}={v}" for k, v in entries.items()]
    return "\n".join(out) + "\n"


class Run:
    """One run of the program. Its window title mirrors the status line."""

    def __init__(self, display, tmp, args=(), ini=None, machine=None, user=None, ns=None,
                 env=None, ini_option=True, session_bus=True, exe=None, cwd=None):
        self.display = display
        self.tmp = tmp
        config_home, config_dirs = tmp / "config", tmp / "xdg"
        (config_home / "velmora").mkdir(parents=True, exist_ok=True)
        (config_dirs / "velmora").mkdir(parents=True, exist_ok=True)
        if machine is not None:
            text = machine if isinstance(machine, (str, bytes)) else reg_file("machine", machine)
            mode = "wb" if isinstance(text, bytes) else "w"
            with open(config_dirs / "velmora" / "uplinker.reg", mode) as f:
                f.write(text)
        if user is not None:
            text = user if isinstance(user, (str, bytes)) else reg_file("user", user)
            mode = "wb" if isinstance(text, bytes) else "w"
            with open(config_home / "velmora" / "uplinker.reg", mode) as f:
                f.write(text)
        argv = [str(exe or UPLINKER)]
        if ini is not None:
            self.ini_path = tmp / "Uplinker.ini"
            self.ini_path.write_text(ini_text(ini))
            if ini_option:
                argv.append(f"-ini:{self.ini_path}")
        argv += list(args)
        self.env = dict(display.env if display else os.environ,
                        XDG_CONFIG_HOME=str(config_home), XDG_CONFIG_DIRS=str(config_dirs),
                        NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # Never the machine's own system bus: a failure action must not reach the real logind.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={tmp}/no-system-bus"
        if display is None:
            self.env.pop("DISPLAY", None)
        # None unsets a variable.
        self.env.update(env or {})
        for name in [k for k, v in self.env.items() if v is None]:
            del self.env[name]
        cmd = argv
        if session_bus:
            cmd = ["dbus-run-session", "--"] + cmd
        if ns is not None:
            cmd = ns.prefix() + cmd
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, env=self.env, cwd=cwd or tmp,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        self._window = None
        self.stdout = self.stderr = None

    # -- process

    def wait(self, timeout=30):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"uplinker did not end within {timeout}s")
        self.stdout, self.stderr = out.decode(errors="replace"), err.decode(errors="replace")
        return self.proc.returncode

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def program_pid(self, timeout=10):
        """The pid of uplinker itself (below ip netns exec and dbus-run-session)."""
        return wait_for(self._find_program_pid, timeout, what="the uplinker process")

    def _find_program_pid(self):
        parents = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            parents[int(entry)] = (ppid, comm)
        for pid, (ppid, comm) in parents.items():
            if comm != "uplinker":
                continue
            p = pid
            while p in parents and p != self.proc.pid:
                p = parents[p][0]
            if p == self.proc.pid:
                return pid
        return None

    # -- the progress window

    def window(self, timeout=10):
        """This run's progress window's X id, once it is mapped."""
        if self._window is None:
            def find():
                if not self.running():
                    raise AssertionError(f"uplinker ended with {self.proc.returncode} "
                                         "before its window appeared")
                pid = self._find_program_pid()
                if pid is None:
                    return None
                ids = self.find_windows(str(pid), by="pid")
                return ids[0] if ids else None
            self._window = wait_for(find, timeout, what="the progress window")
        return self._window

    def find_windows(self, pattern, by="name"):
        """Visible windows whose name (or class, or pid) matches |pattern|."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", f"--{by}", pattern],
                             env=self.display.env, capture_output=True, text=True).stdout
        return [int(x) for x in out.split()]

    def title(self, window=None):
        return self.display.run("xdotool", "getwindowname", str(window or self.window()),
                                check=False).strip()

    def wait_title(self, pattern, timeout=10, window=None):
        regex = re.compile(pattern)
        return wait_for(lambda: regex.search(self.title(window)) and self.title(window),
                        timeout, what=f"title matching {pattern!r}")

    def geometry(self, window=None):
        """(x, y, width, height) of the window's outer top-left and client size."""
        out = self.display.run("xwininfo", "-id", str(window or self.window()))
        field = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def click(self, x, y, window=None, button=1):
        """A real click at window-relative |x|, |y|."""
        self.display.run("xdotool", "mousemove", "--window", str(window or self.window()),
                         str(x), str(y), "click", str(button))

    def key(self, *keys, window=None):
        """Real key presses into |window| (focused first): GTK ignores sent events."""
        w = str(window or self.window())
        self.display.run("xdotool", "windowactivate", "--sync", w, check=False)
        self.display.run("xdotool", "windowfocus", "--sync", w, check=False)
        self.display.run("xdotool", "key", *keys)

    def record_titles(self, duration, window=None, interval=0.05):
        """(elapsed s, title) for each change of the window title over |duration| s."""
        seen, last = [], None
        end = time.monotonic() + duration
        while time.monotonic() < end and self.running():
            t = self.title(window)
            if t != last:
                seen.append((time.monotonic() - self.started, t))
                last = t
            time.sleep(interval)
        return seen


@pytest.fixture
def uplinker(display, tmp_path):
    if not UPLINKER.exists():
        pytest.fail(f"{UPLINKER} is not built")
    runs = []
    counter = itertools.count()

    def start(**kwargs):
        tmp = tmp_path / f"run{next(counter)}"
        tmp.mkdir()
        run = Run(kwargs.pop("display", display), tmp, **kwargs)
        runs.append(run)
        return run

    yield start
    for run in runs:
        if run.running():
            run.kill()


@pytest.fixture
def site(netns, tmp_path):
    """An offline namespace with a page server in it: site.ns, site.dir, site.server."""
    from message_util import PageServer
    s = types.SimpleNamespace(ns=netns.offline(), dir=tmp_path / "site")
    s.dir.mkdir()
    s.server = PageServer(s.ns, s.dir)
    yield s
    s.server.close()
