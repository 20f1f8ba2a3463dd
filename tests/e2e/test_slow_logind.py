"""A failure action against a logind that answers late or never.

Each run times out on tick 2 (WaitTime 1 in an offline namespace) with no error page, so the
message window ends with 201 without showing and the failure action follows at once. The
stand-in logind holds one call: while it is out the progress window must go on answering
the window manager's pings (its main loop turns), a call left unanswered ends after its own
bound of 5 s as if logind could not be reached, and a stop signal ends the run at once with
nothing more asked of logind.
"""

import os
import signal
import time

import pytest
from Xlib import X, display as xdisplay
from Xlib.protocol import event

from conftest import wait_for
from logind_util import SilentBus
from test_actions import POWER_OFF_OK, REBOOT_OK, dismiss, logind, start_guarded
from test_no_display import caught, lines, start as start_without_display

__all__ = ["logind"]  # a fixture, used by name

CALL_BOUND = 5.0
# How late a ping's answer or a stop may be: far below the 5 s that a blocked main loop takes,
# far above what a loaded machine needs.
PROMPT = 1.5


class Pinger:
    """Sends _NET_WM_PING to a window as a window manager would, and waits for its echo to
    the root window. The toolkit echoes from its main loop, so a prompt echo means the loop
    turns: it also repaints and handles input."""

    def __init__(self, display_env):
        self.x = xdisplay.Display(display_env["DISPLAY"])
        self.root = self.x.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.protocols = self.x.intern_atom("WM_PROTOCOLS")
        self.ping = self.x.intern_atom("_NET_WM_PING")
        self.serial = 0

    def answered_within(self, window, timeout):
        """Seconds the echo took, or None when none came within |timeout|."""
        self.serial += 1
        target = self.x.create_resource_object("window", window)
        target.send_event(event.ClientMessage(
            window=target, client_type=self.protocols,
            data=(32, [self.ping, self.serial, window, 0, 0])), event_mask=X.NoEventMask)
        self.x.flush()
        began = time.monotonic()
        while time.monotonic() - began < timeout:
            while self.x.pending_events():
                e = self.x.next_event()
                if (e.type == X.ClientMessage and e.client_type == self.protocols and
                        e.data[1][0] == self.ping and e.data[1][1] == self.serial):
                    return time.monotonic() - began
            time.sleep(0.01)
        return None

    def close(self):
        self.x.close()


@pytest.fixture
def pinger(display):
    p = Pinger(display.env)
    yield p
    p.close()


def wait_for_call(stand_in, method, timeout=20):
    """Waits until |method| has reached the stand-in; returns the time it was seen."""
    wait_for(lambda: method in [m for m, _ in stand_in.calls()], timeout,
             what=f"{method} to reach the stand-in logind")
    return time.monotonic()


def ended(pid):
    """Whether |pid| has exited (gone, or a zombie its parent has yet to reap)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except FileNotFoundError:
        return True
    return stat[stat.rindex(")") + 2] == "Z"


def start_timing_out(uplinker, display, tmp_path, stand_in, netns, word):
    return start_guarded(uplinker, display, tmp_path, stand_in, ns=netns.offline(),
                         ini={"General": {"WaitTime": 1, "FailAction": word},
                              "Message": {"ErrorURL": ""}})


LOGOFF_FIRST = [("GetSessionByPID", "{pid}")]

# Each case: FailAction, the held calls ({method: seconds} answers after that time), the calls
# logind receives, and whether the run gives up on a call (and shows its message box).
HOLD_CASES = {
    "permission-unanswered": ("reboot", ["CanReboot"], [("CanReboot", "")], True),
    "request-unanswered": ("shutdown", ["PowerOff"], POWER_OFF_OK, True),
    # Not asked again through the desktop session: that would wait out a second bound.
    "session-unanswered": ("logoff", ["GetSessionByPID"], LOGOFF_FIRST, True),
    # Late, but within the bound: the answer still counts, and the reboot is requested.
    "permission-late": ("reboot", {"CanReboot": 3}, REBOOT_OK, False),
}


@pytest.mark.parametrize("case", HOLD_CASES, ids=list(HOLD_CASES))
def test_the_window_stays_responsive_while_a_call_is_out(case, uplinker, display, netns,
                                                         logind, pinger, tmp_path):
    word, hold, expected, gives_up = HOLD_CASES[case]
    stand_in = logind(hold=hold)
    run = start_timing_out(uplinker, display, tmp_path, stand_in, netns, word)
    pid = run.program_pid()
    window = run.window()
    held = next(iter(hold))
    out_for = min(hold[held], CALL_BOUND) if isinstance(hold, dict) else CALL_BOUND
    seen = wait_for_call(stand_in, held)
    # Pings while the call is out, the last well before it is answered or given up on, so
    # that the window never goes while an echo is awaited.
    while time.monotonic() - seen < out_for - 1.5:
        took = pinger.answered_within(window, PROMPT)
        assert took is not None, f"no echo within {PROMPT}s while {held} was out"
        time.sleep(0.2)
    if gives_up:
        dismiss(run, "uplinker", timeout=CALL_BOUND + 10)
        waited = time.monotonic() - seen
        assert CALL_BOUND - 0.5 < waited, f"gave up on {held} after {waited:.1f}s"
    assert run.wait(CALL_BOUND + 10) == 201, run.stderr
    # Whatever the run sent behind the held call reaches the stand-in once it answers.
    stand_in.release()
    stand_in.settle()
    assert stand_in.calls() == [(m, a.format(pid=pid)) for m, a in expected]


# What the user is told when a call goes unanswered: the message of a logind that cannot be
# reached. Runs without a display, where each message box is a line on standard error.
UNANSWERED_CASES = {
    "permission": ("reboot", "CanReboot", [("CanReboot", "")],
                   "uplinker: OpenProcessToken failed."),
    "request": ("reboot", "Reboot", REBOOT_OK, "uplinker: Exit Windows failed."),
    "session": ("logoff", "GetSessionByPID", LOGOFF_FIRST, "uplinker: Exit Windows failed."),
}


@pytest.mark.parametrize("case", UNANSWERED_CASES, ids=list(UNANSWERED_CASES))
def test_an_unanswered_call_counts_as_an_unreachable_logind(case, uplinker, netns, logind,
                                                            tmp_path):
    word, held, expected, message = UNANSWERED_CASES[case]
    stand_in = logind(hold=[held])
    run = start_without_display(uplinker, tmp_path, stand_in, ns=netns.offline(),
                                ini={"General": {"WaitTime": 1, "FailAction": word},
                                     "Message": {"ErrorURL": ""}})
    pid = run.program_pid()
    seen = wait_for_call(stand_in, held)
    assert run.wait(CALL_BOUND + 10) == 201, run.stderr
    waited = time.monotonic() - seen
    assert CALL_BOUND - 0.5 < waited < CALL_BOUND + 5, f"{waited:.1f}s"
    assert lines(run)[-1] == message, run.stderr
    stand_in.release()
    stand_in.settle()
    assert stand_in.calls() == [(m, a.format(pid=pid)) for m, a in expected]


def test_a_bus_that_never_speaks_counts_as_no_logind(uplinker, netns, tmp_path):
    """Connecting has a bound of its own: a bus that takes the connection and then says
    nothing at all ends like one that is not there."""
    bus = SilentBus(tmp_path)
    try:
        run = start_without_display(uplinker, tmp_path, bus, ns=netns.offline(),
                                    ini={"General": {"WaitTime": 1, "FailAction": "reboot"},
                                         "Message": {"ErrorURL": ""}})
        wait_for(lambda: bus.accepted, 20, what="the program to connect")
        connected = time.monotonic()
        assert run.wait(CALL_BOUND + 10) == 201, run.stderr
        waited = time.monotonic() - connected
        assert CALL_BOUND - 0.5 < waited < CALL_BOUND + 5, f"{waited:.1f}s"
        assert lines(run)[-1] == "uplinker: OpenProcessToken failed.", run.stderr
    finally:
        bus.close()


@pytest.mark.parametrize("held, expected", [("CanReboot", [("CanReboot", "")]),
                                            ("Reboot", REBOOT_OK)],
                         ids=["permission-out", "request-out"])
def test_a_stop_signal_while_a_call_is_out(held, expected, uplinker, display, netns, logind,
                                           tmp_path):
    """While the permission query is out, a stop ends the run at once and no request
    follows. Once the reboot itself has been requested, a stop changes nothing: the run ends
    with the time-out's 201 when the request has been answered."""
    stand_in = logind(hold=[held])
    run = start_timing_out(uplinker, display, tmp_path, stand_in, netns, "reboot")
    pid = run.program_pid()
    wait_for(lambda: signal.SIGTERM in caught(pid), 10, what="the signal handlers")
    wait_for_call(stand_in, held)
    stopped = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    if held == "Reboot":
        time.sleep(PROMPT)
        assert not ended(pid), "a stop after the request ended the run"
        stand_in.release()
        assert run.wait(CALL_BOUND + 10) == 201, run.stderr
    else:
        wait_for(lambda: ended(pid), CALL_BOUND + 10, what="the program to end")
        took = time.monotonic() - stopped
        assert took < PROMPT, f"ended {took:.2f}s after SIGTERM"
        assert run.wait(10) == 2, run.stderr
        # The held call's answer, once it comes, leads to nothing: no reboot is requested.
        stand_in.release()
    stand_in.settle()
    assert stand_in.calls() == expected
