"""The verdict of whole runs in namespaces made here: the report read back after a time-out,
[Reasons] texts in the title and the report, a same-host portal that CheckURLStatus sees
through, an address off the prefix, the error page reading window.uplinker in a real WebKit
window, and the run without a display giving the verdict with its time-out line."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import ROOT, needs_root, wait_for
from dns_util import NameServer, resolv_conf
from message_util import has_vertical_bar, message_ini, message_window, private_env
from net_servers import Servers
from probes_util import link_operational

pytestmark = needs_root

DIRECT = {name: "" for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                "ALL_PROXY", "no_proxy", "NO_PROXY")}
GERMAN = "Der Name ist unbekannt."


@pytest.fixture
def online(netns):
    ns = netns.online()
    (Path("/etc/netns") / ns.name / "hosts").write_text("127.0.0.1 localhost web.test\n")
    link_operational(ns, ns.link)
    return ns


@pytest.mark.parametrize("by_option", [False, True], ids=["setting", "option"])
def test_the_report_after_a_time_out_speaks_the_reasons_section(uplinker, online, tmp_path,
                                                                by_option):
    resolv_conf(online, ["127.0.0.1"], "timeout:1 attempts:1")
    server = NameServer(online, tmp_path, answering=True)  # NXDOMAIN for every name
    report = tmp_path / "Report Dir" / "uplinker.json"
    report.parent.mkdir()
    general = {"WaitTime": 2, "ResolveHost": "nothing.test", "ShowReasons": "TRUE"}
    if not by_option:
        general["ReportFile"] = str(report)
    try:
        run = uplinker(ns=online, env=DIRECT,
                       args=[f"-report:{report}"] if by_option else [],
                       ini={"General": general, "Message": {"ErrorURL": ""},
                            "Reasons": {"dns-unknown-name": GERMAN}})
        run.wait_title(r"^Resolving Host\.\.\. \d+ \u2014 " + GERMAN.replace(".", r"\.") + "$")
        assert run.wait(timeout=20) == 201
    finally:
        server.close()
    got = json.loads(report.read_text())
    assert (got["state"], got["exit_code"], got["wait_time"]) == ("timed-out", 201, 2), got
    assert got["tick"] == 3 and got["elapsed_ms"] >= 1500, got
    stages = {s["name"]: s for s in got["stages"]}
    assert list(stages) == ["connection", "ResolveHost"], got
    assert stages["connection"]["state"] == "passed"
    assert stages["connection"]["passed_after_ms"] is not None
    resolve = stages["ResolveHost"]
    assert (resolve["setting"], resolve["target"], resolve["state"], resolve["reason"],
            resolve["since_tick"], resolve["passed_after_ms"]) == (
        "General/ResolveHost", "nothing.test", "failing", "dns-unknown-name", 1, None), resolve
    assert got["verdict"] == {"stage": "ResolveHost", "reason": "dns-unknown-name",
                              "text": GERMAN, "detail": resolve["detail"]}, got
    assert resolve["detail"]
    network = got["network"]
    [eth0] = network["interfaces"]
    assert eth0["name"] == "eth0" and eth0["carrier"] is True, network
    assert online.address in eth0["addresses"], network
    assert any(a.startswith("fe80:") for a in eth0["addresses"]), network
    assert network["gateway"][0] == online.gateway, network
    assert network["nameservers"] == ["127.0.0.1"], network
    # Put in place by renames: nothing of the temporary files is left.
    assert [p.name for p in report.parent.iterdir()] == ["uplinker.json"]


@pytest.mark.parametrize("wanted, code, reason", [
    ("", 1, None),  # any 2xx: the log-in form passes, and the application would start
    ("204", 201, "portal"),
], ids=["any-2xx-is-fooled", "204-wanted"])
def test_a_same_host_portal_fails_when_a_status_is_wanted(uplinker, online, tmp_path, wanted,
                                                          code, reason):
    # A portal whose name server answers every name with itself: the check's own name
    # reaches it, and it sends the check to its log-in form on the same name.
    servers = Servers(online, tmp_path, [
        {"kind": "http", "host": "127.0.0.1", "port": 8080, "routes": {
            "/generate_204": [302, "/login", 0], "/login": [200, None, 0]}}])
    report = tmp_path / "report.json"
    try:
        run = uplinker(ns=online, env=DIRECT, ini={
            "General": {"WaitTime": 2, "CheckURL": "http://web.test:8080/generate_204",
                        "CheckURLStatus": wanted, "ReportFile": str(report)},
            "Message": {"ErrorURL": ""}})
        assert run.wait(timeout=20) == code
    finally:
        servers.close()
    verdict = json.loads(report.read_text())["verdict"]
    if reason is None:
        assert verdict is None
    else:
        assert verdict == {"stage": "CheckURL", "reason": "portal",
                           "text": "This network needs a web login first.",
                           "detail": "http://web.test:8080/login"}, verdict


def test_an_address_off_the_prefix_names_the_address_there_is(uplinker, online, tmp_path):
    report = tmp_path / "report.json"
    run = uplinker(ns=online, ini={"General": {"WaitTime": 1, "IPAddress": "10.99.",
                                               "ReportFile": str(report)},
                                   "Message": {"ErrorURL": ""}})
    assert run.wait(timeout=20) == 201
    verdict = json.loads(report.read_text())["verdict"]
    assert (verdict["stage"], verdict["reason"], verdict["detail"]) == (
        "IPAddress", "address-mismatch", online.address), verdict


def test_the_error_page_reads_window_uplinker_before_its_own_scripts(uplinker, site):
    # An inline script in the head: the first of the page's own.
    (site.dir / "p.html").write_text("""<!DOCTYPE html><html><head><meta charset="utf-8">
<title>Offline page</title><script>
  var u = window.uplinker;
  var seen = u ? [typeof u, u.state, u.verdict.stage, u.verdict.reason, u.verdict.text,
                  u.network.interfaces.length] : ["none"];
  fetch('/log?seen=' + encodeURIComponent(JSON.stringify(seen)));
</script></head><body><div id="ButtonOK" style="width:100px;height:40px"></div></body>
</html>""")
    run = uplinker(ns=site.ns, ini=message_ini(site.server.url("p.html")),
                   env=private_env(site.dir.parent))
    message_window(run)
    site.server.wait_request(r"^/log\?seen=")
    [seen] = [p for p in site.server.paths() if p.startswith("/log?seen=")]
    from urllib.parse import unquote
    assert json.loads(unquote(seen.split("=", 1)[1])) == [
        "object", "timed-out", "connection", "no-interface",
        "This computer has no network adapter.", 0], seen
    run.kill()


def test_the_run_without_a_display_gives_the_verdict_with_its_time_out_line(uplinker, netns,
                                                                             tmp_path):
    run = uplinker(display=None, session_bus=False, ns=netns.offline(),
                   env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "GDK_BACKEND": None,
                        "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={tmp_path}/no-bus"},
                   ini={"General": {"WaitTime": 1}, "Message": {"ErrorURL": ""}})
    assert run.wait(timeout=20) == 201
    assert ("uplinker: Timed out: Internet not Connected. \u2014 connection: This computer has "
            "no network adapter. (no default route through an interface that is up and "
            "running)") in run.stderr.splitlines(), run.stderr


def _no_carrier(netns, tmp_path):
    ns = netns.online()
    link_operational(ns, ns.link)
    subprocess.run(["ip", "-n", ns.peer, "link", "set", ns.link, "down"], check=True)
    return ns, {}, None


def _portal(netns, tmp_path):
    ns = netns.online()
    (Path("/etc/netns") / ns.name / "hosts").write_text(
        "127.0.0.1 localhost web.test\n127.0.0.2 portal.hotel.example\n")
    link_operational(ns, ns.link)
    servers = Servers(ns, tmp_path, [{"kind": "http", "host": "127.0.0.1", "port": 8080,
                                      "routes": {"/generate_204": [
                                          302, "http://portal.hotel.example/login", 0]}}])
    return ns, {"CheckURL": "http://web.test:8080/generate_204"}, servers


def _verdict_bar(ppm):
    """Whether the page shows its verdict box: the box's left border, a solid #a32020 bar.
    |ppm| is a binary PPM image."""
    return has_vertical_bar(ppm, (0xa3, 0x20, 0x20))


@pytest.mark.parametrize("setup, shot", [(_no_carrier, "error-no-carrier.png"),
                                         (_portal, "error-portal.png")],
                         ids=["no-carrier", "portal"])
def test_the_example_error_page_gives_the_verdict(uplinker, netns, tmp_path, setup, shot):
    ns, general, servers = setup(netns, tmp_path)
    page = tmp_path / "page" / "error.html"
    page.parent.mkdir()
    shutil.copy(ROOT / "examples/error.html", page)
    ini = message_ini(str(page), title="No network connection",
                      general=dict(general, WaitTime=1), Width=560, Height=400)
    try:
        run = uplinker(ns=ns, env=dict(DIRECT, **private_env(tmp_path)), ini=ini)
        window = message_window(run, "No network connection")
        image = tmp_path / "page.ppm"

        def shown():
            run.display.run("import", "-window", str(window), "-depth", "8", f"ppm:{image}")
            return _verdict_bar(image.read_bytes())
        try:
            wait_for(shown, 15, interval=0.2, what="the verdict on the page")
        finally:
            if os.environ.get("UPLINKER_SCREENSHOTS"):
                run.display.screenshot(Path(os.environ["UPLINKER_SCREENSHOTS"]) / shot, window)
        run.kill()
    finally:
        if servers:
            servers.close()
