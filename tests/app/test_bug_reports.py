"""Bug reports against a service of the test's own on the loopback, which reads the forms as any web server would."""

import hashlib
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from support.korvel_window import scaled, wait_for

HERE = Path(__file__).resolve().parent


@pytest.fixture
def service(tmp_path, build_dir):
    """Starts the service on this machine's loopback; gives a runner of the sending program."""
    folder = tmp_path / "service"
    folder.mkdir()
    server = subprocess.Popen([sys.executable, HERE / "report_server.py", folder])
    wait_for(lambda: (folder / "port").exists(), "the service")
    address = f"http://127.0.0.1:{(folder / 'port').read_text()}/api/korvel/"
    logs = tmp_path / "logs"
    logs.mkdir()

    def run(*arguments):
        environment = {**os.environ, "KORVEL_BUG_REPORT_SERVICE": address}
        done = subprocess.run([build_dir / "tests" / "send_bug_report", arguments[0], logs,
                               *arguments[1:]], env=environment, capture_output=True, text=True, timeout=scaled(300))
        assert done.returncode == 0, done.stderr
        return done.stdout

    run.folder, run.logs, run.program = folder, logs, build_dir / "tests" / "send_bug_report"
    run.requests = lambda: [json.loads(line) for line in (folder / "requests.jsonl").read_text().splitlines()] \
        if (folder / "requests.jsonl").exists() else []
    yield run
    server.kill()
    server.wait()


def test_a_report_carries_its_fields_in_order_and_the_end_of_the_log(service):
    (service.logs / "korvel.log").write_text("".join(f"line {n}\n" for n in range(1, 121)))
    assert service("send") == "Bug report sent successfully! Thank you for helping improve Korvel."
    [report] = service.requests()
    assert report["agent"] == "Korvel/1.7.1"
    assert [name for name, _, _ in report["fields"]] == ["app", "version", "reporter_email", "body", "log", "report_id"]
    fields = {name: content for name, _, content in report["fields"]}
    assert fields["app"] == "Korvel" and fields["version"] == "1.7.1" and fields["reporter_email"] == "me@example.com"
    assert re.fullmatch(r"bug_report_\d+_\d+", fields["report_id"]), fields["report_id"]
    logs_section = fields["body"].split("Application Logs (last 50 lines):\n" + "-" * 34 + "\n", 1)[1]
    assert logs_section.split("\n") == [f"line {n}" for n in range(71, 121)]
    assert fields["log"].count("\n") == 120


def test_a_project_goes_through_refusals_whole(service, tmp_path):
    project = tmp_path / "box.kvl"
    raw = tmp_path / "raw"
    raw.write_bytes(os.urandom(10 << 20))
    subprocess.run(["zstd", "-q", "-1", "-o", project, raw], check=True)
    (service.folder / "script.json").write_text(json.dumps([[413, ""], [409, '{"received": 0}'], [500, ""]]))
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    os.environ["TMPDIR"] = str(temporary)
    try:
        assert service("send", project) == "Bug report and project sent. Thank you for helping improve Korvel."
    finally:
        del os.environ["TMPDIR"]
    received = service.folder / "project.kvl"
    expected = subprocess.run(["sha256sum", project], capture_output=True, text=True).stdout.split()[0]
    assert subprocess.run(["sha256sum", received], capture_output=True, text=True).stdout.split()[0] == expected
    assert subprocess.run(["zstd", "-q", "-t", received]).returncode == 0
    assert list(temporary.iterdir()) == [], "the project's temporary folder is gone"
    report = service.requests()[-1]
    assert [name for name, _, _ in report["fields"]][4:6] == ["project_upload", "project_name"]


def test_a_report_that_cannot_go_waits_in_the_queue_and_is_sent_once(service, home):
    (service.logs / "korvel.log").write_text("started\n")
    (service.folder / "report_status").write_text("503")
    outcome = service("send")
    [saved] = service.logs.glob("bug_report_*.txt")
    assert outcome.startswith("Bug report not sent: the bug report service answered HTTP 503 Service Unavailable.\n")
    assert f"It is saved in {saved} and will be sent automatically" in outcome and "1 report(s) waiting." in outcome
    queue_file = home / "state" / "korvel" / "bug_report_queue.json"
    assert oct(queue_file.stat().st_mode & 0o777) == "0o600"
    [queued] = json.loads(queue_file.read_text())
    assert list(queued) == ["id", "description", "reporter_email", "system_info", "log_contents", "timestamp",
                            "retry_count"]
    assert queued["retry_count"] == 0

    (service.folder / "report_status").write_text("200")
    before = len(service.requests())
    service("resend")
    assert len(service.requests()) == before + 1
    assert queue_file.read_text() == "[]"
    service("resend")
    assert len(service.requests()) == before + 1, "a second launch sends nothing"

    queued["retry_count"] = 20
    queue_file.write_text(json.dumps([queued]))
    (service.folder / "report_status").write_text("503")
    # The start-up pass sends it at any count; the periodic pass after it gives it up unsent.
    service("resend")
    assert len(service.requests()) == before + 2
    assert queue_file.read_text() == "[]"


def test_two_windows_each_queue_a_report_and_both_are_sent(service, home):
    (service.logs / "korvel.log").write_text("started\n")
    (service.folder / "report_status").write_text("503")
    environment = {**os.environ, "KORVEL_BUG_REPORT_SERVICE":
                   f"http://127.0.0.1:{(service.folder / 'port').read_text()}/api/korvel/"}
    senders = [subprocess.Popen([service.program, "send", service.logs], env=environment, stdout=subprocess.PIPE,
                                text=True) for _ in range(2)]
    for sender in senders:
        outcome, _ = sender.communicate(timeout=scaled(300))
        assert "will be sent automatically" in outcome
    queue_file = home / "state" / "korvel" / "bug_report_queue.json"
    assert len(json.loads(queue_file.read_text())) == 2, "neither window's report undid the other's"

    (service.folder / "report_status").write_text("200")
    before = len(service.requests())
    service("resend")
    assert len(service.requests()) == before + 2
    assert queue_file.read_text() == "[]"
