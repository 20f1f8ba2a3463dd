"""The TCP-connection and URL stages against servers started here, each test in namespaces
of its own: the program for what a run shows, probe_tool for the timing of one attempt."""

import re
import time
import types
from pathlib import Path

import pytest

from conftest import needs_root
from net_servers import Servers, self_signed, make_ca
from probes_util import probe

pytestmark = needs_root

# Whatever the machine running the tests has configured, these runs go direct unless a test
# sets a proxy of its own.
DIRECT = {name: "" for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE",
                                "SSL_CERT_DIR")}

HOSTS = """127.0.0.1 localhost
::1 localhost
127.0.0.1 web.test
127.0.0.2 portal.test
127.0.0.1 both.test
::1 both.test
"""

# Reached through the default route, whose router drops it: no answer, no error.
NEVER_ANSWERS = "203.0.113.9"


@pytest.fixture
def net(netns, tmp_path):
    """An online namespace with web.test, portal.test and both.test (127.0.0.1 and ::1) in
    its hosts file; net.servers(...) starts servers in it, net.ca() makes the test's CA."""
    ns = netns.online()
    (Path("/etc/netns") / ns.name / "hosts").write_text(HOSTS)
    started = []

    def servers(*config):
        tmp = tmp_path / f"servers{len(started)}"
        tmp.mkdir()
        s = Servers(ns, tmp, list(config))
        started.append(s)
        return s

    def ca():
        return make_ca(tmp_path / "ca", ["web.test", "127.0.0.1"])

    yield types.SimpleNamespace(ns=ns, servers=servers, ca=ca, tmp=tmp_path)
    for s in started:
        s.close()


def titles_with_counts(titles):
    return [t for _, t in titles if re.search(r" \d+( \(|$)", t)]


# ---------------------------------------------------------------- ConnectHost

@pytest.mark.parametrize("target, listen_on", [
    ("127.0.0.1:3389", "127.0.0.1"),
    ("[::1]:3389", "::1"),
    ("both.test:3389", "::1"),  # the name's IPv4 address refuses
    ("both.test:3389", "127.0.0.1"),  # ... and the other way round
], ids=["ipv4", "ipv6-literal", "name-with-both-only-ipv6-listens",
        "name-with-both-only-ipv4-listens"])
def test_connect_host_passes_on_the_first_tick(net, uplinker, target, listen_on):
    servers = net.servers({"kind": "listen", "host": listen_on, "port": 3389})
    run = uplinker(ns=net.ns, env=DIRECT,
                   ini={"General": {"WaitTime": 5, "ConnectHost": target}})
    titles = run.record_titles(4)
    assert run.wait(timeout=10) == 1
    assert not any(t.endswith(" 2") for t in titles_with_counts(titles)), titles
    assert servers.requests() == ["connection"]


def test_connect_host_tries_the_next_address_while_the_first_is_silent(net):
    # Both on the link: .3, which nobody has (its look-up on the link goes unanswered), sorts
    # before .1, the router, where a server listens.
    net_prefix = net.ns.gateway.rsplit(".", 1)[0]
    (Path("/etc/netns") / net.ns.name / "hosts").write_text(
        f"{net_prefix}.3 mixed.test\n{net_prefix}.1 mixed.test\n")
    router = types.SimpleNamespace(prefix=lambda: ["ip", "netns", "exec", net.ns.peer])
    servers = Servers(router, net.tmp, [{"kind": "listen", "host": net.ns.gateway,
                                         "port": 3389}])
    try:
        attempt = probe(net.ns, "connect", "mixed.test:3389", env=DIRECT)
        assert attempt.result == "pass", attempt
        # The second address starts a quarter of a second after the first, not after it.
        assert 200 <= attempt.elapsed_ms <= 600, attempt
        assert servers.requests() == ["connection"]
    finally:
        servers.close()


def test_connect_host_on_a_closed_port_fails_at_once_and_times_out(net, uplinker):
    attempt = probe(net.ns, "connect", "127.0.0.1:3389")
    assert attempt.result == "fail" and attempt.elapsed_ms < 100, attempt
    run = uplinker(ns=net.ns, env=DIRECT,
                   ini={"General": {"WaitTime": 2, "ConnectHost": "127.0.0.1:3389"}})
    assert run.wait(timeout=10) == 201


def test_connect_host_that_never_answers_ends_each_attempt_in_time(net):
    # Two hosts that answer nothing: an address the router drops, and a name whose look-up
    # the resolver would wait 5 s for.
    net.servers({"kind": "dns", "host": "127.0.0.1", "port": 53})
    (Path("/etc/netns") / net.ns.name / "resolv.conf").write_text(
        "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")
    for target in [f"{NEVER_ANSWERS}:3389"] * 3 + ["slow.test:3389"] * 2:
        attempt = probe(net.ns, "connect", target, env=DIRECT)
        assert attempt.result == "fail", attempt
        assert 950 <= attempt.elapsed_ms <= 1100, (target, attempt)


def test_malformed_values_fail_at_once_on_every_tick(net, uplinker):
    for probe_name, value in [("connect", "web.test"), ("connect", "web.test:70000"),
                              ("connect", "::1:3389"), ("fetch", "ftp://web.test/"),
                              ("fetch", "web.test:8080/")]:
        attempt = probe(net.ns, probe_name, value, env=DIRECT)
        assert attempt.result == "fail" and attempt.elapsed_ms < 50, (value, attempt)
    run = uplinker(ns=net.ns, env=DIRECT, ini={"General": {
        "WaitTime": 2, "ConnectHost": "web.test:0", "CheckURL": "gopher://web.test/"}})
    titles = run.record_titles(5)
    assert run.wait(timeout=10) == 201
    seen = titles_with_counts(titles)
    assert "Checking URL... 1" in seen and "Checking URL... 2" in seen, titles
    # One line for each value, not one for each tick.
    assert run.stderr.count('General/ConnectHost "web.test:0" cannot work: the port is out of '
                            'range') == 1, run.stderr
    assert run.stderr.count('General/CheckURL "gopher://web.test/" cannot work: not an '
                            'http:// or https:// URL') == 1, run.stderr


# ---------------------------------------------------------------- CheckURL

def _redirect_servers(net):
    return net.servers({"kind": "http", "host": "127.0.0.1", "port": 8080, "routes": {
        "/old": [302, "/new", 0], "/new": [200, None, 0]}})


def _upgrade_servers(net):
    _, cert, key = net.ca()
    return net.servers(
        {"kind": "http", "name": "http", "host": "127.0.0.1", "port": 8080,
         "routes": {"/": [301, "https://web.test:8443/secure", 0]}},
        {"kind": "http", "name": "https", "host": "127.0.0.1", "port": 8443,
         "cert": str(cert), "key": str(key), "routes": {"/secure": [204, None, 0]}})


@pytest.mark.parametrize("url, start, requests", [
    ("http://web.test:8080/generate_204",
     lambda net: net.servers({"kind": "http", "host": "127.0.0.1", "port": 8080,
                              "routes": {"/generate_204": [204, None, 0]}}),
     ["GET /generate_204 HTTP/1.1"]),
    ("http://web.test:8080/",
     lambda net: net.servers({"kind": "http", "host": "127.0.0.1", "port": 8080,
                              "routes": {"/": [200, None, 0]}}),
     ["GET / HTTP/1.1"]),
    ("http://web.test:8080/old", _redirect_servers,
     ["GET /old HTTP/1.1", "GET /new HTTP/1.1"]),
    ("http://web.test:8080/", _upgrade_servers,
     ["GET / HTTP/1.1", "GET /secure HTTP/1.1"]),
], ids=["204", "200-with-a-large-body", "same-host-redirect", "upgrade-to-https-test-ca"])
def test_check_url_passes_on_the_first_tick(net, uplinker, url, start, requests):
    servers = start(net)
    env = dict(DIRECT, SSL_CERT_FILE=str(net.tmp / "ca" / "ca.pem"))
    run = uplinker(ns=net.ns, env=env, ini={"General": {"WaitTime": 5, "CheckURL": url}})
    titles = run.record_titles(4)
    assert run.wait(timeout=10) == 1
    assert not any(t.endswith(" 2") for t in titles_with_counts(titles)), titles
    assert servers.requests() == requests


@pytest.mark.parametrize("case", ["500", "404", "other-host", "self-signed",
                                  "ca-not-in-the-store", "never-answers"])
def test_check_url_fails(net, case):
    env = dict(DIRECT)
    routes = {"/500": [500, None, 0],
              "/portal": [302, "http://portal.test:8080/login?from=web", 0],
              "/": [204, None, 0]}
    config = [{"kind": "http", "host": "127.0.0.1", "port": 8080, "routes": routes}]
    url = {"500": "http://web.test:8080/500", "404": "http://web.test:8080/missing",
           "other-host": "http://web.test:8080/portal", "self-signed": "https://web.test:8443/",
           "ca-not-in-the-store": "https://web.test:8443/",
           "never-answers": "http://web.test:8444/"}[case]
    if case == "self-signed":
        ca, _, _ = net.ca()
        env["SSL_CERT_FILE"] = str(ca)  # the test's store, which lacks this certificate
        cert, key = self_signed(net.tmp / "self", "web.test")
        config.append({"kind": "http", "host": "127.0.0.1", "port": 8443, "cert": str(cert),
                       "key": str(key), "routes": routes})
    if case == "ca-not-in-the-store":
        _, cert, key = net.ca()  # the system's store does not hold the test's CA
        config.append({"kind": "http", "host": "127.0.0.1", "port": 8443, "cert": str(cert),
                       "key": str(key), "routes": routes})
    config.append({"kind": "silent", "host": "127.0.0.1", "port": 8444})
    servers = net.servers(*config)

    attempt = probe(net.ns, "fetch", url, env=env)
    assert attempt.result == "fail", attempt
    if case == "other-host":
        assert "redirected portal.test" in attempt.output
        assert servers.requests() == ["GET /portal HTTP/1.1"]  # the portal was not asked
    else:
        assert "redirected" not in attempt.output
    if case in ("self-signed", "ca-not-in-the-store"):
        assert servers.requests() == []  # the hand-shake failed: no request was sent
    if case == "never-answers":
        assert 2900 <= attempt.elapsed_ms <= 3100, attempt
    else:
        assert attempt.elapsed_ms < 1000, attempt


def test_a_redirect_to_another_host_shows_that_host(net, uplinker):
    net.servers({"kind": "http", "host": "127.0.0.1", "port": 8080,
                 "routes": {"/": [302, "http://portal.test/login", 0]}})
    run = uplinker(ns=net.ns, env=DIRECT, ini={"General": {
        "WaitTime": 1, "CheckURL": "http://web.test:8080/"}})
    run.wait_title(r"^Checking URL\.\.\. 1 \(redirected to portal\.test\)$")
    assert run.wait(timeout=10) == 201


@pytest.mark.parametrize("no_proxy, passes, via_proxy", [
    ("", True, ["GET http://nowhere.test/check HTTP/1.1"]),
    ("nowhere.test", False, []),
], ids=["through-the-proxy", "no_proxy-goes-direct"])
def test_check_url_uses_the_proxy_from_the_environment(net, no_proxy, passes, via_proxy):
    # nowhere.test resolves nowhere in the namespace: only the proxy can answer for it.
    servers = net.servers({"kind": "proxy", "host": "127.0.0.1", "port": 3128})
    env = dict(DIRECT, http_proxy="http://127.0.0.1:3128", no_proxy=no_proxy)
    attempt = probe(net.ns, "fetch", "http://nowhere.test/check", env=env)
    assert (attempt.result == "pass") == passes, attempt
    assert servers.requests() == via_proxy


# ---------------------------------------------------------------- with the other stages

def test_all_stages_in_order_each_until_it_passes(net, uplinker):
    # The URL fails once and then answers; the connection is refused on every tick. Each
    # stage's text is on the screen while its probe runs; probes on loopback are quick, so
    # the titles seen are some of each tick's texts (and of the extra attempts that network
    # changes in the new namespace bring, which repeat the pending stages' texts with the
    # tick's number). The order within a tick is the unit tests'; here, what is tried when.
    servers = net.servers({"kind": "http", "host": "127.0.0.1", "port": 8080,
                           "routes": {"/": [[500, 204], None, 0]}})
    run = uplinker(ns=net.ns, env=DIRECT, ini={"General": {
        "WaitTime": 3, "ResolveHost": "localhost", "PingHost": "127.0.0.1",
        "ConnectHost": "127.0.0.1:3389", "CheckURL": "http://web.test:8080/"}})
    titles = run.record_titles(8, interval=0.02)
    assert run.wait(timeout=10) == 201
    # The connected state, name and echo pass on tick 1, the URL on tick 2, the connection
    # never.
    tried = {"Checking for Internet Conneciton... 1", "Resolving Host... 1", "Pinging Host... 1", "Connecting to Host... 1",
             "Checking URL... 1", "Connecting to Host... 2", "Checking URL... 2",
             "Connecting to Host... 3"}
    seen = titles_with_counts(titles)
    assert set(seen) <= tried, titles
    # Tick 4's texts give way to the time-out's before the window shows them. The URL was
    # asked twice: on tick 1 (500) and on tick 2 (204), never again.
    assert "Connecting to Host... 3" in seen, titles
    assert servers.requests() == ["GET / HTTP/1.1"] * 2
