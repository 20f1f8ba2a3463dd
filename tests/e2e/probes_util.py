"""Helpers for the network probe tests: running probe_tool inside a namespace and building
the small topologies the probes are tried against."""

import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("UPLINKER_BUILD", ROOT / "build"))
PROBE_TOOL = BUILD / "probe_tool"

# net.ipv4.ping_group_range values: every group may open ping sockets / none may.
PING_SOCKETS_ALLOWED = "0 2147483647"
PING_SOCKETS_REFUSED = "1 0"

NOBODY = 65534


def runnable_by_anyone(program, directory):
    """A copy of |program| in |directory| (made readable by everyone), for a run as another
    user: the build tree itself may sit below a private directory, such as a home directory
    or mktemp's."""
    directory.chmod(0o755)
    copy = directory / program.name
    shutil.copy2(program, copy)
    copy.chmod(0o755)
    return copy


@dataclass
class Probe:
    code: int
    result: str
    elapsed_ms: float
    address: str = None
    reason: str = None  # the reason code; None when the probe gave none
    outcome: str = None
    boxes: list = field(default_factory=list)  # (caption, text) of each message box
    output: str = ""


def probe(ns, *args, user=None, timeout=30, env=None):
    """Runs probe_tool with |args| inside namespace |ns|, as |user| (a uid) when given, with
    |env| added to the environment."""
    cmd = ns.prefix()
    tool, copies = PROBE_TOOL, None
    if user is not None:
        cmd += ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
                "--inh-caps=-all"]
        copies = Path(tempfile.mkdtemp(prefix="uplinker-probe-"))
        tool = runnable_by_anyone(PROBE_TOOL, copies)
    cmd += [str(tool), *args]
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout,
                              env=dict(os.environ, **(env or {})))
    finally:
        if copies:
            shutil.rmtree(copies, ignore_errors=True)
    out = Probe(proc.returncode, None, None, output=proc.stdout + proc.stderr)
    for line in proc.stdout.splitlines():
        key, _, value = line.partition(" ")
        if key == "result":
            out.result = value
        elif key == "elapsed_ms":
            out.elapsed_ms = float(value)
        elif key == "address":
            out.address = value
        elif key == "reason":
            out.reason = value
        elif key == "outcome":
            out.outcome = value
        elif key == "box":
            caption, _, text = value.partition(" text=")
            out.boxes.append((caption.removeprefix("caption="), text))
    assert out.result in ("pass", "fail"), out.output
    assert out.code == (0 if out.result == "pass" else 1), out.output
    return out


def ip(ns_name, *args):
    subprocess.run(["ip", "-n", ns_name, *args], check=True)


def sysctl(ns_name, setting):
    subprocess.run(["ip", "netns", "exec", ns_name, "sysctl", "-q", "-w", setting],
                   check=True, stdout=subprocess.DEVNULL)


def ping_sockets(ns, allowed):
    sysctl(ns.name, "net.ipv4.ping_group_range=" +
           (PING_SOCKETS_ALLOWED if allowed else PING_SOCKETS_REFUSED))


def new_namespace(netns):
    """One more namespace (only lo, up) that the netns fixture removes again."""
    name, _ = netns._add()
    return name


def veth(ns_a, name_a, ns_b, name_b):
    subprocess.run(["ip", "link", "add", name_a, "netns", ns_a, "type", "veth", "peer",
                    "name", name_b, "netns", ns_b], check=True)


def link_operational(ns, link):
    """Waits until |link| has carrier: a veth's comes up a moment after "link set up"."""
    settle(lambda: "state UP" in ns.exec("ip", "link", "show", link).stdout,
           what=f"{link} to come up")


def icmp_counter(ns, name):
    """One of the namespace's ICMP counters from /proc/net/snmp, e.g. "InRedirects"."""
    names, values = [line.split()[1:] for line in ns.exec("cat", "/proc/net/snmp").stdout
                     .splitlines() if line.startswith("Icmp:")]
    return int(values[names.index(name)])


def routes(ns, family="-4"):
    return ns.exec("ip", family, "route", "show").stdout


def settle(predicate, timeout=5, what="the routing table to settle"):
    """Carrier changes reach the routing table asynchronously; wait for them."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)
