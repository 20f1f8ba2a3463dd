"""The timeout message window with real pages, real clicks and real key presses.

Every run times out on its second tick (WaitTime 1 in an offline namespace) and opens the
error page. Pages served over http come from a server inside the same namespace, which
also logs what the pages report (keys, load events) as requests.
"""

import os
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import needs_root
from message_util import (CANCEL_AT, OK_AT, OK_RGB, child_pids, click_at,
                          click_client, close_box, descendants, helper_pids, maps_have,
                          message_ini, message_window,
                          outer_geometry, page, press, private_env, viewable_override_redirect,
                          pixel, wait_pixel, web_processes)

pytestmark = needs_root

TITLE = "Offline page"


def open_page(uplinker, site, url, title=TITLE, **message):
    """Starts a timed-out run on |url| and waits until its page shows ButtonOK."""
    run = uplinker(ns=site.ns, ini=message_ini(url, title=title, **message),
                   env=private_env(site.dir.parent))
    window = message_window(run, title)
    wait_pixel(run.display, window, *OK_AT, OK_RGB)
    return run, window


def assert_stays_open(run, window, seconds=0.7):
    time.sleep(seconds)
    assert run.running(), f"ended with {run.proc.returncode}"
    assert run.title(window) == TITLE


# ---------------------------------------------------------------- the two ids

@pytest.mark.parametrize("source,button,code", [
    ("path", OK_AT, 1),
    ("uri", CANCEL_AT, 2),
    ("http", OK_AT, 1),
    ("http", CANCEL_AT, 2),
])
def test_clicking_an_id_ends_the_run(uplinker, site, source, button, code):
    (site.dir / "error page.html").write_text(page())
    url = {"path": str(site.dir / "error page.html"),
           "uri": (site.dir / "error page.html").as_uri(),
           "http": site.server.url("error%20page.html")}[source]
    run, window = open_page(uplinker, site, url)
    # The page's own title never becomes the caption.
    assert run.title(window) == TITLE
    click_client(run, window, *button)
    assert run.wait(timeout=10) == code


NOT_COUNTING = """
<div id="ButtonOK" class="box" style="left:0; top:80px; background:#2244cc">
  <span style="display:block; width:100%; height:100%"></span></div>
<div id="ButtonOK" class="box" style="left:160px; top:80px; background:#2244cc"
     onclick="event.stopPropagation()"></div>
<div id="buttonok" class="box" style="left:0; top:140px; background:#2244cc"></div>
<div id="ButtonCancel " class="box" style="left:160px; top:140px; background:#2244cc"></div>
<iframe style="position:absolute; left:0; top:200px; width:300px; height:60px; border:0"
  srcdoc='<body style="margin:0"><div id="ButtonOK"
           style="width:300px;height:60px;background:#2244cc"></div></body>'></iframe>
"""


def test_clicks_that_do_not_count_leave_the_window_open(uplinker, site):
    (site.dir / "p.html").write_text(page(NOT_COUNTING))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    wait_pixel(run.display, window, 150, 230, (0x22, 0x44, 0xcc))  # the frame has loaded
    # A child of ButtonOK; ButtonOK stopping the click; two near-miss ids; a frame's ButtonOK.
    for x, y in ((60, 100), (220, 100), (60, 160), (220, 160), (150, 230)):
        click_client(run, window, x, y)
        assert_stays_open(run, window, 0.3)
    assert_stays_open(run, window)
    close_box(run, window)
    assert run.wait(timeout=10) == 2


def test_page_scripts_cannot_post_to_the_click_handler(uplinker, site):
    script = """
      var tries = [];
      function attempt(name, f) {
        try { f(); tries.push(name + ':sent'); } catch (e) { tries.push(name + ':' + e.name); }
      }
      attempt('handler', function () {
        window.webkit.messageHandlers.uplinkerClick.postMessage('ButtonOK'); });
      attempt('any', function () {
        for (var k in window.webkit.messageHandlers)
          window.webkit.messageHandlers[k].postMessage('ButtonOK'); });
      fetch('/log?tries=' + encodeURIComponent(tries.join(',')));
    """
    (site.dir / "p.html").write_text(page(script=script))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    site.server.wait_request(r"^/log\?tries=")
    tries = [p for p in site.server.paths() if p.startswith("/log?tries=")][0]
    assert "handler%3ATypeError" in tries and "sent" not in tries, tries
    assert_stays_open(run, window, 1.0)
    click_client(run, window, *OK_AT)
    assert run.wait(timeout=10) == 1


def test_a_script_click_on_the_id_counts(uplinker, site):
    script = "setTimeout(function () { document.getElementById('ButtonCancel').click(); }, 800);"
    (site.dir / "p.html").write_text(page(script=script))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    assert run.wait(timeout=10) == 2


def test_ids_count_on_a_page_reached_through_a_link(uplinker, site):
    link = ('<a id="next" href="second.html" style="position:absolute; left:0; top:100px; '
            'width:120px; height:40px; background:#2244cc; display:block"></a>')
    (site.dir / "first.html").write_text(page(link))
    (site.dir / "second.html").write_text(
        page('<div style="position:absolute; left:0; top:100px; width:120px; height:40px; '
             'background:#999999"></div>'))
    run, window = open_page(uplinker, site, (site.dir / "first.html").as_uri())
    click_client(run, window, 60, 120)
    wait_pixel(run.display, window, 60, 120, (0x99, 0x99, 0x99))
    assert_stays_open(run, window, 0.2)
    click_client(run, window, *OK_AT)
    assert run.wait(timeout=10) == 1


# ---------------------------------------------------------------- countdown and closing

class PropertySpy:
    """Each value a window property takes (the root window's without |window|), with the time
    it was read: one reader that runs for the whole look, so the times do not depend on how
    soon a busy machine gets round to a new process for each look."""

    def __init__(self, display, name, window=None):
        where = ["-id", str(window)] if window else ["-root"]
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xprop", "-spy", *where, name],
                                     env=display.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self._values = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            # NAME(TYPE) = "text", or NAME(WINDOW): window id # 0x.., 0x..
            _, sep, value = line.rstrip("\n").partition(" = ")
            if not sep:
                _, sep, value = line.rstrip("\n").partition(": window id # ")
            if sep:
                with self._lock:
                    self._values.append((time.monotonic(), value.strip('"')))

    def values(self):
        with self._lock:
            return list(self._values)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self._reader.join()


def test_countdown_in_the_caption_then_2(uplinker, display, site):
    from conftest import wait_for
    (site.dir / "p.html").write_text(page())
    # The window manager lists each window it has taken on: when the window opened and closed.
    clients = PropertySpy(display, "_NET_CLIENT_LIST")
    try:
        run = uplinker(ns=site.ns, ini=message_ini(str(site.dir / "p.html"), Timer=3),
                       env=private_env(site.dir.parent))
        window = message_window(run)
        captions = PropertySpy(display, "_NET_WM_NAME", window)
        try:
            assert run.wait(timeout=10) == 2
            listed = lambda: [t for t, ids in clients.values() if hex(window) in ids.split(", ")]
            opened = listed()[0]
            closed = wait_for(lambda: next((t for t, ids in clients.values() if t > opened and
                                            hex(window) not in ids.split(", ")), None), 5,
                              what="the window to leave the window manager's list")
        finally:
            captions.close()
    finally:
        clients.close()
    seen = []
    for t, title in captions.values():
        if not seen or seen[-1][1] != title:
            seen.append((round(t - opened, 2), title))
    ended = closed - opened
    captions = [t for _, t in seen]
    assert captions == [TITLE, f"{TITLE} - 00:02", f"{TITLE} - 00:01", f"{TITLE} - 00:00"], seen
    # The ticks come about once a second; the end comes on the fourth, about 4 s after the
    # window opened (the bounds allow for a slow machine).
    assert 0.2 < seen[1][0] < 1.6, seen
    assert 1.7 < seen[3][0] - seen[1][0] < 2.3, seen
    assert 2.9 < ended < 5.5, (ended, seen)


def test_the_window_stays_closable_after_the_web_process_dies(uplinker, site):
    (site.dir / "p.html").write_text(page())
    run, window = open_page(uplinker, site, str(site.dir / "p.html"))
    pid = run.program_pid()
    web = web_processes(pid)
    assert web, descendants(pid)
    for p in web:
        os.kill(p, signal.SIGKILL)
    time.sleep(0.5)
    assert run.running()
    close_box(run, window)
    assert run.wait(timeout=10) == 2


# ---------------------------------------------------------------- menus and keys

def test_right_click_opens_no_menu(uplinker, site):
    (site.dir / "p.html").write_text(page('<p style="position:absolute; top:100px">text</p>'))
    run, window = open_page(uplinker, site, str(site.dir / "p.html"))
    before = viewable_override_redirect(run.display)
    for x, y in ((300, 200), (30, 110), OK_AT):
        click_client(run, window, x, y, button=3)
        time.sleep(0.4)
        assert viewable_override_redirect(run.display) == before
    assert_stays_open(run, window, 0.1)
    close_box(run, window)
    assert run.wait(timeout=10) == 2


KEY_LOGGER = """
  function report(kind) {
    return function (e) {
      fetch('/log?' + kind + '=' + encodeURIComponent(e.key) + '&ctrl=' + e.ctrlKey);
    };
  }
  document.addEventListener('keydown', report('down'));
  document.addEventListener('keyup', report('up'));
"""


def test_ctrl_n_o_p_never_reach_the_page_other_keys_do(uplinker, site):
    (site.dir / "p.html").write_text(page(script=KEY_LOGGER))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    press(run, window, "ctrl+p", "ctrl+n", "ctrl+o", "ctrl+shift+n", "ctrl+P")
    # Ctrl let go before the letter: the letter's release is still kept from the page.
    run.display.run("xdotool", "keydown", "ctrl", "keydown", "p", "keyup", "ctrl", "keyup", "p")
    press(run, window, "ctrl+a", "x")
    site.server.wait_request(r"^/log\?down=x&")
    site.server.wait_request(r"^/log\?up=x&")
    logged = [p for p in site.server.paths() if p.startswith("/log?")]
    letters = {p.split("=")[1].split("&")[0].lower() for p in logged}
    assert not letters & {"n", "o", "p"}, logged
    assert "/log?down=a&ctrl=true" in logged, logged
    assert "/log?down=Control&ctrl=true" in logged, logged
    assert run.running()
    close_box(run, window)
    assert run.wait(timeout=10) == 2


# ---------------------------------------------------------------- placement and caption

def test_default_placement_size_and_owner(uplinker, site):
    (site.dir / "p.html").write_text(page())
    run, window = open_page(uplinker, site, str(site.dir / "p.html"))
    progress = run.find_windows(r"^Timed out: Internet not Connected\.$")[0]
    px, py, _, _ = run.geometry(progress)
    x, y, _, _ = outer_geometry(run, window)
    # The progress window's client area lies inside its 1-pixel border.
    assert (x, y) == (px + 1, py + 1)
    assert run.geometry(window)[2:] == (500, 288)
    props = run.display.run("xprop", "-id", str(window))
    assert f"WM_TRANSIENT_FOR(WINDOW): window id # {hex(progress)}" in props
    assert "_NET_WM_STATE_MODAL" in props and "_NET_WM_STATE_ABOVE" in props
    # Owned and modal, but a normal window, so that its position is taken as given.
    assert "_NET_WM_WINDOW_TYPE_NORMAL" in props
    close_box(run, window)
    assert run.wait(timeout=10) == 2


def test_configured_outer_size_and_position(uplinker, site):
    (site.dir / "p.html").write_text(page())
    run, window = open_page(uplinker, site, str(site.dir / "p.html"), Width=640, Height=300,
                            Left=40, Top=30, general={"AlwaysOnTop": 0})
    assert outer_geometry(run, window) == (40, 30, 640, 300)
    # The progress window, in plain view below, takes no input while the window is open.
    progress = run.find_windows(r"^Timed out: Internet not Connected\.$")[0]
    run.click(187, 54, window=progress)  # its Cancel button
    assert_stays_open(run, window, 0.7)
    # The page fills the new client area.
    _, _, w, h = run.geometry(window)
    wait_pixel(run.display, window, w - 2, h - 2, (0xff, 0xff, 0xff))
    assert "_NET_WM_STATE_ABOVE" not in run.display.run("xprop", "-id", str(window))
    close_box(run, window)
    assert run.wait(timeout=10) == 2


# ---------------------------------------------------------------- no page, no engine

def test_no_error_url_ends_with_201_without_a_window_or_the_engine(uplinker, netns, tmp_path):
    run = uplinker(ns=netns.offline(), ini={"General": {"WaitTime": 1}},
                   env=private_env(tmp_path))
    progress = run.window()
    pid = run.program_pid()
    seen_windows, engine = set(), False
    while run.running():
        seen_windows.update(run.find_windows(r"^uplinker$", by="class"))
        engine = engine or maps_have(pid, "libwebkit2gtk")
        time.sleep(0.02)
    assert run.wait(timeout=5) == 201
    assert seen_windows == {progress}
    assert not engine


def test_the_engine_runs_only_in_the_helper_and_only_while_the_window_shows(uplinker, site):
    (site.dir / "p.html").write_text(page())
    never = uplinker(ns=site.ns, ini=message_ini(str(site.dir / "p.html"),
                                                  general={"WaitTime": 0}),
                     env=private_env(site.dir.parent))
    pid = never.program_pid()
    time.sleep(2.5)
    assert not maps_have(pid, "libwebkit2gtk")
    assert not helper_pids(pid)
    never.click(187, 54)  # Cancel
    assert never.wait(timeout=10) == 2

    # A reboot with no system bus: the failure message keeps the program running after the
    # helper has ended.
    run, window = open_page(uplinker, site, str(site.dir / "p.html"),
                            general={"FailAction": "reboot"})
    pid = run.program_pid()
    helpers = helper_pids(pid)
    assert len(helpers) == 1 and maps_have(helpers[0], "libwebkit2gtk")
    assert not maps_have(pid, "libwebkit2gtk") and not maps_have(pid, "libjavascriptcore")
    # The page's settings reached the helper another way than its command line and
    # environment, which other users' processes can read.
    helper = Path(f"/proc/{helpers[0]}")
    assert (helper / "cmdline").read_bytes().split(b"\0")[1:] == [b""]
    assert str(site.dir).encode() not in (helper / "environ").read_bytes()
    close_box(run, window)
    from conftest import wait_for
    box = wait_for(lambda: run.find_windows(r"^uplinker$"), 10, what="the failure message")
    assert not helper_pids(pid) and not web_processes(pid)
    assert not maps_have(pid, "libwebkit2gtk") and not maps_have(pid, "libjavascriptcore")
    press(run, box[0], "Return")
    assert run.wait(timeout=10) == 2


def test_nothing_is_written_to_the_users_folders(uplinker, site):
    script = """
      document.cookie = 'a=b; max-age=3600';
      localStorage.setItem('k', 'v');
      indexedDB.open('db', 1);
      fetch('/log?stored');
      document.getElementById('dl').click();
    """
    (site.dir / "blob.bin").write_bytes(b"\0" * 4096)
    # A download link and a frame showing what the view cannot display: both would save.
    body = ('<a id="dl" href="blob.bin" download>x</a>'
            '<iframe src="blob.bin" style="position:absolute; top:100px"></iframe>')
    (site.dir / "p.html").write_text(page(body, script=script))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    site.server.wait_request(r"^/log\?stored")
    site.server.wait_request(r"^/blob\.bin")
    time.sleep(1.0)
    click_client(run, window, *OK_AT)
    assert run.wait(timeout=10) == 1
    tmp = site.dir.parent
    written = [str(p.relative_to(tmp)) for name in ("home", "cache", "data")
               for p in (tmp / name).rglob("*")]
    # Only the shared caches of the system's GL driver (an index, nothing rendered: the view
    # uses no GPU) and media framework (its plugin registry, built when the view checks
    # whether it can play a type) may appear; no site data, no saved download.
    shared = ("cache/mesa_shader_cache", "cache/gstreamer-1.0")
    assert [p for p in written if not p.startswith(shared)] == [], written


def test_an_unreachable_page_leaves_only_the_close_box(uplinker, site):
    # Nothing listens on port 9 in the namespace: the view shows its own error display.
    run = uplinker(ns=site.ns, ini=message_ini("http://127.0.0.1:9/error.html"),
                   env=private_env(site.dir.parent))
    window = message_window(run)
    time.sleep(1.5)
    click_client(run, window, *OK_AT)
    click_client(run, window, *CANCEL_AT)
    assert_stays_open(run, window)
    close_box(run, window)
    assert run.wait(timeout=10) == 2


@pytest.mark.parametrize("helper,code,said", [
    (None, 2, "cannot start the message window: no uplinker-message"),
    # A window that cannot be created (no display for the helper): -1 as an 8-bit status.
    ("#!/bin/sh\nexec env -u DISPLAY {real}\n", 255, None),
    ("#!/bin/sh\nexit 7\n", 2, "the message window ended with exit code 7"),
])
def test_a_helper_that_cannot_show_the_window(uplinker, netns, tmp_path, helper, code, said):
    """The failure action (none here) follows each as for any result but OK."""
    import conftest
    bare = tmp_path / "bare"
    bare.mkdir()
    shutil.copy2(conftest.UPLINKER, bare / "uplinker")
    if helper:
        real = conftest.UPLINKER.parent / "uplinker-message"
        (bare / "uplinker-message").write_text(helper.format(real=real))
        (bare / "uplinker-message").chmod(0o755)
    run = uplinker(ns=netns.offline(), exe=bare / "uplinker",
                   ini=message_ini("about:blank"), env=private_env(tmp_path))
    assert run.wait(timeout=15) == code, run.stderr
    # One line says what happened; a window that could not be created says nothing more.
    said_lines = [line for line in run.stderr.splitlines() if line.startswith("uplinker: ")]
    assert len(said_lines) == (1 if said else 0) and (not said or said in said_lines[0]), \
        run.stderr


def test_a_helper_that_ends_at_once_is_seen_ending_every_time(uplinker, netns, tmp_path):
    """A helper can be gone and reaped before the program has looked at it. Many runs at once
    on a busy machine: each must still say how its helper ended, never crash."""
    import conftest
    bare = tmp_path / "bare"
    bare.mkdir()
    shutil.copy2(conftest.UPLINKER, bare / "uplinker")
    (bare / "uplinker-message").write_text("#!/bin/sh\nexit 7\n")
    (bare / "uplinker-message").chmod(0o755)
    outcomes = []
    for _ in range(4):
        runs = [uplinker(ns=netns.offline(), exe=bare / "uplinker", ini=message_ini("about:blank"),
                         env=private_env(tmp_path)) for _ in range(10)]
        outcomes += [(run.wait(timeout=60), run.stderr) for run in runs]
    crashed = [(code, err) for code, err in outcomes
               if code != 2 or "the message window ended with exit code 7" not in err]
    assert not crashed, crashed[:3]


# ---------------------------------------------------------------- what a page may not do

def program_windows(run):
    """The visible top-level windows of the program and its message-window helper: a dialog
    the page opened shows here."""
    pid = run.program_pid()
    return {w for p in [pid] + helper_pids(pid) for w in run.find_windows(str(p), by="pid")}


def progress_window(run):
    return run.find_windows(r"^Timed out: Internet not Connected\.$")[0]


def test_print_opens_no_dialog_and_the_countdown_goes_on(uplinker, site):
    script = """
      setTimeout(function () { window.print(); fetch('/log?after-print'); }, 300);
    """
    (site.dir / "p.html").write_text(page(script=script))
    run, window = open_page(uplinker, site, site.server.url("p.html"), Timer=2)
    expected = {progress_window(run), window}
    # print() returns at once: the page goes on.
    site.server.wait_request(r"^/log\?after-print", timeout=3)
    assert program_windows(run) == expected
    assert run.wait(timeout=6) == 2


FULLSCREEN = """
  document.getElementById('fs').addEventListener('click', function () {
    var report = function (what) { fetch('/log?fullscreen=' + what); };
    try {
      document.documentElement.requestFullscreen().then(
        function () { report('granted'); }, function (e) { report(e.name); });
    } catch (e) { report(e.name); }
  });
"""


def test_a_page_cannot_take_the_window_full_screen(uplinker, site):
    body = ('<div id="fs" style="position:absolute; left:0; top:100px; width:120px; '
            'height:40px; background:#2244cc"></div>')
    (site.dir / "p.html").write_text(page(body, script=FULLSCREEN))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    before = outer_geometry(run, window)
    click_client(run, window, 60, 120)  # a real click: the user gesture the request needs
    site.server.wait_request(r"^/log\?fullscreen=")
    time.sleep(0.5)
    assert "/log?fullscreen=granted" not in site.server.paths()
    assert outer_geometry(run, window) == before
    assert "_NET_WM_STATE_FULLSCREEN" not in run.display.run("xprop", "-id", str(window))
    close_box(run, window)
    assert run.wait(timeout=10) == 2


def test_a_file_input_opens_no_file_chooser(uplinker, site):
    body = ('<input type="file" id="file" style="position:absolute; left:0; top:100px; '
            'width:200px; height:40px">')
    (site.dir / "p.html").write_text(page(body))
    run, window = open_page(uplinker, site, site.server.url("p.html"))
    expected = {progress_window(run), window}
    click_client(run, window, 60, 120)
    time.sleep(0.3)
    press(run, window, "Tab", "Tab", "Tab", "space")
    time.sleep(0.7)
    assert program_windows(run) == expected
    close_box(run, window)
    assert run.wait(timeout=10) == 2


@pytest.mark.parametrize("which", ["message", "progress"])
def test_minimising_either_window_is_undone(uplinker, site, which):
    (site.dir / "p.html").write_text(page())
    run, window = open_page(uplinker, site, str(site.dir / "p.html"), Timer=3)
    progress = progress_window(run)
    run.display.run("xdotool", "windowminimize", str(window if which == "message" else progress))
    time.sleep(0.5)

    def shown(w):
        info = run.display.run("xwininfo", "-id", str(w))
        state = run.display.run("xprop", "-id", str(w), "_NET_WM_STATE", "WM_STATE")
        return "IsViewable" in info and "HIDDEN" not in state and "Iconic" not in state
    from conftest import wait_for
    wait_for(lambda: shown(window) and shown(progress), 3, what="both windows shown again")
    assert run.wait(timeout=8) == 2


# Partly off-screen: the window manager keeps a tenth of any window on the screen (the
# progress window's too), but no more than that is pulled in. The button clicked is the one
# left on the screen.
@pytest.mark.parametrize("left,top,button,code", [
    (-100, -50, CANCEL_AT, 2),
    (1000, 700, OK_AT, 1),
])
def test_a_configured_position_is_kept_partly_off_screen(uplinker, site, left, top, button,
                                                          code):
    (site.dir / "p.html").write_text(page())
    run = uplinker(ns=site.ns, ini=message_ini(str(site.dir / "p.html"), Left=left, Top=top),
                   env=private_env(site.dir.parent))
    window = message_window(run)
    assert outer_geometry(run, window)[:2] == (left, top)
    x, y, _, _ = run.geometry(window)
    colour = OK_RGB if button == OK_AT else (0xcc, 0x22, 0x44)
    wait_pixel(run.display, "root", x + button[0], y + button[1], colour)
    click_at(run.display, x + button[0], y + button[1])
    assert run.wait(timeout=10) == code


# ---------------------------------------------------------------- a page from the file system

BACKGROUND = (0xff, 0xee, 0xaa)
MARK_AT = (450, 270)  # a place on the error page's background that no link covers


def tiles(links):
    """A link tile for each (href or script) in |links|, 100 x 30 px each, in rows from y 100;
    returns the body and the client coordinates of each tile's middle."""
    body, places = [], []
    for i, target in enumerate(links):
        x, y = 10 + (i % 4) * 110, 100 + (i // 4) * 40
        action = (f'href="#" onclick="{target[3:]}; return false"' if target.startswith("js:")
                  else f'href="{target}"')
        body.append(f'<a {action} style="position:absolute; left:{x}px; top:{y}px; '
                    f'width:100px; height:30px; background:#2244cc; display:block"></a>')
        places.append((x + 50, y + 15))
    return "\n".join(body), places


def test_a_file_page_cannot_leave_its_folder_but_links_below_it_and_to_http_work(uplinker,
                                                                                  site):
    folder = site.dir / "page"
    (folder / "sub").mkdir(parents=True)
    (site.dir / "outside.html").write_text(page(body="<p>outside</p>"))
    refused = [
        "file:///etc/passwd",
        "file:///",
        "../outside.html",
        f"file://{folder}/%2e%2e/outside.html",
        f"file://localhost{site.dir}/outside.html",
        "js:top.location = 'file:///etc/'",
        "js:location.href = '../'",
        # A frame over the place looked at.
        "js:var f = document.createElement('iframe'); f.src = '../outside.html'; "
        "f.style.cssText = 'position:absolute; left:400px; top:240px; border:0'; "
        "document.body.appendChild(f)",
    ]
    allowed = ["sub/second.html"]
    links, places = tiles(refused + allowed)
    background = "<style>body { background: #ffeeaa; }</style>"
    (folder / "error.html").write_text(page(background + links))
    # Below the folder, then on to an http page, whose ButtonOK ends the run.
    (folder / "sub" / "second.html").write_text(page(
        f'<a id="next" href="{site.server.url("third.html")}" style="position:absolute; '
        'left:0; top:100px; width:120px; height:40px; background:#999999; display:block"></a>'))
    (site.dir / "third.html").write_text(page('<div style="position:absolute; left:0; '
                                              'top:100px; width:120px; height:40px; '
                                              'background:#449944"></div>'))
    run, window = open_page(uplinker, site, str(folder / "error.html"))
    wait_pixel(run.display, window, *MARK_AT, BACKGROUND)
    for target, place in zip(refused, places):
        click_client(run, window, *place)
        time.sleep(0.6)
        assert pixel(run.display, window, *MARK_AT) == BACKGROUND, target
    click_client(run, window, *places[-1])
    wait_pixel(run.display, window, 60, 120, (0x99, 0x99, 0x99))
    click_client(run, window, 60, 120)
    wait_pixel(run.display, window, 60, 120, (0x44, 0x99, 0x44))
    site.server.wait_request(r"^/third\.html")
    click_client(run, window, *OK_AT)
    assert run.wait(timeout=10) == 1


def dialog_of(run, window, progress):
    """The one other window of the program: a dialog the page opened."""
    from conftest import wait_for
    def find():
        assert run.running(), f"ended with {run.proc.returncode} before a dialog opened"
        return list(program_windows(run) - {window, progress})
    return wait_for(find, 10, what="a dialog window")[0]


@pytest.mark.parametrize("script,keys,logged", [
    ("alert('Hello'); r = 'done'", ["Return"], "done"),
    ("r = confirm('Sure?')", ["Return"], "true"),
    ("r = confirm('Sure?')", ["Escape"], "false"),
    ("r = prompt('Name?', 'x')", ["ctrl+a", "y", "o", "u", "Return"], "you"),
    ("r = prompt('Name?', 'x')", ["Escape"], "null"),
])
def test_script_dialogs_carry_the_caption_and_answer_the_page(uplinker, site, script, keys,
                                                              logged):
    log = site.server.url("log?r=")
    # An image, not fetch: a page from the file system may load images from http.
    code = (f"setTimeout(function () {{ var r; {script}; new Image().src = '{log}' + r; }}, "
            "300);")
    (site.dir / "p.html").write_text(page(script=code))
    run, window = open_page(uplinker, site, str(site.dir / "p.html"))
    dialog = dialog_of(run, window, progress_window(run))
    assert run.title(dialog) == TITLE
    press(run, dialog, *keys)
    site.server.wait_request(r"^/log\?r=")
    assert [p for p in site.server.paths() if p.startswith("/log?r=")] == [f"/log?r={logged}"]
    assert program_windows(run) == {window, progress_window(run)}
    click_client(run, window, *OK_AT)
    assert run.wait(timeout=10) == 1


def test_an_open_script_dialog_holds_neither_the_countdown_nor_the_close_box(uplinker, site):
    (site.dir / "p.html").write_text(page(script="setTimeout(function () { alert('x'); }, 300);"))
    for timer in (2, 0):
        run, window = open_page(uplinker, site, str(site.dir / "p.html"), Timer=timer)
        dialog_of(run, window, progress_window(run))
        if timer:
            assert run.wait(timeout=6) == 2
        else:
            close_box(run, window)
            assert run.wait(timeout=10) == 2
