"""The two ways a run acts on the computer: the failure action after a timed-out run
(against a stand-in logind on a private bus) and the start of the configured application.

The failure-action runs time out on tick 2 (WaitTime 1 in an offline namespace); with no
error page the message window ends with 201 without showing, so 201 is the exit code
whatever the action did.
"""

import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from conftest import wait_for
from logind_util import (SESSION_PATH, StandInLogind, assert_private_system_bus)

REBOOT_OK = [("CanReboot", ""), ("Reboot", "False")]
POWER_OFF_OK = [("CanPowerOff", ""), ("PowerOff", "False")]


@pytest.fixture
def logind(tmp_path):
    started = []

    def start(**kwargs):
        stand_in = StandInLogind(tmp_path / f"logind{len(started)}", **kwargs)
        started.append(stand_in)
        return stand_in

    yield start
    for stand_in in started:
        stand_in.close()


def start_guarded(uplinker, display, tmp, bus, **kwargs):
    """Starts the program once it is certain that its system bus is |bus|'s own private one
    (or, with |bus| None, a socket in |tmp| where nothing listens)."""
    env = dict(kwargs.pop("env", {}))
    if bus is None:
        env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={tmp}/no-bus-here"
    else:
        env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address
    merged = dict(display.env)
    merged.update(env)
    assert_private_system_bus(merged, tmp, bus.bus if bus else None)
    return uplinker(env=env, **kwargs)


def dismiss(run, caption, timeout=15):
    """Waits for the message box captioned |caption| and presses Return on it, as a user
    would. Returns the box's window id."""
    boxes = wait_for(lambda: run.find_windows(f"^{re.escape(caption)}$"), timeout,
                     what=f"a message box captioned {caption!r}")
    assert len(boxes) == 1, boxes
    run.display.run("xdotool", "windowactivate", "--sync", str(boxes[0]), check=False)
    run.display.run("xdotool", "key", "Return")
    wait_for(lambda: not run.find_windows(f"^{re.escape(caption)}$"), 5,
             what="the message box to close")
    return boxes[0]


# Each case: FailAction, stand-in logind (None: no bus at all), the calls it must receive,
# and whether a message box (captioned with the application title) follows.
FAILURE_CASES = {
    "reboot": ("reboot", dict(), REBOOT_OK, False),
    "shutdown-any-case": ("ShutDown", dict(), POWER_OFF_OK, False),
    "reboot-needs-password": ("reboot", dict(can_reboot="challenge"), [("CanReboot", "")], True),
    "shutdown-not-allowed": ("shutdown", dict(can_power_off="no"), [("CanPowerOff", "")], True),
    "reboot-refused": ("reboot", dict(refuse=True), REBOOT_OK, True),
    "shutdown-refused": ("shutdown", dict(refuse=True), POWER_OFF_OK, True),
    # A log-off never asks for permission, so it works where a reboot is forbidden.
    "logoff": ("logoff", dict(can_reboot="no", can_power_off="no"),
               [("GetSessionByPID", "{pid}"), ("Terminate", "")], False),
    "logoff-desktop-session": ("logoff", dict(sessions="auto"),
                               [("GetSessionByPID", "{pid}"), ("GetSession", '"auto"'),
                                ("Terminate", "")], False),
    "logoff-no-session": ("logoff", dict(sessions="none"),
                          [("GetSessionByPID", "{pid}"), ("GetSession", '"auto"')], True),
    "logoff-refused": ("logoff", dict(refuse=True),
                       [("GetSessionByPID", "{pid}"), ("Terminate", "")], True),
    "exit": ("exit", dict(), [], False),
    # Quoted, so that the settings file keeps the blank.
    "word-with-blank": ('"reboot "', dict(), [], False),
    "reboot-no-bus": ("reboot", None, None, True),
    "logoff-no-bus": ("logoff", None, None, True),
}


@pytest.mark.parametrize("case", FAILURE_CASES, ids=list(FAILURE_CASES))
def test_failure_action(case, uplinker, display, netns, logind, tmp_path):
    word, stand_in_options, expected_calls, shows_message = FAILURE_CASES[case]
    stand_in = logind(**stand_in_options) if stand_in_options is not None else None
    run = start_guarded(uplinker, display, tmp_path, stand_in, ns=netns.offline(),
                        ini={"General": {"WaitTime": 1, "FailAction": word},
                             "Message": {"ErrorURL": ""}})
    pid = run.program_pid()
    if shows_message:
        dismiss(run, "uplinker")
    assert run.wait(30) == 201, run.stderr
    if stand_in is not None:
        expected = [(m, a.format(pid=pid)) for m, a in expected_calls]
        assert stand_in.calls() == expected
        if ("Terminate", "") in expected:
            assert stand_in.session_calls() == ["Terminate"]


def test_failure_action_message_waits_for_the_user(uplinker, display, netns, logind, tmp_path):
    """The message box of a refused privilege step stays until dismissed, the run ends only
    then, and nothing is requested meanwhile or afterwards."""
    stand_in = logind(can_reboot="challenge")
    run = start_guarded(uplinker, display, tmp_path, stand_in, ns=netns.offline(),
                        ini={"General": {"WaitTime": 1, "FailAction": "reboot"}})
    box = wait_for(lambda: run.find_windows("^uplinker$"), 15, what="the message box")[0]
    time.sleep(1.5)
    assert run.running()
    assert stand_in.calls() == [("CanReboot", "")]
    assert run.title(box) == "uplinker"
    dismiss(run, "uplinker")
    assert run.wait(10) == 201
    assert stand_in.calls() == [("CanReboot", "")]
