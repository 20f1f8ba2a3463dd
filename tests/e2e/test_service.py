"""How services, sessions and kiosk scripts start and stop the program: stop signals and
hand-over mode.

Stop signals (SIGTERM from a service manager, SIGHUP from a session that ends) end the run
as Cancel does, from wherever the run is, whatever the Cancel lock. In hand-over mode the
process becomes the application once every check has passed.
"""

import os
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import time
from pathlib import Path

import pytest

from conftest import UPLINKER, wait_for
from message_util import page
from probes_util import NOBODY, runnable_by_anyone
from test_actions import (GLIBC_RESERVED_SIGNALS, apps, dismiss, logind, process_view,
                          read_report, start_guarded)
from test_faults import readable_dir

__all__ = ["apps", "logind", "readable_dir"]  # fixtures, used by name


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
    seen = wait_for(lambda: report.exists() and read_report(report), 15, what="the report")

    # The same process, now the application, with the program's start environment, the
    # descriptors it was given (the wrapper's /dev/null among them), a clean signal state, and
    # no window left on the display.
    assert seen["pid"] == [str(pid)]
    environ, descriptors, _ = process_view(apps)
    assert seen["argv"] == [f"{apps}/my apps/launch probe", "x"]
    assert sorted(seen["env"]) == sorted(environ)
    assert [n for n, _ in descriptors] == ["0", "1", "2", "3"], descriptors
    assert descriptors[3][1] == "/dev/null", descriptors
    assert sorted(seen["fd"], key=lambda d: int(d[0])) == descriptors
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


def test_hand_over_that_fails_shows_the_message_and_ends_with_127(uplinker, display, netns,
                                                                   apps):
    run = start_guarded(uplinker, display, apps, None, ns=netns.online(), args=["-exec"],
                        ini={"General": {"WaitTime": 5, "Application": "/nonexistent/x -k"}})
    run.window()
    dismiss(run, "ERROR:")
    assert run.wait(10) == 127, run.stderr


# ---------------------------------------------------------------- the system log

# Runs the program in a mount namespace of its own whose /dev is a copy of the real one with
# a /dev/log of the test's: the machine's log never sees these runs.
PRIVATE_DEV_LOG = r"""#!/bin/sh
exec unshare -m --propagation private /bin/sh -euc '
  real=$1 sock=$2 dev=$3; shift 3
  mkdir -p "$dev"
  mount --rbind /dev "$dev"
  mount -t tmpfs -o mode=755 uplinker-test-dev /dev
  for entry in "$dev"/* "$dev"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=/dev/${entry##*/}
    if [ -L "$entry" ]; then cp -P "$entry" "$name"
    elif [ -d "$entry" ]; then mkdir "$name"; mount --rbind "$entry" "$name"
    else touch "$name"; mount --bind "$entry" "$name"; fi
  done
  touch /dev/log
  mount --bind "$sock" /dev/log
  # Nor the journal of the machine, which the program prefers where its socket exists.
  if [ -d /run/systemd/journal ]; then
    mount -t tmpfs -o mode=755 uplinker-test-journal /run/systemd/journal
  fi
  exec "$real" "$@"
' sh @REAL@ @SOCK@ @DEV@ "$@"
"""


class LogReceiver:
    """A syslog socket of the test's own: the datagrams as (priority, ident, text)."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(str(path))
        self.sock.settimeout(0.2)
        self.received = []

    def lines(self, until, timeout=5):
        """What has arrived once a line matches |until| (and nothing more comes for 0.2 s)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                data = self.sock.recv(65536).decode()
            except OSError:
                if any(until(text) for _, _, text in self.received):
                    break
                continue
            m = re.match(r"<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d ([^:]+): (.*)$", data, re.S)
            assert m, data
            self.received.append((int(m.group(1)), m.group(2), m.group(3)))
        return self.received

    def close(self):
        self.sock.close()


@pytest.fixture
def syslog(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("needs root (mount namespaces)")
    receiver = LogReceiver(tmp_path / "log.sock")
    wrapper = tmp_path / "uplinker-private-log"
    wrapper.write_text(PRIVATE_DEV_LOG.replace("@REAL@", shlex.quote(str(UPLINKER)))
                       .replace("@SOCK@", shlex.quote(str(tmp_path / "log.sock")))
                       .replace("@DEV@", shlex.quote(str(tmp_path / "real-dev"))))
    wrapper.chmod(0o755)
    receiver.exe = wrapper
    yield receiver
    receiver.close()


USER_INFO = 8 * 1 + 6  # facility user, priority info
USER_NOTICE, USER_WARNING = 8 * 1 + 5, 8 * 1 + 4
# Each file of the first line, and whether it was read: the test's settings file is, the
# test gives no registry files.
STARTED = (r'started with settings file ".*/Uplinker\.ini" \(read\), machine-wide file "[^"]+" '
           r'\(not read\), per-user file "[^"]+" \(not read\); ')
# The end line's priority: the lines before it are info.
END_PRIORITY = {"success": USER_NOTICE, "time-out-with-failure-action": USER_WARNING,
                "hand-over": USER_NOTICE, "stopped": USER_NOTICE}

LOG_CASES = {
    "success": (
        "online", {"ResolveHost": "localhost", "Application": "true --flag"}, [],
        [STARTED + r"checks: connection, ResolveHost",
         r"connection passed on tick 1", r"ResolveHost passed on tick 1",
         r"connected after \d+\.\d s, resolve \d+\.\d s",
         r'ended with 1: every check passed; started "true --flag" \(pid \d+\)']),
    "time-out-with-failure-action": (
        "offline", {"WaitTime": 1, "PingHost": "198.51.100.7", "FailAction": "reboot"}, [],
        [STARTED + r"checks: connection, PingHost",
         r"connection fails from tick 1: no-interface: This computer has no network adapter\. \(no default route through an interface that is up and running\)",
         r"ended with 201: timed out at connection after 2 ticks; verdict: no-interface: "
         r"This computer has no network adapter\. \(no default route through an interface "
         r"that is up and running\); no error page; "
         r'FailAction=reboot from ".*/Uplinker\.ini"; '
         r'reboot: CanReboot answered "yes"; reboot: requested, accepted']),
    "hand-over": (
        "online", {"Application": "/bin/true"}, ["-exec"],
        [STARTED + r"checks: connection", r"connection passed on tick 1",
         r"connected after \d+\.\d s",
         r'ended: every check passed; handing over to "/bin/true" in this process']),
    "stopped": (
        "offline", {"Application": "/bin/true"}, ["-c"],
        [STARTED + r"checks: connection",
         r"connection fails from tick 1: no-interface: This computer has no network adapter\. \(no default route through an interface that is up and running\)",
         r"ended with 2: stopped by SIGTERM after \d ticks"]),
}


@pytest.mark.parametrize("case", LOG_CASES, ids=list(LOG_CASES))
def test_each_run_leaves_a_short_account_in_the_system_log(case, uplinker, display, netns,
                                                           logind, syslog, tmp_path):
    where, general, args, expected = LOG_CASES[case]
    stand_in = logind()
    ns = netns.online() if where == "online" else netns.offline()
    run = start_guarded(uplinker, display, tmp_path, stand_in, ns=ns, exe=syslog.exe, args=args,
                        ini={"General": general, "Message": {"ErrorURL": ""}})
    if case == "stopped":
        pid = run.program_pid()
        run.wait_title(r"Conneciton\.\.\. 3")
        os.kill(pid, signal.SIGTERM)
    run.wait(30)
    received = syslog.lines(lambda text: text.startswith("ended"))
    assert all(re.fullmatch(r"uplinker\[\d+\]", ident) for _, ident, _ in received), received
    assert [priority for priority, _, _ in received] == \
        [USER_INFO] * (len(received) - 1) + [END_PRIORITY[case]], received
    texts = [text for _, _, text in received]
    assert len(texts) == len(expected), texts
    for text, pattern in zip(texts, expected):
        assert re.fullmatch(pattern, text), (text, pattern)


# ---------------------------------------------------------------- readiness

def test_service_manager_hears_each_status_and_readiness_before_the_start(uplinker, display,
                                                                          netns, tmp_path):
    path = tmp_path / "notify.sock"
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(str(path))
    # Each message with its sender's pid: the session bus the test starts beside the program
    # reports its own readiness to the same socket.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    marker = tmp_path / "started"
    run = start_guarded(uplinker, display, tmp_path, None, ns=netns.online(),
                        env={"NOTIFY_SOCKET": str(path)},
                        ini={"General": {"ResolveHost": "localhost",
                                         "Application": f"touch {marker}"}})
    pid = run.program_pid()
    assert run.wait(15) == 1, run.stderr
    messages = []
    sock.settimeout(0.5)
    try:
        while True:
            data, ancillary, _, _ = sock.recvmsg(4096, socket.CMSG_SPACE(12))
            sender = next(struct.unpack("iII", d)[0] for level, kind, d in ancillary
                          if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS)
            if sender == pid:
                messages.append(data.decode())
    except OSError:
        pass
    sock.close()
    assert messages == ["STATUS=Checking for Internet Conneciton...",
                        "STATUS=Checking for Internet Conneciton... 1",
                        "STATUS=Resolving Host... 1", "STATUS=Internet Connected.", "READY=1",
                        "STATUS=Starting Application..."]
    wait_for(marker.exists, 5, what="the application")


# ---------------------------------------------------------------- under a kiosk compositor

def descendants(pid):
    """{pid: comm} of every process below |pid|."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(
            (int(entry), comm))
    found, todo = {}, [pid]
    while todo:
        for child, comm in children.get(todo.pop(), []):
            found[child] = comm
            todo.append(child)
    return found


def is_our_sleeper(pid, ns):
    """Whether |pid| is the application of the kiosk test in namespace |ns| (a "sleep 60" of
    nobody's there). Other runs on the machine start the same one, so only the namespace
    tells ours; and any process may end while it is looked at: one that has gone is not it."""
    try:
        here = os.stat(f"/proc/{pid}/ns/net")
        ours = os.stat(f"/run/netns/{ns.name}")
        return ((here.st_dev, here.st_ino) == (ours.st_dev, ours.st_ino) and
                Path(f"/proc/{pid}/cmdline").read_bytes() == b"sleep\0" b"60\0" and
                os.stat(f"/proc/{pid}").st_uid == NOBODY)
    except OSError:
        return False


def has_ended(pid):
    """Gone, or a zombie that its parent has yet to reap."""
    try:
        return "Z" in Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1][:3]
    except OSError:
        return True


@pytest.mark.skipif(not shutil.which("cage"), reason="needs cage (a kiosk compositor)")
@pytest.mark.parametrize("mode", ["start", "hand-over"])
def test_kiosk_compositor_keeps_running_with_the_application(mode, netns, readable_dir):
    """cage ends its session when the pipe its program holds closes: the application must
    hold it after Uplinker has gone (or become the application itself)."""
    program = runnable_by_anyone(UPLINKER, readable_dir)
    shutil.copy2(UPLINKER.parent / "uplinker-message", readable_dir)
    runtime = readable_dir / "runtime"
    runtime.mkdir(mode=0o700)
    os.chown(runtime, NOBODY, NOBODY)
    ns = netns.online()
    env = {"PATH": "/usr/bin:/bin", "HOME": str(readable_dir), "XDG_RUNTIME_DIR": str(runtime),
           "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
           "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={readable_dir}/no-bus", "NO_AT_BRIDGE": "1"}
    args = ["-exec"] if mode == "hand-over" else []
    cage = subprocess.Popen(
        ns.prefix() + ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                       "cage", "--", str(program), *args, "sleep 60"],
        env=env, cwd=readable_dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    try:
        uplinker = wait_for(lambda: [p for p, c in descendants(cage.pid).items()
                                     if c == "uplinker"], 20, what="uplinker under cage")[0]
        sleeper = wait_for(lambda: [p for p, c in descendants(cage.pid).items() if c == "sleep"]
                           or [p for p, c in descendants(1).items()
                               if c == "sleep" and is_our_sleeper(p, ns)],
                           30, what="the application")[0]
        if mode == "hand-over":
            assert sleeper == uplinker
        else:
            wait_for(lambda: has_ended(uplinker), 20, what="uplinker to end")
        # cage ends as soon as its program's pipe closes; 5 s is ample for that to show, busy
        # machine or not.
        time.sleep(5)
        assert cage.poll() is None, "cage ended with the run"
        assert Path(f"/proc/{sleeper}").exists()
    finally:
        os.killpg(cage.pid, signal.SIGKILL)
        cage.wait()
        for pid, comm in descendants(1).items():
            if comm == "sleep" and is_our_sleeper(pid, ns):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
