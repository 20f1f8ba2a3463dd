"""The captive-portal log-in window (General/PortalLogin) against a real portal in the
test's network namespace: a name server there answers every name with the portal's address,
and the portal sends the check URL to its log-in form until someone logs in on it. The
window is found by its title and clicked as a person would."""

import os
import re
import time
import types
from pathlib import Path

import pytest

from conftest import needs_root, wait_for
from dns_util import NameServer, resolv_conf
from logind_util import assert_private_system_bus
from message_util import (click_client, close_box, helper_pids, maps_have, outer_geometry,
                          private_env, viewable_override_redirect, wait_pixel)
from net_servers import self_signed
from portal_util import KIOSK_CASES, LOG_IN_AT, Portal, kiosk_at
from test_actions import REBOOT_OK, logind  # noqa: F401 (a fixture)

pytestmark = needs_root

DIRECT = {name: "" for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE",
                                "SSL_CERT_DIR")}
CHECK_URL = "http://check.test/generate_204"
TITLE = "Network login: portal.test"
LOG_IN_GREEN = (0x2b, 0x8a, 0x3e)
KIOSK_GREY = (0xdd, 0xdd, 0xdd)


@pytest.fixture
def portal(netns, tmp_path):
    """portal(landing, tls=False): an online namespace whose name server answers every name
    with 127.0.0.1, where the portal of portal_util listens (HTTPS too, with a certificate
    nobody trusts, for |tls|)."""
    started = []

    def start(landing, tls=False):
        ns = netns.online()
        resolv_conf(ns, ["127.0.0.1"], "timeout:1 attempts:1")
        dns = NameServer(ns, tmp_path, names={"*": ["127.0.0.1"]}, answering=True)
        started.append(dns)
        cert = key = None
        if tls:
            cert, key = self_signed(tmp_path / "tls", "portal.test")
        server = Portal(ns, tmp_path, landing, cert, key)
        started.append(server)
        return types.SimpleNamespace(ns=ns, server=server)

    yield start
    for thing in reversed(started):
        thing.close()


def start_run(uplinker, site, tmp_path, general=None, message=None, bus=None, proxy=None):
    env = dict(DIRECT, **private_env(tmp_path), **(proxy or {}))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.address if bus else f"unix:path={tmp_path}/no-bus"
    assert_private_system_bus(env, tmp_path, bus.bus if bus else None)
    settings = {"WaitTime": 60, "CheckURL": CHECK_URL, "CheckURLStatus": 204,
                "PortalLogin": "TRUE",
                "Application": f'/bin/sh -c "echo started > {tmp_path}/app"'}
    if bus:
        # What a failure action asks reaches the stand-in logind, which lists it.
        settings["FailAction"] = "reboot"
    settings.update(general or {})
    ini = {"General": settings, "Message": {"ErrorURL": "", **(message or {})}}
    return uplinker(ns=site.ns, env=env, ini=ini)


def portal_window(run, timeout=20):
    def find():
        if not run.running():
            raise AssertionError(f"uplinker ended with {run.proc.returncode} before the "
                                 "log-in window appeared")
        ids = run.find_windows(f"^{re.escape(TITLE)}$")
        return ids[0] if ids else None
    try:
        return wait_for(find, timeout, what="the log-in window")
    except AssertionError as e:
        title = run.title()
        run.kill()
        raise AssertionError(f"{e}; the progress window said {title!r}; "
                             f"{run.proc.stderr.read().decode(errors='replace')}") from None


def screenshot(run, window, name):
    """Saves the window for the documentation when UPLINKER_SCREENSHOTS names a folder."""
    if os.environ.get("UPLINKER_SCREENSHOTS"):
        # With the window manager's frame, whose title names the portal.
        x, y, width, height = outer_geometry(run, window)
        run.display.run("import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                        str(Path(os.environ["UPLINKER_SCREENSHOTS"]) / name))


def dark_pixels(run, window, path, top, bottom):
    """How many pixels of the window's rows |top| to |bottom| are nearly black."""
    run.display.run("import", "-window", str(window), "-depth", "8", f"rgb:{path}")
    _, _, width, _ = run.geometry(window)
    data = Path(path).read_bytes()[top * width * 3:bottom * width * 3]
    return sum(1 for i in range(0, len(data), 3) if max(data[i:i + 3]) < 96)


def stacking(run):
    """The managed windows, bottom to top."""
    out = run.display.xprop_root()
    m = re.search(r"_NET_CLIENT_LIST_STACKING\(WINDOW\): window id # (.*)", out)
    return [int(w, 16) for w in m.group(1).split(", ")] if m else []


def is_popup(run, window):
    """Whether |window| is a tooltip or menu (override-redirect), which no page can fill."""
    info = run.display.run("xwininfo", "-id", str(window), check=False)
    return "Override Redirect State: yes" in info


def transient_for(run, window):
    out = run.display.run("xprop", "-id", str(window), "WM_TRANSIENT_FOR", check=False)
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


def test_logging_in_on_the_portal_starts_the_application(uplinker, portal, logind, tmp_path):
    site = portal("http://portal.test/login")
    stand_in = logind()
    run = start_run(uplinker, site, tmp_path, bus=stand_in)
    progress = run.window()
    window = portal_window(run)
    # At once, on the tick that met the portal, long before the time-out.
    assert time.monotonic() - run.started < 15
    # Over the progress window, shown by a helper of its own: the program holds no web
    # engine.
    assert transient_for(run, window) == progress
    order = stacking(run)
    assert order.index(window) > order.index(progress), order
    pid = run.program_pid()
    assert len(helper_pids(pid)) == 1
    assert not maps_have(pid, "libwebkit2gtk")
    _, _, width, height = run.geometry(window)
    assert (width, height) == (900, 700)
    site.server.wait_request("GET", r"^/login$")

    wait_pixel(run.display, window, *LOG_IN_AT, LOG_IN_GREEN)
    screenshot(run, window, "portal-login.png")
    click_client(run, window, *LOG_IN_AT)
    site.server.wait_request("POST", r"^/login$")
    assert run.wait(30) == 1, run.stderr
    assert wait_for(lambda: (tmp_path / "app").exists(), 10, what="the application")
    assert not run.find_windows(f"^{re.escape(TITLE)}$")
    assert stand_in.calls() == []
    checks = [r for r in site.server.requests() if r[3] == "/generate_204"]
    assert checks and all(host == "check.test" for _, _, host, _ in checks), checks
    # The portal's cookies and storage went with the window: nothing in the user's folders
    # but the system's shared GL and media caches (as for the message window).
    written = [str(p.relative_to(tmp_path)) for name in ("home", "cache", "data")
               for p in (tmp_path / name).rglob("*")]
    shared = ("cache/mesa_shader_cache", "cache/gstreamer-1.0")
    assert [p for p in written if not p.startswith(shared)] == [], written


def test_the_view_stays_a_kiosk(uplinker, portal, tmp_path):
    site = portal("http://portal.test/kiosk")
    run = start_run(uplinker, site, tmp_path)
    window = portal_window(run)
    helper = helper_pids(run.program_pid())[0]
    size = run.geometry(window)[2:]
    server = site.server
    server.wait_request("GET", r"^/kiosk$")
    # What each case must leave behind in the server's log: the page still there a second
    # after the click, or the page it opened loaded in the same view.
    expected = {
        "file": r"^/stayed\?file$",
        "data": r"^/stayed\?data$",
        # Only the http: frame runs; data:, srcdoc (about:srcdoc) and blob: documents never do.
        "frames": r"^/framed\?http$",
        "download": r"^/stayed\?download$",
        "print": r"^/stayed\?print$",
        "chooser": r"^/stayed\?chooser$",
        "fullscreen": r"^/stayed\?fullscreen$",
        "blank": r"^/opened\?blank$",
        "open": r"^/opened\?open$",
    }
    assert list(expected) == list(KIOSK_CASES)
    for case, proof in expected.items():
        wait_pixel(run.display, window, *kiosk_at(case), KIOSK_GREY)
        ready = len([r for r in server.requests() if r[3].startswith("/ready")])
        click_client(run, window, *kiosk_at(case))
        server.wait_request("GET", proof)
        if case in ("blank", "open"):
            # Loaded in this view, whose page then says it is ready: no second window.
            wait_for(lambda: len([r for r in server.requests() if r[3].startswith("/ready")])
                     > ready, 15, what=f"the page {case} opened")
        # No second window of the helper's: no new view, print dialog or file chooser; and
        # the window kept its size.
        assert [w for w in run.find_windows(str(helper), by="pid")
                if w != window and not is_popup(run, w)] == [], case
        assert run.geometry(window)[2:] == size, case
        assert run.running(), case
    # No context menu, on the page or on a link.
    for x, y in ((700, 400), kiosk_at("file")):
        before = set(viewable_override_redirect(run.display))
        click_client(run, window, x, y, button=3)
        time.sleep(0.5)
        assert set(viewable_override_redirect(run.display)) - before == set(), (x, y)
    paths = [r[3] for r in server.requests()]
    # The download was asked for and nothing of it saved, in the run's home or elsewhere.
    assert "/download" in paths
    assert [p for p in paths if "/framed" in p] == ["/framed?http"], paths
    saved = list(tmp_path.rglob("portal-download*"))
    for folder in (Path("/tmp"), Path.home(), Path.home() / "Downloads"):
        saved += list(folder.glob("portal-download*")) if folder.is_dir() else []
    assert saved == []
    # Neither file: nor data: reached the view as a document, so nothing came after them
    # that a new page would have asked for.
    assert paths.count("/kiosk") == 1, paths


PROXY = "http://127.0.0.1:3128"


@pytest.mark.parametrize("proxy, window_asks", [
    ({"http_proxy": PROXY}, "http://portal.test/login"),
    ({"all_proxy": PROXY}, "http://portal.test/login"),
    ({"http_proxy": PROXY, "no_proxy": "example.com, portal.test"}, "/login"),
    # In capitals it is no proxy for http: URLs, for the URL check and the window alike.
    ({"HTTP_PROXY": PROXY}, "/login"),
], ids=["http_proxy", "all_proxy", "no_proxy", "HTTP_PROXY-ignored"])
def test_the_window_goes_through_the_url_checks_proxy(uplinker, portal, tmp_path, proxy,
                                                       window_asks):
    site = portal("http://portal.test/login")
    run = start_run(uplinker, site, tmp_path, proxy=proxy)
    portal_window(run)
    site.server.wait_request("GET", f"^{re.escape(window_asks)}$")
    first = site.server.requests()[0]
    # The URL check asked the same way: through the proxy (the whole URL) or straight.
    via_proxy = window_asks.startswith("http:") or "no_proxy" in proxy
    assert first[3] == (CHECK_URL if via_proxy else "/generate_204"), first
    run.kill()


def test_a_page_whose_certificate_fails_is_not_opened(uplinker, portal, tmp_path):
    site = portal("https://portal.test/login", tls=True)
    run = start_run(uplinker, site, tmp_path)
    window = portal_window(run)
    # One sentence in its place, drawn in dark letters near the top of a white page.
    wait_for(lambda: dark_pixels(run, window, tmp_path / "shot.rgb", 30, 90) > 200, 20,
             interval=0.2, what="the sentence")
    screenshot(run, window, "portal-tls.png")
    time.sleep(1)
    # The handshake failed: the log-in page was never asked for, and the window stays.
    assert [r for r in site.server.requests() if r[3] == "/login"] == []
    assert run.find_windows(f"^{re.escape(TITLE)}$") == [window]
    assert run.running()


def test_cancel_works_while_the_window_is_open_and_closes_it(uplinker, portal, tmp_path):
    site = portal("http://portal.test/login")
    run = start_run(uplinker, site, tmp_path)
    progress = run.window()
    portal_window(run)
    pid = run.program_pid()
    helpers = helper_pids(pid)
    assert len(helpers) == 1
    # Non-modal: the progress window still takes input (Escape is its Cancel; a window
    # with a modal window over it ignores it). The log-in window lies over its button.
    run.key("Escape", window=progress)
    assert run.wait(15) == 2, run.stderr
    assert not run.find_windows(f"^{re.escape(TITLE)}$")
    wait_for(lambda: not Path(f"/proc/{helpers[0]}").exists(), 5, what="the helper's end")
    assert not (tmp_path / "app").exists()


@pytest.mark.parametrize("how", ["close-box", "helper-killed"])
def test_a_window_that_went_holds_the_time_out_no_longer(uplinker, portal, tmp_path, how):
    site = portal("http://portal.test/login")
    run = start_run(uplinker, site, tmp_path, general={"WaitTime": 3, "PortalWaitTime": 60})
    window = portal_window(run)
    helper = helper_pids(run.program_pid())[0]
    site.server.wait_request("GET", r"^/login$")
    gone = time.monotonic()
    if how == "close-box":
        close_box(run, window)
    else:
        os.kill(helper, 9)
    wait_for(lambda: not run.find_windows(f"^{re.escape(TITLE)}$"), 10, what="the window's end")
    # The program heard of it: the time-out comes at its tick, not 60 s after the opening,
    # and the window does not open again for the same portal.
    assert run.wait(20) == 201, run.stderr
    assert time.monotonic() - gone < 10
    assert len([r for r in site.server.requests() if r[3] == "/login"]) == 1
    assert not Path(f"/proc/{helper}").exists()


def test_an_open_window_holds_the_time_out_then_the_error_page_follows(uplinker, portal, logind,
                                                                      tmp_path):
    site = portal("http://portal.test/login")
    stand_in = logind()
    page = tmp_path / "offline.html"
    page.write_text("<!DOCTYPE html><title>x</title><p>Offline.</p>")
    hold = 6
    run = start_run(uplinker, site, tmp_path, bus=stand_in,
                    general={"WaitTime": 2, "PortalWaitTime": hold},
                    message={"ErrorURL": str(page), "Title": "Offline page", "Timer": 1})
    portal_window(run)
    appeared = time.monotonic()
    message = wait_for(lambda: run.find_windows("^Offline page"), hold + 20,
                       what="the message window")[0]
    shown = time.monotonic()
    # The hold counts from the window's opening, which came after the check that met the
    # portal: never sooner than that plus the hold, whatever the machine's load.
    met = site.server.requests()[0][0]
    assert site.server.requests()[0][3] == "/generate_204"
    assert shown - met >= hold, (shown - met, shown - appeared)
    # And from its appearance, which lags the opening by the helper's start (up to a few
    # seconds on a loaded machine), nearly as long.
    assert shown - appeared >= hold - 3, (shown - appeared)
    assert not run.find_windows(f"^{re.escape(TITLE)}$")
    assert message
    run.wait(30)
    assert stand_in.calls() == REBOOT_OK
    assert not (tmp_path / "app").exists()
