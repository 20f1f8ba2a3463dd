"""The two ways a run acts on the computer: the failure action after a timed-out run
(against a stand-in logind on a private bus) and the start of the configured application.

The failure-action runs time out on tick 2 (WaitTime 1 in an offline namespace); with no
error page the message window ends with 201 without showing, so 201 is the exit code
whatever the action did.
"""

import json
import os
import re
import shutil
import time
from pathlib import Path

import pytest

from conftest import UPLINKER, wait_for
from logind_util import StandInLogind, assert_private_system_bus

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


@pytest.mark.parametrize("address", [
    None, "unix:path=/run/dbus/system_bus_socket", "unix:path=/var/run/dbus/system_bus_socket",
    "unix:abstract=/tmp/dbus-x", "tcp:host=127.0.0.1,port=1", "unix:path=/tmp/elsewhere",
    "unix:path={tmp}/no-bus-here;unix:path=/run/dbus/system_bus_socket"])
def test_the_guard_refuses_any_bus_but_the_tests_own(address, tmp_path):
    env = {} if address is None else {"DBUS_SYSTEM_BUS_ADDRESS": address.format(tmp=tmp_path)}
    with pytest.raises(AssertionError, match="refusing to run"):
        assert_private_system_bus(env, tmp_path)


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


# ---------------------------------------------------------------- starting the application

LAUNCH_PROBE = Path(os.environ.get("UPLINKER_BUILD", Path(__file__).resolve().parents[2] /
                                   "build")) / "launch_probe"
GLIBC_RESERVED_SIGNALS = (1 << 31) | (1 << 32)  # bit n is signal n + 1
MARK = 'UPLINKER_E2E_MARK=a b=c;"d"\\e'

# Makes the program start with signals ignored and blocked, as a careless parent might leave
# them, and with a descriptor open, as a compositor leaves its pipe: the application's clean
# signal state and that one descriptor show the launcher's work. Right before it execs, the
# wrapper writes down what it hands on (given.json beside it): read from the program's /proc
# instead, the record would change under the test while the program starts up.
WRAPPER = """#!/usr/bin/python3
import json, os, signal, sys
os.set_inheritable(os.open("/dev/null", os.O_RDONLY), True)
signal.pthread_sigmask(signal.SIG_BLOCK, {{signal.SIGUSR1, signal.SIGTERM}})
signal.signal(signal.SIGHUP, signal.SIG_IGN)
signal.signal(signal.SIGUSR2, signal.SIG_IGN)
descriptors = []
for n in sorted(os.listdir("/proc/self/fd"), key=int):
    try:
        if os.get_inheritable(int(n)):
            descriptors.append((n, os.readlink(f"/proc/self/fd/{{n}}")))
    except OSError:
        pass  # the descriptor listdir itself used, closed by now
masks = dict(line.split(":\\t") for line in open("/proc/self/status").read().splitlines()
             if line.startswith(("SigBlk", "SigIgn")))
record = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "given.json")
with open(record + ".new", "w") as f:
    json.dump({{"environ": [e.decode() for e in
                           (k + b"=" + v for k, v in os.environb.items())],
               "descriptors": descriptors, "masks": masks}}, f)
os.rename(record + ".new", record)
os.execv({exe!r}, [{exe!r}] + sys.argv[1:])
"""


def read_report(path):
    """The probe's report as {field: [values]}, hex fields decoded."""
    fields = {}
    for line in path.read_text().splitlines():
        name, _, value = line.partition(" ")
        if name in ("argv", "cwd", "env"):
            value = "" if value == "-" else bytes.fromhex(value).decode()
        elif name == "fd":
            number, _, target = value.partition(" ")
            value = (number, bytes.fromhex(target).decode())
        fields.setdefault(name, []).append(value)
    return fields


def process_view(apps):
    """What the wrapper in |apps| handed on to the program, and so what a started program
    could inherit: its environment, its open descriptors and its signal masks."""
    given = json.loads((apps / "given.json").read_text())
    return (given["environ"], [tuple(d) for d in given["descriptors"]], given["masks"])


@pytest.fixture
def apps(tmp_path):
    """The probe twice: under a directory with blanks, and on a PATH directory."""
    if not LAUNCH_PROBE.exists():
        pytest.fail(f"{LAUNCH_PROBE} is not built")
    (tmp_path / "my apps").mkdir()
    (tmp_path / "bin").mkdir()
    shutil.copy(LAUNCH_PROBE, tmp_path / "my apps" / "launch probe")
    shutil.copy(LAUNCH_PROBE, tmp_path / "bin" / "launch-probe")
    wrapper = tmp_path / "start-uplinker"
    wrapper.write_text(WRAPPER.format(exe=str(UPLINKER)))
    wrapper.chmod(0o755)
    return tmp_path


LAUNCH_CASES = {
    "quoted-path-with-arguments": (
        '"{tmp}/my apps/launch probe" one "two words" back\\slash say\\"hi\\" "" '
        'C:\\dir\\x.txt "a ""quoted"" word" end',
        ["{tmp}/my apps/launch probe", "one", "two words", "back\\slash", 'say"hi"', "",
         "C:\\dir\\x.txt", 'a "quoted" word', "end"]),
    "found-on-path": ("launch-probe --flag", ["launch-probe", "--flag"]),
}


@pytest.mark.parametrize("case", LAUNCH_CASES, ids=list(LAUNCH_CASES))
def test_started_application_inherits_only_what_it_should(case, uplinker, display, netns, apps):
    text, expected_argv = LAUNCH_CASES[case]
    work = apps / "work dir"
    work.mkdir()
    report = apps / "report"
    # The toolkit takes DESKTOP_STARTUP_ID out of the program's environment as it opens the
    # display; the application still gets the environment the program was started with.
    env = {"LAUNCH_PROBE_REPORT": str(report), "PATH": f"{apps}/bin:{os.environ['PATH']}",
           MARK.split("=", 1)[0]: MARK.split("=", 1)[1], "DESKTOP_STARTUP_ID": "e2e-start_TIME0"}
    run = start_guarded(uplinker, display, apps, None, ns=netns.online(), cwd=work, env=env,
                        exe=apps / "start-uplinker",
                        ini={"General": {"WaitTime": 5, "Application": text.format(tmp=apps)}})
    pid = run.program_pid()
    assert run.wait(15) == 1, run.stderr
    environ, descriptors, masks = process_view(apps)
    seen = wait_for(lambda: report.exists() and read_report(report), 10, what="the report")

    assert seen["argv"] == [a.format(tmp=apps) for a in expected_argv]
    assert seen["cwd"] == [str(work)]
    assert sorted(seen["env"]) == sorted(environ) and MARK in seen["env"]
    assert "DESKTOP_STARTUP_ID=e2e-start_TIME0" in seen["env"]
    # The program was given the standard streams and the wrapper's descriptor, with signals
    # blocked and ignored; the application has exactly those descriptors, none of what the
    # program opened, and no signal blocked or ignored.
    assert [n for n, _ in descriptors] == ["0", "1", "2", "3"], descriptors
    assert descriptors[3][1] == "/dev/null", descriptors
    assert sorted(seen["fd"], key=lambda d: int(d[0])) == descriptors, descriptors
    assert int(masks["SigBlk"], 16) and int(masks["SigIgn"], 16), masks
    # The C library's spawn leaves its two reserved signals (32 and 33, which no program can
    # name through it) ignored; every signal a program can use is at its default.
    assert seen["SigBlk"] == ["0000000000000000"]
    assert int(seen["SigIgn"][0], 16) & ~GLIBC_RESERVED_SIGNALS == 0, seen["SigIgn"]

    # It outlives the program, which did not wait for it, and is adopted by another parent.
    probe_pid = seen["pid"][0]
    state = Path(f"/proc/{probe_pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    assert state in ("S", "R"), state
    (apps / "report.release").touch()
    later = wait_for(lambda: "later-ppid" in read_report(report) and read_report(report), 10,
                     what="the probe's second report")
    assert later["later-ppid"][0] != str(pid)
    # Its parent was the program itself, or, once the program had ended, the adopter.
    assert seen["ppid"][0] in (str(pid), later["later-ppid"][0])


FAILED_STARTS = {
    "missing-path": "/nonexistent/dir/program --flag",
    "missing-on-path": "no-such-program-e2e --flag",
    # Executable, but neither a program nor a script with an interpreter line: never
    # handed to a shell.
    "no-interpreter-line": '"{tmp}/my apps/plain text" arg',
    # Quoted, so that the settings file keeps the blank.
    "blank-only": '" "',
}


@pytest.mark.parametrize("case", FAILED_STARTS, ids=list(FAILED_STARTS))
def test_failed_start_shows_the_message_and_ends_with_127(case, uplinker, display, netns, apps):
    marker = apps / "ran-through-a-shell"
    script = apps / "my apps" / "plain text"
    script.write_text(f"touch '{marker}'\n")
    script.chmod(0o755)
    run = start_guarded(uplinker, display, apps, None, ns=netns.online(),
                        ini={"General": {"WaitTime": 5,
                                         "Application": FAILED_STARTS[case].format(tmp=apps)}})
    run.window()
    box = dismiss(run, "ERROR:")
    assert run.wait(10) == 127, run.stderr
    assert not marker.exists()
    assert box != run.window()
