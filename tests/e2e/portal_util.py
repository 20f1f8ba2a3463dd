"""A captive portal for the log-in window's tests, run inside a test's network namespace
beside a name server that answers every name with the portal's address.

Run as a script, this file is the portal itself:
    portal_util.py CONFIG.json
CONFIG is {"landing": URL, "cert": PEM or null, "key": KEY or null}. It serves HTTP on
127.0.0.1:80 (and HTTPS on 127.0.0.1:443 with "cert"), and is its own HTTP proxy on
127.0.0.1:3128: a request there names the whole URL, which the log shows as it came, and is
answered as the portal would answer it. Until someone has logged in, every
GET of /generate_204 is a 302 to "landing"; a POST to /login logs in, and from then on
/generate_204 answers 204. Prints "ready", then one line per request:
    <monotonic s> <method> <host> <path>
"""

import json
import re
from urllib.parse import urlsplit
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

from proc_util import end_process

HERE = Path(__file__).resolve()

# The log-in form's submit button, in the window's client coordinates.
LOG_IN_AT = (160, 190)

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Guest Wi-Fi</title><style>
  body { margin: 0; font: 16px sans-serif; color: #1d2a33; background: #eef3f6; }
  header { background: #1b6e8f; color: #fff; padding: 18px 40px; font-size: 22px; }
  p { margin: 24px 40px 0; }
  #LogIn { position: absolute; left: 40px; top: 160px; width: 240px; height: 60px;
           font-size: 20px; color: #fff; background: #2b8a3e; border: 0; border-radius: 6px; }
</style></head>
<body><header>Hotel Lindenhof &middot; Guest Wi-Fi</header>
<p>Welcome. Accept the terms of use to go online.</p>
<form method="post" action="/login"><input type="hidden" name="terms" value="accepted">
<input type="submit" id="LogIn" value="Accept and log in"></form>
<script>localStorage.setItem('visited', 'yes'); document.cookie = 'seen=1; max-age=86400';</script>
</body></html>
"""

ONLINE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>Online</title></head>
<body><p>You are online.</p></body></html>"""

# Each case's element, 60 px high, one below the other from y = 0; what it does when clicked
# is the case's. The page asks for /ready?QUERY once it has loaded, and for /stayed?CASE a
# second after a click, if it is still there.
KIOSK_CASES = {
    "file": '<a id="file" href="file:///etc/hostname">file</a>',
    "data": '<a id="data" href="#" onclick="location.href=\'data:text/html,<p>data</p>\'">data</a>',
    # Frames of every kind, each asking for /framed?KIND once its document runs.
    "frames": '<a id="frames" href="#" onclick="frames_()">frames</a>',
    "download": '<a id="download" href="/download">download</a>',
    "print": '<a id="print" href="#" onclick="window.print()">print</a>',
    "chooser": '<input id="chooser" type="file">',
    "fullscreen": '<a id="fullscreen" href="#" '
                  'onclick="document.documentElement.requestFullscreen()">full screen</a>',
    "blank": '<a id="blank" href="/opened?blank" target="_blank">target blank</a>',
    "open": '<a id="open" href="#" onclick="window.open(\'/opened?open\')">window.open</a>',
}


def kiosk_at(case):
    """The client coordinates of |case|'s element."""
    return (100, 30 + 60 * list(KIOSK_CASES).index(case))


def kiosk_page():
    rows = "\n".join(
        f'<div style="position:absolute;left:0;top:{60 * i}px;width:400px;height:60px;">'
        f'{html}</div>' for i, html in enumerate(KIOSK_CASES.values()))
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Kiosk</title><style>
  body {{ margin: 0; }}
  a, input {{ display: block; width: 100%; height: 100%; margin: 0; background: #ddd; }}
  iframe {{ position: absolute; left: 450px; top: 0; width: 100px; height: 60px; }}
</style></head><body>{rows}
<script>
window.addEventListener('load', function () {{ fetch('/ready' + location.search); }});
function frames_() {{
  function add(set) {{
    var frame = document.createElement('iframe');
    set(frame);
    document.body.appendChild(frame);
  }}
  function asking(kind) {{
    return '<script>fetch("http://portal.test/framed?' + kind + '", {{mode: "no-cors"}})</' +
           'script>';
  }}
  add(function (f) {{ f.src = 'data:text/html,' + encodeURIComponent(asking('data')); }});
  add(function (f) {{ f.srcdoc = asking('srcdoc'); }});
  add(function (f) {{
    f.src = URL.createObjectURL(new Blob([asking('blob')], {{type: 'text/html'}}));
  }});
  add(function (f) {{ f.src = '/frame'; }});
}}
document.addEventListener('click', function (event) {{
  var id = event.target.id;
  setTimeout(function () {{ fetch('/stayed?' + id); }}, 1000);
}}, true);
</script></body></html>
"""


class Portal:
    """The portal of this file in namespace |ns|; |requests()| lists what it was asked."""

    def __init__(self, ns, tmp, landing, cert=None, key=None):
        path = Path(tmp) / "portal.json"
        path.write_text(json.dumps({"landing": landing, "cert": cert and str(cert),
                                    "key": key and str(key)}))
        self.proc = subprocess.Popen(ns.prefix() + ["/usr/bin/python3", str(HERE), str(path)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            self.close()
            raise AssertionError("the portal did not start: " + line + self.proc.stderr.read())
        self._requests = []
        self._changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            when, method, host, path = line.rstrip("\n").split(" ", 3)
            with self._changed:
                self._requests.append((float(when), method, host, path))
                self._changed.notify_all()

    def requests(self):
        """(monotonic s, method, host, path) of each request so far."""
        with self._changed:
            return list(self._requests)

    def wait_request(self, method, pattern, timeout=15):
        """The first request of |method| whose path matches |pattern|."""
        regex = re.compile(pattern)
        with self._changed:
            found = self._changed.wait_for(
                lambda: next((r for r in self._requests
                              if r[1] == method and regex.search(r[3])), None), timeout)
        if not found:
            raise AssertionError(f"no {method} {pattern!r} in {self.requests()}")
        return found

    def close(self):
        end_process(self.proc)


# ---------------------------------------------------------------- the portal, in the namespace

def main(config_path):
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    config = json.loads(Path(config_path).read_text())
    state = {"logged_in": False}
    out = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _log(self):
            """The path to answer: a proxy's request names the whole URL."""
            target = urlsplit(self.path)
            host = target.hostname or (self.headers.get("Host") or "-").split(":")[0]
            with out:
                sys.stdout.write(f"{time.monotonic():.6f} {self.command} {host} {self.path}\n")
                sys.stdout.flush()
            return target.path

        def _answer(self, status, body=b"", headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def _html(self, text):
            self._answer(200, text.encode(), [("Content-Type", "text/html; charset=utf-8")])

        def do_GET(self):
            path = self._log()
            if path == "/generate_204":
                if state["logged_in"]:
                    self._answer(204)
                else:
                    self._answer(302, headers=[("Location", config["landing"])])
            elif path == "/login":
                self._html(LOGIN_PAGE)
            elif path == "/kiosk":
                self._html(kiosk_page())
            elif path == "/download":
                self._answer(200, b"\0portal download\0" * 64,
                             [("Content-Type", "application/octet-stream"),
                              ("Content-Disposition", 'attachment; filename="portal-download.bin"')])
            elif path == "/opened":
                # The same cases again, so that the next one can be clicked.
                self._html(kiosk_page())
            elif path == "/frame":
                self._html('<script>fetch("/framed?http")</script>')
            elif path in ("/stayed", "/ready", "/framed"):
                self._answer(204)
            else:
                self._answer(404)

        def do_POST(self):
            path = self._log()
            self.rfile.read(int(self.headers.get("Content-Length") or 0))
            if path == "/login":
                state["logged_in"] = True
                # What a portal keeps of its guests, which the window must not.
                self._answer(200, ONLINE_PAGE.encode(),
                             [("Content-Type", "text/html; charset=utf-8"),
                              ("Set-Cookie", "session=guest; Max-Age=86400; Path=/")])
            else:
                self._answer(404)

    servers = [ThreadingHTTPServer(("127.0.0.1", port), Handler) for port in (80, 3128)]
    if config.get("cert"):
        tls = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(config["cert"], config["key"])
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        servers.append(tls)
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__" and len(sys.argv) == 2:
    main(sys.argv[1])
