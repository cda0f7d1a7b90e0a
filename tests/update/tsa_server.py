#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the release check: each POST of a
time-stamp query (application/timestamp-query) is answered by `openssl ts
-reply` with the throwaway TSA key and certificate given, in the folder given.
It writes its port to PORT_FILE once it listens and appends one line per
answered query to FOLDER/answered.log.

usage: tsa_server.py FOLDER TSA_CERT TSA_KEY PORT_FILE
"""
import http.server
import os
import subprocess
import sys

folder, cert, key, port_file = sys.argv[1:5]
CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
other_policies = 1.3.6.1.4.1.4146.2.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""
config = os.path.join(folder, "tsa.cnf")
with open(config, "w") as f:
    f.write(CONFIG.format(folder=folder))
with open(os.path.join(folder, "serial"), "w") as f:
    f.write("01\n")


class Answer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length) if 0 < length <= 65536 else b""
        if self.headers.get("Content-Type", "") != "application/timestamp-query" or not query:
            self.send_error(400, "not a time-stamp query")
            return
        q, r = os.path.join(folder, "query.tsq"), os.path.join(folder, "reply.tsr")
        with open(q, "wb") as f:
            f.write(query)
        done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", q, "-inkey", key,
                               "-signer", cert, "-out", r], capture_output=True)
        if done.returncode != 0:
            sys.stderr.write(done.stderr.decode(errors="replace"))
            self.send_error(500, "openssl ts failed")
            return
        with open(r, "rb") as f:
            reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        with open(os.path.join(folder, "answered.log"), "a") as f:
            f.write("answered %d bytes\n" % len(query))

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
