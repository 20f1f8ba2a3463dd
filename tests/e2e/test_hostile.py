"""Hostile surroundings: windows that another X client destroys, a process stopped and
continued, a standard error nobody reads, few descriptors and little memory. In each the run
ends the documented way: a lost progress window as a lost display (255, one line, nothing
started, no failure action), a lost message window as its close box (2, then the failure
action), a helper without a window as a hung one, and never a hang or a crash.
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import threading
import time

import pytest

from conftest import UPLINKER, needs_root, wait_for
from logind_util import StandInLogind, assert_private_system_bus
from message_util import helper_pids, message_ini, message_window, page
from test_faults import REBOOTED, kill_all, reboot_ini, rebooting
from test_journal import journal

__all__ = ["journal", "rebooting"]  # fixtures, used by name

pytestmark = needs_root


@pytest.fixture
def logind(tmp_path):
    stand_in = StandInLogind(tmp_path / "logind")
    yield stand_in
    stand_in.close()


def offline_reboot(uplinker, netns, logind, wait_time, exe=None, **kwargs):
    env = {"DBUS_SYSTEM_BUS_ADDRESS": logind.address}
    assert_private_system_bus(env, logind.tmp.parent, logind.bus)
    ini = {"General": {"WaitTime": wait_time, "FailAction": "reboot"}}
    return uplinker(ns=netns.offline(), ini=ini, env=env, exe=exe, **kwargs)


def wrapper(tmp, name, line):
    """An executable script that runs |line| (the program as "$UPLINKER", its arguments as
    "$@")."""
    path = tmp / name
    path.write_text(f"#!/bin/sh\nUPLINKER={shlex.quote(str(UPLINKER))}\n{line}\n")
    path.chmod(0o755)
    return path


def uplinker_lines(stderr):
    return [line for line in stderr.splitlines() if line.startswith("uplinker")]


def test_a_destroyed_progress_window_ends_the_run_as_a_lost_display(uplinker, netns, logind):
    run = offline_reboot(uplinker, netns, logind, wait_time=3)
    window = run.window()
    run.display.run("xdotool", "windowclose", str(window))
    assert run.wait(timeout=10) == 255, run.stderr
    said = uplinker_lines(run.stderr)
    assert len(said) == 1 and "progress window was destroyed" in said[0], run.stderr
    time.sleep(0.5)
    assert logind.calls() == []


def valgrind_errors(report):
    """Each error in a valgrind log as its lines: the message, then its frames."""
    blocks, open_block = [], False
    for line in report.splitlines():
        text = re.sub(r"^==\d+== ?", "", line)
        if re.match(r"(Invalid|Conditional|Use of uninitialised|Syscall param|Mismatched)",
                    text):
            blocks.append([text])
            open_block = True
        elif open_block and re.match(r"\s+(at|by) ", text):
            blocks[-1].append(text)
        else:
            open_block = False  # the stack where the block was allocated is not the error's
    return blocks


# The sanitized build runs this suite too. Its runtime reserves terabytes of shadow address
# space at start-up and keeps descriptors and threads of its own, so address-space and
# descriptor limits test the sanitizer rather than the program, and valgrind cannot run it.
sanitized = pytest.mark.skipif(bool(os.environ.get("ASAN_OPTIONS")),
                               reason="limits and valgrind do not apply to the sanitized build")


@sanitized
@pytest.mark.skipif(not shutil.which("valgrind"), reason="valgrind is not installed")
def test_a_destroyed_progress_window_is_never_used_after_its_free(uplinker, netns, logind,
                                                                   tmp_path):
    """Under valgrind (about 30-60 s): the window destroyed while the ticks go on; no invalid
    access before the run ends."""
    log = tmp_path / "valgrind.txt"
    exe = wrapper(tmp_path, "valgrind-uplinker",
                  f'exec valgrind -q --log-file={shlex.quote(str(log))} "$UPLINKER" "$@"')
    run = offline_reboot(uplinker, netns, logind, wait_time=0, exe=exe)
    window = wait_for(lambda: run.running() and run.find_windows("^uplinker$", by="class"), 120,
                      interval=0.5, what="the progress window under valgrind")[0]
    # A few ticks first, so that the status line has been drawn and changed.
    wait_for(lambda: re.search(r" [2-9]$", run.title(window)), 60, interval=0.2,
             what="tick 2 under valgrind")
    run.display.run("xdotool", "windowclose", str(window))
    assert run.wait(timeout=120) == 255, run.stderr
    # The dynamic loader's own reads past a string's end are valgrind's known false alarm.
    findings = [block for block in valgrind_errors(log.read_text())
                if not all(re.search(r"\(dl-[\w-]+\.c|rtld\.c|strcmp-sse2|ld-linux", frame)
                           for frame in block[1:])]
    assert not findings, "\n\n".join("\n".join(block) for block in findings)


@pytest.mark.parametrize("helper", ["responsive", "hung"])
def test_a_destroyed_message_window_leads_to_the_failure_action(uplinker, site, rebooting,
                                                                helper):
    """No countdown (Timer=0): the window destroyed by another client ends the helper with
    the close box's result and the failure action follows; a helper too stopped to notice
    counts as hung 2 s after its window went."""
    stand_in, env = rebooting
    (site.dir / "p.html").write_text(page())
    run = uplinker(ns=site.ns, ini=reboot_ini(str(site.dir / "p.html"), 0), env=env)
    window = message_window(run)
    helpers = helper_pids(run.program_pid())
    assert len(helpers) == 1
    if helper == "hung":
        os.kill(helpers[0], signal.SIGSTOP)
    gone = time.monotonic()
    run.display.run("xdotool", "windowclose", str(window))
    try:
        assert run.wait(timeout=15) == 2, run.stderr
        took = time.monotonic() - gone
        assert stand_in.calls() == REBOOTED
        if helper == "hung":
            assert 1.8 < took < 6, took
            said = uplinker_lines(run.stderr)
            assert len(said) == 1 and "did not end" in said[0], run.stderr
        else:
            assert took < 4, took
            assert uplinker_lines(run.stderr) == [], run.stderr
    finally:
        kill_all(helpers)


def stop_helper_before_its_window(run):
    """Stops the helper as soon as it exists, before it can show anything; returns its pid."""
    pid = run.program_pid()
    helpers = wait_for(lambda: helper_pids(pid), 15, interval=0.001, what="the helper")
    os.kill(helpers[0], signal.SIGSTOP)
    return helpers[0]


def test_a_slow_helper_gets_its_whole_countdown_and_one_that_never_shows_is_ended(
        uplinker, site, rebooting):
    """The helper held up for 6 s before its window (as a slow start would): the countdown of
    4 s still runs whole from the window's appearance and ends the window itself; a helper
    whose window never appears is ended 10 s after its start, even without a countdown."""
    stand_in, env = rebooting
    (site.dir / "p.html").write_text(page())
    run = uplinker(ns=site.ns, ini=reboot_ini(str(site.dir / "p.html"), 4), env=env)
    helper = stop_helper_before_its_window(run)
    time.sleep(6)
    os.kill(helper, signal.SIGCONT)
    message_window(run)
    shown = time.monotonic()
    assert run.wait(timeout=20) == 2, run.stderr
    assert time.monotonic() - shown > 3.5
    assert uplinker_lines(run.stderr) == [], run.stderr
    assert stand_in.calls() == REBOOTED

    never = uplinker(ns=site.ns, ini=reboot_ini(str(site.dir / "p.html"), 0), env=env)
    helper = stop_helper_before_its_window(never)
    stopped = time.monotonic()
    try:
        assert never.wait(timeout=20) == 2, never.stderr
        assert 9 < time.monotonic() - stopped < 13
        said = uplinker_lines(never.stderr)
        assert len(said) == 1 and "did not end" in said[0], never.stderr
    finally:
        kill_all([helper])


def test_without_a_session_bus_the_helper_starts_no_bus_of_its_own(uplinker, site, tmp_path):
    """As root from a bare environment (no home, no runtime folder, no session bus): the helper
    is told that there is no bus (GLib would otherwise try to start one, which can cost
    seconds), its window appears at once, and its countdown runs whole."""
    (site.dir / "p.html").write_text(page())
    env = {"HOME": None, "XDG_RUNTIME_DIR": None, "DBUS_SESSION_BUS_ADDRESS": None,
           "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={tmp_path}/no-system-bus"}
    run = uplinker(ns=site.ns, ini=message_ini(str(site.dir / "p.html"), Timer=1), env=env,
                   session_bus=False)
    run.window()
    timed_out = time.monotonic() + 1.5  # the time-out tick, about
    message_window(run)
    assert time.monotonic() - timed_out < 4
    helpers = helper_pids(run.program_pid())
    environ = open(f"/proc/{helpers[0]}/environ", "rb").read().split(b"\0")
    assert b"DBUS_SESSION_BUS_ADDRESS=disabled:" in environ
    # The countdown ends the window: the helper was given all of it.
    assert run.wait(timeout=15) == 2, run.stderr
    assert uplinker_lines(run.stderr) == [], run.stderr


def test_after_a_stop_and_a_continue_one_tick_comes_and_none_catches_up(uplinker, netns):
    run = uplinker(ns=netns.offline(), ini={"General": {"WaitTime": 0}})
    window = run.window()
    spy = subprocess.Popen(["xprop", "-spy", "-id", str(window), "_NET_WM_NAME"],
                           env=run.display.env, stdout=subprocess.PIPE, text=True)
    seen = []
    reader = threading.Thread(
        target=lambda: [seen.append((time.monotonic(), line)) for line in spy.stdout],
        daemon=True)
    reader.start()
    count = lambda line: int(re.search(r" (\d+)\"$", line).group(1))
    try:
        wait_for(lambda: any(re.search(r" 3\"$", line) for _, line in seen), 10,
                 interval=0.01, what="tick 3")
        pid = run.program_pid()
        os.kill(pid, signal.SIGSTOP)
        time.sleep(2.6)
        resumed = time.monotonic()
        os.kill(pid, signal.SIGCONT)
        wait_for(lambda: sum(1 for t, _ in seen if t > resumed) >= 2, 10, interval=0.01,
                 what="two ticks after the continue")
    finally:
        spy.kill()
        run.kill()
    after = [(t, count(line)) for t, line in seen if t > resumed]
    (first, n1), (second, n2) = after[:2]
    assert (n1, n2) == (4, 5), after
    assert second - first > 0.8, after


def fill_fifo(path):
    """A FIFO held open for reading by nobody who reads, and full: a write to it blocks."""
    os.mkfifo(path)
    holder = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    while True:
        try:
            os.write(holder, b"x" * 4096)
        except BlockingIOError:
            return holder


def test_a_blocked_standard_error_holds_nothing_back(uplinker, site, rebooting, tmp_path):
    """Standard error a full pipe that nobody reads, and the helper killed: the program's
    notice cannot be written and is dropped; the failure action follows at once."""
    stand_in, env = rebooting
    fifo = tmp_path / "stderr.fifo"
    holder = fill_fifo(fifo)
    exe = wrapper(tmp_path, "blocked-stderr", f'exec "$UPLINKER" "$@" 2>{shlex.quote(str(fifo))}')
    (site.dir / "p.html").write_text(page())
    try:
        run = uplinker(ns=site.ns, ini=reboot_ini(str(site.dir / "p.html"), 0), env=env, exe=exe)
        message_window(run)
        helpers = helper_pids(run.program_pid())
        killed = time.monotonic()
        kill_all(helpers)
        assert run.wait(timeout=15) == 2
        assert time.monotonic() - killed < 5
        assert stand_in.calls() == REBOOTED
    finally:
        os.close(holder)


@pytest.mark.parametrize("limit, said", [("--nofile=8", "too few file descriptors"),
                                         pytest.param("--as=100000000", "too little memory",
                                                      marks=sanitized)])
def test_without_room_for_a_run_one_line_and_255_before_anything(uplinker, netns, logind,
                                                                  tmp_path, limit, said):
    exe = wrapper(tmp_path, "limited", f'exec prlimit {limit} -- "$UPLINKER" "$@"')
    run = offline_reboot(uplinker, netns, logind, wait_time=1, exe=exe)
    assert run.wait(timeout=15) == 255, run.stderr
    lines = uplinker_lines(run.stderr)
    assert len(lines) == 1 and said in lines[0], run.stderr
    assert "GLib" not in run.stderr and "Gtk" not in run.stderr, run.stderr
    assert logind.calls() == []


@sanitized
def test_descriptors_gone_during_the_run_still_leave_the_failure_action(uplinker, netns,
                                                                        logind):
    """Once the run is going, its descriptor limit is cut to what it holds: nothing new can be
    opened, and the reboot is still requested over the connection made at the start."""
    run = offline_reboot(uplinker, netns, logind, wait_time=2)
    run.window()
    pid = run.program_pid()
    subprocess.run(["prlimit", f"--pid={pid}", "--nofile=3:3"], check=True)
    assert run.wait(timeout=20) == 201, run.stderr
    assert logind.calls() == REBOOTED


def test_a_stop_after_the_exit_request_changes_nothing(uplinker, netns, journal, tmp_path):
    """SIGTERM and SIGHUP while logind holds the reboot request: the process lives on, the run
    ends with the time-out's 201 once the request is answered, and its account says so."""
    stand_in = StandInLogind(tmp_path / "held", hold=["Reboot"])
    try:
        run = offline_reboot(uplinker, netns, stand_in, wait_time=1, exe=journal.exe)
        wait_for(lambda: [m for m, _ in stand_in.calls()] == ["CanReboot", "Reboot"], 15,
                 what="the held reboot request")
        pid = run.program_pid()
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGHUP)
        time.sleep(0.3)
        assert run.running(), run.stderr
        stand_in.release()
        assert run.wait(timeout=15) == 201, run.stderr
        end = journal.entries()[-1][0]
        assert end["UPLINKER_OUTCOME"] == "timed-out", end
        assert end["MESSAGE"].endswith("reboot: requested, accepted"), end
    finally:
        stand_in.close()
