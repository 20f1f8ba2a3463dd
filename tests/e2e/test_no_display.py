"""Runs with no display at all (a system service, an ssh session): the same run without
windows. Status texts and message boxes are lines on standard error, a time-out goes on as
when no error page is configured, and Ctrl+C (SIGINT) is Cancel."""

import os
import pty
import select
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import UPLINKER, wait_for
from logind_util import assert_private_system_bus
from test_actions import REBOOT_OK, logind

__all__ = ["logind"]  # a fixture, used by name

# Neither X11 nor Wayland, and no backend forced: the program looks for both and finds none.
NO_DISPLAY = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "GDK_BACKEND": None}

FIRST = "uplinker: Checking for Internet Conneciton..."
TICK = "uplinker: Checking for Internet Conneciton... {}"
CANCELED = "uplinker: Internet Connection Check Canceled."
TIMED_OUT = "uplinker: Timed out: Internet not Connected."
# The time-out's line with the verdict of a namespace with only loopback.
TIMED_OUT_OFFLINE = (TIMED_OUT + " \u2014 connection: This computer has no network adapter. "
                     "(no default route through an interface that is up and running)")
NOT_SHOWN = "uplinker: the error page was not shown: there is no display"


def start(uplinker, tmp, bus=None, env=None, **kwargs):
    env = dict(NO_DISPLAY, **(env or {}))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address if bus else f"unix:path={tmp}/no-bus-here"
    assert_private_system_bus(env, tmp, bus.bus if bus else None)
    return uplinker(display=None, session_bus=False, env=env, **kwargs)


def caught(pid):
    """The signals |pid| has handlers for."""
    status = Path(f"/proc/{pid}/status").read_text()
    mask = int(re.search(r"^SigCgt:\s*([0-9a-f]+)$", status, re.M).group(1), 16)
    return {s for s in signal.Signals if mask >> (s - 1) & 1}


def lines(run):
    return [line for line in (getattr(run, "early", "") + run.stderr).splitlines() if line]


def read_until(run, line, timeout=10):
    """Reads the run's standard error until |line| has come; what was read is kept for
    lines()."""
    fd, data = run.proc.stderr.fileno(), b""
    deadline = time.monotonic() + timeout
    while (line + "\n").encode() not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"no {line!r} within {timeout}s: {data!r}")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError(f"standard error closed before {line!r}: {data!r}")
        data += chunk
    run.early = data.decode(errors="replace")


# Each case: namespace, General settings, the exit code, the lines on standard error.
END_CASES = {
    "success": ("online", {"ResolveHost": "localhost", "Application": "touch {tmp}/started"},
                1, [FIRST, TICK.format(1), "uplinker: Resolving Host... 1",
                    "uplinker: Internet Connected.", "uplinker: Starting Application..."]),
    # The box of a failed start is a line, and the run ends as after its OK, with 127.
    "failed-start": ("online", {"Application": "/nonexistent/program"}, 127,
                     [FIRST, TICK.format(1), "uplinker: Internet Connected.",
                      "uplinker: Starting Application...",
                      "uplinker: ERROR: Can not create process."]),
    "hand-over-fails": ("online", {"Application": "/nonexistent/program",
                                   "ExecApplication": "TRUE"}, 127,
                        [FIRST, TICK.format(1), "uplinker: Internet Connected.",
                         "uplinker: Starting Application...",
                         "uplinker: ERROR: Can not create process."]),
    # The application becomes the process: its exit status is the run's.
    "hand-over": ("online", {"Application": 'sh -c "exit 7"', "ExecApplication": "TRUE"}, 7,
                  [FIRST, TICK.format(1), "uplinker: Internet Connected.",
                   "uplinker: Starting Application..."]),
    # No page to show: the failure action, then 201, as when no page is configured.
    "time-out": ("offline", {"WaitTime": 1, "FailAction": "reboot"}, 201,
                 [FIRST, TICK.format(1), TICK.format(2), TIMED_OUT_OFFLINE, NOT_SHOWN]),
}


@pytest.mark.parametrize("case", END_CASES, ids=list(END_CASES))
def test_the_run_goes_on_without_windows(case, uplinker, netns, logind, tmp_path):
    where, general, code, expected = END_CASES[case]
    stand_in = logind()
    general = {k: v.format(tmp=tmp_path) if isinstance(v, str) else v
               for k, v in general.items()}
    ns = netns.online() if where == "online" else netns.offline()
    run = start(uplinker, tmp_path, stand_in, ns=ns,
                ini={"General": general, "Message": {"ErrorURL": str(tmp_path / "page.html")}})
    assert run.wait(30) == code, run.stderr
    assert lines(run) == expected, run.stderr
    assert stand_in.calls() == (REBOOT_OK if case == "time-out" else [])
    if case == "success":
        # The application is not the run's to wait for: it may come to run after the end.
        wait_for((tmp_path / "started").exists, 10, what="the application")


# Each case: the signal, the options, the exit code. Sent on the second tick of a run that
# would time out on its third, with a failure action and an application set.
SIGNAL_CASES = {
    "sigint-is-cancel": (signal.SIGINT, [], 2),
    "sigint-ignored-while-cancel-is-disabled": (signal.SIGINT, ["-c"], 201),
    "sigterm-whatever-the-cancel-lock": (signal.SIGTERM, ["-c"], 2),
    "sighup": (signal.SIGHUP, [], 2),
}


@pytest.mark.parametrize("case", SIGNAL_CASES, ids=list(SIGNAL_CASES))
def test_signals_without_a_display(case, uplinker, netns, logind, tmp_path):
    sig, args, code = SIGNAL_CASES[case]
    stand_in = logind()
    run = start(uplinker, tmp_path, stand_in, ns=netns.offline(), args=args,
                ini={"General": {"WaitTime": 2, "FailAction": "reboot",
                                 "Application": f"touch {tmp_path}/started"},
                     "Message": {"ErrorURL": ""}})
    pid = run.program_pid()
    wait_for(lambda: caught(pid) >= {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}, 10,
             what="the signal handlers")
    # On the second tick, a second before the time-out: a fixed sleep from the start could
    # land on the third on a busy machine.
    read_until(run, TICK.format(2))
    os.kill(pid, sig)
    assert run.wait(30) == code, run.stderr
    seen = lines(run)
    if code == 2:
        assert seen[-1] == CANCELED and TICK.format(1) in seen and not any(line.startswith(TIMED_OUT) for line in seen), seen
        assert stand_in.calls() == []
    else:
        assert seen[-1] == NOT_SHOWN and CANCELED not in seen, seen
        assert stand_in.calls() == REBOOT_OK
    assert not (tmp_path / "started").exists()


def test_on_a_terminal_the_status_line_is_rewritten_in_place(netns, tmp_path):
    """Standard error a terminal: one progress line, redrawn for each text, ended once."""
    ini = tmp_path / "Uplinker.ini"
    ini.write_text("[General]\nResolveHost=localhost\n")
    env = {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}
    env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={tmp_path}/no-bus-here"
    assert_private_system_bus(env, tmp_path)
    leader, follower = pty.openpty()
    proc = subprocess.Popen(netns.online().prefix() + [str(UPLINKER), f"-ini:{ini}"], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=follower)
    os.close(follower)
    out = b""
    try:
        assert proc.wait(30) == 1
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal's other end has closed
                break
            if not chunk:
                break
            out += chunk
    finally:
        os.close(leader)
    redraw = "\r\x1b[Kuplinker: "
    assert out.decode() == (redraw + "Checking for Internet Conneciton..." + redraw +
                            "Checking for Internet Conneciton... 1" + redraw +
                            "Resolving Host... 1" + redraw + "Internet Connected.\r\n"), out
