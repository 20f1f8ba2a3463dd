"""Helpers for the message-window tests: a page server inside the program's network
namespace, timed-out runs, and looking at and clicking into the message window.

Run as a script, this file is the page server itself:
    message_util.py serve DIR
It prints its port on the first line, then one line per request: "<monotonic s> <path>".
"""

import re
import subprocess
import sys
import threading
import time
from pathlib import Path

from proc_util import end_process

HERE = Path(__file__).resolve()

# A page with the two ids at known places: the tests click at these client coordinates.
OK_AT = (60, 40)
CANCEL_AT = (220, 40)
OK_RGB = (0x22, 0xcc, 0x44)

STYLE = """
  body { margin: 0; background: #ffffff; }
  .box { position: absolute; width: 120px; height: 40px; top: 20px; }
  #ButtonOK { left: 0px; background: #22cc44; }
  #ButtonCancel { left: 160px; background: #cc2244; }
"""


def page(body="", script="", title="Page title"):
    """An error page with ButtonOK and ButtonCancel at OK_AT and CANCEL_AT, plus |body|."""
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title><style>{STYLE}</style></head>
<body>
<div id="ButtonOK" class="box"></div>
<div id="ButtonCancel" class="box"></div>
{body}
<script>{script}</script>
</body></html>
"""


# ---------------------------------------------------------------- the page server

class PageServer:
    """Serves the files of |root| on 127.0.0.1 inside namespace |ns| and logs each request."""

    def __init__(self, ns, root):
        self.root = Path(root)
        self.proc = subprocess.Popen(
            ns.prefix() + ["/usr/bin/python3", str(HERE), "serve", str(self.root)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline())
        self.requests = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            when, path = line.rstrip("\n").split(" ", 1)
            with self._lock:
                self.requests.append((float(when), path))

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    def paths(self):
        with self._lock:
            return [p for _, p in self.requests]

    def wait_request(self, pattern, timeout=10):
        """The time of the first request whose path matches |pattern|."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                for when, path in self.requests:
                    if regex.search(path):
                        return when
            time.sleep(0.02)
        raise AssertionError(f"no request matching {pattern!r} in {self.paths()}")

    def close(self):
        end_process(self.proc)


def serve(root):
    from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

    # Requests are handled on threads of their own: print() writes the text and its newline
    # separately, so two requests at once could share a line and leave an empty one.
    out = threading.Lock()

    class Handler(SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def log_message(self, *args):
            pass

        def do_GET(self):
            with out:
                sys.stdout.write(f"{time.monotonic():.6f} {self.path}\n")
                sys.stdout.flush()
            if self.path.startswith("/log"):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                return
            super().do_GET()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


# ---------------------------------------------------------------- runs

def message_ini(url, title="Offline page", **message):
    """Settings for a run that times out on its second tick and opens |url|."""
    general = {"WaitTime": 1}
    general.update(message.pop("general", {}))
    section = {"Title": title, "ErrorURL": url}
    section.update(message)
    return {"General": general, "Message": section}


def private_env(tmp):
    """Home, cache and data folders of the run's own, and a system bus where nothing listens
    (the failure action stays empty, but nothing may reach the real system bus)."""
    env = {}
    for name in ("home", "cache", "data", "runtime"):
        (tmp / name).mkdir(mode=0o700, exist_ok=True)
    env["HOME"] = str(tmp / "home")
    # As in a desktop session: the session's services keep their sockets and flags here.
    env["XDG_RUNTIME_DIR"] = str(tmp / "runtime")
    env["XDG_CACHE_HOME"] = str(tmp / "cache")
    env["XDG_DATA_HOME"] = str(tmp / "data")
    env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={tmp}/no-system-bus"
    return env


def message_window(run, title="Offline page", timeout=20):
    """The message window's X id once it is mapped (found by its caption)."""
    from conftest import wait_for

    def find():
        if not run.running():
            raise AssertionError(f"uplinker ended with {run.proc.returncode} before the "
                                 "message window appeared")
        ids = run.find_windows(f"^{re.escape(title)}")
        return ids[0] if ids else None
    return wait_for(find, timeout, what="the message window")


def pixel(display, window, x, y):
    """The colour at client coordinates |x|, |y| of |window| as (r, g, b)."""
    out = subprocess.run(["import", "-window", str(window), "-crop", f"1x1+{x}+{y}",
                          "-depth", "8", "txt:-"], env=display.env, capture_output=True,
                         text=True).stdout
    m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1] if out else "")
    return tuple(int(v) for v in m.groups()) if m else None


def wait_pixel(display, window, x, y, rgb, timeout=15):
    from conftest import wait_for
    return wait_for(lambda: pixel(display, window, x, y) == rgb, timeout, interval=0.05,
                    what=f"colour {rgb} at {x},{y}")


def ppm_pixels(ppm):
    """(width, height, pixels) of a binary PPM image, three bytes a pixel."""
    magic, width, height, maxval, pixels = ppm.split(maxsplit=4)
    assert (magic, maxval) == (b"P6", b"255")
    return int(width), int(height), pixels


def has_vertical_bar(ppm, rgb, length=20):
    """Whether the PPM image shows a solid vertical run of colour |rgb| at least |length|
    pixels long (a box's coloured left border)."""
    width, height, pixels = ppm_pixels(ppm)
    colour = bytes(rgb)
    for x in range(width):
        run_length = 0
        for y in range(height):
            at = 3 * (y * width + x)
            run_length = run_length + 1 if pixels[at:at + 3] == colour else 0
            if run_length >= length:
                return True
    return False


def frame_extents(display, window):
    out = display.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
    m = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)


def outer_geometry(run, window):
    """(x, y, width, height) of the window with the window manager's frame."""
    x, y, w, h = run.geometry(window)
    left, right, top, bottom = frame_extents(run.display, window)
    return x - left, y - top, w + left + right, h + top + bottom


def click_at(display, x, y, button=1):
    """A real click (XTEST) at screen coordinates."""
    # No --sync: it waits for a motion, and there is none when the pointer is already there.
    display.run("xdotool", "mousemove", str(x), str(y), "click", str(button))


def click_client(run, window, x, y, button=1):
    wx, wy, _, _ = run.geometry(window)
    click_at(run.display, wx + x, wy + y, button)


def close_box(run, window):
    """Clicks the close box of the window manager's title bar (right end)."""
    x, y, w, _ = outer_geometry(run, window)
    _, right, top, _ = frame_extents(run.display, window)
    click_at(run.display, x + w - right - 9, y + top // 2)


def press(run, window, *keys):
    """Real key presses (XTEST) into |window| after activating it."""
    run.display.run("xdotool", "windowactivate", "--sync", str(window), check=False)
    run.display.run("xdotool", "key", "--delay", "30", *keys)


def child_pids(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True,
                         text=True).stdout
    return [int(p) for p in out.split()]


def descendants(pid):
    """Every process below |pid|, children first."""
    found, queue = [], [pid]
    while queue:
        children = child_pids(queue.pop(0))
        found += children
        queue += children
    return found


def helper_pids(pid):
    """The message-window helper among |pid|'s children: the process with the web view."""
    return [p for p in child_pids(pid) if process_name(p) == "uplinker-message"]


def process_name(pid):
    try:
        return Path(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()).name
    except (OSError, UnicodeDecodeError):
        return None


def is_web_process(pid):
    try:
        return b"WebKitWebProcess" in Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return False


def web_processes(pid):
    """The web engine's page processes below |pid| (they are its helper's children)."""
    return [p for p in descendants(pid) if is_web_process(p)]


def maps_have(pid, text):
    try:
        return text in Path(f"/proc/{pid}/maps").read_text()
    except OSError:
        return False


def viewable_override_redirect(display):
    """Ids of mapped override-redirect top-level windows: menus and tooltips."""
    out = display.run("xwininfo", "-root", "-children")
    found = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
        info = display.run("xwininfo", "-id", wid, check=False)
        if "IsViewable" in info and re.search(r"Override Redirect State: yes", info):
            found.append(wid)
    return found


if __name__ == "__main__" and len(sys.argv) == 3 and sys.argv[1] == "serve":
    serve(sys.argv[2])
