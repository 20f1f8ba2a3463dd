"""The README's recipes, run as written where this machine can: the example unit files
checked by systemd's own verifier, the system service's command line as the service
manager would run it (no display, a readiness socket), and the .xinitrc under xinit."""

import os
import re
import shlex
import shutil
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import UPLINKER, wait_for
from logind_util import assert_private_system_bus
from test_actions import REBOOT_OK, logind
from xserver import unused_display_number

__all__ = ["logind"]  # a fixture, used by name

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
UNITS = {"uplinker-wait-online.service": "system", "uplinker-kiosk.service": "user"}


def unit_value(name, key):
    """The value of |key| in example unit |name| (one line each in these files)."""
    m = re.search(rf"^{key}=(.*)$", (EXAMPLES / name).read_text(), re.M)
    return m.group(1)


def as_built(command_line):
    """A unit's or script's command line, with the installed program replaced by the one
    built here."""
    return command_line.replace("/usr/bin/uplinker", str(UPLINKER), 1)


@pytest.mark.skipif(not shutil.which("systemd-analyze"), reason="needs systemd-analyze")
@pytest.mark.parametrize("name", UNITS, ids=list(UNITS))
def test_example_unit_passes_systemd_verify(name, tmp_path):
    # The verifier checks that ExecStart's program exists: the copy names the built one.
    unit = tmp_path / name
    unit.write_text(as_built((EXAMPLES / name).read_text()))
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    scope = ["--user"] if UNITS[name] == "user" else []
    out = subprocess.run(["systemd-analyze", *scope, "--man=no", "verify", str(unit)],
                         capture_output=True, text=True, cwd=tmp_path,
                         env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime), HOME=str(tmp_path)))
    # It only warns about a value it cannot parse ("..., ignoring"): any output is a fault.
    assert out.returncode == 0 and out.stdout + out.stderr == "", out.stdout + out.stderr


def notifications(sock):
    messages = []
    sock.settimeout(0.5)
    try:
        while True:
            messages.append(sock.recv(4096).decode())
    except OSError:
        pass
    return messages


@pytest.mark.parametrize("where", ["online", "offline"])
def test_wait_online_service_as_the_service_manager_runs_it(where, uplinker, netns, logind,
                                                            tmp_path):
    """ExecStart as written, with the example settings (the intranet's name made one that
    resolves here, the wait shortened offline), no display, stdout and stderr not a
    terminal, and a readiness socket: READY=1 and a code in SuccessExitStatus when the
    network is there; the reboot and a failed unit when it is not."""
    stand_in = logind()
    ini = (EXAMPLES / "wait-online.ini").read_text().replace("intranet.example", "localhost")
    if where == "offline":
        ini = ini.replace("WaitTime=300", "WaitTime=1")
    (tmp_path / "wait-online.ini").write_text(ini)
    argv = shlex.split(as_built(unit_value("uplinker-wait-online.service", "ExecStart")))
    assert argv[1] == "-ini:/etc/uplinker/wait-online.ini"
    argv[1] = f"-ini:{tmp_path}/wait-online.ini"
    path = tmp_path / "notify.sock"
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(str(path))
    env = {"NOTIFY_SOCKET": str(path), "DBUS_SYSTEM_BUS_ADDRESS": stand_in.address,
           "DISPLAY": None, "WAYLAND_DISPLAY": None, "GDK_BACKEND": None}
    assert_private_system_bus(env, tmp_path, stand_in.bus)
    run = uplinker(display=None, session_bus=False, env=env, exe=argv[0], args=argv[1:],
                   ns=netns.online() if where == "online" else netns.offline())
    code = run.wait(30)
    messages = notifications(sock)
    sock.close()
    success = {int(c) for c in unit_value("uplinker-wait-online.service",
                                          "SuccessExitStatus").split()}
    if where == "online":
        assert code in success, run.stderr
        assert messages[-2:] == ["STATUS=Internet Connected.", "READY=1"], messages
        assert stand_in.calls() == []
    else:
        assert code == 201 and code not in success, run.stderr
        assert "READY=1" not in messages
        assert stand_in.calls() == REBOOT_OK
    # The journal's view: one line per status text.
    assert run.stderr.splitlines()[0] == "uplinker: Checking for Internet Conneciton..."


@pytest.mark.skipif(not shutil.which("xinit"), reason="needs xinit")
def test_xinitrc_keeps_the_session_while_the_handed_over_application_runs(netns, tmp_path):
    """The example .xinitrc with the browser replaced by a small script: the script is the
    session's program itself (xinit's child, with Uplinker's pid) and uses the display for
    as long as it runs; the session ends with it."""
    app = tmp_path / "kiosk-app"
    app.write_text(f"#!/bin/sh\necho $$ $PPID > {tmp_path}/pids\nsleep 2\n"
                   f"xwininfo -root >/dev/null && touch {tmp_path}/display-still-there\n")
    app.chmod(0o755)
    (tmp_path / "kiosk.ini").write_text("[General]\nWaitTime=10\n")
    text = (EXAMPLES / "xinitrc").read_text()
    exec_line = re.search(r"^exec uplinker (.*)$", text, re.M)
    args = shlex.split(exec_line.group(1))
    assert args[:2] == ["-exec", "-ini:/etc/uplinker/kiosk.ini"] and len(args) == 3
    script = text.replace(exec_line.group(0), shlex.join(
        ["exec", str(UPLINKER), "-exec", f"-ini:{tmp_path}/kiosk.ini", str(app)]))
    (tmp_path / "xinitrc").write_text(script)
    (tmp_path / "xinitrc").chmod(0o755)
    display = f":{unused_display_number()}"
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(NO_AT_BRIDGE="1", HOME=str(tmp_path),
               DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={tmp_path}/no-bus-here")
    assert_private_system_bus(env, tmp_path)
    started = time.monotonic()
    xinit = subprocess.Popen(
        netns.online().prefix() + ["xinit", str(tmp_path / "xinitrc"), "--",
                                   shutil.which("Xvfb"), display, "-nolisten", "tcp",
                                   "-noreset"],
        env=env, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        start_new_session=True)
    try:
        pids = wait_for(lambda: (tmp_path / "pids").exists() and
                        (tmp_path / "pids").read_text().split(), 20, what="the application")
        _, parent = map(int, pids)
        assert Path(f"/proc/{parent}/comm").read_text().strip() == "xinit"
        xinit.wait(20)
    finally:
        if xinit.poll() is None:
            os.killpg(xinit.pid, 9)
            xinit.wait()
    assert (tmp_path / "display-still-there").exists(), xinit.stderr.read().decode()
    assert time.monotonic() - started >= 2


def essential_lines(text):
    """A file's lines without comments (but the #! line), blanks and documentation links."""
    return [line for line in text.splitlines()
            if line.strip() and (line.startswith("#!") or not line.startswith(("#", ";")))
            and not line.startswith("Documentation=")]


@pytest.mark.parametrize("name", [*UNITS, "wait-online.ini", "xinitrc"])
def test_readme_recipe_is_the_example_file(name):
    """What the README shows is what the tested file holds, so the recipe works as written."""
    readme = (EXAMPLES.parent / "README.md").read_text()
    blocks = [essential_lines(b) for b in re.findall(r"^```\w*\n(.*?)^```", readme, re.M | re.S)]
    assert essential_lines((EXAMPLES / name).read_text()) in blocks
