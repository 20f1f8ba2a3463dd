"""Every reason code a probe gives, each against a real cause in namespaces made here: the
link, the addresses and routes as the kernel has them, name servers, routers that drop or
answer with ICMP, refusing and silent servers, proxies and certificates. Each case runs one
probe through probe_tool and reads the code it printed."""

import types
from pathlib import Path

import pytest

from conftest import needs_root
from dns_util import NameServer, resolv_conf
from net_servers import Servers, make_ca, not_yet_valid, self_signed
from probes_util import (NOBODY, ip, link_operational, ping_sockets, probe, routes, settle,
                         sysctl)

pytestmark = needs_root

DIRECT = {name: "" for name in ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE",
                                "SSL_CERT_DIR")}
HOSTS = "127.0.0.1 localhost web.test\n127.0.0.2 portal.test\n"


@pytest.fixture
def online(netns):
    ns = netns.online()
    (Path("/etc/netns") / ns.name / "hosts").write_text(HOSTS)
    link_operational(ns, ns.link)
    return ns


# ---------------------------------------------------------------- the connected state

def _offline(netns):
    return netns.offline()


def _peer_down(netns):
    ns = netns.online()
    link_operational(ns, ns.link)
    ip(ns.peer, "link", "set", ns.link, "down")
    settle(lambda: "linkdown" in routes(ns).splitlines()[0])
    return ns


def _link_local_only(netns):
    ns = netns.online(default_route=False)
    link_operational(ns, ns.link)
    ip(ns.name, "-4", "addr", "flush", "dev", ns.link)
    ip(ns.name, "addr", "add", "169.254.7.7/16", "dev", ns.link)
    return ns


def _no_default_route(netns):
    ns = netns.online(default_route=False)
    link_operational(ns, ns.link)
    return ns


@pytest.mark.parametrize("setup, code", [
    (_offline, "no-interface"),
    (_peer_down, "no-carrier"),
    (_link_local_only, "no-address"),
    (_no_default_route, "no-route"),
], ids=["only-loopback", "peer-down", "link-local-only", "no-default-route"])
def test_connected_state_says_why(netns, setup, code):
    ns = setup(netns)
    result = probe(ns, "connected")
    assert (result.result, result.reason) == ("fail", code), result.output
    if code == "no-interface":
        # The address stage without an address says the same.
        result = probe(ns, "local-address")
        assert (result.result, result.reason) == ("fail", code), result.output


# ---------------------------------------------------------------- name look-ups

def _no_server(ns, tmp):
    (Path("/etc/netns") / ns.name / "resolv.conf").write_text("options timeout:1 attempts:1\n")


def _silent_server(ns, tmp):
    # Longer than the echo's and the connection's bounds, which then say the look-up ran out.
    resolv_conf(ns, ["127.0.0.1"], "timeout:3 attempts:1")
    return NameServer(ns, tmp)


def _nxdomain(ns, tmp):
    resolv_conf(ns, ["127.0.0.1"], "timeout:1 attempts:1")
    return NameServer(ns, tmp, answering=True)


def _no_address_record(ns, tmp):
    resolv_conf(ns, ["127.0.0.1"], "timeout:1 attempts:1")
    return NameServer(ns, tmp, names={"nothing.test": []}, answering=True)


@pytest.mark.parametrize("setup, code", [
    (_no_server, "dns-no-server"),
    (_silent_server, "dns-timeout"),
    (_nxdomain, "dns-unknown-name"),
    (_no_address_record, "dns-failure"),
], ids=["no-server", "silent-server", "nxdomain", "no-address-record"])
def test_every_stage_that_resolves_says_why_a_look_up_failed(online, tmp_path, setup, code):
    server = setup(online, tmp_path)
    try:
        for args in [("resolve", "nothing.test"), ("ping", "nothing.test"),
                     ("connect", "nothing.test:80"), ("fetch", "http://nothing.test/")]:
            result = probe(online, *args, env=DIRECT)
            assert (result.result, result.reason) == ("fail", code), (args, result.output)
    finally:
        if server:
            server.close()


# ---------------------------------------------------------------- echo, TCP

@pytest.fixture
def routed(online):
    sysctl(online.peer, "net.ipv4.ip_forward=1")
    ip(online.peer, "route", "add", "unreachable", "198.19.250.0/24")
    return online


def test_echo_says_why(routed):
    silent_neighbour = routed.gateway.rsplit(".", 1)[0] + ".77"
    for host, code in [(silent_neighbour, "ping-timeout"), ("198.19.250.1", "ping-unreachable")]:
        result = probe(routed, "ping", host)
        assert (result.result, result.reason) == ("fail", code), (host, result.output)
    ping_sockets(routed, False)
    result = probe(routed, "ping", "127.0.0.1", user=NOBODY)
    assert (result.result, result.reason) == ("fail", "ping-not-permitted"), result.output


def test_connection_says_why(routed):
    silent_neighbour = routed.gateway.rsplit(".", 1)[0] + ".77"
    for target, code in [("127.0.0.1:3389", "tcp-refused"),
                         (f"{silent_neighbour}:3389", "tcp-timeout"),
                         ("198.19.250.1:3389", "tcp-unreachable")]:
        result = probe(routed, "connect", target)
        assert (result.result, result.reason) == ("fail", code), (target, result.output)


# ---------------------------------------------------------------- the URL check

def test_url_check_says_why(online, tmp_path):
    ca, cert, key = make_ca(tmp_path / "ca", ["web.test"])
    future_cert, future_key = not_yet_valid(tmp_path / "ca", "web.test")
    own_cert, own_key = self_signed(tmp_path / "self", "web.test")
    servers = Servers(online, tmp_path, [
        {"kind": "http", "host": "127.0.0.1", "port": 8080, "routes": {
            "/gone": [404, None, 0], "/away": [302, "http://portal.test/login", 0],
            "/slow": [204, None, 5]}},
        {"kind": "http", "host": "127.0.0.1", "port": 8443, "routes": {},
         "cert": str(own_cert), "key": str(own_key)},
        {"kind": "http", "host": "127.0.0.1", "port": 8444, "routes": {},
         "cert": str(future_cert), "key": str(future_key)},
        {"kind": "listen", "host": "127.0.0.1", "port": 8445},
        {"kind": "proxy", "host": "127.0.0.1", "port": 3128, "status": 407},
    ])
    trusted = dict(DIRECT, SSL_CERT_FILE=str(ca))
    proxied = dict(DIRECT, http_proxy="http://127.0.0.1:3128",
                   https_proxy="http://127.0.0.1:3128")
    try:
        for url, env, code, detail in [
            ("http://web.test:8080/gone", DIRECT, "http-status", "status 404"),
            ("http://web.test:8080/away", DIRECT, "portal", "portal.test"),
            ("http://web.test:8080/slow", DIRECT, "http-timeout", None),
            ("https://web.test:8443/", trusted, "tls-untrusted", None),
            ("https://web.test:8444/", trusted, "tls-clock", "local clock 2"),
            ("https://web.test:8445/", trusted, "tls-failure", None),
            ("http://web.test:9/", DIRECT, "tcp-refused", None),
            ("http://web.test/", proxied, "proxy-auth", None),
            ("https://web.test/", proxied, "proxy-auth", None),
        ]:
            result = probe(online, "fetch", url, env=env)
            assert (result.result, result.reason) == ("fail", code), (url, result.output)
            if detail:
                assert f"detail " in result.output and detail in result.output, result.output
    finally:
        servers.close()
