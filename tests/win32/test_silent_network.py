"""The Windows program on a network that does not answer: name look-ups that hang, and a
name whose first addresses are silent.

While look-ups hang the window keeps its one-second rhythm, a Cancel acts at once, the
time-out comes on time, and hanging look-ups do not pile up threads. Wine resolves names with
the host's resolver, in the calling process: each run here gets a mount namespace of its
own whose /etc/resolv.conf names a silent name server (a UDP socket on loopback that reads
every query and never answers), so that each look-up waits for the resolver's time-outs
(10 s) before it fails; or whose /etc/hosts gives a name addresses on the test network that
nobody holds before the one that answers.
"""

import os
import socket
import threading
import time

import pytest

from wine_util import LOCAL_ADDRESS, WINE, click, is_progress_window, press, tick

SILENT_SERVER = "127.0.0.2"
# The resolver gives up on a name after 2 attempts of 5 s each.
RESOLV_CONF = f"nameserver {SILENT_SERVER}\noptions timeout:5 attempts:2\n"
# Known to no hosts file: only the name server could answer for it.
HANGING_NAME = "hangs.uplinker.test"
CANCELLED = "Internet Connection Check Canceled."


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


def contained(program, tmp_path, files):
    """Starts the program with |files| (each /etc path with its text) in place of the
    system's; gives a function that starts a run."""
    binds = []
    for target, text in files.items():
        source = tmp_path / target.replace("/", "_")
        source.write_text(text)
        binds += [str(source), target]

    def start(*args, env=None):
        # A private mount namespace: the bind mounts are this run's alone.
        script = ('while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 99; shift 2; done; '
                  'shift; exec "$@"')
        command = ["unshare", "--mount", "sh", "-c", script, "sh", *binds, "--",
                   WINE, str(program.exe), *args]
        return program.start(command=command, env=env)

    return start


@pytest.fixture
def hanging(program, silent_name_server, tmp_path):
    """Starts the program with look-ups that hang; gives its run."""
    return contained(program, tmp_path, {"/etc/resolv.conf": RESOLV_CONF})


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


def tick_of(title):
    last = title.rpartition(" ")[2]
    return int(last) if last.isdigit() else 0


def cancel_button(window):
    # The button sits at 99, 25 with 50 x 16 of the 250 x 48 dialog units.
    return window.x + window.width * 124 // 250, window.y + window.height * 33 // 48


# Once the run has ended, Wine's X driver waits 2 s for a window manager (there is none
# here) to withdraw the window before the process can end; the status line shows the end
# meanwhile. So the run's end is timed by its status text, and the process's by a bound that
# allows for that wait.
ENDED_BY_THE_PROCESS = 6


@pytest.mark.parametrize("setting, value", [
    ("ResolveHost", HANGING_NAME),
    ("PingHost", HANGING_NAME),
    ("ConnectHost", f"{HANGING_NAME}:80"),
    ("CheckURL", f"http://{HANGING_NAME}/"),
])
def test_time_out_comes_on_time_while_the_look_up_hangs(program, hanging, setting, value):
    program.write_ini(f"[General]\nWaitTime=3\n{setting}={value}\n")
    run = hanging()
    # The wait is generous so that a run whose ticks hang shows how long it took.
    seen, _ = watch_titles(run, lambda w, now: False, timeout=120)
    first = seen.get(next((t for t in seen if tick_of(t) == 1), None))
    timed_out = seen.get("Timed out: Internet not Connected.")
    assert first is not None, f"no first tick: {sorted(seen)}"
    assert timed_out is not None, f"no time-out: {sorted(seen)}"
    # No error page: the message window ends at once with 201 once tick 4 has timed out.
    assert run.wait(30) == 201
    took = timed_out - first
    print(f"\n{setting}: the time-out came {took:.2f} s after the first tick, the process "
          f"ended {run.ended - first:.2f} s after it")
    # Three more ticks of a second: about 3 s, and never a look-up's 10 s.
    assert took < 4.5, took
    assert run.ended - first < 3 + ENDED_BY_THE_PROCESS


@pytest.mark.parametrize("how", ["click", "Escape"])
def test_ticks_go_on_and_cancel_acts_at_once_while_the_look_up_hangs(program, hanging, how):
    program.write_ini(f"[General]\nResolveHost={HANGING_NAME}\n")
    run = hanging()
    # The look-up began on tick 1 and hangs for 10 s; the window goes on counting meanwhile.
    seen, window = watch_titles(run, lambda w, now: tick(w) >= 3)
    assert window is not None, f"the ticks stopped while the look-up hung: {sorted(seen)}"
    assert {"Resolving Host... 1", "Resolving Host... 2", "Resolving Host... 3"} <= set(seen)
    assert seen["Resolving Host... 3"] - seen["Resolving Host... 1"] < 4, seen
    if how == "click":
        click(program.wine.display, *cancel_button(window))
    else:
        press(program.wine.display, window, how)
    acted = time.monotonic()
    seen, _ = watch_titles(run, lambda w, now: w.name == CANCELLED, timeout=30)
    assert run.wait(30) == 2
    assert CANCELLED in seen, sorted(seen)
    # Taken at its longest: until the end of the look that found the text.
    took = seen[CANCELLED] - acted
    print(f"\n{how}: the cancel's text came within {took:.2f} s, the process ended "
          f"{run.ended - acted:.2f} s after")
    assert took < 1.0, took
    assert run.ended - acted < ENDED_BY_THE_PROCESS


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


@pytest.fixture
def answering_last():
    """An HTTP server on the namespace's own address, which the name SILENT_FIRST lists after
    three addresses on its network that nobody holds (a connect to them hears nothing)."""
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()

    try:
        server = ThreadingHTTPServer((LOCAL_ADDRESS, 0), Handler)
    except OSError:
        pytest.skip("needs the network namespace that scripts/test-win32 makes")
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield server.server_address[1]
    server.shutdown()
    server.server_close()


SILENT_FIRST = "silent-first.test"
HOSTS = (f"127.0.0.1 localhost\n192.0.2.97 {SILENT_FIRST}\n192.0.2.98 {SILENT_FIRST}\n"
         f"192.0.2.99 {SILENT_FIRST}\n{LOCAL_ADDRESS} {SILENT_FIRST}\n")
# The resolver keeps that order: the silent ones first.
GAI_CONF = "precedence ::ffff:192.0.2.96/126 60\nprecedence ::ffff:0:0/96 10\n"


@pytest.mark.parametrize("setting, value", [
    ("ConnectHost", f"{SILENT_FIRST}:{{port}}"),
    ("CheckURL", f"http://{SILENT_FIRST}:{{port}}/"),
])
def test_a_name_whose_first_addresses_are_silent_answers_on_its_last(program, tmp_path,
                                                                     answering_last, setting,
                                                                     value):
    program.write_ini(f"[General]\nWaitTime=2\n{setting}={value.format(port=answering_last)}\n")
    start = contained(program, tmp_path, {"/etc/hosts": HOSTS, "/etc/gai.conf": GAI_CONF})
    # Three head starts of 250 ms, within the stage's bound, on the first tick already.
    # (Wine's WinINet reads the proxy variables: this run goes direct.)
    assert start(env={"http_proxy": "", "HTTP_PROXY": "", "no_proxy": ""}).wait(60) == 1
