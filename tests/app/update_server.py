"""An update service for the tests: it offers one version, whose program is a file of the test's own, signed as a
publisher signs a release (Ed25519ph over the line "Korvel VERSION linux-x86_64" and the whole file, in Base64) with
a key of its own making. Run as: update_server.py FOLDER VERSION; it serves FOLDER/program, writes its public key to
FOLDER/public_key and then its port to FOLDER/port when ready."""

import base64
import hashlib
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import nacl.bindings
import nacl.signing

FOLDER = Path(sys.argv[1])
VERSION = sys.argv[2]


def signature_of(data, secret_key):
    state = nacl.bindings.crypto_sign_ed25519ph_state()
    header = f"Korvel {VERSION.removeprefix('v').split('+')[0]} linux-x86_64\n"
    nacl.bindings.crypto_sign_ed25519ph_update(state, header.encode())
    nacl.bindings.crypto_sign_ed25519ph_update(state, data)
    return base64.b64encode(nacl.bindings.crypto_sign_ed25519ph_final_create(state, secret_key)).decode()


class Service(BaseHTTPRequestHandler):
    def log_message(self, *arguments):
        pass

    def answer(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        program = (FOLDER / "program").read_bytes()
        if self.path == "/updates/korvel/latest.json":
            address = f"http://127.0.0.1:{self.server.server_port}/Korvel-{VERSION}.AppImage"
            secret_key = (FOLDER / "secret_key").read_bytes()
            manifest = {"version": VERSION, "pub_date": "2026-03-01T10:00:00Z", "notes": "# New\n- Faster",
                        "platforms": {"linux-x86_64": {"url": address, "size": len(program),
                                                       "sha256": hashlib.sha256(program).hexdigest(),
                                                       "signature": signature_of(program, secret_key)}}}
            self.answer(json.dumps(manifest).encode(), "application/json")
        elif self.path == f"/Korvel-{VERSION}.AppImage":
            self.answer(program, "application/octet-stream")
        else:
            self.send_error(404)


signing_key = nacl.signing.SigningKey.generate()
(FOLDER / "secret_key").write_bytes(bytes(signing_key) + bytes(signing_key.verify_key))
(FOLDER / "public_key").write_text(base64.b64encode(bytes(signing_key.verify_key)).decode())
server = ThreadingHTTPServer(("127.0.0.1", 0), Service)
# The port is written beside and then renamed in place, so a test that sees the file never reads it half written.
(FOLDER / "port.part").write_text(str(server.server_port))
(FOLDER / "port.part").replace(FOLDER / "port")
server.serve_forever()
