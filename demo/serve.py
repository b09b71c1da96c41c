#!/usr/bin/env python3
"""Serves the bundled demo service on 127.0.0.1, on two ports: the first stands for the service's
web host (start page, payment page), the second for its member host (login page), so the two are
two origins as in a real deployment.

  serve.py [--port P1] [--port P2] [--ports-file FILE] [--tour] [--root DIR]

A port of 0 (the default) takes a free one. Once listening, the server prints one line
"ports P1 P2" (and writes it to --ports-file if given), then one line per beacon that a page sends
to /loaded ("loaded <monotonic s> <epoch s> <port> <query>"). /demo-config.js tells the pages the
addresses of both hosts and whether to run the guided tour. Nothing is cached by the browser.

Benchmarks import this module: start_servers() takes extra routes and a beacon callback.
"""

import argparse
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ROOT = os.path.join(HERE, "service")
START_PATH = "/wechat/mdbadmin/index.html"
PAY_PATH = "/wechat/mdbadmin/pay.html"
LOGIN_PATH = "/wechat/memberAdmin/login.html"


class DemoHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Set per server class in start_servers().
    site = None

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        if self.site.verbose:
            super().log_message(format, *args)

    def list_directory(self, path):
        self.send_error(404)
        return None

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        if body or status != 204:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _route(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/loaded":
            arrived = time.monotonic()
            body = self._body()
            self.site.beacon(self.server.server_port, parts.query, arrived, body)
            self._send(204)
            return True
        if parts.path == "/demo-config.js":
            text = "window.QUILLON_DEMO = %s;\n" % json.dumps(self.site.page_config())
            self._send(200, text.encode(), "application/javascript; charset=utf-8")
            return True
        route = self.site.routes.get(parts.path)
        if route is not None:
            status, body, content_type = route(self, parts.query, self._body())
            self._send(status, body, content_type)
            return True
        return False

    def do_GET(self):
        if not self._route():
            super().do_GET()

    def do_HEAD(self):
        if not self._route():
            super().do_HEAD()

    def do_POST(self):
        if not self._route():
            self._body()
            self._send(404, b"not found\n")


class Site:
    """What both servers share: the root folder, the ports, the tour flag, extra routes."""

    def __init__(self, root, tour=False, routes=None, on_beacon=None, verbose=False, quiet=False):
        self.root = root
        self.tour = tour
        self.routes = routes or {}
        self.on_beacon = on_beacon
        self.verbose = verbose
        self.quiet = quiet
        self.ports = []
        self._print_lock = threading.Lock()

    def origin(self, index):
        return "http://127.0.0.1:%d" % self.ports[index]

    @property
    def start_url(self):
        return self.origin(0) + START_PATH

    @property
    def login_url(self):
        return self.origin(1) + LOGIN_PATH

    def page_config(self):
        return {
            "start": self.start_url,
            "pay": self.origin(0) + PAY_PATH,
            "login": self.login_url,
            "tour": self.tour,
        }

    def beacon(self, port, query, arrived, body):
        if not self.quiet:
            with self._print_lock:
                print("loaded %.6f %.6f %d %s" % (arrived, time.time(), port, query), flush=True)
        if self.on_beacon is not None:
            self.on_beacon(port, urllib.parse.parse_qs(query), arrived)


def start_servers(ports=(0, 0), root=DEFAULT_ROOT, **site_options):
    """Starts one threaded server per port on 127.0.0.1 and returns (site, servers)."""
    site = Site(root, **site_options)
    handler = type("Handler", (DemoHandler,), {"site": site})

    def make_handler(*args, **kwargs):
        return handler(*args, directory=root, **kwargs)

    servers = []
    for port in ports:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), make_handler)
        server.daemon_threads = True
        servers.append(server)
        site.ports.append(server.server_port)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return site, servers


def stop_servers(servers):
    for server in servers:
        server.shutdown()
        server.server_close()


def main():
    parser = argparse.ArgumentParser(description="Serves the demo service on two local ports.")
    parser.add_argument("--port", type=int, action="append", help="port (twice); 0 = a free one")
    parser.add_argument("--ports-file", help="write 'ports P1 P2' to this file once listening")
    parser.add_argument("--tour", action="store_true", help="pages run the guided tour")
    parser.add_argument("--root", default=DEFAULT_ROOT, help="folder served (default: demo/service)")
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args()

    ports = (args.port or []) + [0, 0]
    site, servers = start_servers(ports[:2], args.root, tour=args.tour, verbose=args.verbose)
    line = "ports %d %d" % tuple(site.ports)
    if args.ports_file:
        tmp = args.ports_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(line + "\n")
        os.replace(tmp, args.ports_file)
    print(line, flush=True)
    print("start page %s" % site.start_url, flush=True)
    print("login page %s" % site.login_url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        stop_servers(servers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
