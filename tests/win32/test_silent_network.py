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

from wine_util import (DIRECT, LOCAL_ADDRESS, WINE, click, is_progress_window, press, tick,
                       wait_until)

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

    def start(*args, env=None, stderr=None):
        # A private mount namespace: the bind mounts are this run's alone.
        script = ('while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 99; shift 2; done; '
                  'shift; exec "$@"')
        command = ["unshare", "--mount", "sh", "-c", script, "sh", *binds, "--",
                   WINE, str(program.exe), *args]
        return program.start(command=command, env=env, stderr=stderr)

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


def test_connect_host_bounds_its_look_up_and_keeps_one_in_flight(program, hanging, tmp_path):
    # The Event Log's lines say why each tick's connect failed (Wine traces the calls).
    program.write_ini(f"[General]\nWaitTime=3\nConnectHost={HANGING_NAME}:80\n")
    trace = tmp_path / "trace"
    run = hanging(env={"WINEDEBUG": "-all,+eventlog"}, stderr=trace)
    assert run.wait(60) == 201
    lines = [line.partition('ReportEventW L"')[2].rstrip('"')
             for line in trace.read_text(errors="replace").splitlines() if "ReportEventW" in line]
    # Tick 1's connect gives up at its second (its answer is told on the tick then due)
    # while its look-up hangs (10 s); the ticks after it find that look-up still running and
    # start none of their own. The log tells a stage's failure once for each reason; the end
    # line's verdict gives the last tick's detail.
    connect = [line.partition(": ")[2] for line in lines if line.startswith("ConnectHost fails")]
    assert connect == [f"dns-timeout: The name servers do not answer. (the name look-up of "
                       f"{HANGING_NAME} took longer than 1000 ms)"], lines
    assert f"(the last look-up of {HANGING_NAME} has not ended)" in lines[-1], lines


def test_ticks_under_the_error_page_go_on_after_a_time_out_while_the_look_up_hung(
        program, silent_name_server, tmp_path):
    # The look-up of tick 1 hangs through the time-out, which comes from tick 3 while it is
    # out. With KeepChecking the ticks go on under the error page: once the look-up has
    # failed, a later tick's look-up finds the name, which the hosts file has been given
    # meanwhile, and the run ends with 1 long before the page's countdown would end it.
    start = contained(program, tmp_path, {"/etc/resolv.conf": RESOLV_CONF,
                                          "/etc/hosts": "127.0.0.1 localhost\n"})
    program.write_ini(f"[General]\nWaitTime=2\nResolveHost={HANGING_NAME}\n"
                      "[Message]\nErrorURL=about:blank\nTitle=Offline\nTimer=60\n"
                      "KeepChecking=TRUE\n")
    run = start()
    page = run.wait_for_window(lambda w: (w.name or "").startswith("Offline"))
    assert page is not None, "no error page"
    shown = time.monotonic()
    # In place (the same file, which the run's own /etc/hosts is bound to).
    with open(tmp_path / "_etc_hosts", "w") as hosts:
        hosts.write(f"127.0.0.1 localhost\n{LOCAL_ADDRESS} {HANGING_NAME}\n")
    assert run.wait(90) == 1
    print(f"\nthe run ended {run.ended - shown:.2f} s after the error page showed")
    # The page closed for the success (it would have stayed for its whole minute).
    assert run.ended - shown < 45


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
    assert start(env=DIRECT).wait(60) == 1


# ---------------------------------------------------------------- servers that do not answer

def open_client_sockets(port):
    """The TCP sockets in this namespace that connect to 127.0.0.1:|port| and are still open
    on the connecting side (SYN sent, or established), by local port."""
    remote = f"0100007F:{port:04X}"
    found = set()
    with open("/proc/net/tcp") as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            # 01: established, 02: SYN sent. Once the client closes, its side moves on to
            # FIN-WAIT or TIME-WAIT.
            if fields[2] == remote and fields[3] in ("01", "02"):
                found.add(fields[1])
    return found


class SocketWatch:
    """Polls the client sockets to a port from a thread: when each was first and last seen.
    Those open before the watch began (a server's own fillers) do not count."""

    def __init__(self, port):
        self.port, self.spans, self.stop = port, {}, threading.Event()
        self.before = open_client_sockets(port)
        self.thread = threading.Thread(target=self._poll, daemon=True)
        self.thread.start()

    def _poll(self):
        while not self.stop.is_set():
            now = time.monotonic()
            for local in self.open_now():
                self.spans.setdefault(local, [now, now])[1] = now
            time.sleep(0.02)

    def open_now(self):
        return open_client_sockets(self.port) - self.before

    def close(self):
        self.stop.set()
        self.thread.join(5)


@pytest.fixture
def slow_server(request):
    """A server on loopback that never gives a whole answer in time: "silent" accepts and
    reads and never answers; "drip" sends a 204's head one byte every half second (24 s in
    all); "syn-drop" has its accept queue full, so that the SYNs to it are dropped."""
    kind = request.param
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    port = server.getsockname()[1]
    held = []
    stop = threading.Event()
    if kind == "syn-drop":
        server.listen(0)
        for _ in range(3):
            filler = socket.socket()
            filler.setblocking(False)
            try:
                filler.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            held.append(filler)
    else:
        server.listen(16)

        def answer(connection):
            head = b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"
            connection.settimeout(0.5)
            sent = 0
            while not stop.is_set():
                try:
                    if not connection.recv(4096):
                        return
                except socket.timeout:
                    if kind == "drip" and sent < len(head):
                        try:
                            connection.send(head[sent:sent + 1])
                        except OSError:
                            return
                        sent += 1
                except OSError:
                    return

        def serve():
            while not stop.is_set():
                try:
                    connection, _ = server.accept()
                except OSError:
                    return
                held.append(connection)
                threading.Thread(target=answer, args=(connection,), daemon=True).start()

        threading.Thread(target=serve, daemon=True).start()
    yield port
    stop.set()
    server.close()
    for s in held:
        s.close()


URL_BOUND = 3.5


@pytest.mark.parametrize("slow_server, way", [
    ("silent", "direct"), ("drip", "direct"), ("syn-drop", "direct"),
    ("silent", "proxy"),
    # Not ("drip", "proxy") or ("syn-drop", "proxy"): under Wine a WinINet GET that gets a
    # byte now and then, or whose connect waits, runs on after its handles have been closed
    # (Windows ends it there). The check still answers "timed out" at 3 s, and the stage
    # starts no second GET until that one has ended.
], indirect=["slow_server"])
def test_a_server_that_does_not_answer_in_time_ends_each_check_at_3_s(program, slow_server, way):
    if way == "direct":
        url, env = f"http://127.0.0.1:{slow_server}/", DIRECT
    else:
        # Through the proxy the test names, as the system's settings would send it.
        url, env = "http://www.uplinker.test/", dict(DIRECT, http_proxy=f"127.0.0.1:{slow_server}")
    program.write_ini(f"[General]\nWaitTime=60\nCheckURL={url}\n")
    watch = SocketWatch(slow_server)
    try:
        run = program.start(env=env)
        # Each GET is given up at 3 s and the next tick starts another: by the third the
        # first two have come and gone. (A GET held for the server's pace shows one socket
        # for as long as the server likes.)
        assert wait_until(lambda: len(watch.spans) >= 3 or not run.alive(), 40), watch.spans
        spans = sorted(watch.spans.values())
        lives = [last - first for first, last in spans[:2]]
        print(f"\n{way}: the first GETs' sockets lived {', '.join(f'{s:.2f}' for s in lives)} s")
        assert all(life < URL_BOUND for life in lives), lives

        # A Cancel while the third GET waits ends the run at once.
        window = run.progress_window()
        assert wait_until(watch.open_now, 10), "no GET in flight"
        click(program.wine.display, *cancel_button(window))
        acted = time.monotonic()
        seen, shown = watch_titles(run, lambda w, now: w.name == CANCELLED, timeout=30)
        assert run.wait(30) == 2
        assert shown is not None, sorted(seen)
        took = seen[CANCELLED] - acted
        print(f"{way}: the cancel's text was on screen within {took:.2f} s")
        assert took < 1.0, took
    finally:
        watch.close()
