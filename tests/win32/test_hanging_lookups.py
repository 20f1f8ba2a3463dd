"""The Windows program while name look-ups hang: the window keeps its one-second rhythm, a
Cancel acts at once, the time-out comes on time, and hanging look-ups do not pile up threads.

Wine resolves names with the host's resolver, in the calling process. Each run here gets a
mount namespace of its own whose /etc/resolv.conf names a silent name server: a UDP socket
on loopback that reads every query and never answers, so that each look-up waits for the
resolver's time-outs (10 s) before it fails.
"""

import os
import socket
import threading
import time

import pytest

from wine_util import WINE, click, is_progress_window, press, tick

SILENT_SERVER = "127.0.0.2"
# The resolver gives up on a name after 2 attempts of 5 s each.
RESOLV_CONF = f"nameserver {SILENT_SERVER}\noptions timeout:5 attempts:2\n"
# Known to no hosts file: only the name server could answer for it.
HANGING_NAME = "hangs.uplinker.test"


@pytest.fixture(scope="module")
def silent_name_server():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        server.bind((SILENT_SERVER, 53))
    except OSError as error:
        server.close()
        pytest.skip(f"cannot serve names on {SILENT_SERVER}: {error} (needs root, in the "
                    "network namespace that scripts/test-win32 makes)")
    stop = threading.Event()

    def swallow():
        while not stop.is_set():
            try:
                server.recv(4096)
            except OSError:
                return

    server.settimeout(0.2)
    reader = threading.Thread(target=swallow, daemon=True)
    reader.start()
    yield SILENT_SERVER
    stop.set()
    reader.join(5)
    server.close()


@pytest.fixture
def hanging(program, silent_name_server, tmp_path):
    """Starts the program with look-ups that hang; gives its run."""
    resolv = tmp_path / "resolv.conf"
    resolv.write_text(RESOLV_CONF)

    def start(*args):
        # A private mount namespace: the bind mount is this run's alone.
        command = ["unshare", "--mount", "sh", "-c",
                   'mount --bind "$0" /etc/resolv.conf && exec "$@"', str(resolv),
                   WINE, str(program.exe), *args]
        return program.start(command=command)

    return start


def watch_titles(run, until, timeout=60):
    """Polls the progress window's title until |until(title, now)| is true or the run ends;
    returns every title seen, each with the end of the look that first found it."""
    seen = {}
    deadline = time.monotonic() + timeout
    while run.alive() and time.monotonic() < deadline:
        for window in run.windows():
            if is_progress_window(window) and window.name:
                now = time.monotonic()
                seen.setdefault(window.name, now)
                if until(window, now):
                    return seen, window
        time.sleep(0.05)
    return seen, None


def cancel_button(window):
    # The button sits at 99, 25 with 50 x 16 of the 250 x 48 dialog units.
    return window.x + window.width * 124 // 250, window.y + window.height * 33 // 48


@pytest.mark.parametrize("setting, value, text", [
    ("ResolveHost", HANGING_NAME, "Resolving Host..."),
    ("PingHost", HANGING_NAME, "Pinging Host..."),
    ("ConnectHost", f"{HANGING_NAME}:80", "Connecting to Host..."),
    ("CheckURL", f"http://{HANGING_NAME}/", "Checking URL..."),
])
def test_time_out_comes_on_time_while_the_look_up_hangs(program, hanging, setting, value, text):
    program.write_ini(f"[General]\nWaitTime=3\n{setting}={value}\n")
    run = hanging()
    first = run.wait_for_tick(1)
    assert first is not None, "no first tick"
    # No error page: the message window ends at once with 201 once tick 4 has timed out.
    # The wait is generous so that a run that hangs shows how long it took.
    code = run.wait(120)
    took = run.ended - first.seen
    print(f"\n{setting}: the run ended {took:.2f} s after its first tick showed")
    assert code == 201
    # Three more ticks of a second: about 3 s, and never a look-up's 10 s.
    assert took < 6, took


def test_ticks_go_on_and_cancel_acts_at_once_while_the_look_up_hangs(program, hanging):
    program.write_ini(f"[General]\nResolveHost={HANGING_NAME}\n")
    run = hanging()
    # The look-up began on tick 1 and hangs for 10 s; the window goes on counting meanwhile.
    seen, window = watch_titles(run, lambda w, now: tick(w) >= 3)
    assert window is not None, f"the ticks stopped while the look-up hung: {sorted(seen)}"
    assert {"Resolving Host... 1", "Resolving Host... 2", "Resolving Host... 3"} <= set(seen)
    assert seen["Resolving Host... 3"] - seen["Resolving Host... 1"] < 5, seen
    click(program.wine.display, *cancel_button(window))
    clicked = time.monotonic()
    assert run.wait(30) == 2
    # From the click to the end of the process, Wine's own exit included.
    took = run.ended - clicked
    print(f"\nCancel: the run ended {took:.2f} s after the click")
    assert took < 1.0, took


def test_escape_acts_at_once_while_the_look_up_hangs(program, hanging):
    program.write_ini(f"[General]\nResolveHost={HANGING_NAME}\n")
    run = hanging()
    window = run.wait_for_tick(2)
    assert window is not None, "no second tick while the look-up hung"
    press(program.wine.display, window, "Escape")
    pressed = time.monotonic()
    assert run.wait(30) == 2
    took = run.ended - pressed
    print(f"\nEscape: the run ended {took:.2f} s after the key press")
    assert took < 1.0, took


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def test_hanging_look_ups_leave_no_thread_behind(program, hanging):
    # Each tick's connect gives up after its second while the look-up behind it hangs for
    # 10 s; the ticks in between find the stage still busy and start no second look-up.
    program.write_ini(f"[General]\nConnectHost={HANGING_NAME}:80\n")
    run = hanging()
    assert run.wait_for_tick(3) is not None, "no third tick"
    early = thread_count(run.process.pid)
    assert run.wait_for_tick(14, timeout=90) is not None, "no tick 14"
    late = thread_count(run.process.pid)
    print(f"\nthreads at tick 3: {early}, at tick 14: {late}")
    assert run.alive()
    # One look-up thread at most, whichever tick the count falls on.
    assert late <= early + 1, (early, late)
    run.kill()
