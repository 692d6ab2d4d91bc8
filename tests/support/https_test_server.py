#!/usr/bin/env python3
"""A loopback HTTPS server for tests, with a certificate authority of its own.

Usage: https_test_server.py [--address ADDR] [--port PORT] [--until-killed] CONFIG DIR

CONFIG is a JSON file mapping host names to what the server answers for any
path on that host: {"mta-sts.good.test": {"status": 200, "type": "text/plain",
"body": "...", "length": true, "location": "...", "cert": "own"}}. "cert":
"other" presents a certificate for other.test instead of one for the host;
"length": false leaves out Content-Length (the body ends with the connection).

The server makes its authority and certificates in DIR with the openssl
command, binds ADDR (default 127.0.0.1, and only ever a loopback address) on
PORT (default: a free one), prints one line "PORT CA_FILE" on standard output
and serves until standard input closes, or with --until-killed until it is
ended by a signal.
"""

import argparse
import http.server
import ipaddress
import json
import os
import ssl
import subprocess
import sys
import threading
import time


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(directory, hosts):
    ca_key = os.path.join(directory, "ca.key")
    ca_pem = os.path.join(directory, "ca.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", ca_key, "-out", ca_pem, "-days", "2",
            "-subj", "/CN=Quorvane Test CA")

    def leaf(name, names):
        key = os.path.join(directory, name + ".key")
        csr = os.path.join(directory, name + ".csr")
        pem = os.path.join(directory, name + ".pem")
        san = ",".join("DNS:" + n for n in names)
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + names[0],
                "-addext", "subjectAltName=" + san)
        openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                "-CAcreateserial", "-days", "1", "-out", pem, "-copy_extensions", "copy")
        return pem, key

    own = leaf("own", sorted(hosts) or ["localhost"])
    other = leaf("other", ["other.test"])
    return ca_pem, own, other


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--until-killed", action="store_true")
    parser.add_argument("config")
    parser.add_argument("directory")
    args = parser.parse_args()
    if not ipaddress.ip_address(args.address).is_loopback:
        sys.exit("https_test_server: %s is not a loopback address" % args.address)
    config_path, directory = args.config, args.directory
    with open(config_path, encoding="utf-8") as f:
        hosts = json.load(f)
    ca_pem, own, other = make_certificates(directory, list(hosts))

    own_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    own_context.load_cert_chain(*own)
    other_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    other_context.load_cert_chain(*other)

    def choose(sock, server_name, _context):
        answer = hosts.get((server_name or "").lower(), {})
        if answer.get("cert") == "other":
            sock.context = other_context

    own_context.sni_callback = choose

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def do_GET(self):
            host = (self.headers.get("Host") or "").rsplit(":", 1)[0].lower()
            answer = hosts.get(host)
            if answer is None:
                self.send_response(404)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = answer.get("body", "").encode("utf-8")
            self.send_response(answer.get("status", 200))
            if answer.get("type") is not None:
                self.send_header("Content-Type", answer["type"])
            if "location" in answer:
                self.send_header("Location", answer["location"])
            if answer.get("length", True):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass  # the client stopped reading, as it should for a body too large

        def log_message(self, *_args):
            pass

    server = http.server.ThreadingHTTPServer((args.address, args.port), Handler)
    server.daemon_threads = True
    server.socket = own_context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], ca_pem, flush=True)
    if args.until_killed:
        while True:
            time.sleep(3600)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
