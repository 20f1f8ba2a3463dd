"""End-to-end tests of the Windows program under Wine.

In the tests' namespace (an interface with the default route) Wine's WinInet reports a
connection, so runs are connected from the first tick and the stages that make them wait are
the local-address prefix, the resolve and the echo stages; one test runs offline, in a
namespace with loopback alone. Wine here has no HTML engine: the message window opens and
counts down, but shows no page.
"""

import json
import os
import re
import shutil
import subprocess
import time
import types
from pathlib import Path

import pytest

from wine_util import (DIRECT, DLL_OVERRIDES, LAUNCH_PROBE, LOCAL_ADDRESS, SILENT_ADDRESS,
                       UNIT_TESTS, WINE, Program, click, is_progress_window, press, tick, wait_until,
                       window_property, windows, windows_path)

# A name that no resolver answers for (in the namespace the only name server is on loopback,
# where nothing listens, so the answer comes at once).
NO_SUCH_HOST = "no-such-host.invalid"
# A stage that stays pending and costs nothing: a prefix that no local address has.
PENDING = "[General]\nIPAddress=198.51.100.\n"


@pytest.fixture(scope="module")
def namespace():
    addresses = subprocess.run(["ip", "-4", "-o", "addr"], stdout=subprocess.PIPE,
                               text=True).stdout
    if LOCAL_ADDRESS not in addresses:
        pytest.skip("needs the network namespace that scripts/test-win32 makes")


def test_unit_tests_pass_under_wine(wine):
    done = wine.run([UNIT_TESTS], timeout=300)
    summary = [line for line in done.stdout.splitlines() if line.startswith("[==========]")]
    print("\n".join(summary))
    assert done.returncode == 0, done.stdout[-4000:]
    assert "[  PASSED  ]" in done.stdout


def test_starts_centred_without_title_and_succeeds_on_the_first_tick(program):
    run = program.start()
    window = run.progress_window()
    assert window is not None, "no progress window"
    # 250 x 48 dialog units of the template font, centred on the 1280 x 1024 screen.
    assert 300 <= window.width <= 600 and 60 <= window.height <= 120, window
    assert abs(window.x + window.width / 2 - 640) <= 2 and abs(window.y + window.height / 2 - 512) <= 2
    # Always on top by default, with the application icon (its large image) for the window.
    display = program.wine.display
    assert "_NET_WM_STATE_ABOVE" in window_property(display, window, "_NET_WM_STATE")
    assert "Icon (32 x 32)" in window_property(display, window, "_NET_WM_ICON")
    # The window has no title bar: its title, which the taskbar shows, is the status line.
    assert window.name == "Checking for Internet Conneciton..."
    assert run.wait(60) == 1
    # The first tick comes a second after the window is shown. Measured from the last look
    # that did not find the window yet: how long the looking itself takes, which a busy
    # machine stretches, must not count against the program.
    assert run.ended - window.not_before >= 0.7, run.ended - window.not_before


def test_settings_file_beside_the_program_and_from_the_command_line(program, tmp_path):
    program.write_ini("[General]\nWidth=500\nHeight=100\nLeft=30\nTop=40\nAlwaysOnTop=false\n"
                      f"WaitTime=2\nResolveHost={NO_SUCH_HOST}\n")
    run = program.start()
    window = run.progress_window()
    assert window is not None, "no progress window"
    assert (window.width, window.height, window.x, window.y) == (500, 100, 30, 40)
    state = window_property(program.wine.display, window, "_NET_WM_STATE")
    assert "_NET_WM_STATE" in state and "_NET_WM_STATE_ABOVE" not in state
    # No error page: the message window ends at once with 201, after the third tick.
    assert run.wait(60) == 201
    assert run.seconds >= 2.5

    other = tmp_path / "elsewhere"
    other.mkdir()
    (other / "Site.ini").write_bytes(b"[General]\r\nWidth=600\r\nHeight=90\r\nLeft=70\r\nTop=80\r\n"
                                     b"WaitTime=1\r\nPingHost=" + NO_SUCH_HOST.encode() + b"\r\n")
    run = program.start("-INI:" + windows_path(other / "Site.ini"))
    window = run.progress_window()
    assert window is not None, "no progress window"
    assert (window.width, window.height, window.x, window.y) == (600, 90, 70, 80)
    assert run.wait(60) == 201


def test_settings_file_saved_as_unicode(program):
    # What an editor writes when asked for Unicode: UTF-16LE with a byte-order mark.
    text = (f"[General]\r\nWidth=500\r\nHeight=100\r\nLeft=30\r\nTop=40\r\nWaitTime=1\r\n"
            f"ResolveHost={NO_SUCH_HOST}\r\n")
    (program.dir / "Uplinker.ini").write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
    run = program.start()
    window = run.progress_window()
    assert window is not None, "no progress window"
    assert (window.width, window.height, window.x, window.y) == (500, 100, 30, 40)
    assert run.wait(60) == 201


# A size and place that only the settings file gives, and a run that times out at once.
PLACED = (f"[General]\nWidth=500\nHeight=100\nLeft=30\nTop=40\nWaitTime=1\n"
          f"ResolveHost={NO_SUCH_HOST}\n")


@pytest.mark.parametrize("where", ["beside", "-ini:", "-ini: long"])
def test_settings_file_in_a_folder_outside_the_code_page_or_a_long_path(wine, tmp_path, where):
    # Characters that no ANSI code page holds with Latin letters, and a path past MAX_PATH.
    folder = tmp_path / "日本"
    if where == "-ini: long":
        folder = folder / ("сеть" + "x" * 96) / ("y" * 100) / ("z" * 100)
    folder.mkdir(parents=True)
    program = Program(wine, folder if where == "beside" else tmp_path)
    try:
        if where == "beside":
            program.write_ini(PLACED)
            run = program.start()
        else:
            (folder / "Site.ini").write_bytes(PLACED.replace("\n", "\r\n").encode())
            assert len(windows_path(folder / "Site.ini")) > 260 or where == "-ini:"
            run = program.start("-ini:" + windows_path(folder / "Site.ini"))
        window = run.progress_window()
        assert window is not None, "no progress window"
        assert (window.width, window.height, window.x, window.y) == (500, 100, 30, 40)
        assert run.wait(60) == 201
    finally:
        for run in program.runs:
            run.kill()


def test_utf8_file_without_a_mark_reads_as_written(program, tmp_path):
    # What an editor saves as UTF-8 by default: no byte-order mark.
    title = "Réseau 日本 сеть"
    program.write_ini(f"{PENDING}WaitTime=1\n[Message]\nErrorURL=about:blank\nTitle={title}\n")
    run = program.start()
    window = run.wait_for_window(lambda w: w.name == title)
    shown = sorted({w.name for w in run.windows()})
    run.kill()
    assert window is not None, f"no window titled {title!r}: {shown}"

    shutil.copy(LAUNCH_PROBE, tmp_path / "launch_probe.exe")
    report = tmp_path / "report"
    program.write_ini(f'[General]\nApplication="{windows_path(tmp_path / "launch_probe.exe")}" '
                      'café "日本 сеть" end\n')
    code, _ = program.run(env={"LAUNCH_PROBE_REPORT": windows_path(report)})
    assert code == 1
    assert wait_until(report.exists, 60), "the application did not start"
    assert read_report(report)["argv"][1:] == ["café", "日本 сеть", "end"]
    Path(str(report) + ".release").touch()


def test_settings_file_in_the_code_page_still_reads(program):
    # An old file written in the ANSI code page (Wine's here: 1252): not UTF-8, so taken in it.
    program.dir.joinpath("Uplinker.ini").write_bytes(
        f"{PENDING}WaitTime=1\r\n[Message]\r\nErrorURL=about:blank\r\nTitle=Réseau\r\n"
        .encode("cp1252"))
    run = program.start()
    window = run.wait_for_window(lambda w: w.name == "Réseau")
    shown = sorted({w.name for w in run.windows()})
    run.kill()
    assert window is not None, shown


def test_registry_overrides_the_file_machine_first_then_user(program, registry):
    program.write_ini("[General]\nWidth=500\nHeight=100\nLeft=30\nTop=40\n"
                      f"WaitTime=30\nResolveHost={NO_SUCH_HOST}\n")
    machine = r"HKLM\Software\Velmora\Uplinker\General"
    user = r"HKCU\Software\Velmora\Uplinker\General"
    registry.reg_add(machine, "Left", "REG_SZ", "100")
    registry.reg_add(machine, "Top", "REG_SZ", "110")
    registry.reg_add(machine, "WaitTime", "REG_SZ", "20")
    registry.reg_add(user, "Left", "REG_EXPAND_SZ", "200")
    registry.reg_add(user, "WaitTime", "REG_SZ", "1")
    # Numbers are text in the registry: a DWORD value is never read.
    registry.reg_add(user, "Top", "REG_DWORD", "5")
    registry.reg_add(user, "Width", "REG_SZ", "TRUE")
    run = program.start()
    window = run.progress_window()
    assert window is not None, "no progress window"
    assert (window.x, window.y) == (200, 110)
    # "TRUE" is 0 for a number in the registry, and a size needs both values non-zero.
    assert window.width != 500
    assert run.wait(60) == 201
    # The user's WaitTime of 1, not the machine's 20 or the file's 30: counted from the
    # window, as the wait is, not from the start, which Wine's start-up makes slow and uneven.
    assert run.ended - window.seen < 15, run.ended - window.seen


def test_command_line_overrides_the_settings(program, namespace):
    program.write_ini(f"[General]\nWaitTime=0\nIPAddress=198.51.100.\nResolveHost={NO_SUCH_HOST}\n")
    # -time gives the limit; -ip alone empties the prefix (its stage passes from the start),
    # but the resolve stage still waits.
    code, run = program.run("-time:2", "-ip")
    assert code == 201 and run.seconds >= 2.5

    program.write_ini("[General]\nWaitTime=0\nIPAddress=198.51.100.\n")
    code, _ = program.run("-ip")
    assert code == 1
    code, _ = program.run(f"/IP:{LOCAL_ADDRESS[:8]}")
    assert code == 1
    code, _ = program.run("-ip:198.51.100.", "-TIME=1")
    assert code == 201
    # A bare argument is the application, whatever the settings file names.
    out = program.dir / "started.txt"
    program.write_ini("[General]\nApplication=Z:\\no\\such\\program.exe\n")
    code, _ = program.run(f"cmd.exe /c echo started> {windows_path(out)}")
    assert code == 1
    # The command runs on after the program has ended; a busy machine starts it late.
    assert wait_until(out.exists, 60)


def cancel_button(window):
    # The button sits at 99, 25 with 50 x 16 of the 250 x 48 dialog units.
    return window.x + window.width * 124 // 250, window.y + window.height * 33 // 48


def assert_input_ignored(run, message):
    """Waits until the progress window has shown two more ticks, so that its message loop has
    certainly taken in the input sent before (a fixed pause proves nothing on a busy
    machine), and checks that the run goes on."""
    shown = run.wait_for_tick(0)
    if shown is not None:
        run.wait_for_tick(tick(shown) + 2)
    assert run.alive(), f"{message} (exit code {run.process.poll()})"


def test_cancel_ends_with_2_unless_disabled(program):
    program.write_ini(PENDING)
    run = program.start()
    # Once the first tick has shown, the window is up and takes input.
    window = run.wait_for_tick(1)
    assert window is not None, "no first tick"
    click(program.wine.display, *cancel_button(window))
    assert run.wait(30) == 2

    run = program.start("-c")
    window = run.wait_for_tick(1)
    assert window is not None, "no first tick"
    click(program.wine.display, *cancel_button(window))
    press(program.wine.display, window, "Escape")
    assert_input_ignored(run, "a disabled Cancel ended the run")
    run.kill()


@pytest.mark.parametrize("args, key, code", [
    # The Cancel button has the focus from the start: Enter presses it.
    ((), "Return", 2),
    ((), "KP_Enter", 2),
    # With Cancel disabled nothing can take the focus, and Enter does nothing at all.
    (("-c",), "Return", None),
])
def test_enter_never_ends_the_run_with_1(program, args, key, code):
    program.write_ini(PENDING)
    run = program.start(*args)
    window = run.wait_for_tick(1)
    assert window is not None, "no first tick"
    press(program.wine.display, window, key)
    if code is None:
        assert_input_ignored(run, f"{key} ended the run")
    else:
        assert run.wait(30) == code


def test_timeout_shows_the_message_window_with_its_countdown(program):
    program.write_ini(f"{PENDING}WaitTime=1\n[Message]\nErrorURL=about:blank\nTitle=Offline\n"
                      "Timer=3\nWidth=420\nHeight=260\nLeft=15\nTop=25\n")
    run = program.start()
    captions = set()
    window = None
    above = False
    while run.alive() and run.seconds < 90:
        for w in run.windows():
            if w.name and w.name.startswith("Offline"):
                captions.add(w.name)
                if window is None:
                    state = window_property(program.wine.display, w, "_NET_WM_STATE")
                    above = "_NET_WM_STATE_ABOVE" in state
                window = w
        time.sleep(0.2)
    assert run.wait(10) == 2
    assert window is not None, "no message window"
    # Without a window manager the X window is the client area: the outer 420 x 260 at 15, 25
    # less the frame on every side and the title bar on top.
    frame = window.x - 15
    assert 0 < frame < 10, window
    assert window.width == 420 - 2 * frame, window
    assert window.height == 260 - (window.y - 25) - frame, window
    assert captions & {"Offline - 00:02", "Offline - 00:01", "Offline - 00:00"}, captions
    assert above, "the message window is not topmost"
    assert captions <= {"Offline", "Offline - 00:03", "Offline - 00:02", "Offline - 00:01",
                        "Offline - 00:00"}, captions


def test_message_window_without_countdown_waits_for_the_user(program):
    program.write_ini(f"{PENDING}WaitTime=1\n[Message]\nErrorURL=about:blank\nTitle=Offline\n")
    run = program.start()
    progress = run.progress_window()
    assert progress is not None, "no progress window"
    window = run.wait_for_window(lambda w: w.name == "Offline")
    assert window is not None
    # Without a position of its own the window's corner is at the corner of the progress
    # window's client area (its client area, which X shows, lies a frame and a title bar
    # further in); the progress window stays on screen below it.
    assert progress.x < window.x <= progress.x + 10, (progress, window)
    assert progress.y < window.y <= progress.y + 40, (progress, window)
    time.sleep(2)
    assert run.alive()
    assert progress.id in [w.id for w in run.windows()]
    # Return goes to the page: only the page's OK element ends the window with 1.
    press(program.wine.display, window, "Return")
    time.sleep(1.5)
    assert run.alive(), "Return ended the message window"
    # Escape is the dialog's Cancel command, as the close box is.
    press(program.wine.display, window, "Escape")
    assert run.wait(30) == 2


def read_report(path):
    fields = {}
    for line in Path(path).read_text().splitlines():
        key, _, value = line.partition(" ")
        fields.setdefault(key, []).append(bytes.fromhex(value).decode() if value not in ("", "-") else "")
    return fields


def test_success_starts_the_application_with_its_whole_command_line(program, tmp_path):
    probe = tmp_path / "probe dir"
    probe.mkdir()
    shutil.copy(LAUNCH_PROBE, probe / "launch_probe.exe")
    report = tmp_path / "report"
    # (A value that begins and ends with a quote loses both to the profile reader.)
    command_line = f'"{windows_path(probe / "launch_probe.exe")}" first "two words" \\"q\\" last'
    program.write_ini(f"[General]\nApplication={command_line}\n")
    env = {"LAUNCH_PROBE_REPORT": windows_path(report)}
    code, run = program.run(env=env)
    assert code == 1
    # The application starts after the program has ended; a busy machine starts it late.
    # (It writes its report whole, under a name of its own, then renames it.)
    assert wait_until(report.exists, 60), "the application did not start"
    fields = read_report(report)
    assert fields["cmdline"] == [command_line]
    assert fields["argv"][1:] == ["first", "two words", '"q"', "last"]
    # Not waited for: the program has ended while the application still runs.
    assert "released" not in fields
    Path(str(report) + ".release").touch()
    assert wait_until(lambda: "released" in read_report(report), 60)


def test_hand_over_closes_the_window_waits_and_ends_with_the_applications_code(program,
                                                                             tmp_path):
    shutil.copy(LAUNCH_PROBE, tmp_path / "launch_probe.exe")
    report = tmp_path / "report"
    program.write_ini(f"[General]\nApplication={windows_path(tmp_path / 'launch_probe.exe')}\n")
    run = program.start("-exec", env={"LAUNCH_PROBE_REPORT": windows_path(report)})
    assert wait_until(report.exists, 60), "the application did not start"
    # The application runs, the window has gone (before the application was started), and
    # the program waits for it: a second in which it must not end.
    time.sleep(1)
    assert run.alive()
    assert not any(is_progress_window(w) for w in run.windows()), run.windows()
    Path(str(report) + ".release").touch()
    assert run.wait(30) == 0
    assert "released" in read_report(report)
    # Its exit code becomes the program's.
    program.write_ini("[General]\nApplication=cmd.exe /c exit 7\nExecApplication=TRUE\n")
    code, _ = program.run()
    assert code == 7


def test_application_that_cannot_start_shows_its_message_and_ends_with_127(program):
    program.write_ini("[General]\nApplication=Z:\\no\\such\\program.exe -x\n")
    run = program.start()
    box = run.wait_for_window(lambda w: w.name == "ERROR:")
    assert box is not None, "no message box"
    press(program.wine.display, box, "Return")
    assert run.wait(30) == 127


@pytest.mark.parametrize("host, passes", [
    ("127.0.0.1", True),
    ("localhost", True),
    (SILENT_ADDRESS, False),
    (NO_SUCH_HOST, False),
])
def test_echo_probe(program, namespace, host, passes):
    program.write_ini(f"[General]\nWaitTime=2\nPingHost={host}\n")
    code, run = program.run(timeout=60)
    assert code == (1 if passes else 201)
    if host == SILENT_ADDRESS:
        # Three attempts, each waiting its full second for the answer that never comes.
        assert run.seconds >= 3


@pytest.mark.parametrize("general, passes", [
    # The namespace's global IPv6 address, and a name with only it in the hosts file.
    ("IPAddress=2001:db8:10:\nResolveHost=v6only.test\n", True),
    ("IPAddress=fd79:\n", False),
    # IPv4 first: 127.0.0.1 answers.
    ("PingHost=dual.test\n", True),
])
def test_ipv6_prefix_name_and_dual_stack_echo(program, namespace, general, passes):
    program.write_ini(f"[General]\nWaitTime=2\n{general}")
    code, _ = program.run(timeout=60)
    assert code == (1 if passes else 201)


def test_echo_probe_without_the_icmp_library_says_so_on_every_tick(program):
    program.write_ini("[General]\nWaitTime=2\nPingHost=127.0.0.1\n")
    run = program.start(env={"WINEDLLOVERRIDES": DLL_OVERRIDES + ";icmp="})
    boxes = 0
    while run.alive() and run.seconds < 120:
        box = run.wait_for_window(lambda w: w.name == "Error:", timeout=2)
        if box:
            boxes += 1
            press(program.wine.display, box, "Return")
            # Until this box has gone, the next one cannot be told from it.
            assert wait_until(lambda: box.id not in [w.id for w in run.windows()]
                              or not run.alive(), 30), "Return did not close the box"
    assert run.wait(30) == 201
    assert boxes == 3


def test_a_timed_out_run_leaves_its_report(program, namespace, tmp_path):
    # The address is off the prefix: the run times out on that stage, and the report says so
    # with the adapters' own facts.
    report = tmp_path / "report.json"
    program.write_ini(f"{PENDING}WaitTime=1\nReportFile={windows_path(report)}\n")
    code, _ = program.run()
    assert code == 201
    got = json.loads(report.read_text(encoding="utf-8"))
    assert (got["state"], got["exit_code"], got["wait_time"]) == ("timed-out", 201, 1)
    assert got["verdict"]["stage"] == "IPAddress"
    assert got["verdict"]["reason"] == "address-mismatch"
    assert LOCAL_ADDRESS in got["verdict"]["detail"]
    addresses = [a for i in got["network"]["interfaces"] for a in i["addresses"]]
    assert LOCAL_ADDRESS in addresses, got["network"]
    assert not list(tmp_path.glob("report.json?*")), "a temporary file was left behind"


@pytest.mark.parametrize("prefix, passes", [(LOCAL_ADDRESS[:8], True), (LOCAL_ADDRESS, True),
                                            ("198.51.100.", False)])
def test_local_address_prefix(program, namespace, prefix, passes):
    program.write_ini(f"[General]\nWaitTime=1\nIPAddress={prefix}\n")
    code, _ = program.run()
    assert code == (1 if passes else 201)


def start_contained(wine, program, tmp_path, offline=False, env=None):
    """Runs the program in a copy of the prefix whose every process lives in a PID namespace
    of its own (and, when |offline|, a network namespace with loopback alone), so that what
    the run does to its Wine session reaches nothing else. The output lists every wineboot
    command line that a process of the run started, then "exit <code>"."""
    throwaway = tmp_path / "prefix"
    shutil.copytree(wine.prefix, throwaway, symlinks=True)
    # The copy's session (its server, services and desktop) is up before the program starts.
    # Wine's own trace of each process it creates names the command line as the request is
    # made; watching the process list instead misses a wineboot that a busy machine lets live
    # only between two looks. Wine's errors and exceptions go in the same trace, for a run that
    # ends otherwise than a test expects.
    watcher = ('"$0" wineboot --init; WINEDEBUG=-all,err+all,+process,+seh "$0" "$1" 2>"$2"; '
               'code=$?; grep -i "trace:process:.*wineboot" "$2" | sort -u; echo "exit $code"')
    if offline:
        watcher = "ip link set lo up; " + watcher
    namespaces = ["--net"] if offline else []
    return subprocess.Popen(
        # --kill-child: a run that the test ends takes its whole PID namespace with it, so that
        # nothing of it (a window, a box) is left on the display for the tests after it.
        ["unshare", *namespaces, "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
         watcher, WINE, str(program.exe), str(tmp_path / "process-trace")],
        env=dict(wine.env, WINEPREFIX=str(throwaway), **(env or {})), cwd=program.dir,
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def contained_trace_tail(tmp_path, lines=40):
    """The end of a contained run's process trace: what Wine said when a run ended in a way
    the test did not expect."""
    trace = tmp_path / "process-trace"
    if not trace.exists():
        return "\n(no process trace)"
    return "\nprocess trace, last lines:\n" + "\n".join(
        trace.read_text(errors="replace").splitlines()[-lines:])


def test_offline_the_connected_state_holds_the_run(program, wine, tmp_path):
    # Nothing but the connected-state stage to pass; without a network it never does.
    program.write_ini("[General]\nWaitTime=2\n")
    started = time.monotonic()
    # A fresh Wine session starts first: slow on a busy machine.
    output, _ = start_contained(wine, program, tmp_path, offline=True).communicate(timeout=300)
    assert "exit 201" in output.splitlines(), output + contained_trace_tail(tmp_path)
    assert time.monotonic() - started >= 2.5


def bring_network_up(process):
    """Gives the network namespace of a contained offline run (start_contained) what the
    tests' own namespace has: an interface with an address and a default route through a
    gateway on its network, which Wine's WinINet counts as connected."""
    # A veth pair with both ends in there: it carries, and nothing leaves the namespace.
    for command in (["ip", "link", "add", "up0", "type", "veth", "peer", "name", "up1"],
                    ["ip", "addr", "add", "198.18.0.2/24", "dev", "up0"],
                    ["ip", "link", "set", "up1", "up"],
                    ["ip", "link", "set", "up0", "up"],
                    ["ip", "route", "add", "default", "via", "198.18.0.1", "dev", "up0"]):
        subprocess.run(["nsenter", "-t", str(process.pid), "-n", *command], check=True)


@pytest.mark.parametrize("keep_checking", [True, False])
def test_the_network_back_under_the_error_page(program, wine, tmp_path, keep_checking):
    # Only the connected state to pass, offline until the error page shows; then the network
    # comes. With KeepChecking the checks go on under the page: the page closes, the
    # application starts and the run ends with 1 long before the page's minute is up, and
    # the failure action (a log-off, which Wine carries out by ending the session) never
    # comes. Without it nothing is tried under the page: its countdown ends the run with 2,
    # the stage still failing on the report although the network is there. (The failure
    # action after the page is the log-off test's; here it is left out, so that the run's
    # own end is what the test sees.)
    shutil.copy(LAUNCH_PROBE, tmp_path / "launch_probe.exe")
    started_app = tmp_path / "started"
    report = tmp_path / "report.json"
    program.write_ini(
        f"[General]\nWaitTime=2\nFailAction={'logoff' if keep_checking else 'exit'}\n"
        f"ReportFile={windows_path(report)}\n"
        f"Application={windows_path(tmp_path / 'launch_probe.exe')}\n"
        f"[Message]\nErrorURL=about:blank\nTitle=Offline\nTimer={60 if keep_checking else 5}\n"
        f"KeepChecking={'TRUE' if keep_checking else 'FALSE'}\n")
    process = start_contained(wine, program, tmp_path, offline=True,
                              env={"LAUNCH_PROBE_REPORT": windows_path(started_app)})
    page = []

    def act(shown, now, titles):
        if not page and any((w.name or "").startswith("Offline") for w in shown):
            page.append(now)
            bring_network_up(process)

    lines, titles, ended = watch_contained(wine.display, process, act)
    assert page, f"no error page: {sorted(t for t in titles if t)}" + contained_trace_tail(tmp_path)
    logged_off = any("wineboot" in line and "--kill" in line for line in lines)
    if keep_checking:
        assert "exit 1" in lines, lines + [contained_trace_tail(tmp_path)]
        assert not logged_off, lines
        assert ended - page[0] < 45, ended - page[0]
        assert wait_until(started_app.exists, 60), "the application did not start"
        got = json.loads(report.read_text(encoding="utf-8"))
        assert (got["state"], got["exit_code"]) == ("started", 1), got
        assert got["tick"] > got["wait_time"], got
        assert [s["state"] for s in got["stages"]] == ["passed"] * len(got["stages"]), got
    else:
        assert "exit 2" in lines, lines + [contained_trace_tail(tmp_path)]
        assert not logged_off, lines
        assert not started_app.exists()
        got = json.loads(report.read_text(encoding="utf-8"))
        assert (got["state"], got["exit_code"]) == ("timed-out", 2), got
        assert got["stages"][0]["state"] == "failing", got


@pytest.mark.parametrize("action, ends_session", [("logoff", True), ("REBOOT", True),
                                                  ("shutdown", True), ("exit", False)])
def test_fail_actions_in_a_throwaway_prefix(program, wine, tmp_path, action, ends_session):
    program.write_ini(f"{PENDING}WaitTime=1\nFailAction={action}\n")
    started = time.monotonic()
    process = start_contained(wine, program, tmp_path)
    refused = False
    # The time limit allows for the start of a fresh Wine session on a busy machine.
    while process.poll() is None and time.monotonic() - started < 240:
        # "Exit Windows failed." would come in a box captioned with the program's title.
        refused = refused or any(w.name == "Uplinker" for w in windows(wine.display))
        time.sleep(0.1)
    output, _ = process.communicate(timeout=60)
    lines = output.splitlines()
    assert not refused, "the exit request was refused"
    # Wine carries out every forced exit request by ending all processes of its session.
    ended = any("wineboot" in line and "--kill" in line for line in lines)
    assert ended == ends_session, lines
    if not ends_session:
        assert "exit 201" in lines


def watch_contained(display, process, act, timeout=240):
    """Polls the windows of a contained run until it ends, handing |act| each list of them,
    the time, and every title seen so far; returns the run's output lines, those titles, and
    the time the run ended. A title comes with the span in which it first came on screen:
    not before |not_before| (the start of the last look that missed it) and by |seen| (the
    end of the look that found it). The time limit allows for the start of a fresh Wine
    session on a busy machine."""
    titles = {}
    started = last_look = time.monotonic()
    while process.poll() is None and time.monotonic() - started < timeout:
        look = time.monotonic()
        shown = windows(display)
        now = time.monotonic()
        for w in shown:
            titles.setdefault(w.name, types.SimpleNamespace(not_before=last_look, seen=now))
        last_look = look
        act(shown, now, titles)
        time.sleep(0.05)
    try:
        output, _ = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError(f"the run did not end; it showed {sorted(t for t in titles if t)}")
    return output.splitlines(), titles, time.monotonic()


def test_cancel_while_the_echo_waits_ends_the_run_at_once(program, wine, tmp_path, namespace):
    # The echo to the silent host waits its full second on each tick; the second tick would
    # time out and reboot.
    program.write_ini(f"[General]\nWaitTime=1\nPingHost={SILENT_ADDRESS}\nFailAction=reboot\n"
                      "[Message]\nErrorURL=about:blank\nTitle=Offline\nTimer=2\n")
    process = start_contained(wine, program, tmp_path)
    clicked = []

    def act(shown, now, titles):
        for w in shown:
            if (not clicked and w.name == "Pinging Host... 1"
                    and now - titles[w.name].seen >= 0.3):
                click(wine.display, *cancel_button(w))
                clicked.append(now)

    lines, titles, ended = watch_contained(wine.display, process, act)
    assert clicked, titles
    assert "exit 2" in lines, lines
    assert not any("wineboot" in line and "--kill" in line for line in lines), lines
    assert "Pinging Host... 2" not in titles and "Offline" not in titles, titles
    # The click came 0.3 s into the echo's wait of one second; the Cancel takes effect at
    # once, not as the echo returns. The time between the two texts is taken at its shortest
    # that the looks allow (from the end of the look that found the echo's text to the start
    # of the last look that missed the cancel's), so that slow looks on a busy machine cannot
    # stretch it.
    cancelled = (titles["Internet Connection Check Canceled."].not_before
                 - titles["Pinging Host... 1"].seen)
    print(f"\nThe cancel's text came {cancelled:.2f} s or more after the echo's")
    assert cancelled < 1.0, titles


def test_cancel_while_the_echo_box_is_open_ends_the_tick(program, wine, tmp_path):
    # Each tick's echo attempt shows its box; the second tick's, once closed, would time out,
    # show the message window with its countdown, and reboot.
    program.write_ini("[General]\nWaitTime=1\nPingHost=127.0.0.1\nFailAction=reboot\n"
                      "Left=40\nTop=40\n[Message]\nErrorURL=about:blank\nTitle=Offline\nTimer=2\n")
    process = start_contained(wine, program, tmp_path,
                              env={"WINEDLLOVERRIDES": DLL_OVERRIDES + ";icmp="})
    boxes = []

    def act(shown, now, titles):
        box = next((w for w in shown if w.name == "Error:"), None)
        if box is None or box.id in boxes[-1:]:
            return
        boxes.append(box.id)
        if len(boxes) == 2:
            progress = next(w for w in shown if is_progress_window(w))
            click(wine.display, *cancel_button(progress))
            time.sleep(0.5)
        press(wine.display, box, "Return")

    lines, titles, ended = watch_contained(wine.display, process, act)
    assert len(boxes) == 2, titles
    assert "Internet Connection Check Canceled." in titles, titles
    assert "Offline" not in titles and "Timed out: Internet not Connected." not in titles, titles
    assert not any("wineboot" in line and "--kill" in line for line in lines), lines
    assert "exit 2" in lines, lines


def status_line_pixels(display, window):
    """What the screen shows of the progress window's status line, as raw RGB."""
    # The status line is at 7, 7 with 236 x 14 of the window's 250 x 48 dialog units.
    x, y = window.x + window.width * 7 // 250, window.y + window.height * 7 // 48
    width, height = window.width * 236 // 250, window.height * 14 // 48
    shot = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                           "-depth", "8", "rgb:-"], env=dict(os.environ, DISPLAY=display),
                          timeout=10, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    assert shot.returncode == 0 and len(shot.stdout) == width * height * 3
    return shot.stdout


def test_each_stage_text_is_on_screen_while_its_probe_waits(program, namespace):
    # Each echo to the silent host waits its second, and the third tick times out; the
    # time-out's text repeats the first echo's, and stays on the screen beside the message
    # window.
    program.write_ini(f"[General]\nWaitTime=2\nPingHost={SILENT_ADDRESS}\n"
                      "[Status]\nTimedOut=Pinging Host... 1\n"
                      "[Message]\nErrorURL=about:blank\nTitle=Offline\nLeft=900\nTop=700\n")
    run = program.start()
    display = program.wine.display
    window = run.progress_window()
    assert window is not None, "no progress window"
    frames = []
    message_window_seen = None
    looked = 0
    while run.alive() and time.monotonic() - run.started < 90:
        frame = status_line_pixels(display, window)
        if not frames or frames[-1] != frame:
            frames.append(frame)
        # Looking for the message window costs as much as a screen read: done on every read,
        # on a busy machine it leaves too few reads in an echo's second to catch its text.
        if message_window_seen is None:
            if time.monotonic() - looked >= 0.5:
                looked = time.monotonic()
                if any(w.name == "Offline" for w in run.windows()):
                    message_window_seen = time.monotonic()
        elif time.monotonic() - message_window_seen > 1:
            break
    run.kill()
    assert message_window_seen, "no time-out"
    # What the screen showed, one line after the other: "Pinging Host... 1" during the first
    # echo, "Pinging Host... 2" during the second, then the time-out's copy of the first.
    # Were a text drawn only once its probe had answered, each would come a stage late, and
    # the second echo's would run into the time-out's.
    in_time = frames[-1] in frames[:-2]
    assert in_time, f"{len(frames)} lines shown: the first echo's text came late"


# ---------------------------------------------------------------- ConnectHost and CheckURL

@pytest.fixture
def loopback_servers():
    """A TCP listener and an HTTP server on 127.0.0.1 that answer by path; both ports, and
    the HTTP server's request paths."""
    import socket
    import threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    seen = []
    routes = {"/204": (204, None), "/500": (500, None), "/old": (302, "/new"),
              "/new": (200, None), "/portal": (302, "http://portal.invalid/login")}

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            seen.append(self.path)
            status, location = routes.get(self.path, (404, None))
            self.send_response(status)
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

    http = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=http.serve_forever, daemon=True).start()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
    yield types.SimpleNamespace(tcp=listener.getsockname()[1], closed=closed.getsockname()[1],
                                http=http.server_address[1], seen=seen, routes=routes)
    http.shutdown()
    listener.close()
    closed.close()


@pytest.mark.parametrize("target, passes", [("listening", True), ("closed", False)])
def test_connect_host(program, namespace, loopback_servers, target, passes):
    port = loopback_servers.tcp if target == "listening" else loopback_servers.closed
    program.write_ini(f"[General]\nWaitTime=1\nConnectHost=127.0.0.1:{port}\n")
    code, _ = program.run(env=DIRECT)
    assert code == (1 if passes else 201)


@pytest.mark.parametrize("path, passes, requests", [
    ("/204", True, ["/204"]),
    ("/old", True, ["/old", "/new"]),
    ("/500", False, ["/500"] * 2),
    ("/portal", False, ["/portal"] * 2),  # the other host is never asked
])
def test_check_url(program, namespace, loopback_servers, path, passes, requests):
    url = f"http://127.0.0.1:{loopback_servers.http}{path}"
    program.write_ini(f"[General]\nWaitTime=1\nCheckURL={url}\n")
    code, _ = program.run(env=DIRECT)
    assert code == (1 if passes else 201)
    assert loopback_servers.seen == requests


# ---------------------------------------------------------------- the portal login window

PORTAL_TITLE = "Network login: portal.invalid"


def portal_tick(window):
    """The tick count of the progress window's status while the check meets the portal
    ("Checking URL... 3 (redirected to portal.invalid)")."""
    found = re.search(r"\.\.\. (\d+)", window.name or "")
    return int(found.group(1)) if found else 0


def start_at_the_portal(program, loopback_servers, general):
    """A run whose URL check meets a portal (a redirect to portal.invalid) with PortalLogin,
    and the log-in window it opens."""
    url = f"http://127.0.0.1:{loopback_servers.http}/portal"
    program.write_ini(f"[General]\nCheckURL={url}\nPortalLogin=TRUE\n{general}")
    run = program.start(env=DIRECT)
    portal = run.wait_for_window(lambda w: w.name == PORTAL_TITLE)
    assert portal is not None, f"no log-in window: {run.windows()}"
    return run, portal


def test_the_portal_window_opens_at_once_over_a_working_progress_window(program, namespace,
                                                                        loopback_servers):
    # Opened by the first tick's check, not by the time-out; while it is open the time-out
    # (WaitTime=1, tick 2) waits for PortalWaitTime, so the ticks go on; then the window
    # closes and the time-out follows as before.
    run, portal = start_at_the_portal(program, loopback_servers,
                                      "WaitTime=1\nPortalWaitTime=6\n")
    progress = run.progress_window()
    assert portal_tick(progress) <= 2, progress
    # Owned by the progress window, which Wine tells the X server as its transient.
    assert progress.id in window_property(program.wine.display, portal, "WM_TRANSIENT_FOR")
    later = run.wait_for_window(lambda w: is_progress_window(w) and portal_tick(w) >= 4)
    assert later is not None, "the ticks stopped under the log-in window"
    assert PORTAL_TITLE in [w.name for w in run.windows()]
    assert run.wait(60) == 201
    # The person was never asked to log in twice.
    assert loopback_servers.seen.count("/portal") >= 4


@pytest.mark.parametrize("how", ["close the log-in window", "cancel"])
def test_the_portal_window_ends_by_the_person(program, namespace, loopback_servers, how):
    # The progress window in a corner that the log-in window leaves free.
    run, portal = start_at_the_portal(program, loopback_servers,
                                      "WaitTime=3\nPortalWaitTime=60\nLeft=20\nTop=20\n")
    if how == "cancel":
        click(program.wine.display, *cancel_button(run.progress_window()))
        assert run.wait(30) == 2
        return
    press(program.wine.display, portal, "alt+F4")
    assert wait_until(lambda: PORTAL_TITLE not in [w.name for w in run.windows()], 30)
    # No longer held: the time-out comes as if the window had never been, long before the
    # minute of PortalWaitTime, and the window does not come back for the next checks.
    reopened = False
    while run.alive() and run.seconds < 50:
        reopened = reopened or PORTAL_TITLE in [w.name for w in run.windows()]
        time.sleep(0.1)
    assert run.wait(10) == 201
    assert not reopened


def test_a_login_in_the_portal_window_closes_it_and_the_run_succeeds(program, namespace,
                                                                     loopback_servers):
    run, _ = start_at_the_portal(program, loopback_servers, "WaitTime=30\n")
    # The log-in has gone through: the check's own URL answers from now on.
    loopback_servers.routes["/portal"] = (204, None)
    gone = wait_until(lambda: PORTAL_TITLE not in [w.name for w in run.windows()]
                      or not run.alive(), 30)
    assert run.wait(30) == 1
    assert gone, "the log-in window stayed"


# ---------------------------------------------------------------- help, version, settings

def run_printing(program, *args, timeout=60, env=None):
    """Runs the program with its standard output and error in files: (code, out, err)."""
    out, err = program.dir / "out.txt", program.dir / "err.txt"
    with open(out, "wb") as o, open(err, "wb") as e:
        process = subprocess.Popen([WINE, str(program.exe), *args],
                                   env=dict(program.wine.env, **(env or {})),
                                   cwd=program.dir, stdin=subprocess.DEVNULL, stdout=o, stderr=e)
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)
            raise
    return code, out.read_text(errors="replace"), err.read_text(errors="replace")


def test_a_time_out_run_gives_its_account_to_the_event_log(program):
    program.write_ini(f"{PENDING}WaitTime=1\n")
    # Wine's trace of the calls: each event's string, on the channel of its type (trace for
    # information, warn for a warning, err for an error); a long one is cut short ("...).
    code, _, err = run_printing(program, env={"WINEDEBUG": "-all,+eventlog"})
    assert code == 201
    events = [(kind, text.removesuffix('"...').removesuffix('"')) for kind, text in re.findall(
        r'^[0-9a-f]+:(trace|warn|err):eventlog:ReportEventW L"(.*)$', err, re.M)]
    print("\n" + "\n".join(f"{kind}: {text}" for kind, text in events))
    assert events[0][0] == "trace" and events[0][1].startswith("started with settings file ")
    assert ("trace", "connection passed on tick 1") in events
    assert any(kind == "trace" and text.startswith("IPAddress fails from tick 1")
               for kind, text in events), events
    assert events[-1][0] == "warn" and events[-1][1].startswith("ended with 201: timed out at "
                                                                "IPAddress after 2 ticks")


# Settings that would time out and end with 201 if anything read them.
TIMING_OUT = f"[General]\nWaitTime=1\nResolveHost={NO_SUCH_HOST}\n"


@pytest.mark.parametrize("args, first", [
    (["/?"], "Usage: uplinker "), (["/help"], "Usage: uplinker "), (["-h"], "Usage: uplinker "),
    (["--help", "-time:1"], "Usage: uplinker "), (["--version"], "uplinker "),
])
def test_help_and_version_print_on_the_console_and_run_no_check(program, args, first):
    program.write_ini(TIMING_OUT)
    code, out, _ = run_printing(program, *args)
    assert code == 0
    assert out.startswith(first), out
    if first.startswith("Usage"):
        assert "/?, /help" in out and "HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker" in out
    assert not [w for w in windows(program.wine.display) if is_progress_window(w)]


def test_show_settings_names_the_file_the_registry_and_the_command_line(program, registry):
    program.write_ini("[General]\nWaitTime=5\nHeight=7\nWidth=8\nFailActoin=reboot\n")
    registry.reg_add(r"HKLM\Software\Velmora\Uplinker\General", "Height", "REG_SZ", "70")
    registry.reg_add(r"HKCU\Software\Velmora\Uplinker\General", "Width", "REG_SZ", "80")
    registry.reg_add(r"HKCU\Software\Velmora\Uplinker\Genral", "Top", "REG_SZ", "1")
    code, out, err = run_printing(program, "--show-settings", "-time:9")
    assert code == 3, err
    shown = dict(line.split("=", 1) for line in out.splitlines())
    assert shown["General/WaitTime"] == "9\tcommand line"
    assert shown["General/Height"] == "70\tHKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker"
    assert shown["General/Width"] == "80\tHKEY_CURRENT_USER\\Software\\Velmora\\Uplinker"
    assert shown["General/AlwaysOnTop"] == "1\tdefault"
    warnings = err.splitlines()
    assert len(warnings) == 2, err
    assert warnings[0].startswith("uplinker: warning: ") and warnings[0].endswith(
        "Uplinker.ini: line 5: unknown key FailActoin in [General]; not read"), err
    # The registry is walked too: a key that no setting reads.
    assert warnings[1] == ("uplinker: warning: HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker: "
                           "unknown section [Genral]; its values are not read"), err
