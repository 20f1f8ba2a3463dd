"""What a run tells the system, read where it arrives: the journal's native datagrams with
their fields, the service manager's notification socket, standard error.

Where the journal runs (its socket /run/systemd/journal/socket exists) each line goes there
with its priority, and the end line with the run's outcome as fields; the message catalog
explains each outcome's MESSAGE_ID. Texts from settings files stay one line on every channel
(C0 and C1 controls become blanks), a count after right-to-left text stands in a bidi
isolate, and a URL's password is shown as ***.

The program runs in a mount namespace of its own whose /run/systemd/journal is the test's
(libsystemd sends to the fixed path) and whose /dev/log, where there is one, is the test's
too: the machine's journal and log never see these runs.
"""

import os
import re
import shlex
import signal
import socket
import struct
import subprocess
import time
from pathlib import Path

import pytest

from conftest import ROOT, UPLINKER, wait_for
from test_actions import REBOOT_OK, logind
from test_no_display import TICK, caught, lines, read_until, start

__all__ = ["logind"]  # a fixture, used by name

PRIVATE_JOURNAL = r"""#!/bin/sh
exec unshare -m --propagation private /bin/sh -euc '
  real=$1 journal=$2 devlog=$3 saved=$4; shift 4
  mkdir -p "$saved"
  mount --rbind /run/systemd "$saved"
  mount -t tmpfs -o mode=755 uplinker-test-run-systemd /run/systemd
  for entry in "$saved"/* "$saved"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=/run/systemd/${entry##*/}
    [ "$name" != /run/systemd/journal ] || continue
    if [ -L "$entry" ]; then cp -P "$entry" "$name"
    elif [ -d "$entry" ]; then mkdir "$name"; mount --rbind "$entry" "$name"
    else touch "$name"; mount --bind "$entry" "$name"; fi
  done
  mkdir /run/systemd/journal
  touch /run/systemd/journal/socket
  mount --bind "$journal" /run/systemd/journal/socket
  # A /dev/log that points into the journal folder now points at nothing.
  if [ -e /dev/log ]; then mount --bind "$devlog" /dev/log; fi
  exec "$real" "$@"
' sh @REAL@ @JOURNAL@ @DEVLOG@ @SAVED@ "$@"
"""


def parse_native(data):
    """One native journal datagram as {KEY: value}, and the keys sent in the binary form
    (KEY, newline, 64-bit little-endian size, value, newline), which values holding a
    newline need."""
    fields, binary, i = {}, set(), 0
    while i < len(data):
        nl = data.index(b"\n", i)
        line = data[i:nl]
        if b"=" in line:
            key, value = line.split(b"=", 1)
            i = nl + 1
        else:
            key = line
            (size,) = struct.unpack("<Q", data[nl + 1:nl + 9])
            value = data[nl + 9:nl + 9 + size]
            assert data[nl + 9 + size:nl + 10 + size] == b"\n", data
            i = nl + 10 + size
            binary.add(key.decode())
        assert re.fullmatch(rb"[A-Z0-9][A-Z0-9_]*", key), data
        assert key.decode() not in fields, data
        fields[key.decode()] = value.decode()
    return fields, binary


class Receiver:
    """A datagram socket of the test's own; the datagrams as they came."""

    def __init__(self, path, credentials=False):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(str(path))
        self.sock.settimeout(0.2)
        self.datagrams = []

    def drain(self, until=lambda datagrams: False, timeout=5):
        """Reads until |until| holds (and nothing more comes for 0.2 s), or |timeout|."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                self.datagrams.append(self.sock.recv(1 << 20))
            except OSError:
                if until(self.datagrams):
                    break
        return self.datagrams

    def close(self):
        self.sock.close()


@pytest.fixture
def journal(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("needs root (mount namespaces)")
    receiver = Receiver(tmp_path / "journal.sock")
    receiver.dev_log = Receiver(tmp_path / "dev-log.sock")
    wrapper = tmp_path / "uplinker-private-journal"
    wrapper.write_text(PRIVATE_JOURNAL.replace("@REAL@", shlex.quote(str(UPLINKER)))
                       .replace("@JOURNAL@", shlex.quote(str(tmp_path / "journal.sock")))
                       .replace("@DEVLOG@", shlex.quote(str(tmp_path / "dev-log.sock")))
                       .replace("@SAVED@", shlex.quote(str(tmp_path / "real-run-systemd"))))
    wrapper.chmod(0o755)
    receiver.exe = wrapper

    def entries():
        ended = lambda grams: any(b"MESSAGE=ended" in g for g in grams)
        return [parse_native(d) for d in receiver.drain(ended)]

    receiver.entries = entries
    yield receiver
    receiver.close()
    receiver.dev_log.close()


def catalog_ids():
    """The MESSAGE_IDs the installed catalog explains, as journalctl reads the file."""
    text = (ROOT / "packaging/uplinker.catalog").read_text()
    return set(re.findall(r"^-- ([0-9a-f]{32})$", text, re.M))


# ---------------------------------------------------------------- the journal

STARTED = (r'started with settings file "{ini}" \(read\), machine-wide file "[^"]+" '
           r'\(not read\), per-user file "[^"]+" \(not read\); checks: connection')

# Each case: namespace, General settings, options, the exit code, the end line's priority
# and its fields (UPLINKER_EXIT None: not sent). A settings file whose name holds a newline
# makes UPLINKER_SETTINGS a value in the binary form.
JOURNAL_CASES = {
    "passed": ("online", {"Application": "true"}, [], 1, 5,
               dict(UPLINKER_OUTCOME="passed", UPLINKER_EXIT="1", UPLINKER_STAGE="none",
                    UPLINKER_TICKS="1")),
    "timed-out": ("offline", {"WaitTime": 1, "FailAction": "reboot"}, [], 201, 4,
                  dict(UPLINKER_OUTCOME="timed-out", UPLINKER_EXIT="201",
                       UPLINKER_STAGE="connection", UPLINKER_TICKS="2")),
    "reboot-refused": ("offline", {"WaitTime": 1, "FailAction": "reboot"}, [], 201, 4,
                       dict(UPLINKER_OUTCOME="timed-out", UPLINKER_EXIT="201",
                            UPLINKER_STAGE="connection", UPLINKER_TICKS="2")),
    "failed-start": ("online", {"Application": "/nonexistent/kiosk --kiosk"}, [], 127, 3,
                     dict(UPLINKER_OUTCOME="failed-start", UPLINKER_EXIT="127",
                          UPLINKER_STAGE="none", UPLINKER_TICKS="1")),
    "handed-over": ("online", {"Application": "/bin/true"}, ["-exec"], 0, 5,
                    dict(UPLINKER_OUTCOME="handed-over", UPLINKER_EXIT=None,
                         UPLINKER_STAGE="none", UPLINKER_TICKS="1")),
    "stopped": ("offline", {}, ["-c"], 2, 5,
                dict(UPLINKER_OUTCOME="stopped", UPLINKER_EXIT="2",
                     UPLINKER_STAGE="connection", UPLINKER_TICKS=None)),
}
# How the stand-in logind answers, where a case needs more than yes.
LOGIND = {"reboot-refused": dict(refuse=True)}


@pytest.mark.parametrize("case", JOURNAL_CASES, ids=list(JOURNAL_CASES))
def test_the_journal_gets_each_line_with_its_priority_and_the_end_with_fields(
        case, uplinker, netns, logind, journal, tmp_path):
    where, general, args, code, priority, expected = JOURNAL_CASES[case]
    stand_in = logind(**LOGIND.get(case, {}))
    ns = netns.online() if where == "online" else netns.offline()
    ini = tmp_path / "kiosk\nsettings.ini"
    ini.write_text("[General]\n" + "".join(f"{k}={v}\n" for k, v in general.items()) +
                   "[Message]\nErrorURL=\n")
    began = time.monotonic()
    run = start(uplinker, tmp_path, stand_in, ns=ns, exe=journal.exe,
                args=[f"-ini:{ini}"] + args)
    if case == "stopped":
        pid = run.program_pid()
        wait_for(lambda: caught(pid) >= {signal.SIGTERM}, 10, what="the signal handlers")
        read_until(run, TICK.format(1))
        os.kill(pid, signal.SIGTERM)
    assert run.wait(30) == code, run.stderr
    wall_usec = (time.monotonic() - began) * 1e6
    entries = journal.entries()
    assert entries, run.stderr
    *during, (end, binary) = entries
    for fields, _ in entries:
        assert fields["SYSLOG_IDENTIFIER"] == "uplinker" and fields["SYSLOG_FACILITY"] == "1"
    assert re.fullmatch(STARTED.format(ini=re.escape(str(ini))), during[0][0]["MESSAGE"])
    for fields, _ in during:
        assert fields["PRIORITY"] == "6", fields
        assert not any(key.startswith("UPLINKER_") or key == "MESSAGE_ID" for key in fields)
    assert end["MESSAGE"].startswith("ended"), end
    assert end["PRIORITY"] == str(priority), end
    assert end["MESSAGE_ID"] in catalog_ids(), end
    for key, value in expected.items():
        if value is None and key == "UPLINKER_EXIT":
            assert key not in end, end
        elif value is not None:
            assert end[key] == value, (key, end)
    assert re.fullmatch(r"\d+", end["UPLINKER_TICKS"]), end
    assert 0 < int(end["UPLINKER_ELAPSED_USEC"]) < wall_usec, end
    assert end["UPLINKER_SETTINGS"] == str(ini) and "UPLINKER_SETTINGS" in binary, end
    if case in ("timed-out", "reboot-refused"):
        assert stand_in.calls() == REBOOT_OK
        assert f'FailAction=reboot from "{ini}"' in end["MESSAGE"], end
        answer = "refused" if case == "reboot-refused" else "accepted"
        assert end["MESSAGE"].endswith(f"reboot: requested, {answer}"), end
    if case == "failed-start":
        assert end["MESSAGE"].endswith("could not be started: No such file or directory"), end
    # Nothing went the syslog way as well.
    assert journal.dev_log.drain(timeout=0.3) == []


def test_the_message_catalog_explains_every_outcome(tmp_path):
    """journalctl reads the packaged catalog (in a root of the test's) and finds an entry
    for every MESSAGE_ID the program sends."""
    sent = set(re.findall(r'"([0-9a-f]{32})"', (ROOT / "check/run_log.cc").read_text()))
    assert len(sent) == 6
    catalog = tmp_path / "root/usr/lib/systemd/catalog"
    catalog.mkdir(parents=True)
    (catalog / "uplinker.catalog").write_bytes(
        (ROOT / "packaging/uplinker.catalog").read_bytes())
    subprocess.run(["journalctl", f"--root={tmp_path / 'root'}", "--update-catalog"],
                   check=True)
    listed = subprocess.run(["journalctl", f"--root={tmp_path / 'root'}", "--list-catalog"],
                            check=True, capture_output=True, text=True).stdout
    ids = set(re.findall(r"^([0-9a-f]{32}) uplinker: \S", listed, re.M))
    assert ids == sent == catalog_ids(), listed


# ---------------------------------------------------------------- one line everywhere

def notify_socket(path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(str(path))
    sock.settimeout(0.3)
    return sock


def received(sock):
    out = []
    try:
        while True:
            out.append(sock.recv(65536).decode())
    except OSError:
        pass
    sock.close()
    return out


def utf16_hex(text):
    return ",".join(f"{b:02x}" for b in (text + "\0").encode("utf-16-le"))


def test_a_status_text_cannot_forge_readiness(uplinker, netns, tmp_path):
    """A per-user file's TimedOut with a line end and READY=1 in it (hex(1) data, which the
    registry reader takes as it is) is one STATUS= line; readiness never comes."""
    path = tmp_path / "notify.sock"
    sock = notify_socket(path)
    user = ("Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\Status]\r\n"
            f'"TimedOut"=hex(1):{utf16_hex("Timed out" + chr(10) + "READY=1")}\r\n')
    run = start(uplinker, tmp_path, ns=netns.offline(), env={"NOTIFY_SOCKET": str(path)},
                user=user, ini={"General": {"WaitTime": 1}, "Message": {"ErrorURL": ""}})
    assert run.wait(30) == 201, run.stderr
    messages = received(sock)
    assert "STATUS=Timed out READY=1" in messages, messages
    sent_lines = [line for message in messages for line in message.split("\n")]
    assert "READY=1" not in sent_lines, messages
    assert all(re.fullmatch(r"STATUS=[^\n]*|READY=1|STOPPING=1", m) for m in messages), messages
    # Standard error has the same one line, with the verdict after it.
    assert any(line.startswith("uplinker: Timed out READY=1 \u2014 connection: ")
               for line in lines(run)), run.stderr


def test_c1_controls_are_blanked_and_a_count_after_right_to_left_text_is_isolated(
        uplinker, netns, tmp_path):
    """U+009B (the one-character CSI) and U+0085 become blanks on standard error and in the
    status sent to the service manager; the tick count after Arabic text stands in a
    first-strong isolate, so that it stays at the end of the line."""
    path = tmp_path / "notify.sock"
    sock = notify_socket(path)
    text = "\u0641\u062d\u0635 \u0627\u0644\u0627\u062a\u0635\u0627\u0644\u009b2J\u0085x"
    shown = "\u0641\u062d\u0635 \u0627\u0644\u0627\u062a\u0635\u0627\u0644 2J x"
    run = start(uplinker, tmp_path, ns=netns.offline(), env={"NOTIFY_SOCKET": str(path)},
                ini={"General": {"WaitTime": 1}, "Message": {"ErrorURL": ""},
                     "Status": {"CheckingNetwork": text}})
    assert run.wait(30) == 201, run.stderr
    # The first text, before tick 1, is the program's own.
    counted = [f"{shown} \u2068{n}\u2069" for n in (1, 2)]
    assert lines(run)[1:3] == [f"uplinker: {c}" for c in counted], run.stderr
    assert "\u009b" not in run.stderr and "\u0085" not in run.stderr
    messages = received(sock)
    assert messages[1:3] == [f"STATUS={c}" for c in counted], messages


def test_ctrl_c_with_cancel_disabled_says_once_how_to_stop(uplinker, netns, logind, tmp_path):
    stand_in = logind()
    run = start(uplinker, tmp_path, stand_in, ns=netns.offline(), args=["-c"],
                ini={"General": {"WaitTime": 30}, "Message": {"ErrorURL": ""}})
    pid = run.program_pid()
    wait_for(lambda: caught(pid) >= {signal.SIGINT, signal.SIGTERM}, 10,
             what="the signal handlers")
    seen = ""
    # Each read_until keeps only what it read itself.
    for then, line in [(None, TICK.format(1)),
                       (signal.SIGINT, "uplinker: Cancel is disabled; stop with SIGTERM"),
                       # Both interrupts were handled before the next tick's text.
                       (signal.SIGINT, TICK.format(3))]:
        if then:
            os.kill(pid, then)
        read_until(run, line)
        seen += run.early
    assert run.running()
    os.kill(pid, signal.SIGTERM)
    assert run.wait(30) == 2, run.stderr
    said = [line for line in (seen + run.stderr).splitlines() if "Cancel is disabled" in line]
    assert said == ["uplinker: Cancel is disabled; stop with SIGTERM"], run.stderr
    assert stand_in.calls() == []


# ---------------------------------------------------------------- secrets

def test_a_urls_password_is_never_shown(uplinker, netns, journal, tmp_path):
    """A malformed CheckURL with a password: standard error names it with ***, and neither
    the journal nor the service manager ever gets the password."""
    path = tmp_path / "notify.sock"
    sock = notify_socket(path)
    url = "https://kiosk:s3cret@portal example/start"
    run = start(uplinker, tmp_path, ns=netns.online(), exe=journal.exe,
                env={"NOTIFY_SOCKET": str(path)},
                ini={"General": {"WaitTime": 1, "CheckURL": url}, "Message": {"ErrorURL": ""}})
    assert run.wait(30) == 201, run.stderr
    assert ('uplinker: General/CheckURL "https://kiosk:***@portal example/start" cannot work: '
            "blanks or control characters in the URL") in lines(run), run.stderr
    entries = journal.entries()
    assert any("CheckURL fails" in fields["MESSAGE"] for fields, _ in entries), entries
    everything = run.stderr + repr(entries) + repr(received(sock))
    assert "s3cret" not in everything, everything


def test_a_settings_warning_reaches_the_journal_at_warning(uplinker, netns, journal, tmp_path):
    run = start(uplinker, tmp_path, ns=netns.offline(), exe=journal.exe, args=["-time:1"],
                ini={"General": {"FailActoin": "reboot"}, "Message": {"ErrorURL": ""}})
    assert run.wait(30) == 201, run.stderr
    warnings = [fields for fields, _ in journal.entries()
                if fields["MESSAGE"].startswith("warning: ")]
    assert len(warnings) == 1 and "FailActoin" in warnings[0]["MESSAGE"], warnings
    assert warnings[0]["PRIORITY"] == "4" and warnings[0]["SYSLOG_IDENTIFIER"] == "uplinker"
