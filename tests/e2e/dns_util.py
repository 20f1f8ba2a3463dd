"""Name servers for the look-up tests, run inside a test's network namespace, and the
resolver configuration that points a namespace at them.

Run as a script, this file is the name server itself:
    dns_util.py CONFIG.json
CONFIG is {"addresses": [...], "names": {name: [address, ...]}, "answering": bool}.
It listens on UDP and TCP port 53 of each address (IPv4 or IPv6). While silent it reads every
question and answers none (a TCP connection is accepted and then left hanging). While
answering, an A question for a listed name gets that name's IPv4 addresses in the listed
order, an AAAA question its IPv6 ones, any other question about a listed name an empty
answer, and a name not listed NXDOMAIN (or, with a name "*" listed, that entry's answer).
Prints "ready" once it listens, then one line per question:
    query <monotonic s> <name> <type number> <answered|ignored>
A line "answer" or "silent" on standard input switches it over; each is acknowledged with
a line "ok" once later questions get the new treatment.
"""

import json
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

from proc_util import end_process

HERE = Path(__file__).resolve()


def resolv_conf(ns, servers, options=None):
    """Points namespace |ns|'s resolver at |servers| (addresses), with |options| (e.g.
    "timeout:5 attempts:3"); None keeps the resolver's own defaults (5 s, 2 attempts)."""
    text = "".join(f"nameserver {s}\n" for s in servers)
    if options:
        text += f"options {options}\n"
    (Path("/etc/netns") / ns.name / "resolv.conf").write_text(text)


class NameServer:
    """The name server of this file in namespace |ns|, on |addresses|."""

    def __init__(self, ns, tmp, addresses=("127.0.0.1",), names=None, answering=False):
        path = Path(tmp) / "dns.json"
        path.write_text(json.dumps({"addresses": list(addresses), "names": names or {},
                                    "answering": answering}))
        self.proc = subprocess.Popen(ns.prefix() + ["/usr/bin/python3", str(HERE), str(path)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            self.close()
            raise AssertionError("the name server did not start: " + line +
                                 self.proc.stderr.read())
        self._queries = []
        self._acks = 0
        self._changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self._changed:
                if line == "ok\n":
                    self._acks += 1
                else:
                    _, when, name, kind, what = line.split()
                    self._queries.append((float(when), name, int(kind), what))
                self._changed.notify_all()

    def _switch(self, command, timeout=10):
        with self._changed:
            wanted = self._acks + 1
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        with self._changed:
            if not self._changed.wait_for(lambda: self._acks >= wanted, timeout):
                raise AssertionError(f"the name server did not take {command!r}")

    def answer(self):
        """From now on, answers (returns once the server has switched)."""
        self._switch("answer")

    def silence(self):
        self._switch("silent")

    def queries(self):
        """(monotonic s, name, type, "answered" or "ignored") of each question so far."""
        with self._changed:
            return list(self._queries)

    def close(self):
        end_process(self.proc)


# ---------------------------------------------------------------- the server, in the namespace

A, AAAA, NOERROR, NXDOMAIN = 1, 28, 0, 3


def parse_question(message):
    """(id, name, type, the question section's bytes) of a query, or None if malformed."""
    try:
        qid, = struct.unpack(">H", message[:2])
        labels, end = [], 12
        while message[end]:
            labels.append(message[end + 1:end + 1 + message[end]].decode(errors="replace"))
            end += 1 + message[end]
        kind, = struct.unpack(">H", message[end + 1:end + 3])
        return qid, ".".join(labels).lower(), kind, message[12:end + 5]
    except (IndexError, struct.error):
        return None


def reply(question, names):
    qid, name, kind, section = question
    # "*" stands for every name not listed, as a captive portal's name server answers.
    addresses = names.get(name, names.get("*"))
    if addresses is None:
        return struct.pack(">HHHHHH", qid, 0x8180 | NXDOMAIN, 1, 0, 0, 0) + section
    family = {A: socket.AF_INET, AAAA: socket.AF_INET6}.get(kind)
    records = [socket.inet_pton(family, a) for a in addresses
               if family and (":" in a) == (family == socket.AF_INET6)]
    body = b"".join(struct.pack(">HHHIH", 0xC00C, kind, 1, 0, len(r)) + r for r in records)
    return struct.pack(">HHHHHH", qid, 0x8180 | NOERROR, 1, len(records), 0, 0) + section + body


def main(config_path):
    config = json.loads(Path(config_path).read_text())
    names = {k.lower(): v for k, v in config["names"].items()}
    answering = config["answering"]
    udp, tcp = [], []
    for address in config["addresses"]:
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        u = socket.socket(family, socket.SOCK_DGRAM)
        u.bind((address, 53))
        udp.append(u)
        t = socket.socket(family, socket.SOCK_STREAM)
        t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        t.bind((address, 53))
        t.listen(16)
        tcp.append(t)
    print("ready", flush=True)
    stdin = sys.stdin.fileno()
    streams = {}  # connection -> bytes read so far
    pending = b""

    def log(question, answered):
        print("query", time.monotonic(), question[1] or ".", question[2],
              "answered" if answered else "ignored", flush=True)

    while True:
        readable, _, _ = select.select(udp + tcp + list(streams) + [stdin], [], [])
        for sock in readable:
            if sock is stdin:
                data = os.read(stdin, 4096)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    command, pending = pending.split(b"\n", 1)
                    answering = command.strip() == b"answer"
                    print("ok", flush=True)
            elif sock in udp:
                message, peer = sock.recvfrom(4096)
                question = parse_question(message)
                if question is None:
                    continue
                log(question, answering)
                if answering:
                    sock.sendto(reply(question, names), peer)
            elif sock in tcp:
                conn, _ = sock.accept()
                streams[conn] = b""
            else:
                data = sock.recv(4096)
                if not data:
                    streams.pop(sock).close()
                    continue
                streams[sock] += data
                while len(streams[sock]) >= 2:
                    size, = struct.unpack(">H", streams[sock][:2])
                    if len(streams[sock]) < 2 + size:
                        break
                    message, streams[sock] = streams[sock][2:2 + size], streams[sock][2 + size:]
                    question = parse_question(message)
                    if question is None:
                        continue
                    log(question, answering)
                    if answering:
                        answer = reply(question, names)
                        sock.sendall(struct.pack(">H", len(answer)) + answer)


if __name__ == "__main__":
    main(sys.argv[1])
