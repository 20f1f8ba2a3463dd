"""A stand-in logind on a private bus that the test starts, and guards that keep every run
of the program away from the real system bus.

StandInLogind(tmp, can_reboot=..., can_power_off=..., sessions=..., refuse=...) starts a
dbus-daemon of its own (listening on a socket in |tmp|, no service activation), runs
python3-dbusmock's logind template on it and adds what the template lacks: the
GetSessionByPID method and a session object with Terminate. |calls()| is the ordered
list of (method, args) the stand-in received from the program.

sessions: "pid" (the program's pid belongs to a session), "auto" (it belongs to none, but
the user has a desktop session), "none". refuse: Reboot, PowerOff and Terminate fail as
an authorisation failure would.

hold: manager methods (CanReboot, CanPowerOff, Reboot, PowerOff, GetSessionByPID) that answer
only once |release()| has been called or, given as {method: seconds}, once that many seconds
have passed. A held call is listed in |calls()| as it arrives. While it is held the stand-in
answers nothing else (it handles one call at a time, as a logind stuck on one would): calls
behind it are listed once it is answered, which |settle()| waits for.
"""

import json
import os
import socket
import subprocess
import threading
import time
from pathlib import Path

import dbus

from proc_util import end_process

LOGIND = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
MOCK = "org.freedesktop.DBus.Mock"
SESSION_ID = "c7"
SESSION_PATH = f"/org/freedesktop/login1/session/{SESSION_ID}"
REAL_SYSTEM_SOCKETS = ("/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket")
# Mock method code that waits for the release flag (a file) or for its own time limit.
HOLD = """import os, time
until = time.monotonic() + {seconds}
while not os.path.exists({flag!r}) and time.monotonic() < until:
    time.sleep(0.02)
"""

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def socket_of(address):
    """The socket path of a unix:path= bus address, or None for any other kind."""
    if not address or not address.startswith("unix:"):
        return None
    for part in address[len("unix:"):].split(","):
        key, _, value = part.partition("=")
        if key == "path":
            return value
    return None


def assert_private_system_bus(env, tmp, daemon=None):
    """Refuses a run whose system bus would not be the test's own.

    The address must be a socket inside the test's |tmp| directory: either the one that
    |daemon| (a dbus-daemon this test started and that still runs) listens on, or, for a
    run that must find no bus at all, a path where nothing listens.
    """
    address = env.get("DBUS_SYSTEM_BUS_ADDRESS")
    assert address, "refusing to run: DBUS_SYSTEM_BUS_ADDRESS is not set (real system bus)"
    socket = socket_of(address)
    assert socket, f"refusing to run: {address!r} is not a unix:path= address of this test"
    assert ";" not in address, f"refusing to run: {address!r} names more than one bus"
    path = Path(socket).resolve()
    assert str(path) not in REAL_SYSTEM_SOCKETS, f"refusing to run: {address!r} is the real bus"
    assert Path(tmp).resolve() in path.parents, (
        f"refusing to run: {socket} is not inside this test's directory {tmp}")
    if daemon is None:
        assert not path.exists(), f"refusing to run: something listens on {socket}"
    else:
        assert daemon.running(), "refusing to run: the test's own bus has gone"
        assert address == daemon.address, "refusing to run: not the address of the test's bus"


def raising(error, text):
    """Mock method code that fails with the D-Bus error |error|."""
    return f"raise dbus.exceptions.DBusException({text!r}, name={error!r})"


class PrivateBus:
    """A dbus-daemon listening on a socket in |tmp|, with no service activation."""

    def __init__(self, tmp):
        self.socket = Path(tmp) / "system_bus_socket"
        config = Path(tmp) / "system-bus.conf"
        config.write_text(BUS_CONFIG.format(socket=self.socket))
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--print-address", f"--config-file={config}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("the private bus did not start")
        assert socket_of(self.address) == str(self.socket), self.address

    def running(self):
        return self.proc.poll() is None

    def close(self):
        end_process(self.proc)
        self.proc.stdout.close()


class SilentBus:
    """A socket in |tmp| that takes every connection and never says a word: a system bus
    that hangs before a client has even authenticated."""

    def __init__(self, tmp):
        self.socket = Path(tmp) / "silent_bus_socket"
        self.address = f"unix:path={self.socket}"
        self.bus = self  # the guard's view: this test's own bus
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(str(self.socket))
        self.listener.listen(16)
        self.accepted = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.accepted.append(self.listener.accept()[0])
            except OSError:
                return  # closed

    def running(self):
        return self.listener.fileno() != -1

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(5)
        for connection in self.accepted:
            connection.close()


class StandInLogind:
    def __init__(self, tmp, can_reboot="yes", can_power_off="yes", sessions="pid",
                 refuse=False, hold=()):
        self.tmp = Path(tmp)
        self.tmp.mkdir(parents=True, exist_ok=True)
        self.bus = PrivateBus(tmp)
        self.log = self.tmp / "logind-calls.log"
        self.release_flag = self.tmp / "release"
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus.address)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        parameters = {"CanReboot": can_reboot, "CanPowerOff": can_power_off}
        self.errors = self.tmp / "logind-stderr.txt"
        with open(self.errors, "wb") as errors:
            self.proc = subprocess.Popen(
                ["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind",
                 "--logfile", str(self.log), "--parameters", json.dumps(parameters)],
                env=env, stdout=subprocess.DEVNULL, stderr=errors)
        try:
            self.connection = dbus.bus.BusConnection(self.bus.address)
            self._wait_for_name()
            self._add_session(sessions, refuse)
            self._hold(hold, can_reboot, can_power_off, sessions, refuse)
            self._setup_lines = len(self._log_lines())
        except BaseException:
            self.close()
            raise

    @property
    def address(self):
        return self.bus.address

    def running(self):
        return self.bus.running() and self.proc.poll() is None

    def _wait_for_name(self, timeout=15):
        deadline = time.monotonic() + timeout
        while not self.connection.name_has_owner(LOGIND):
            if self.proc.poll() is not None:
                raise RuntimeError("the stand-in logind ended: " + self.errors.read_text())
            if time.monotonic() > deadline:
                raise RuntimeError("the stand-in logind did not appear on its bus")
            time.sleep(0.05)

    def _mock(self, path=MANAGER_PATH):
        return dbus.Interface(self.connection.get_object(LOGIND, path), MOCK)

    def _add_session(self, sessions, refuse):
        mock = self._mock()
        mock.AddSession(SESSION_ID, "seat0", dbus.UInt32(os.getuid()), "tester", True)
        found = f'ret = "{SESSION_PATH}"'
        mock.AddMethod(MANAGER, "GetSessionByPID", "u", "o", self._by_pid(sessions))
        # "auto": the caller's session, or the user's desktop session when it has none.
        auto = found if sessions in ("pid", "auto") else raising(
            "org.freedesktop.login1.NoSuchSession", "No session found")
        mock.AddMethod(MANAGER, "GetSession", "s", "o", auto)
        if refuse:
            denied = raising("org.freedesktop.DBus.Error.AccessDenied", "Access denied")
            mock.AddMethod(MANAGER, "Reboot", "b", "", denied)
            mock.AddMethod(MANAGER, "PowerOff", "b", "", denied)
            self._mock(SESSION_PATH).AddMethod(SESSION, "Terminate", "", "", denied)

    @staticmethod
    def _by_pid(sessions):
        if sessions == "pid":
            return f'ret = "{SESSION_PATH}"'
        return raising("org.freedesktop.login1.NoSessionForPID",
                       "PID does not belong to any known session")

    def _hold(self, hold, can_reboot, can_power_off, sessions, refuse):
        denied = raising("org.freedesktop.DBus.Error.AccessDenied", "Access denied")
        answers = {  # method: (in, out, the code that answers once released)
            "CanReboot": ("", "s", f'ret = "{can_reboot}"'),
            "CanPowerOff": ("", "s", f'ret = "{can_power_off}"'),
            "Reboot": ("b", "", denied if refuse else ""),
            "PowerOff": ("b", "", denied if refuse else ""),
            "GetSessionByPID": ("u", "o", self._by_pid(sessions)),
        }
        limits = hold if isinstance(hold, dict) else {method: None for method in hold}
        for method, seconds in limits.items():
            in_sig, out_sig, answer = answers[method]
            wait = HOLD.format(seconds=1e9 if seconds is None else seconds,
                               flag=str(self.release_flag))
            self._mock().AddMethod(MANAGER, method, in_sig, out_sig, wait + answer)

    def release(self):
        """Lets every held call, those still to come included, answer."""
        self.release_flag.touch()

    def settle(self, timeout=30):
        """Waits until the stand-in has answered every call that reached it before this one,
        held calls included (release them first)."""
        self._mock().GetCalls(timeout=timeout)

    def _log_lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def calls(self):
        """The (method, args text) of every call made after the set-up, in order."""
        rows = []
        for line in self._log_lines()[self._setup_lines:]:
            _, _, rest = line.partition(" ")
            method, _, args = rest.partition(" ")
            if not args.startswith("raised: "):  # the failure of a call already listed
                rows.append((method, args))
        return rows

    def session_calls(self):
        """The methods called on the session object."""
        return [str(name) for _, name, _ in self._mock(SESSION_PATH).GetCalls()]

    def close(self):
        if getattr(self, "connection", None) is not None:
            self.connection.close()
            self.connection = None
        end_process(self.proc)
        self.bus.close()
