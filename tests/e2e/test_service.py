"""How services, sessions and kiosk scripts start and stop the program: stop signals and
hand-over mode.

Stop signals (SIGTERM from a service manager, SIGHUP from a session that ends) end the run
as Cancel does, from wherever the run is, whatever the Cancel lock. In hand-over mode the
process becomes the application once every check has passed.
"""

import os
import signal

import pytest

from conftest import wait_for
from message_util import page
from test_actions import (GLIBC_RESERVED_SIGNALS, apps, dismiss, logind, process_view,
                          read_report, start_guarded)

__all__ = ["apps", "logind"]  # fixtures, used by name


# ---------------------------------------------------------------- stop signals

# Where the run is when the signal comes: still checking with Cancel locked, in the message
# window of a timed-out run (the failure action must not follow), or in the message box of a
# failed start.
STOP_CASES = {
    "checking-cancel-locked-term": ("checking", signal.SIGTERM),
    "checking-cancel-locked-hup": ("checking", signal.SIGHUP),
    "message-window-term": ("message-window", signal.SIGTERM),
    "failed-start-box-hup": ("box", signal.SIGHUP),
}


@pytest.mark.parametrize("case", STOP_CASES, ids=list(STOP_CASES))
def test_stop_signal_ends_the_run_like_cancel(case, uplinker, display, netns, logind, apps):
    where, sig = STOP_CASES[case]
    stand_in = logind()
    marker = apps / "started"
    general = {"FailAction": "reboot", "Application": f"touch {marker}"}
    message = {}
    if where == "checking":
        ns, general["WaitTime"] = netns.offline(), 0
    elif where == "message-window":
        (apps / "error.html").write_text(page())
        ns, general["WaitTime"] = netns.offline(), 1
        message = {"ErrorURL": str(apps / "error.html"), "Title": "Stop signal page"}
    else:
        ns, general["Application"] = netns.online(), "/nonexistent/program"
    run = start_guarded(uplinker, display, apps, stand_in, ns=ns, args=["-c"],
                        ini={"General": general, "Message": message})
    pid = run.program_pid()
    if where == "checking":
        run.wait_title(r"Checking for Internet Conneciton\.\.\. 2")
    elif where == "message-window":
        wait_for(lambda: run.find_windows("^Stop signal page"), 30, what="the message window")
    else:
        wait_for(lambda: run.find_windows("^ERROR:$"), 15, what="the message box")
    os.kill(pid, sig)
    assert run.wait(15) == 2, run.stderr
    assert stand_in.calls() == []
    assert not marker.exists()


# ---------------------------------------------------------------- hand-over mode

def test_hand_over_keeps_the_pid_and_gives_what_the_program_was_given(uplinker, display,
                                                                      netns, apps):
    report = apps / "report"
    run = start_guarded(uplinker, display, apps, None, ns=netns.online(), args=["-exec"],
                        exe=apps / "start-uplinker",
                        env={"LAUNCH_PROBE_REPORT": str(report)},
                        ini={"General": {"WaitTime": 5,
                                         "Application": f'"{apps}/my apps/launch probe" x'}})
    pid = run.program_pid()
    environ, descriptors, _ = process_view(pid)
    seen = wait_for(lambda: report.exists() and read_report(report), 15, what="the report")

    # The same process, now the application, with the program's start environment, the
    # descriptors it was given (the wrapper's /dev/null among them), a clean signal state, and
    # no window left on the display.
    assert seen["pid"] == [str(pid)]
    assert seen["argv"] == [f"{apps}/my apps/launch probe", "x"]
    assert sorted(seen["env"]) == sorted(environ)
    assert descriptors[3][1] == "/dev/null" and len(descriptors) > 4, descriptors
    assert sorted(seen["fd"], key=lambda d: int(d[0])) == descriptors[:4]
    assert seen["SigBlk"] == ["0000000000000000"]
    assert int(seen["SigIgn"][0], 16) & ~GLIBC_RESERVED_SIGNALS == 0, seen["SigIgn"]
    assert run.find_windows(str(pid), by="pid") == []
    assert run.running()
    (apps / "report.release").touch()
    assert run.wait(15) == 0


@pytest.mark.parametrize("how", ["option", "setting"])
def test_hand_over_exit_status_is_the_applications(how, uplinker, display, netns, apps):
    general = {"WaitTime": 5, "Application": 'sh -c "exit 7"'}
    if how == "setting":
        general["ExecApplication"] = "TRUE"
    run = start_guarded(uplinker, display, apps, None, ns=netns.online(),
                        args=["-exec"] if how == "option" else [], ini={"General": general})
    assert run.wait(15) == 7, run.stderr


def test_hand_over_that_fails_shows_the_message_and_ends_with_1(uplinker, display, netns,
                                                                 apps):
    run = start_guarded(uplinker, display, apps, None, ns=netns.online(), args=["-exec"],
                        ini={"General": {"WaitTime": 5, "Application": "/nonexistent/x -k"}})
    run.window()
    dismiss(run, "ERROR:")
    assert run.wait(10) == 1, run.stderr
