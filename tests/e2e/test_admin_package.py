"""What an administrator meets: a failed start's exit code and its reason in the system log,
the package's machine-wide settings file and hardening, and the documentation's commands
checked against the real program and package."""

import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT, needs_root
from test_actions import logind
from test_no_display import lines, start
from test_service import syslog

__all__ = ["logind", "syslog"]  # fixtures, used by name

NOT_STARTED = "uplinker: ERROR: Can not create process."
ENDED = r'ended with 127: every check passed; "{}" could not be started: {}'

# Each case: the application (with {tmp} for the test's folder) and the reason the system
# gives. The files are made by the test: "plain" is not executable, "text" is executable but
# neither a program nor a script, "script" names an interpreter that is not there.
FAILED_STARTS = {
    "missing": ("/nonexistent/dir/kiosk --kiosk", "No such file or directory"),
    "missing-on-path": ("no-such-kiosk-e2e --kiosk", "No such file or directory"),
    "not-executable": ("{tmp}/plain --kiosk", "Permission denied"),
    "no-interpreter-line": ("{tmp}/text", "Exec format error"),
    "missing-interpreter": ("{tmp}/script -x", "No such file or directory"),
}


@needs_root
@pytest.mark.parametrize("mode", ["start", "hand-over"])
@pytest.mark.parametrize("case", FAILED_STARTS, ids=list(FAILED_STARTS))
def test_failed_start_ends_with_127_and_the_log_says_why_in_one_end_line(
        case, mode, uplinker, netns, logind, syslog, tmp_path):
    (tmp_path / "plain").write_text("#!/bin/sh\ntouch ran\n")
    (tmp_path / "plain").chmod(0o644)
    (tmp_path / "text").write_text(f"touch '{tmp_path}/ran'\n")
    (tmp_path / "script").write_text(f"#!/nonexistent/sh\ntouch '{tmp_path}/ran'\n")
    for name in ("text", "script"):
        (tmp_path / name).chmod(0o755)
    application, reason = FAILED_STARTS[case]
    application = application.format(tmp=tmp_path)
    general = {"Application": application}
    if mode == "hand-over":
        general["ExecApplication"] = "TRUE"
    run = start(uplinker, tmp_path, logind(), ns=netns.online(), exe=syslog.exe,
                ini={"General": general})
    assert run.wait(30) == 127, run.stderr
    assert lines(run)[-1] == NOT_STARTED, run.stderr
    texts = [text for _, _, text in syslog.lines(lambda text: text.startswith("ended"))]
    # One end line, with the reason; no word of a hand-over that never happened.
    assert [t for t in texts if t.startswith("ended")] == \
        [ENDED.format(application, reason)], texts
    assert not (tmp_path / "ran").exists()


@needs_root
def test_hand_over_found_on_path_says_so_and_becomes_the_application(uplinker, netns, logind,
                                                                     syslog, tmp_path):
    run = start(uplinker, tmp_path, logind(), ns=netns.online(), exe=syslog.exe,
                ini={"General": {"Application": 'sh -c "exit 7"', "ExecApplication": "TRUE"}})
    assert run.wait(30) == 7, run.stderr
    texts = [text for _, _, text in syslog.lines(lambda text: text.startswith("ended"))]
    assert [t for t in texts if t.startswith("ended")] == \
        ['ended: every check passed; handing over to "sh -c "exit 7"" in this process'], texts
