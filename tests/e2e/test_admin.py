"""What an administrator types first: --help and --version, which must never run a check;
--show-settings, which says where each value came from; the warnings about mistakes in the
settings and on the command line; and the system-wide settings file below /etc."""

import os
import re
import shutil
import subprocess
import time

import pytest

from conftest import UPLINKER, needs_root
from test_actions import logind, start_guarded
from test_no_display import start
from test_service import syslog

__all__ = ["logind", "syslog"]  # fixtures, used by name

LOG_USER_WARNING = 8 * 1 + 4  # facility user, priority warning

# A machine-wide file that, if anything read it, would time out in 3 s and reboot.
REBOOTING = {"General": {"WaitTime": "3", "FailAction": "reboot"}}


@needs_root
@pytest.mark.parametrize("args,first_line", [
    (["--help"], r"Usage: uplinker "),
    (["-h"], r"Usage: uplinker "),
    (["-?"], r"Usage: uplinker "),
    (["-time:1", "--help", "xterm"], r"Usage: uplinker "),
    (["--version"], r"uplinker \d+\.\d+\.\d+$"),
], ids=["--help", "-h", "-?", "among-others", "--version"])
def test_help_and_version_run_no_check(args, first_line, uplinker, display, netns, logind,
                                       tmp_path):
    stand_in = logind()
    began = time.monotonic()
    run = start_guarded(uplinker, display, tmp_path, stand_in, ns=netns.offline(),
                        machine=REBOOTING, args=args, session_bus=False)
    assert run.wait(20) == 0, run.stderr
    took = time.monotonic() - began
    assert re.match(first_line, run.stdout.splitlines()[0]), run.stdout
    assert run.stderr == ""
    assert stand_in.calls() == []
    assert took < 3, f"{took:.1f} s: it waited as a run would"
    if args == ["--version"]:
        project = re.search(r"project\(uplinker VERSION ([0-9.]+)",
                            (UPLINKER.parents[2] / "CMakeLists.txt").read_text()
                            if (UPLINKER.parents[2] / "CMakeLists.txt").exists() else "")
        if project:
            assert run.stdout == f"uplinker {project.group(1)}\n"
    else:
        for option in ("-ini:", "-ip:", "-time:", "-c ", "-exec", "--show-settings",
                       "--version", "Exit codes:", "201", "uplinker.reg"):
            assert option in run.stdout, option


def listing(stdout):
    """--show-settings' lines as {"Section/Key": (value, source)}, in order."""
    out = {}
    for line in stdout.splitlines():
        m = re.fullmatch(r"([A-Za-z]+/[A-Za-z]+)=([^\t]*)\t(.+)", line)
        assert m, line
        out[m.group(1)] = (m.group(2), m.group(3))
    return out


# Each row: the setting, the layers that hold it (ini, machine, user, args), and the value
# and source --show-settings must give. Every layer, alone and above the ones below it.
SHOW_CASES = [
    ("General/AlwaysOnTop", "", "1", "default"),
    ("General/Height", "i", "11", "{ini}"),
    ("General/Width", "m", "22", "{machine}"),
    ("General/Left", "u", "33", "{user}"),
    ("General/Top", "im", "22", "{machine}"),
    ("General/WaitTime", "imua", "44", "command line"),
    ("General/IPAddress", "iua", "", "command line"),
    ("Status/TimedOut", "iu", "33", "{user}"),
    ("Message/Title", "imu", "33", "{user}"),
    ("Message/Timer", "i", "11", "{ini}"),
]
ARG_OF = {"General/WaitTime": "-time:44", "General/IPAddress": "-ip"}


@needs_root
def test_show_settings_names_the_layer_of_every_value(uplinker, netns, logind, tmp_path):
    layers = {"i": {}, "m": {}, "u": {}}
    args = ["--show-settings"]
    values = {"i": "11", "m": "22", "u": "33"}
    for key, held, _, _ in SHOW_CASES:
        section, name = key.split("/")
        for layer in "imu":
            if layer in held:
                layers[layer].setdefault(section, {})[name] = values[layer]
        if "a" in held:
            args.append(ARG_OF[key])
    stand_in = logind()
    run = start(uplinker, tmp_path, stand_in, ns=netns.offline(), ini=layers["i"],
                machine=layers["m"], user=layers["u"], args=args)
    assert run.wait(20) == 0, run.stderr
    assert run.stderr == ""
    assert stand_in.calls() == []
    shown = listing(run.stdout)
    names = {"ini": str(run.ini_path), "machine": str(run.tmp / "xdg/velmora/uplinker.reg"),
             "user": str(run.tmp / "config/velmora/uplinker.reg")}
    for key, _, value, source in SHOW_CASES:
        assert shown[key] == (value, source.format(**names)), key
    # Every setting, in the order of the schema, whatever the layers hold.
    keys = list(shown)
    assert keys[:6] == ["General/AlwaysOnTop", "General/Height", "General/Width",
                        "General/Left", "General/Top", "General/WaitTime"]
    # The settings of old first, in their order; the later ones after them.
    assert keys[-7:] == ["Message/Timer", "General/CheckURLStatus", "General/ReportFile",
                         "General/ShowReasons", "Message/KeepChecking", "General/PortalLogin",
                         "General/PortalWaitTime"] and "Status/TimedOut" in keys
    assert all(source == "default" for key, (_, source) in shown.items()
               if key not in dict((c[0], 0) for c in SHOW_CASES) and key != "General/AlwaysOnTop")


# Mistakes, each with the warning it gives (after "uplinker: warning: "; {ini} is the file).
MISTAKES = {
    "unknown-key": ("[General]\nFailActoin=reboot\n",
                    "{ini}: line 2: unknown key FailActoin in [General]; not read"),
    "unknown-section": ("[Genral]\nWaitTime=3\n",
                        "{ini}: line 1: unknown section [Genral]; its keys are not read"),
    "no-key-value": ("[General]\nWaitTime 3\n", "{ini}: line 2: not a key=value line; skipped"),
    "trailing-text": ("[General]\nWaitTime=2m\n",
                      "{ini}: [General] WaitTime=2m: not a whole number (trailing text); "
                      "read as 2"),
    "out-of-range": ("[General]\nWaitTime=4294967296\n",
                     "{ini}: [General] WaitTime=4294967296: out of range; read as 2147483647"),
    "boolean": ("[General]\nDisableCancel=yes\n",
                "{ini}: [General] DisableCancel=yes: neither TRUE nor FALSE; read as FALSE: "
                "only TRUE is true"),
    "fail-action": ("[General]\nFailAction=restart\n",
                    "{ini}: [General] FailAction=restart: unknown FailAction; nothing is done on "
                    "a time-out (known: logoff, reboot, shutdown, exit)"),
    "gnu-ini": ("", "command line: --ini= is not an option; did you mean -ini:? (passed over)"),
    "gnu-time": ("", "command line: --time= is not an option; did you mean -time:? (passed over)"),
    "unknown-option": ("", "command line: --kiosk is not an option (passed over); see --help"),
}
MISTAKE_ARGS = {"gnu-ini": ["--ini=/etc/site.ini"], "gnu-time": ["--time=2"],
                "unknown-option": ["--kiosk"]}


@needs_root
@pytest.mark.parametrize("case", MISTAKES, ids=list(MISTAKES))
def test_each_mistake_is_one_warning_and_show_settings_exits_with_3(case, uplinker, netns,
                                                                    logind, tmp_path):
    text, warning = MISTAKES[case]
    run = start(uplinker, tmp_path, logind(), ns=netns.offline(), ini=text or {"General": {}},
                args=["--show-settings"] + MISTAKE_ARGS.get(case, []))
    assert run.wait(20) == 3, run.stderr
    assert run.stderr.splitlines() == ["uplinker: warning: " + warning.format(ini=run.ini_path)]
    listing(run.stdout)  # the settings are still listed in full


@needs_root
@pytest.mark.parametrize("case", ["missing", "directory", "fifo"])
def test_a_named_settings_file_that_cannot_be_read_is_said(case, uplinker, netns, logind,
                                                          tmp_path):
    path = tmp_path / "site.ini"
    if case == "directory":
        path.mkdir()
    elif case == "fifo":
        os.mkfifo(path)  # never opened for reading: that would wait for a writer
    run = start(uplinker, tmp_path, logind(), ns=netns.offline(),
                args=[f"-ini:{path}", "--show-settings"])
    assert run.wait(20) == 3, run.stderr
    problem = {"missing": "does not exist", "directory": "is a directory",
               "fifo": "is not a regular file"}[case]
    assert run.stderr.splitlines() == [f"uplinker: warning: {path}: settings file {problem}; "
                                       "not read"]
    assert listing(run.stdout)["General/WaitTime"] == ("0", "default")


# A run with mistakes goes on exactly as the reading rules say, and says each one on standard
# error and in the system log at warning priority: "2m" reads as 2, so the run times out on
# tick 3; the misspelt FailAction is not read, so nothing is asked of logind.
@needs_root
def test_a_run_warns_in_the_system_log_and_goes_on(uplinker, netns, logind, syslog, tmp_path):
    stand_in = logind()
    run = start(uplinker, tmp_path, stand_in, ns=netns.offline(), exe=syslog.exe,
                ini="[General]\nWaitTime=2m\nFailActoin=reboot\n", args=["--time=9"])
    assert run.wait(30) == 201, run.stderr
    assert stand_in.calls() == []
    expected = [
        f"{run.ini_path}: line 3: unknown key FailActoin in [General]; not read",
        f"{run.ini_path}: [General] WaitTime=2m: not a whole number (trailing text); read as 2",
        "command line: --time= is not an option; did you mean -time:? (passed over)",
    ]
    said = [line[len("uplinker: warning: "):] for line in run.stderr.splitlines()
            if line.startswith("uplinker: warning: ")]
    assert said == expected
    # The time-out follows tick 3, as with WaitTime=2.
    assert "uplinker: Checking for Internet Conneciton... 3\nuplinker: Timed out" in run.stderr
    received = syslog.lines(lambda text: text.startswith("ended"))
    warnings = [(priority, text) for priority, ident, text in received
                if ident.startswith("uplinker") and text.startswith("warning: ")]
    assert warnings == [(LOG_USER_WARNING, "warning: " + line) for line in expected]


# Runs the program in a mount namespace whose /etc has the test's uplinker/Uplinker.ini laid
# over the real one: the machine's /etc is neither read for it nor changed.
OVERLAID_ETC = r"""
upper=$1 work=$2; shift 2
mount -t overlay uplinker-test-etc -o "lowerdir=/etc,upperdir=$upper,workdir=$work" /etc
exec "$@"
"""


@needs_root
@pytest.mark.parametrize("beside", [False, True], ids=["none-beside", "one-beside"])
def test_the_system_settings_file_is_read_when_none_is_beside_the_program(beside, tmp_path):
    upper, work = tmp_path / "upper", tmp_path / "work"
    (upper / "uplinker").mkdir(parents=True)
    work.mkdir()
    (upper / "uplinker" / "Uplinker.ini").write_text("[General]\nWaitTime=17\n")
    program = tmp_path / "bin" / "uplinker"
    program.parent.mkdir()
    shutil.copy(UPLINKER, program)
    if beside:
        (program.parent / "Uplinker.ini").write_text("[General]\nHeight=5\n")
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "XDG_CONFIG_HOME": str(tmp_path / "cfg"),
           "XDG_CONFIG_DIRS": str(tmp_path / "xdg")}
    out = subprocess.run(["unshare", "-m", "--propagation", "private", "/bin/sh", "-euc",
                          OVERLAID_ETC, "sh", str(upper), str(work), str(program),
                          "--show-settings"],
                         env=env, capture_output=True, text=True, timeout=30)
    assert out.returncode == 0, out.stderr
    shown = listing(out.stdout)
    if beside:
        assert shown["General/Height"] == ("5", str(program.parent / "Uplinker.ini"))
        assert shown["General/WaitTime"] == ("0", "default")
    else:
        assert shown["General/WaitTime"] == ("17", "/etc/uplinker/Uplinker.ini")
