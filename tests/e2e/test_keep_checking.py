"""Checks under the error page: Message/KeepChecking and the page's Retry element, with real
windows and real clicks.

Each run waits in a namespace whose link is up but that has no default route, so that it
times out on its second tick and shows the error page; the test then gives the namespace
its default route back, as a network that returns under the page would. The page comes
from a server in the same namespace and reports its load and each "uplinker-update" event
(with what window.uplinker then holds) as requests to it. The failure action is a reboot,
asked of a stand-in logind on a private bus, so that "no failure action" is something the
stand-in did not hear.
"""

import os
import re
import shutil
import signal
import subprocess
import types
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

import pytest

from conftest import ROOT, Namespace, needs_root, wait_for
from message_util import (OK_AT, OK_RGB, PageServer, click_client, has_vertical_bar,
                          helper_pids, message_ini, message_window, page, ppm_pixels,
                          private_env, wait_pixel)
from net_servers import Servers
from test_actions import REBOOT_OK, logind, start_guarded  # noqa: F401 (a fixture)

pytestmark = needs_root

TITLE = "Offline page"
RETRY_AT = (60, 100)

RETRY = ('<div id="ButtonRetry" style="position:absolute; left:0; top:80px; width:120px; '
         'height:40px; background:#2244cc"></div>')
LINK_AT = (60, 160)
LINK = ('<a href="second.html" style="position:absolute; left:0; top:140px; width:120px; '
        'height:40px; background:#999999; display:block"></a>')
# Every request carries what the page then knows of the run.
REPORTING = """
  var updates = 0;
  function tell(what) {
    var r = window.uplinker || {};
    fetch('/log?' + what + '&n=' + updates + '&state=' + r.state + '&elapsed=' + r.elapsed_ms +
          '&page=' + location.pathname);
  }
  window.addEventListener('uplinker-update', function () { updates++; tell('update'); });
  tell('load');
"""


@pytest.fixture
def routeless(netns, tmp_path):
    """A namespace with its link up but no default route, and a page server in it that
    serves the reporting page with a Retry element."""
    s = types.SimpleNamespace(ns=netns.online(default_route=False), dir=tmp_path / "site")
    s.dir.mkdir()
    (s.dir / "p.html").write_text(page(RETRY + LINK, REPORTING))
    (s.dir / "second.html").write_text(page(RETRY, REPORTING))
    s.server = PageServer(s.ns, s.dir)
    yield s
    s.server.close()


def route_back(site):
    subprocess.run(["ip", "-n", site.ns.name, "route", "add", "default", "via", site.ns.gateway],
                   check=True)


def start(uplinker, display, tmp_path, site, stand_in, general=None, **message):
    """A run that times out on its second tick with |message| settings (and |general| ones
    besides), the application a file it writes, and a reboot as its failure action; returns
    the run, its message window and the application's file, once the page has loaded."""
    started = tmp_path / "application-started"
    ini = {"General": dict({"WaitTime": 1, "ResolveHost": "localhost", "PingHost": "127.0.0.1",
                            "Application": f"touch {started}", "FailAction": "reboot"},
                           **(general or {})),
           "Message": dict({"Title": TITLE, "ErrorURL": site.server.url("p.html")}, **message)}
    run = start_guarded(uplinker, display, tmp_path, stand_in, ns=site.ns, ini=ini,
                        env=private_env(site.dir.parent))
    window = message_window(run, TITLE)
    wait_pixel(run.display, window, *OK_AT, OK_RGB)
    site.server.wait_request(r"^/log\?load")
    return run, window, started


def reports(site, kind):
    """What the page knew at each of its |kind| requests, in order."""
    found = []
    for path in site.server.paths():
        if path.startswith(f"/log?{kind}&"):
            query = parse_qs(urlsplit(path).query)
            found.append({k: v[0] for k, v in query.items()})
    return found


def test_with_keep_checking_a_network_back_under_the_page_starts_the_application(
        uplinker, display, routeless, logind, tmp_path):
    stand_in = logind()
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in,
                                 KeepChecking="TRUE", Timer=60)
    # The checks go on under the page, and the page hears of each pass.
    routeless.server.wait_request(r"^/log\?update&n=2&state=timed-out")
    assert run.running() and not started.exists()
    route_back(routeless)
    assert run.wait(timeout=15) == 1, run.stderr
    assert started.exists()
    assert not run.find_windows(f"^{re.escape(TITLE)}")
    stand_in.settle()
    assert stand_in.calls() == []


def test_without_keep_checking_a_network_back_under_the_page_changes_nothing(
        uplinker, display, routeless, logind, tmp_path):
    stand_in = logind()
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in, Timer=6)
    route_back(routeless)
    # The countdown runs to its end, and the failure action follows.
    run.wait_title(rf"^{TITLE} - 00:00$", timeout=10, window=window)
    assert run.wait(timeout=15) == 2, run.stderr
    assert not started.exists()
    assert reports(routeless, "update") == []
    stand_in.settle()
    assert stand_in.calls() == REBOOT_OK


def test_retry_with_the_network_back_starts_the_application(uplinker, display, routeless,
                                                            logind, tmp_path):
    stand_in = logind()
    # Without KeepChecking nothing but the click can notice the route.
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in, Timer=60)
    route_back(routeless)
    click_client(run, window, *RETRY_AT)
    assert run.wait(timeout=15) == 1, run.stderr
    assert started.exists()
    stand_in.settle()
    assert stand_in.calls() == []


def test_retry_without_a_network_updates_the_page_and_the_countdown_goes_on(
        uplinker, display, routeless, logind, tmp_path):
    stand_in = logind()
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in, Timer=10)
    loaded = reports(routeless, "load")[0]
    assert loaded["state"] == "timed-out"
    for n in (1, 2):
        click_client(run, window, *RETRY_AT)
        routeless.server.wait_request(rf"^/log\?update&n={n}&")
    # The page stays, and window.uplinker is the new report when the event comes.
    assert run.running()
    assert run.find_windows(f"^{re.escape(TITLE)}") == [window]
    updates = reports(routeless, "update")
    assert [u["n"] for u in updates] == ["1", "2"]
    assert all(u["state"] == "timed-out" for u in updates)
    assert int(loaded["elapsed"]) < int(updates[0]["elapsed"]) < int(updates[1]["elapsed"])
    # The countdown has gone on meanwhile; at its end the failure action follows.
    run.wait_title(rf"^{TITLE} - 00:00$", timeout=15, window=window)
    assert run.wait(timeout=15) == 2, run.stderr
    assert not started.exists()
    stand_in.settle()
    assert stand_in.calls() == REBOOT_OK


def test_keep_checking_goes_on_ticking_after_a_time_out_with_a_probe_out(
        uplinker, display, routeless, logind, tmp_path):
    """The connection check's host drops every packet, so its probe is still out when the
    tick of the time-out comes. The host then comes back behind the router, which this
    namespace cannot notice as a change of its own: only the ticks under the page find it."""
    route_back(routeless)
    stand_in = logind()
    host = "203.0.113.7"
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in,
                                 general={"ConnectHost": f"{host}:80"}, KeepChecking="TRUE",
                                 Timer=60)
    router = Namespace(routeless.ns.peer)
    subprocess.run(["ip", "-n", router.name, "addr", "add", f"{host}/32", "dev", "lo"],
                   check=True)
    servers = Servers(router, tmp_path, [{"kind": "listen", "host": host, "port": 80}])
    try:
        assert run.wait(timeout=15) == 1, run.stderr
    finally:
        servers.close()
    assert started.exists()
    stand_in.settle()
    assert stand_in.calls() == []


def test_a_page_loaded_after_an_update_gets_the_updated_report(uplinker, display, routeless,
                                                              logind, tmp_path):
    stand_in = logind()
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in, Timer=60)
    click_client(run, window, *RETRY_AT)
    routeless.server.wait_request(r"^/log\?update&n=1&")
    click_client(run, window, *LINK_AT)
    routeless.server.wait_request(r"^/log\?load&.*page=/second.html")
    first, second = reports(routeless, "load")
    assert int(first["elapsed"]) < int(second["elapsed"])
    assert second["elapsed"] == reports(routeless, "update")[0]["elapsed"]
    # Retry goes on working on the page reached.
    click_client(run, window, *RETRY_AT)
    routeless.server.wait_request(r"^/log\?update&n=1&.*page=/second.html")
    run.kill()
    assert stand_in.calls() == []


def test_a_helper_that_reads_nothing_holds_neither_the_checks_nor_the_success(
        uplinker, display, routeless, logind, tmp_path):
    """A stopped helper takes no updates: the program goes on checking all the same, and
    the network's return still closes the page and starts the application."""
    stand_in = logind()
    run, window, started = start(uplinker, display, tmp_path, routeless, stand_in,
                                 KeepChecking="TRUE", Timer=60)
    helper = helper_pids(run.program_pid())[0]
    os.kill(helper, signal.SIGSTOP)
    try:
        route_back(routeless)
        assert run.wait(timeout=15) == 1, run.stderr
    finally:
        try:
            os.kill(helper, signal.SIGCONT)
        except ProcessLookupError:
            pass
    assert started.exists()
    wait_for(lambda: not os.path.exists(f"/proc/{helper}"), 5, what="the helper's end")
    stand_in.settle()
    assert stand_in.calls() == []


# The example page's colours: its verdict box's bar, its Retry button's border, and the bar of
# the line it adds once it has been told of a check made again.
VERDICT_BAR = (0xa3, 0x20, 0x20)
RETRY_BORDER = (0x3d, 0x66, 0x98)
CHECKED_BAR = (0xb5, 0x79, 0x1b)


def centre_of(ppm, rgb):
    """The centre of the box that the pixels of colour |rgb| span."""
    width, _, pixels = ppm_pixels(ppm)
    colour = bytes(rgb)
    found = [i // 3 for i in range(0, len(pixels), 3) if pixels[i:i + 3] == colour]
    assert found, f"no pixel of colour {rgb}"
    xs, ys = [i % width for i in found], [i // width for i in found]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def test_the_example_page_says_it_checked_again_after_retry(uplinker, routeless, tmp_path):
    """The example error page's Try again button, clicked where the page draws it: the page
    stays and, told of the new report, draws itself again with the time of the check.
    UPLINKER_SCREENSHOTS=DIR writes its picture, error-retry.png, there."""
    example = tmp_path / "page" / "error.html"
    example.parent.mkdir()
    shutil.copy(ROOT / "examples/error.html", example)
    ini = message_ini(str(example), title="No network connection", Width=560, Height=400,
                      general={"ResolveHost": "localhost", "PingHost": "127.0.0.1"})
    run = uplinker(ns=routeless.ns, ini=ini, env=private_env(tmp_path))
    window = message_window(run, "No network connection")
    image = tmp_path / "page.ppm"

    def shot():
        run.display.run("import", "-window", str(window), "-depth", "8", f"ppm:{image}")
        return image.read_bytes()
    wait_for(lambda: has_vertical_bar(shot(), VERDICT_BAR), 15, interval=0.2,
             what="the verdict on the page")
    assert not has_vertical_bar(shot(), CHECKED_BAR, length=10)
    click_client(run, window, *centre_of(shot(), RETRY_BORDER))
    try:
        wait_for(lambda: has_vertical_bar(shot(), CHECKED_BAR, length=10), 15, interval=0.2,
                 what="the page's line on the check made again")
    finally:
        if os.environ.get("UPLINKER_SCREENSHOTS"):
            run.display.screenshot(Path(os.environ["UPLINKER_SCREENSHOTS"]) / "error-retry.png",
                                   window)
    assert run.running()
    assert has_vertical_bar(shot(), VERDICT_BAR)
    run.kill()
