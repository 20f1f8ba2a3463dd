"""The probes and a whole run on a network with only IPv6 (needs root): our namespace has
fd78::2/64 and a default route via fd78::1, its router, which also runs the name server; no
IPv4 but loopback's. Names resolve through AAAA records and an /etc/hosts line with only an
IPv6 address, the echo goes out as ICMPv6 (ping socket and raw socket), and the address
prefix is matched against the global IPv6 addresses."""

from pathlib import Path

import pytest

from conftest import Namespace, needs_root
from dns_util import NameServer, resolv_conf
from probes_util import (NOBODY, PROBE_TOOL, icmp_counter, ip, link_operational,
                         new_namespace, ping_sockets, probe, sysctl, veth)

pytestmark = needs_root

SOCKET_KINDS = [pytest.param(True, id="ping-socket"), pytest.param(False, id="raw-socket")]

NAMES = {
    "v6only.test": ["fd78::1"],
    # Its IPv4 address has no route here: the echo goes over IPv6 after a quick failure.
    "dual.test": ["198.51.100.1", "fd78::1"],
    "v4only.test": ["198.51.100.1"],
}


@pytest.fixture(autouse=True)
def built():
    if not PROBE_TOOL.exists():
        pytest.fail(f"{PROBE_TOOL} is not built")


def icmp6_counter(ns, name):
    """One of the namespace's ICMPv6 counters from /proc/net/snmp6, e.g. "Icmp6OutEchos"."""
    for line in ns.exec("cat", "/proc/net/snmp6").stdout.splitlines():
        key, value = line.split()
        if key == name:
            return int(value)
    raise AssertionError(f"no {name} in /proc/net/snmp6")


def _ipv6_only(netns, tmp_path, ipv4=False):
    name, router = new_namespace(netns), new_namespace(netns)
    ns, peer = Namespace(name, link="eth0", peer=router), Namespace(router)
    veth(name, "eth0", router, "eth0")
    # nodad: the addresses are usable at once instead of after duplicate detection.
    ip(router, "-6", "addr", "add", "fd78::1/64", "dev", "eth0", "nodad")
    ip(name, "-6", "addr", "add", "fd78::2/64", "dev", "eth0", "nodad")
    if ipv4:
        ip(router, "addr", "add", "198.51.100.1/24", "dev", "eth0")
        ip(name, "addr", "add", "198.51.100.2/24", "dev", "eth0")
    for n in (name, router):
        ip(n, "link", "set", "eth0", "up")
    ip(name, "-6", "route", "add", "default", "via", "fd78::1")
    # The router answers "unreachable" for one network; our own table refuses another.
    sysctl(router, "net.ipv6.conf.all.forwarding=1")
    ip(router, "-6", "route", "add", "unreachable", "fd79:1::/64")
    ip(name, "-6", "route", "add", "unreachable", "fd79:2::/64")
    link_operational(ns, "eth0")
    link_operational(peer, "eth0")
    # ip netns exec puts this file in place of /etc/hosts.
    (Path("/etc/netns") / name / "hosts").write_text(
        "127.0.0.1 localhost\n::1 localhost\nfd78::1 router6.hosts\n")
    resolv_conf(ns, ["fd78::1"], "timeout:1 attempts:1")
    server = NameServer(peer, tmp_path, addresses=["fd78::1"], names=NAMES, answering=True)
    return ns, server


@pytest.fixture
def ipv6_only(netns, tmp_path):
    ns, server = _ipv6_only(netns, tmp_path)
    yield ns
    server.close()


@pytest.fixture
def dual_stack(netns, tmp_path):
    ns, server = _ipv6_only(netns, tmp_path, ipv4=True)
    yield ns
    server.close()


def test_names_resolve_through_either_family(ipv6_only):
    for host, expected in [
        ("v6only.test", "pass"),    # AAAA only
        ("router6.hosts", "pass"),  # /etc/hosts, IPv6 only
        ("dual.test", "pass"),
        ("v4only.test", "pass"),    # an address of either family will do
        ("fd78::1", "pass"),
        ("missing.test", "fail"),
    ]:
        result = probe(ipv6_only, "resolve", host)
        assert result.result == expected, (host, result.output)
        assert result.elapsed_ms < 3000, host


@pytest.mark.parametrize("ping_socket", SOCKET_KINDS)
def test_echo_over_ipv6(ipv6_only, ping_socket):
    ns = ipv6_only
    ping_sockets(ns, ping_socket)  # net.ipv4.ping_group_range rules ICMPv6 ping sockets too
    cases = [
        # host, result, fastest, slowest (ms), reason
        ("fd78::1", "pass", 0, 300, None),
        ("[fd78::1]", "pass", 0, 300, None),
        ("::1", "pass", 0, 300, None),
        ("fd78::2", "pass", 0, 300, None),
        ("v6only.test", "pass", 0, 1000, None),
        ("router6.hosts", "pass", 0, 300, None),
        # IPv4 first: refused at once for want of a route, then IPv6 in the same second.
        ("dual.test", "pass", 0, 1000, None),
        ("v4only.test", "fail", 0, 1000, "ping-unreachable"),
        # Nobody answers the neighbour solicitation: the full second, then a failure.
        ("fd78::77", "fail", 995, 1400, None),
        # The router's ICMPv6 "unreachable" ends the wait early.
        ("fd79:1::1", "fail", 0, 500, "ping-unreachable"),
        # Refused by our own routing table: nothing is sent.
        ("fd79:2::1", "fail", 0, 300, "ping-unreachable"),
        ("[fd78::1", "fail", 0, 1000, None),
        ("[v6only.test]", "fail", 0, 300, None),
    ]
    for host, expected, fastest, slowest, reason in cases:
        result = probe(ns, "ping", host)
        assert result.result == expected, (host, result.output)
        assert fastest <= result.elapsed_ms <= slowest, (host, result.elapsed_ms)
        assert not result.boxes, host
        if reason:
            assert f"\nreason {reason}\n" in result.output, (host, result.output)


def test_echo_over_ipv6_as_unprivileged_user(ipv6_only):
    ping_sockets(ipv6_only, True)
    result = probe(ipv6_only, "ping", "fd78::1", user=NOBODY)
    assert result.result == "pass", "the ICMPv6 ping socket needs no privilege either"


@pytest.mark.parametrize("ping_socket", SOCKET_KINDS)
def test_dual_stack_name_goes_over_ipv4_first(dual_stack, ping_socket):
    ns = dual_stack
    ping_sockets(ns, ping_socket)
    echoes4, echoes6 = icmp_counter(ns, "OutEchos"), icmp6_counter(ns, "Icmp6OutEchos")
    result = probe(ns, "ping", "dual.test")
    assert result.result == "pass", result.output
    assert icmp_counter(ns, "OutEchos") == echoes4 + 1
    assert icmp6_counter(ns, "Icmp6OutEchos") == echoes6, "IPv4 answered: no ICMPv6 echo"

    # Now the IPv4 address is silent for a while: a router's unreachable for it ends the
    # IPv4 try early, and IPv6 answers within the same second.
    ip(ns.peer, "addr", "del", "198.51.100.1/24", "dev", "eth0")
    ip(ns.peer, "addr", "add", "198.51.100.3/24", "dev", "eth0")
    sysctl(ns.peer, "net.ipv4.ip_forward=1")
    ip(ns.name, "route", "add", "198.51.100.1/32", "via", "198.51.100.3")
    ip(ns.peer, "route", "add", "unreachable", "198.51.100.1/32")
    result = probe(ns, "ping", "dual.test")
    assert result.result == "pass", result.output
    assert result.elapsed_ms < 1000
    assert icmp_counter(ns, "OutEchos") == echoes4 + 2
    assert icmp6_counter(ns, "Icmp6OutEchos") == echoes6 + 1


def test_ipv6_prefix(ipv6_only):
    ns = ipv6_only
    # A second global address, the one the default route prefers for 2001:db8::/32 targets;
    # link-local and loopback addresses never count.
    ip(ns.name, "-6", "addr", "add", "2001:db8:5::2/64", "dev", "eth0", "nodad")
    for prefix, address in [
        ("fd78:", "fd78::2"),
        ("fd78::2", "fd78::2"),
        ("2001:db8:5:", "2001:db8:5::2"),
        # None matches: the default route's source, which the sequence then turns down.
        ("fd79:", "2001:db8:5::2"),
        ("fe80:", "2001:db8:5::2"),
        ("::1", "2001:db8:5::2"),
    ]:
        local = probe(ns, "local-address", prefix)
        assert (local.result, local.address) == ("pass", address), (prefix, local.output)
        assert local.elapsed_ms < 200
    # Without a ':' the IPv4 rule holds: there is no IPv4 address here.
    assert probe(ns, "local-address", "127.").result == "fail"

    ip(ns.name, "-6", "addr", "flush", "dev", "eth0", "scope", "global")
    none = probe(ns, "local-address", "fd78:")
    assert none.result == "fail", none.output
    assert "no global IPv6 address" in none.output


def test_a_whole_run_on_an_ipv6_only_network(uplinker, ipv6_only, tmp_path):
    general = {"WaitTime": 5, "IPAddress": "fd78:", "ResolveHost": "v6only.test",
               "PingHost": "v6only.test", "Application": f"touch {tmp_path}/started"}
    passes = uplinker(ns=ipv6_only, ini={"General": general})
    wrong_prefix = uplinker(ns=ipv6_only, ini={"General": dict(general, WaitTime=1,
                                                               IPAddress="fd79:",
                                                               Application="")})
    assert passes.wait(timeout=20) == 1, passes.stderr
    assert (tmp_path / "started").exists()
    assert wrong_prefix.wait(timeout=20) == 201
