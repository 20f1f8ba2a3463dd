"""Servers for the TCP-connection and URL checks, run inside a test's network namespace,
and the certificates they present.

Run as a script, this file is the servers themselves:
    net_servers.py CONFIG.json
CONFIG holds a list of servers, each {"kind", "host", "port", ...}:
  listen   accepts connections and closes them
  silent   a listening socket that never accepts: connections complete, nothing is answered
  http     answers GET by path from "routes": {path: [status, location or null, delay s]}
           (unknown paths: 404; a list of statuses is used up one request at a time, the
           last one staying); with "cert" and "key" it speaks TLS
  proxy    a forward proxy that answers every request (a CONNECT too) itself, with
           "status" (204 when not given)
  dns      a UDP socket on which questions go unanswered
Prints "ready" once every server listens, then one line per request: "<name> <request>".
A line "sync" on standard input is answered with a line "synced" once every connection made
so far has been accepted and served to its end.
"""

import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

from proc_util import end_process

HERE = Path(__file__).resolve()


# ---------------------------------------------------------------- certificates

def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca(directory, names):
    """A certificate authority of the test's own and a server certificate it signed for
    |names| (host names; IP addresses too). Returns (ca.pem, server.pem, server.key)."""
    d = Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Uplinker test CA", cwd=d)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/CN={names[0]}", cwd=d)
    (d / "ext.cnf").write_text("subjectAltName=" + ",".join(
        ("IP:" if name[0].isdigit() or ":" in name else "DNS:") + name for name in names) + "\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf", cwd=d)
    return d / "ca.pem", d / "server.pem", d / "server.key"


def not_yet_valid(ca_directory, name):
    """A certificate for |name| signed by the CA make_ca made in |ca_directory|, valid only
    from a year from now: what a kiosk whose clock is far behind sees. Returns
    (cert.pem, cert.key)."""
    import datetime
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    d = Path(ca_directory)
    ca_cert = x509.load_pem_x509_certificate((d / "ca.pem").read_bytes())
    ca_key = serialization.load_pem_private_key((d / "ca.key").read_bytes(), None)
    key = ec.generate_private_key(ec.SECP256R1())
    start = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=365)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, name)]))
            .issuer_name(ca_cert.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(start + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(name)]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    (d / "future.pem").write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    (d / "future.key").write_bytes(key.private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
        serialization.NoEncryption()))
    return d / "future.pem", d / "future.key"


def self_signed(directory, name):
    """A certificate that signs itself for |name|. Returns (cert.pem, cert.key)."""
    d = Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days", "2",
             "-subj", f"/CN={name}", "-addext", f"subjectAltName=DNS:{name}", cwd=d)
    return d / "self.pem", d / "self.key"


# ---------------------------------------------------------------- the servers, in the test

class Servers:
    """The servers of |config| in namespace |ns|; |requests()| lists what they were asked."""

    def __init__(self, ns, tmp, config):
        path = Path(tmp) / "servers.json"
        path.write_text(json.dumps(config))
        self.proc = subprocess.Popen(ns.prefix() + ["/usr/bin/python3", str(HERE), str(path)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            raise AssertionError("servers did not start: " + line + self.proc.stderr.read())
        self._requests = []
        self._synced = 0
        self._changed = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self._changed:
                if line == "synced\n":
                    self._synced += 1
                else:
                    self._requests.append(line.rstrip("\n"))
                self._changed.notify_all()

    def _sync(self, timeout=15):
        """Waits until the servers have logged every connection made so far: a client that
        has ended may have left its last one in a listen queue, or a server thread may not
        yet have been scheduled to write its line, the more so on a busy machine."""
        with self._changed:
            wanted = self._synced + 1
        try:
            self.proc.stdin.write("sync\n")
            self.proc.stdin.flush()
        except OSError:  # the servers have ended: everything they said has been read
            self._reader.join(timeout)
            return
        with self._changed:
            if not self._changed.wait_for(lambda: self._synced >= wanted
                                          or not self._reader.is_alive(), timeout):
                raise AssertionError(f"the servers did not settle within {timeout}s: "
                                     f"{self._requests}")

    def requests(self, name=None):
        self._sync()
        with self._changed:
            return [r.split(" ", 1)[1] for r in self._requests
                    if name is None or r.split(" ", 1)[0] == name]

    def close(self):
        end_process(self.proc)


# ---------------------------------------------------------------- the servers, in the namespace

def _log(name, text):
    print(f"{name} {text}", flush=True)


def _listener(server):
    family = socket.AF_INET6 if ":" in server["host"] else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM if server["kind"] == "dns" else socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((server["host"], server["port"]))
    if server["kind"] != "dns":
        s.listen(16)
    return s


def _read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\r\n", 1)[0].decode(errors="replace")


def _answer(conn, status, location=None, body=b""):
    head = f"HTTP/1.1 {status} Status\r\nContent-Length: {len(body)}\r\nConnection: close\r\n"
    if location:
        head += f"Location: {location}\r\n"
    conn.sendall(head.encode() + b"\r\n" + body)


_active = 0  # connections handed to a thread and not yet served to their end
_active_lock = threading.Lock()


def _serve_http(server, conn):
    global _active
    name = server.get("name", server["kind"])
    try:
        if server.get("cert"):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(server["cert"], server["key"])
            conn = context.wrap_socket(conn, server_side=True)
        line = _read_request(conn)
        if line is None:
            return
        _log(name, line)
        if server["kind"] == "proxy":
            _answer(conn, server.get("status", 204))
            return
        path = line.split(" ")[1]
        status, location, delay = server["routes"].get(path, [404, None, 0])
        if isinstance(status, list):
            status = status.pop(0) if len(status) > 1 else status[0]
        time.sleep(delay)
        # A body larger than the socket buffers can hold: the client must not read it all.
        _answer(conn, status, location, b"x" * (64 << 20) if status == 200 else b"")
        if status == 200:
            _log(name, "whole body read")
    except (OSError, ssl.SSLError):
        pass  # a client that refused our certificate, or hung up
    finally:
        conn.close()
        with _active_lock:
            _active -= 1


def _accept(server, sock):
    """Takes one connection from |sock|'s queue; False when the queue is empty."""
    global _active
    try:
        conn, _ = sock.accept()
    except BlockingIOError:
        return False
    conn.setblocking(True)
    if server["kind"] == "listen":
        _log(server.get("name", server["kind"]), "connection")
        conn.close()
        return True
    # Counted here, in the thread that answers "sync", so that no connection is between
    # the queue and the count when it looks.
    with _active_lock:
        _active += 1
    threading.Thread(target=_serve_http, args=(server, conn), daemon=True).start()
    return True


def _settled(accepting):
    for server, sock in accepting:
        while _accept(server, sock):
            pass
    with _active_lock:
        return _active == 0


def main(config_path):
    config = json.loads(Path(config_path).read_text())
    accepting, kept = [], []
    for server in config:
        sock = _listener(server)
        if server["kind"] in ("silent", "dns"):
            kept.append(sock)  # kept open, never accepted
            continue
        sock.setblocking(False)
        accepting.append((server, sock))
    print("ready", flush=True)
    stdin = sys.stdin.fileno()
    watched = [sock for _, sock in accepting] + [stdin]
    syncs, pending = 0, b""
    while True:
        readable, _, _ = select.select(watched, [], [], 0.02 if syncs else None)
        for server, sock in accepting:
            if sock in readable:
                _accept(server, sock)
        if stdin in readable:
            data = os.read(stdin, 4096)
            if not data:
                watched.remove(stdin)  # the test has gone; go on serving until terminated
            pending += data
            syncs += pending.count(b"\n")
            pending = pending.rsplit(b"\n", 1)[-1]
        if syncs and _settled(accepting):
            for _ in range(syncs):
                print("synced", flush=True)
            syncs = 0


if __name__ == "__main__":
    main(sys.argv[1])
