"""The Wayland backend, where no X display can be opened: both windows under a kiosk
compositor on its headless backend with its X server out of reach, looked at through
screenshots, and the exit codes of such runs."""

import os
import shlex
import shutil
import signal
import subprocess

import pytest

from conftest import UPLINKER, wait_for
from message_util import CANCEL_AT, OK_AT, OK_RGB, page
from probes_util import NOBODY, runnable_by_anyone
from test_faults import readable_dir
from test_service import descendants

__all__ = ["readable_dir"]  # a fixture, used by name

pytestmark = pytest.mark.skipif(not (shutil.which("cage") and shutil.which("grim")),
                                reason="needs cage (a kiosk compositor) and grim")

CANCEL_RGB = (0xcc, 0x22, 0x44)


def as_nobody(*argv):
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]


class Kiosk:
    """One run of the program as the only client of cage, as an unprivileged user. The
    program gets no DISPLAY, so the compositor's X server is never reached: it sees a
    Wayland-only session. Its exit code and standard error are kept in files."""

    def __init__(self, directory, ns, ini, args=()):
        self.dir = directory
        program = runnable_by_anyone(UPLINKER, directory)
        shutil.copy2(UPLINKER.parent / "uplinker-message", directory)
        self.runtime = directory / "runtime"
        self.runtime.mkdir(mode=0o700)
        os.chown(self.runtime, NOBODY, NOBODY)
        (directory / "out").mkdir(mode=0o777)
        os.chmod(directory / "out", 0o777)
        (directory / "Uplinker.ini").write_text(ini)
        (directory / "Uplinker.ini").chmod(0o644)
        script = directory / "session"
        script.write_text(
            "#!/bin/sh\nunset DISPLAY GDK_BACKEND\n"
            f"{shlex.quote(str(program))} -ini:{directory}/Uplinker.ini "
            f"{' '.join(shlex.quote(a) for a in args)} 2>{directory}/out/stderr\n"
            f"echo $? >{directory}/out/rc\nsleep 60\n")
        script.chmod(0o755)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": str(directory),
                    "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless",
                    "WLR_LIBINPUT_NO_DEVICES": "1", "NO_AT_BRIDGE": "1",
                    "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={directory}/no-bus"}
        # A sanitized build's settings (suppressions, where reports go) reach the program.
        self.env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        self.cage = subprocess.Popen(ns.prefix() + as_nobody("cage", "--", str(script)),
                                     env=self.env, cwd=directory, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.shots = 0

    def program_pid(self):
        return wait_for(lambda: [p for p, c in descendants(self.cage.pid).items()
                                 if c == "uplinker"], 20, what="uplinker under cage")[0]

    def screenshot(self):
        """The compositor's output as (width, height, rgb bytes); the PNG stays in out/."""
        self.shots += 1
        png = self.dir / "out" / f"shot{self.shots}.png"
        subprocess.run(as_nobody("grim", str(png)), check=True, timeout=10,
                       env=dict(self.env, WAYLAND_DISPLAY="wayland-0"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ppm = subprocess.run(["convert", str(png), "ppm:-"], check=True,
                             capture_output=True).stdout
        magic, width, height, depth, data = ppm.split(maxsplit=4)
        assert magic == b"P6" and depth == b"255"
        return int(width), int(height), data

    def wait_for_screen(self, predicate, what, timeout=30):
        def look():
            try:
                shot = self.screenshot()
            except subprocess.CalledProcessError:  # the compositor is not up yet
                return None
            return predicate(*shot) and shot
        return wait_for(look, timeout, interval=0.3, what=what)

    def exit_code(self, timeout=30):
        rc = self.dir / "out" / "rc"
        # The shell creates the file before it writes the code: the line is there once it ends.
        written = wait_for(lambda: rc.exists() and rc.read_text().endswith("\n") and
                           rc.read_text(), timeout, what="the program to end")
        return int(written)

    def stderr(self):
        return (self.dir / "out" / "stderr").read_text()

    def close(self):
        os.killpg(self.cage.pid, signal.SIGKILL)
        self.cage.wait()


def pixel(shot, x, y):
    width, _, data = shot
    i = 3 * (y * width + x)
    return tuple(data[i:i + 3])


def count(shot, rgb):
    _, _, data = shot
    want = bytes(rgb)
    return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == want)


def find(shot, rgb):
    """The top-left corner of the first run of |rgb| pixels."""
    width, _, data = shot
    i = data.find(bytes(rgb))
    while i % 3:
        i = data.find(bytes(rgb), i + 1)
    return (i // 3) % width, (i // 3) // width


def light(rgb):
    return min(rgb) > 200


@pytest.fixture
def kiosk(readable_dir):
    started = []

    def start(*args, **kwargs):
        k = Kiosk(readable_dir, *args, **kwargs)
        started.append(k)
        return k
    yield start
    for k in started:
        k.close()


def test_both_windows_under_a_wayland_only_compositor(kiosk, netns, readable_dir):
    (readable_dir / "error.html").write_text(page())
    (readable_dir / "error.html").chmod(0o644)
    run = kiosk(netns.offline(),
                "[General]\nWaitTime=2\nFailAction=reboot\n"
                f"[Message]\nErrorURL={readable_dir}/error.html\nTitle=Wayland page\n")
    # The progress window, 377 x 80 with its border: Wayland gives a client no say in its
    # place, and this compositor puts it in the top-left corner, on black.
    progress = run.wait_for_screen(lambda *s: light(pixel(s, 188, 70)), "the progress window")
    assert light(pixel(progress, 5, 5)) and light(pixel(progress, 370, 75))
    assert pixel(progress, 390, 40) == (0, 0, 0) and pixel(progress, 188, 95) == (0, 0, 0)
    # The status line's text: dark pixels in the middle of its row.
    assert any(max(pixel(progress, x, 22)) < 120 for x in range(100, 280))

    # The message window, centred by the compositor as the progress window's dialog, with
    # the page's two elements where the page puts them in its 500 px wide client area.
    shot = run.wait_for_screen(lambda *s: count(s, OK_RGB) > 4000, "the page")
    assert count(shot, OK_RGB) == count(shot, CANCEL_RGB) == 120 * 40
    ok, cancel = find(shot, OK_RGB), find(shot, CANCEL_RGB)
    assert (cancel[0] - ok[0], cancel[1] - ok[1]) == (CANCEL_AT[0] - OK_AT[0], 0)
    assert light(pixel(shot, ok[0] + 499, ok[1] + 100))
    os.kill(run.program_pid(), signal.SIGTERM)
    assert run.exit_code() == 2, run.stderr()


# Each case: namespace, settings, what happens meanwhile, the exit code.
CODE_CASES = {
    "success": ("online", "[General]\nApplication=true\n", None, 1),
    "time-out-without-page": ("offline", "[General]\nWaitTime=1\n", None, 201),
    "cancel-by-sigterm": ("offline", "[General]\nWaitTime=0\n", "sigterm", 2),
    # The compositor ends under the run: one line, and 255 rather than GDK's own 1, which
    # would read as every check passed.
    "compositor-lost": ("offline", "[General]\nWaitTime=0\n", "kill-compositor", 255),
}


@pytest.mark.parametrize("case", CODE_CASES, ids=list(CODE_CASES))
def test_exit_codes_under_wayland(case, kiosk, netns):
    where, ini, event, code = CODE_CASES[case]
    run = kiosk(netns.online() if where == "online" else netns.offline(), ini)
    if event:
        # Only a run that waits stays long enough to be certain to be seen: a successful one
        # may have ended before a look at the process list.
        pid = run.program_pid()
        run.wait_for_screen(lambda *s: light(pixel(s, 188, 70)), "the progress window")
        if event == "sigterm":
            os.kill(pid, signal.SIGTERM)
        else:
            compositor = [p for p, c in descendants(run.cage.pid).items() if c == "cage"]
            os.kill((compositor or [run.cage.pid])[0], signal.SIGKILL)
    assert run.exit_code() == code, run.stderr()
    if case == "compositor-lost":
        assert run.stderr().strip() == "uplinker: lost the connection to the display"
