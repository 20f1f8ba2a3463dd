"""The network probes against real sockets, in network namespaces made here (needs root).

Every probe runs through probe_tool inside a namespace: the connected-state query and the
local address against real routing tables, name look-ups against a resolver that only
reaches the namespace's own loopback, and ICMP echo against real hosts, routers and
silent neighbours, with the ping socket allowed, refused, and as an unprivileged user.
"""

import pytest

from probes_util import (NOBODY, PROBE_TOOL, icmp_counter, ip, link_operational,
                         new_namespace, ping_sockets, probe, routes, settle, sysctl, veth)


@pytest.fixture(autouse=True)
def built():
    if not PROBE_TOOL.exists():
        pytest.fail(f"{PROBE_TOOL} is not built")


SOCKET_KINDS = [pytest.param(True, id="ping-socket"), pytest.param(False, id="raw-socket")]


# ---------------------------------------------------------------- connected state, local address

def _online(netns):
    ns = netns.online()
    link_operational(ns, ns.link)
    return ns, ns.address


def _offline(netns):
    return netns.offline(), None


def _no_default_route(netns):
    ns = netns.online(default_route=False)
    link_operational(ns, ns.link)
    return ns, ns.address


def _peer_link_down(netns):
    # Our end loses its carrier: the default route stays, marked linkdown, and still
    # decides the source address.
    ns = netns.online()
    link_operational(ns, ns.link)
    ip(ns.peer, "link", "set", ns.link, "down")
    settle(lambda: "linkdown" in routes(ns).splitlines()[0])
    return ns, ns.address


def _own_link_down(netns):
    ns = netns.online()
    ip(ns.name, "link", "set", ns.link, "down")
    settle(lambda: "default" not in routes(ns))
    return ns, None


def _other_table(netns):
    ns = netns.online(default_route=False)
    ip(ns.name, "route", "add", "default", "via", ns.gateway, "table", "100")
    link_operational(ns, ns.link)
    return ns, ns.address


def _unreachable_default(netns):
    ns = netns.offline()
    ip(ns.name, "route", "add", "unreachable", "default")
    return ns, None


def _default_via_loopback(netns):
    ns = netns.online(default_route=False)
    ip(ns.name, "route", "add", "default", "dev", "lo")
    return ns, ...  # whatever the routing decision gives: not compared


def _ipv6_default_only(netns):
    # Connected through IPv6 alone; the IPv4 address comes from the interface list.
    ns = netns.online(default_route=False)
    ip(ns.name, "-6", "addr", "add", "2001:db8:7::2/64", "dev", ns.link, "nodad")
    ip(ns.peer, "-6", "addr", "add", "2001:db8:7::1/64", "dev", ns.link, "nodad")
    ip(ns.name, "-6", "route", "add", "default", "via", "2001:db8:7::1")
    link_operational(ns, ns.link)
    return ns, ns.address


@pytest.mark.parametrize("setup, connected", [
    pytest.param(_online, True, id="default-route-via-veth"),
    pytest.param(_offline, False, id="only-lo"),
    pytest.param(_no_default_route, False, id="address-without-default-route"),
    pytest.param(_peer_link_down, False, id="carrier-lost"),
    pytest.param(_own_link_down, False, id="link-set-down"),
    pytest.param(_other_table, False, id="default-route-outside-main-table"),
    pytest.param(_unreachable_default, False, id="unreachable-default-route"),
    pytest.param(_default_via_loopback, False, id="default-route-via-lo"),
    pytest.param(_ipv6_default_only, True, id="ipv6-default-route-only"),
])
def test_connected_state_and_local_address(netns, setup, connected):
    ns, address = setup(netns)
    state = probe(ns, "connected")
    assert state.result == ("pass" if connected else "fail"), routes(ns) + routes(ns, "-6")
    assert state.elapsed_ms < 200, "a route dump is answered at once"
    assert not state.boxes

    local = probe(ns, "local-address")
    if address is not ...:
        assert local.address == address
        assert local.result == ("pass" if address else "fail")
        assert local.elapsed_ms < 200


def test_connected_through_multipath_route(netns):
    ns = netns.online(default_route=False)
    veth(ns.name, "eth1", ns.peer, "eth1")
    ip(ns.peer, "addr", "add", "198.19.7.1/24", "dev", "eth1")
    ip(ns.peer, "link", "set", "eth1", "up")
    ip(ns.name, "addr", "add", "198.19.7.2/24", "dev", "eth1")
    ip(ns.name, "link", "set", "eth1", "up")
    ip(ns.name, "route", "add", "default", "nexthop", "via", ns.gateway, "dev", ns.link,
       "nexthop", "via", "198.19.7.1", "dev", "eth1")
    link_operational(ns, ns.link)
    link_operational(ns, "eth1")
    assert probe(ns, "connected").result == "pass"

    def hops_down(n):
        return lambda: routes(ns).split("\n198.")[0].count("linkdown") == n

    ip(ns.peer, "link", "set", ns.link, "down")
    settle(hops_down(1))
    assert probe(ns, "connected").result == "pass", "one hop is still usable"
    ip(ns.peer, "link", "set", "eth1", "down")
    settle(hops_down(2))
    assert probe(ns, "connected").result == "fail", routes(ns)


# ---------------------------------------------------------------- name look-ups

def test_resolve(netns):
    # The namespace's resolv.conf names 127.0.0.1, where nothing listens: a name that is
    # not in /etc/hosts fails at once and no query leaves the namespace.
    ns = netns.offline()
    for host, expected in [
        ("localhost", "pass"),
        ("198.51.100.7", "pass"),  # a literal needs no look-up
        ("nonexistent.invalid", "fail"),
        ("localhost ", "fail"),  # passed on as it is, not trimmed
    ]:
        result = probe(ns, "resolve", host)
        assert result.result == expected, host
        assert result.elapsed_ms < 3000, host
        assert not result.boxes


# ---------------------------------------------------------------- echo

@pytest.fixture
def routed(netns):
    """An online namespace whose router answers for an unreachable network with ICMP."""
    ns = netns.online()
    sysctl(ns.peer, "net.ipv4.ip_forward=1")
    ip(ns.peer, "route", "add", "unreachable", "198.19.250.0/24")
    # And a destination our own routing table refuses before anything is sent.
    ip(ns.name, "route", "add", "unreachable", "198.19.251.0/24")
    link_operational(ns, ns.link)
    return ns


@pytest.mark.parametrize("ping_socket", SOCKET_KINDS)
def test_echo(routed, ping_socket):
    ns = routed
    ping_sockets(ns, ping_socket)
    silent_neighbour = ns.gateway.rsplit(".", 1)[0] + ".77"
    cases = [
        # host, result, fastest, slowest (ms)
        ("127.0.0.1", "pass", 0, 200),
        ("localhost", "pass", 0, 200),
        (ns.address, "pass", 0, 200),
        (ns.gateway, "pass", 0, 200),
        # Nobody answers the neighbour look-up: the full second of waiting, then a failure.
        (silent_neighbour, "fail", 995, 1400),
        # The router's "host unreachable" ends the wait early.
        ("198.19.250.1", "fail", 0, 500),
        # Refused by our own stack (no route; a broadcast): nothing is sent, a failure.
        ("198.19.251.1", "fail", 0, 200),
        ("255.255.255.255", "fail", 0, 200),
        ("nonexistent.invalid", "fail", 0, 3000),
    ]
    for host, expected, fastest, slowest in cases:
        result = probe(ns, "ping", host)
        assert result.result == expected, host
        assert fastest <= result.elapsed_ms <= slowest, (host, result.elapsed_ms)
        assert not result.boxes, host


@pytest.mark.parametrize("ping_socket", SOCKET_KINDS)
def test_echo_waits_past_a_redirect(netns, ping_socket):
    # Our gateway forwards to a second router on the same segment and tells us so with a
    # redirect, which arrives before the reply and must not end the wait.
    ns = netns.offline()
    router, far = new_namespace(netns), new_namespace(netns)
    veth(ns.name, "eth0", router, "p0")
    veth(far, "eth0", router, "p1")
    ip(router, "link", "add", "br0", "type", "bridge")
    for port in ("p0", "p1"):
        ip(router, "link", "set", port, "master", "br0")
        ip(router, "link", "set", port, "up")
    ip(router, "link", "set", "br0", "up")
    ip(router, "addr", "add", "198.19.8.1/24", "dev", "br0")
    sysctl(router, "net.ipv4.ip_forward=1")
    ip(router, "route", "add", "198.19.9.0/24", "via", "198.19.8.3")
    ip(far, "addr", "add", "198.19.8.3/24", "dev", "eth0")
    ip(far, "addr", "add", "198.19.9.1/32", "dev", "lo")
    ip(far, "link", "set", "eth0", "up")
    ip(ns.name, "addr", "add", "198.19.8.2/24", "dev", "eth0")
    ip(ns.name, "link", "set", "eth0", "up")
    ip(ns.name, "route", "add", "default", "via", "198.19.8.1")
    ping_sockets(ns, ping_socket)

    link_operational(ns, "eth0")

    result = probe(ns, "ping", "198.19.9.1")
    assert result.result == "pass"
    assert result.elapsed_ms < 500
    assert icmp_counter(ns, "InRedirects") >= 1, "the redirect arrived"


def test_echo_as_unprivileged_user(netns):
    ns = netns.offline()
    ping_sockets(ns, True)
    result = probe(ns, "ping", "127.0.0.1", user=NOBODY)
    assert result.result == "pass", "the ping socket needs no privilege"
    assert not result.boxes

    # No ping socket and no right to a raw one: the message, and no echo.
    ping_sockets(ns, False)
    result = probe(ns, "ping", "127.0.0.1", user=NOBODY)
    assert result.result == "fail"
    assert result.boxes == [("Error:", "Could not load ICMP.DLL")]
    assert result.elapsed_ms < 200
    # Root still has the raw socket.
    assert probe(ns, "ping", "127.0.0.1").result == "pass"
