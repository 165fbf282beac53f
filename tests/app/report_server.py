"""A bug-report service for the tests: it keeps each request's form fields in order, puts the project's pieces
together, and answers the pieces as a script says. Run as: report_server.py FOLDER; it writes FOLDER/port when ready.
FOLDER/script.json, if there, lists the statuses (and bodies) of the next piece answers; FOLDER/report_status holds
the status of the answers to reports."""

import email.parser
import email.policy
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

FOLDER = Path(sys.argv[1])


def fields_of(headers, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + headers["Content-Type"].encode() + b"\r\n\r\n" + body
    )
    return [(part.get_param("name", header="content-disposition"), part.get_filename(), part.get_payload(decode=True))
            for part in message.iter_parts()]


class Service(BaseHTTPRequestHandler):
    def log_message(self, *arguments):
        pass

    def answer(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        fields = fields_of(self.headers, body)
        record = {"path": self.path, "agent": self.headers["User-Agent"],
                  "fields": [[name, file_name, content.decode(errors="replace") if name != "chunk" else len(content)]
                             for name, file_name, content in fields]}
        with open(FOLDER / "requests.jsonl", "a") as log:
            log.write(json.dumps(record) + "\n")
        if self.path.endswith("bug-report.php"):
            status = FOLDER / "report_status"
            return self.answer(int(status.read_text()) if status.exists() else 200, "")
        values = {name: content for name, _, content in fields}
        project = FOLDER / "project.kvl"
        held = project.stat().st_size if project.exists() else 0
        script = FOLDER / "script.json"
        steps = json.loads(script.read_text()) if script.exists() else []
        if steps:
            status, reply = steps.pop(0)
            script.write_text(json.dumps(steps))
            return self.answer(status, reply)
        if int(values["offset"].decode()) == held:
            with open(project, "ab") as out:
                out.write(values["chunk"])
            held += len(values["chunk"])
        total = int(values["total"].decode())
        self.answer(200, json.dumps({"received": held, "complete": held == total}))


server = ThreadingHTTPServer(("127.0.0.1", 0), Service)
# The port is written beside and then renamed in place, so a test that sees the file never reads it half written.
(FOLDER / "port.part").write_text(str(server.server_address[1]))
(FOLDER / "port.part").replace(FOLDER / "port")
server.serve_forever()
