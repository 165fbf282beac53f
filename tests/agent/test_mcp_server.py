"""`korvel --mcp` without a display, against a stand-in for the window's socket."""

import json
import os
import socket
import subprocess

import jsonschema
import pytest
from support.mcp_client import PIPES, McpClient


@pytest.fixture
def serve(build_dir, home):
    """Starts servers, with further environment variables."""
    processes = []

    def start(**variables):
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"} | variables
        processes.append(subprocess.Popen([build_dir / "korvel", "--mcp"], env=environment, **PIPES))
        return McpClient(processes[-1])

    yield start
    for process in processes:
        process.kill()
        process.wait()


class FakeWindow:
    def __init__(self, path):
        self.path = str(path)
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.path)
        self.listener.listen()
        self.listener.settimeout(60)

    def next_request(self):
        """The connection and the line of the next request; probes send nothing."""
        while True:
            connection, _ = self.listener.accept()
            if line := connection.makefile().readline():
                return connection, line


@pytest.fixture
def window(home):
    return FakeWindow(home / "window.sock")


@pytest.fixture
def client(serve, window):
    started = serve(KORVEL_LIVE=window.path)
    started.initialize(title="Claude Code")
    return started


def error_of(response):
    return response["error"]["code"], response["error"]["message"]


def test_it_lists_valid_tools_and_leaves_no_trace(serve, home):
    client = serve()
    info = client.initialize()
    assert info["serverInfo"]["name"] == "korvel" and info["protocolVersion"] == "2025-06-18"
    assert info["capabilities"] == {"tools": {}, "prompts": {}, "resources": {}}

    tools = client.request("tools/list")["result"]["tools"]
    names = [tool["name"] for tool in tools]
    assert names == sorted(set(names))
    for tool in tools:
        jsonschema.Draft202012Validator.check_schema(tool["inputSchema"])
        assert tool["description"] and tool["annotations"]["title"] and "title" not in tool["inputSchema"]
    status = tools[names.index("get_status")]
    assert status["inputSchema"] == {"type": "object", "properties": {}}
    assert status["annotations"] == {"title": "Status", "readOnlyHint": True, "openWorldHint": False}

    assert client.refused("get_status") == "Korvel's window cannot be reached from here (a test run)."
    assert client.close() == (0, "")
    assert not [path for path in home.rglob("*") if path.is_file()]


def test_input_that_ends_before_the_handshake_is_a_failure(serve):
    status, errors = serve().close()
    assert status == 1 and errors.startswith("korvel --mcp: ") and errors.count("\n") == 1


def test_bad_requests_are_errors_and_reach_no_window(client, window):
    prefix = "failed to deserialize parameters: "
    for name, arguments, message in [
        ("get_Status", {}, "tool not found"),
        ("get_driver", {"Driver": 1}, prefix + "missing field `driver`"),
        ("get_response", {"f_min": "20"}, prefix + 'invalid type: string "20", expected f64'),
    ]:
        assert error_of(client.request("tools/call", name=name, arguments=arguments)) == (-32602, message)
    assert error_of(client.request("logging/setLevel")) == (-32601, "logging/setLevel")
    for line, code in [("{", -32700), ("[" * 100_000, -32700), ("7", -32600)]:
        client.write(line)
        assert client.receive()["error"]["code"] == code

    window.listener.setblocking(False)
    with pytest.raises(BlockingIOError):
        window.listener.accept()


def test_calls_are_forwarded_and_answered_in_any_order(client, window):
    first = client.start("get_response", f_min=100, unknown=[])
    waiting, line = window.next_request()
    params = '{"driver":null,"f_max":null,"f_min":100.0,"of":null,"points_per_octave":null,"stage":null}'
    assert line == f'{{"protocol":1,"client":"Claude Code","tool":"get_response","params":{params}}}\n'

    second = client.start("undo", x=1)
    connection, line = window.next_request()
    assert json.loads(line)["params"] is None
    connection.sendall(b'{"reason":"The user refused.","reply":"refused"}\n')
    assert client.finish(second) == (False, "The user refused.")

    waiting.sendall('{"reply":"ok","text":"β\\n"}'.encode())
    waiting.close()
    assert client.finish(first) == (True, "β\n")

    third = client.start("undo")
    window.next_request()[0].close()
    succeeded, text = client.finish(third)
    assert not succeeded and text.startswith("Korvel did not answer: ")


def test_a_slow_call_sends_progress_while_other_requests_are_answered(client, window):
    cancelled = client.send("tools/call", name="undo", _meta={"progressToken": "cancelled"})
    abandoned, _ = window.next_request()
    client.notify("notifications/cancelled", requestId=cancelled)
    client.start("undo")
    tokenless, _ = window.next_request()
    slow = client.send("tools/call", name="undo", _meta={"progressToken": 7})
    connection, _ = window.next_request()
    assert client.request("ping")["result"] == {}
    abandoned.sendall(b'{"reply":"ok","text":"too late"}\n')

    progress = client.receive()
    assert progress["method"] == "notifications/progress"
    assert (progress["params"]["progressToken"], progress["params"]["progress"]) == (7, 1.0)
    connection.sendall(b'{"reply":"ok","text":"done"}\n')
    assert client.finish(slow) == (True, "done")
    assert client.notifications == [progress]
    tokenless.close()


def test_a_program_that_cannot_be_started_is_reported(serve, home):
    client = serve(KORVEL_LIVE=str(home / "none.sock"), APPIMAGE=str(home / "missing"))
    client.initialize()
    assert client.refused("get_status").startswith("Korvel could not be opened: No such file")


def test_prompts_and_pages_need_no_window(client, serve):
    prompts = client.request("prompts/list")["result"]["prompts"]
    assert [(prompt["name"], len(prompt["arguments"])) for prompt in prompts] == [
        ("check_project", 1),
        ("guide_me", 1),
        ("prepare_export", 2),
    ]
    for name, arguments, opening in [
        ("check_project", {"dsp": "DSP3", "language": 3}, "Check the project open in Korvel."),
        ("prepare_export", {"dsp": " "}, "Get my Korvel project ready to export."),
        (
            "prepare_export",
            {"dsp": "DSP3", "language": "  French "},
            "Get my Korvel project ready to export for DSP3. Speak French.",
        ),
    ]:
        (message,) = client.request("prompts/get", name=name, arguments=arguments)["result"]["messages"]
        assert message["content"]["text"].split("\n\n")[0] == opening
    assert error_of(client.request("prompts/get", name="Guide_me")) == (-32602, "no prompt called Guide_me")

    assert "korvel://docs/index" in [page["uri"] for page in client.request("resources/list")["result"]["resources"]]
    (page,) = client.request("resources/read", uri="korvel://docs/index#top")["result"]["contents"]
    assert page["uri"] == "korvel://docs/index#top" and page["text"].startswith("# ")
    missing = "korvel://docs/../x"
    assert error_of(client.request("resources/read", uri=missing)) == (-32002, f"no page at {missing}")
    newer = serve()
    assert newer.initialize(version="2099-01-01")["protocolVersion"] == "2026-07-28"
    assert error_of(newer.request("resources/read", uri=missing))[0] == -32602
