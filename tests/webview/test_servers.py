#!/usr/bin/env python3
"""Loopback servers for the browser tests: two HTTP origins, an HTTP proxy
that asks for Basic credentials, and an HTTPS server with a self-signed
certificate. Every server binds 127.0.0.1 on a port the system picks. The
ports are printed as one JSON line; the servers stop by themselves when the
process that started them closes their standard input or goes away, or
after two minutes."""
import base64
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PROXY_USER = "mapuser"
PROXY_PASSWORD = "s3cret:pw"
ports = {}


def page(body, title="page", bg="ffffff", head=""):
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>%s</title>%s</head>"
            "<body style='margin:0;background:#%s;height:100vh'>%s</body></html>" % (title, head, bg, body))


SCRIPT_PAGE = """<script>
function getText(a, b) { return 'got ' + a + '|' + b; }
function getInt() { return 42; }
function getDouble() { return 2.5; }
function getBool() { return true; }
function getNull() { return null; }
function nothing() { }
function slow() { var t = Date.now(); while (Date.now() - t < 1500) {} return 'late'; }
function sendTyped() { app.sendMessage('typed', [1, 'a', true, 2.5, [3]]); return 'sent'; }
function sendWrongShapes() { app.sendMessage('x', 'a'); app.sendMessage('', [1]); return 'ok'; }
function probe() {
  callbackObj.getStatus(7);
  app.sendMessage('probe', [typeof isChrome, isChrome, typeof app.sendMessage, typeof window.send]);
  return typeof callbackObj.getStatus(1);
}
</script><iframe src='http://127.0.0.1:%d/frame'></iframe>"""

FRAME_PAGE = """<script>
function tryBridge() {
  if (window.app) app.sendMessage('fromFrame', [1]);
  if (window.jsFuncCallback) jsFuncCallback('frameAnswer', '1');
}
tryBridge(); setTimeout(tryBridge, 200);
</script>frame"""


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, code, html, extra=None):
        data = html.encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        if url.path == "/page":
            self.send(200, page(q.get("text", ""), q.get("title", "page"), q.get("bg", "ffffff")))
        elif url.path == "/script":
            self.send(200, page(SCRIPT_PAGE % ports["other"], "script", "ffffff"))
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/page?bg=0000ff&title=redirected")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/frame":
            self.send(200, page(FRAME_PAGE, "frame", "eeeeee"))
        else:
            self.send(404, page("missing", "missing"))


class ProxyHandler(Handler):
    def do_GET(self):
        expected = "Basic " + base64.b64encode(("%s:%s" % (PROXY_USER, PROXY_PASSWORD)).encode()).decode()
        if self.headers.get("Proxy-Authorization") != expected:
            self.send(407, page("credentials needed"), {"Proxy-Authenticate": 'Basic realm="lunoq-test"'})
            return
        # The proxy answers every request itself: the host name need not exist.
        self.send(200, page("through the proxy", "proxied", "00c000"))


def serve(name, handler, wrap=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if wrap:
        server.socket = wrap(server.socket)
    ports[name] = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()


def self_signed_context(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parent = os.getppid()
    with tempfile.TemporaryDirectory() as folder:
        context = self_signed_context(folder)
        serve("other", Handler)
        serve("http", Handler)
        serve("proxy", ProxyHandler)
        serve("https", Handler, lambda s: context.wrap_socket(s, server_side=True))
    print(json.dumps(dict(ports, proxyUser=PROXY_USER, proxyPassword=PROXY_PASSWORD)), flush=True)
    closed = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), closed.set()), daemon=True).start()
    deadline = time.time() + 120
    while not closed.is_set() and os.getppid() == parent and time.time() < deadline:
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
