"""`korvel --mcp` without a display, against a stand-in for the window's socket. Each revision of the protocol that it
says it speaks is met by the protocol's reference client pinned to it, and answered with what that revision defines."""

import json
import os
import queue
import socket
import subprocess
import threading
from pathlib import Path

import jsonschema
import pytest
from support.mcp_client import PIPES, McpClient
from support.korvel_window import scaled


@pytest.fixture
def serve(build_dir, home):
    """Starts servers, with further environment variables."""
    processes = []

    def start(cwd=None, **variables):
        environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment |= variables
        processes.append(subprocess.Popen([build_dir / "korvel", "--mcp"], env=environment, cwd=cwd, **PIPES))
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


REGISTERED_FORMATS = {
    *("date-time", "date", "time", "duration", "email", "idn-email", "hostname", "idn-hostname", "ipv4", "ipv6"),
    *("uri", "uri-reference", "iri", "iri-reference", "uuid", "uri-template", "json-pointer", "relative-json-pointer"),
    "regex",
}


def as_list(value):
    return value if isinstance(value, list) else [value]


def subschemas(schema):
    """The schema and every schema within it."""
    yield schema
    for key in ("properties", "$defs"):
        for inner in schema.get(key, {}).values():
            yield from subschemas(inner)
    for key in ("items", "additionalProperties"):
        if isinstance(schema.get(key), dict):
            yield from subschemas(schema[key])
    for inner in schema.get("anyOf", []):
        yield from subschemas(inner)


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
        # Strict validators refuse formats that JSON Schema does not register; integers say their width by a range.
        for schema in subschemas(tool["inputSchema"]):
            assert schema.get("format", "date-time") in REGISTERED_FORMATS, (tool["name"], schema)
            # An integer of a fixed width says it by a range; a count's range is the tool's, in its description.
            if "integer" in as_list(schema.get("type")):
                assert ("minimum" in schema) == ("maximum" in schema), (tool["name"], schema)
        # Every key that a tool takes is listed, and it takes no other, at any depth.
        for schema in subschemas(tool["inputSchema"]):
            if "object" in as_list(schema.get("type")) and "properties" in schema:
                assert schema.get("additionalProperties") is False, (tool["name"], schema)
    rate = tools[names.index("set_audio_setup")]["inputSchema"]["properties"]["sample_rate_hz"]
    assert (rate["minimum"], rate["maximum"]) == (0, 4294967295), rate
    status = tools[names.index("get_status")]
    assert status["inputSchema"] == {"type": "object", "properties": {}, "additionalProperties": False}
    assert status["annotations"] == {"title": "Status", "readOnlyHint": True, "openWorldHint": False}

    assert client.refused("get_status") == "Korvel's window cannot be reached from here (a test run)."
    assert client.close() == (0, "")
    assert not [path for path in home.rglob("*") if path.is_file()]


@pytest.mark.parametrize("extra", ["x.kvl", "--bogus", "--mcp"])
def test_what_follows_the_servers_argument_is_not_read(build_dir, home, extra):
    """As the manual page says: `--mcp` comes first, and the arguments after it open nothing and change nothing."""
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    process = subprocess.Popen([build_dir / "korvel", "--mcp", extra], env=environment, **PIPES)
    client = McpClient(process)
    try:
        assert client.initialize()["serverInfo"]["name"] == "korvel"
        assert client.refused("get_status") == "Korvel's window cannot be reached from here (a test run)."
        assert client.close() == (0, "")
    finally:
        process.kill()
        process.wait()


def test_input_that_ends_before_the_handshake_is_a_failure(serve):
    status, errors = serve().close()
    assert status == 1 and errors.startswith("korvel --mcp: ") and errors.count("\n") == 1


def test_nothing_but_a_ping_comes_before_the_handshake(serve, window):
    client = serve(KORVEL_LIVE=window.path)
    before = (-32600, "the first request must be initialize")
    assert error_of(client.request("tools/call", name="get_status", arguments={})) == before
    assert error_of(client.request("tools/list")) == before
    assert client.request("ping")["result"] == {}
    client.initialize()
    assert client.request("tools/list")["result"]["tools"]
    window.listener.setblocking(False)
    with pytest.raises(BlockingIOError):
        window.listener.accept()


def test_bad_requests_are_errors_and_reach_no_window(client, window):
    assert error_of(client.request("tools/call", name="get_Status", arguments={})) == (-32602, "tool not found")
    # Arguments that do not read are the tool's result, for the model to correct its call.
    prefix = "failed to deserialize parameters: "
    for name, arguments, message in [
        ("get_driver", {"Driver": 1}, prefix + "unknown field `Driver`, expected `driver`"),
        ("get_driver", {}, prefix + "missing field `driver`"),
        ("get_response", {"f_min": "20"}, prefix + '`f_min`: invalid type: string "20", expected f64'),
        ("set_audio_setup", {"sample_rate_hz": -1}, prefix + "`sample_rate_hz`: invalid value: integer `-1`, expected u32"),
        ("get_response", {"unknown": []}, prefix + "unknown field `unknown`, expected one of `of`, `driver`, `stage`, "
         "`f_min`, `f_max` or `points_per_octave`"),
        ("undo", {"x": 1}, prefix + "unknown field `x`, expected no arguments at all"),
    ]:
        assert client.finish(client.start(name, **arguments)) == (False, message)
    assert error_of(client.request("logging/setLevel")) == (-32601, "logging/setLevel")
    # A long value that the server itself refuses is quoted by its start.
    long = "x" * 300_000
    excerpt = "x" * 200 + "\u2026 (300000 characters in all)"
    assert error_of(client.request(long)) == (-32601, excerpt)
    assert error_of(client.request("prompts/get", name=long)) == (-32602, f"no prompt called {excerpt}")
    assert error_of(client.request("resources/read", uri=long)) == (-32002, f"no page at {excerpt}")
    for line, code in [("{", -32700), ("[" * 100_000, -32700), ("7", -32600)]:
        client.write(line)
        assert client.receive()["error"]["code"] == code

    window.listener.setblocking(False)
    with pytest.raises(BlockingIOError):
        window.listener.accept()


def test_the_servers_own_errors_write_out_the_clients_control_and_bidirectional_characters(client):
    hostile = "a\u202eb\x1b[2J"
    errors = [
        client.request(hostile),
        client.request("prompts/get", name=hostile),
        client.request("resources/read", uri=hostile),
    ]
    # A key given twice, and a token that stops the parser, are quoted in the reason.
    for line in ['{"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "undo", "arguments": '
                 '{"%s": 1, "%s": 2}}}' % ((json.dumps(hostile)[1:-1],) * 2),
                 '{"jsonrpc": "2.0", "id": 2, "method": "%s"}' % hostile]:
        client.write(line)
        errors.append(client.receive())
    messages = [error_of(response)[1] for response in errors]
    assert "duplicate field" in messages[3]
    for message in messages:
        assert not any(character in message for character in "\x1b\u202e"), message
        assert "\\u{1b}" in message or "\\u{202e}" in message, message


def resolved(schema, definitions):
    """The schema that a reference or a nullable choice stands for."""
    if "$ref" in schema:
        return definitions[schema["$ref"].rsplit("/", 1)[1]]
    for option in schema.get("anyOf", []):
        if option.get("type") != "null":
            return resolved(option, definitions)
    return schema


def type_of(schema):
    return next((kind for kind in as_list(schema.get("type", [])) if kind != "null"), None)


def sample(schema, definitions):
    """A value that the schema takes: an object with its required members only."""
    schema = resolved(schema, definitions)
    kind = type_of(schema)
    if kind == "object":
        return {key: sample(schema["properties"][key], definitions) for key in schema.get("required", [])}
    return {"array": [], "integer": schema.get("minimum", 1), "number": 1, "string": "x", "boolean": True}.get(kind, 1)


def with_each_integer(schema, definitions, value, path=""):
    """For every integer that the schema holds at any depth: its path as errors name it, and a value of the schema
    with that integer made by `value` from the integer's schema."""
    schema = resolved(schema, definitions)
    kind = type_of(schema)
    if kind == "integer":
        yield path, value(schema)
    elif kind == "array":
        for inner, item in with_each_integer(schema["items"], definitions, value, f"{path}[0]"):
            yield inner, [item]
    elif kind == "object":
        for key, member_schema in schema.get("properties", {}).items():
            member_path = f"{path}.{key}" if path else key
            for inner, member in with_each_integer(member_schema, definitions, value, member_path):
                yield inner, {**sample(schema, definitions), key: member}


def test_every_integer_argument_takes_a_whole_number_written_with_a_fraction(client, window):
    """From the tools that the server lists: each integer of each tool, at any depth, sent as 1.0 beside a key that no
    tool takes, which is refused for itself (so nothing changes); and sent as 1.5, which is refused, quoted."""
    prefix = "failed to deserialize parameters: "
    seen = 0
    for tool in client.request("tools/list")["result"]["tools"]:
        schema = tool["inputSchema"]
        definitions = schema.get("$defs", {})
        # A value that the integer's range holds, whatever it is.
        lowest = lambda integer: max(integer.get("minimum", 1), min(1, integer.get("maximum", 1)))
        for path, arguments in with_each_integer(schema, definitions, lambda integer: float(lowest(integer))):
            seen += 1
            succeeded, text = client.finish(client.start(tool["name"], **arguments, zz_not_a_key=1))
            assert not succeeded and text.startswith(f"{prefix}unknown field `zz_not_a_key`, expected "), (
                tool["name"], path, text)
        for path, arguments in with_each_integer(schema, definitions, lambda integer: lowest(integer) + 0.5):
            half = f"{float(arguments_value(arguments, path))}"
            succeeded, text = client.finish(client.start(tool["name"], **arguments))
            assert not succeeded and text.startswith(f"{prefix}`{path}`: invalid value: floating point `{half}`, "), (
                tool["name"], path, text)
    # Counts, lengths in taps, angles, channels, presets, outputs, baud rates...
    assert seen >= 60
    window.listener.setblocking(False)
    with pytest.raises(BlockingIOError):
        window.listener.accept()


def arguments_value(arguments, path):
    """The value at a path of `with_each_integer`."""
    value = arguments
    for part in path.replace("[0]", ".[0]").split("."):
        value = value[0] if part == "[0]" else value[part]
    return value


def test_calls_are_forwarded_and_answered_in_any_order(client, window):
    first = client.start("get_response", f_min=100)
    waiting, line = window.next_request()
    params = '{"driver":null,"f_max":null,"f_min":100.0,"of":null,"points_per_octave":null,"stage":null}'
    folder = json.dumps(os.getcwd(), ensure_ascii=False)
    assert line == f'{{"protocol":1,"client":"Claude Code","tool":"get_response","params":{params},"folder":{folder}}}\n'

    second = client.start("undo")
    connection, line = window.next_request()
    assert json.loads(line)["params"] is None
    connection.sendall(b'{"reason":"The user refused.","reply":"refused"}\n')
    assert client.finish(second) == (False, "The user refused.")

    waiting.sendall('{"reply":"ok","text":"β\\n"}'.encode())
    waiting.close()
    succeeded, text = client.finish(first)
    assert succeeded and text == "β\n"

    third = client.start("undo")
    window.next_request()[0].close()
    succeeded, text = client.finish(third)
    assert not succeeded and text.startswith("Korvel did not answer: ")


def test_envelopes_that_the_protocol_forbids_are_invalid_requests(client, window):
    for line, id in [
        ('{"jsonrpc":"2.0","id":null,"method":"ping"}', None),
        ('{"jsonrpc":"2.0","id":1.5,"method":"ping"}', None),
        ('{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', None),
        ('{"id":7,"method":"ping"}', 7),
        ('{"jsonrpc":"1.0","id":8,"method":"ping"}', 8),
        ('{"jsonrpc":"2.0","id":9,"method":"ping","params":"x"}', 9),
    ]:
        client.write(line)
        response = client.receive()
        assert (response["id"], response["error"]["code"]) == (id, -32600), line
    for arguments in ['"x"', "[]", "1"]:
        client.write(f'{{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{{"name":"undo","arguments":{arguments}}}}}')
        assert error_of(client.receive()) == (-32602, "arguments must be an object"), arguments
    window.listener.setblocking(False)
    with pytest.raises(BlockingIOError):
        window.listener.accept()


def peak_memory_bytes(process):
    status = Path(f"/proc/{process.pid}/status").read_text()
    (line,) = [line for line in status.splitlines() if line.startswith("VmHWM:")]
    return int(line.split()[1]) * 1024


def test_a_line_longer_than_the_windows_socket_takes_is_refused_within_bounded_memory(client):
    client.process.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"')
    piece = b"x" * (1 << 20)
    for _ in range(256):
        client.process.stdin.write(piece)
    client.write('"}}')
    response = client.receive()
    assert (response["id"], *error_of(response)) == (1, -32600, "the line is longer than 16777216 bytes")
    assert client.request("ping")["result"] == {}
    assert peak_memory_bytes(client.process) < 200 << 20


def raw_call(id, arguments):
    return b'{"jsonrpc":"2.0","id":' + id + b',"method":"tools/call","params":{"name":"set_driver","arguments":' + arguments + b"}}"


# A name for each case, since a test's name reaches the environment of what it starts, which has a bound.
UNREAD_LINES = {
    "params nested too deep": (raw_call(b"21", b'{"driver":1,"name":' + b"[" * 250 + b"]" * 250 + b"}"), 21, -32602,
                               "params are nested deeper than 128 levels"),
    "a member nested too deep": (
        b'{"jsonrpc":"2.0","id":"deep","method":"ping","x":' + b'{"a":' * 300 + b"1" + b"}" * 300 + b"}", "deep",
        -32600, "the request is nested deeper than 128 levels"),
    "not UTF-8": (raw_call(b"22", b'{"driver":1,"name":"a\xff\xfe\xc3"}'), 22, -32600,
                  "the request is not valid UTF-8 text"),
    # The id need not come first.
    "not UTF-8 before the id": (b'{"jsonrpc":"2.0","method":"tools/call","params":{"name":"\xff"},"id":23}', 23,
                                -32600, "the request is not valid UTF-8 text"),
    "20 MB": (raw_call(b"24", b'{"driver":1,"name":"' + b"x" * (20 << 20) + b'"}'), 24, -32600,
              "the line is longer than 16777216 bytes"),
    "not JSON": (b'{"jsonrpc":"2.0","id":25,"method":"ping",}', 25, -32700, None),
    # Without an id that a client can match, the error has none either.
    "an id that is no id": (b'{"jsonrpc":"2.0","id":[1],"method":"ping","x":' + b"[" * 200 + b"]" * 200 + b"}", None,
                            -32700, "recursion limit exceeded"),
    "two ids": (b'{"jsonrpc":"2.0","id":1,"id":2,"method":"\xff"}', None, -32700,
                "the request is not valid UTF-8 text"),
}


@pytest.mark.parametrize("case", UNREAD_LINES)
def test_a_line_that_cannot_be_read_whole_is_answered_to_the_id_that_it_gives(client, window, case):
    """A client matches an answer by its id, and waits for its own: each is answered with it, and the next call too."""
    line, id, code, message = UNREAD_LINES[case]
    client.process.stdin.write(line + b"\n")
    client.process.stdin.flush()
    response = client.receive()
    assert (response["id"], response["error"]["code"]) == (id, code), response
    assert message is None or response["error"]["message"] == message
    assert client.request("ping")["result"] == {}
    window.listener.setblocking(False)
    with pytest.raises(BlockingIOError):
        window.listener.accept()


def test_a_cancelled_call_withdraws_its_request_from_the_window(client, window):
    number = client.start("save_project", path="/tmp/a.kvl")
    connection, _ = window.next_request()
    client.notify("notifications/cancelled", requestId=number, reason="the user pressed Escape")
    connection.settimeout(30)
    assert connection.recv(100) == b""


def test_each_call_carries_the_folder_that_the_client_works_in(serve, window, home):
    """The window takes the client's relative paths in that folder, which it cannot see otherwise."""
    work = home / "work é"
    work.mkdir()
    client = serve(cwd=work, KORVEL_LIVE=window.path)
    client.initialize()
    client.start("save_project", path="box.kvl")
    connection, line = window.next_request()
    request = json.loads(line)
    assert request["folder"] == str(work) and request["params"]["path"] == "box.kvl"
    connection.close()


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


@pytest.mark.parametrize(
    "display, program, said",
    [
        (None, None, "Korvel could not be opened: there is no display here to show its window on (neither "),
        (":0", "missing", "Korvel could not be opened: {home}/korvel: No such file or directory. If it was moved, "),
        (":0", "#!/bin/sh\nexit 3\n", "Korvel could not be opened: its window ended at once, with status 3. Start"),
    ],
)
def test_a_window_that_cannot_be_started_fails_the_call_at_once(serve, home, display, program, said):
    variables = {"KORVEL_LIVE": str(home / "none.sock")} | ({"DISPLAY": display} if display else {})
    if program:
        variables["APPIMAGE"] = str(home / "korvel")
        if program != "missing":
            (home / "korvel").write_text(program)
            (home / "korvel").chmod(0o755)
    client = serve(**variables)
    client.initialize()
    # Well before the 40 s that a window is given to open.
    succeeded, text = client.finish(client.start("get_status"), timeout=20)
    assert not succeeded and text.startswith(said.format(home=home)), text
    assert text.endswith("then try again.")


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
    assert newer.initialize(version="2099-01-01")["protocolVersion"] == "2025-11-25"
    assert error_of(newer.request("resources/read", uri=missing))[0] == -32002


# What a client of each revision sends in its handshake, as that revision's schema defines it.
HANDSHAKES = {
    "2024-11-05": {
        "capabilities": {"roots": {"listChanged": True}, "sampling": {}},
        "clientInfo": {"name": "client-2024", "version": "0.9.0"},
    },
    "2025-03-26": {
        "capabilities": {"roots": {"listChanged": True}, "sampling": {}},
        "clientInfo": {"name": "client-2025-03", "version": "1.8.0"},
    },
    "2025-06-18": {
        "capabilities": {"roots": {"listChanged": True}, "sampling": {}, "elicitation": {}},
        "clientInfo": {"name": "client-2025", "title": "A client", "version": "1.12.0"},
    },
    "2025-11-25": {
        "capabilities": {"roots": {"listChanged": True}, "sampling": {}, "elicitation": {"form": {}}},
        "clientInfo": {
            "name": "client-2025-11",
            "title": "A client",
            "version": "1.24.0",
            "description": "An assistant",
            "websiteUrl": "https://example.invalid/",
            "icons": [{"src": "https://example.invalid/icon.png", "mimeType": "image/png", "sizes": ["48x48"]}],
        },
    },
}

# The members that each revision's schema gives the objects of these answers: (required, allowed).
OLDEST = {
    "initialize": ({"protocolVersion", "capabilities", "serverInfo"}, {"instructions", "_meta"}),
    "serverInfo": ({"name", "version"}, set()),
    "tool": ({"name", "inputSchema"}, {"description"}),
    "prompt": ({"name"}, {"description", "arguments"}),
    "resource": ({"uri", "name"}, {"description", "mimeType", "annotations", "size"}),
    "progress": ({"progressToken", "progress"}, {"total"}),
}
ANNOTATED = {
    **OLDEST,
    "tool": ({"name", "inputSchema"}, {"description", "annotations"}),
    "progress": ({"progressToken", "progress"}, {"total", "message"}),
}
NEWER = {
    **OLDEST,
    "serverInfo": ({"name", "version"}, {"title"}),
    "tool": ({"name", "inputSchema"}, {"description", "title", "annotations", "outputSchema", "_meta"}),
    "prompt": ({"name"}, {"description", "arguments", "title", "_meta"}),
    "resource": ({"uri", "name"}, {"description", "mimeType", "annotations", "size", "title", "_meta"}),
    "progress": ({"progressToken", "progress"}, {"total", "message"}),
}
MEMBERS = {"2024-11-05": OLDEST, "2025-03-26": ANNOTATED, "2025-06-18": NEWER, "2025-11-25": NEWER}


def check(members, kind, value):
    required, allowed = members[kind]
    assert required <= value.keys() <= required | allowed, (kind, sorted(value))


def shake_hands(client, version):
    info = client.request("initialize", protocolVersion=version, **HANDSHAKES.get(version, HANDSHAKES["2025-11-25"]))
    client.notify("notifications/initialized")
    return info["result"]


SDK = Path(__file__).parent / "sdk"


def reference_client(build_dir, revision, **variables):
    """Starts the protocol's reference client on a server, pinned to a revision; `scripts/setup test` installs it."""
    if not (SDK / "node_modules").is_dir():
        message = f"the reference client is not installed in {SDK}: run scripts/setup test"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    process = subprocess.Popen(
        ["node", SDK / "conformance.mjs", build_dir / "korvel", revision],
        env=environment | variables,
        stdout=subprocess.PIPE,
        text=True,
    )
    events = queue.Queue()
    threading.Thread(target=lambda: list(map(events.put, process.stdout)), daemon=True).start()
    return process, lambda: json.loads(events.get(timeout=scaled(120)))


@pytest.mark.parametrize("version", sorted(HANDSHAKES))
def test_the_reference_client_of_each_revision_takes_every_answer(build_dir, window, version):
    """The client checks every answer against the schemas of its own; the members of each come from the revision."""
    process, next_event = reference_client(build_dir, version, KORVEL_LIVE=window.path)
    connection, line = window.next_request()
    assert json.loads(line)["tool"] == "undo"
    assert next_event() == {"event": "progress"}
    connection.sendall(b'{"reply":"ok","text":"done"}\n')
    report = next_event()
    assert process.wait(timeout=scaled(60)) == 0

    assert report["agreed"] == version and report["server"]["name"] == "korvel"
    assert report["tools"] == 74 and report["resources"] > 30
    assert report["prompts"] == ["check_project", "guide_me", "prepare_export"]
    assert report["page"] == "# " and report["prompt"] == "Check the project open in Korvel."
    # Every revision takes a tool's error as its result; the newest one asks it of arguments that do not read.
    (said,) = report["wrong_arguments"]["content"]
    assert report["wrong_arguments"]["isError"] and said["text"] == "failed to deserialize parameters: missing field `driver`"
    assert report["unknown_tool"]["code"] == -32602
    assert report["slow"] == {"content": [{"type": "text", "text": "done"}], "isError": False}

    members = MEMBERS[version]
    results = {message["method"]: message for message in report["received"] if "id" in message}
    check(members, "initialize", results["initialize"]["result"])
    check(members, "serverInfo", results["initialize"]["result"]["serverInfo"])
    assert results["initialize"]["result"]["capabilities"] == {"tools": {}, "prompts": {}, "resources": {}}
    for kind, method, key in [("tool", "tools/list", "tools"), ("prompt", "prompts/list", "prompts"),
                              ("resource", "resources/list", "resources")]:
        for value in results[method]["result"][key]:
            check(members, kind, value)
    (progress, *_) = [message for message in report["received"] if message["method"] == "notifications/progress"]
    check(members, "progress", progress["params"])


@pytest.mark.parametrize("asked", ["2024-10-07", "2026-07-28", "2099-01-01", "latest", ""])
def test_a_revision_that_it_does_not_speak_gets_the_newest_that_it_does(serve, asked):
    client = serve()
    assert shake_hands(client, asked)["protocolVersion"] == "2025-11-25"
    # Nothing of a later revision is answered as if it were spoken.
    assert client.request("server/discover")["error"]["code"] == -32601
    assert client.close() == (0, "")


def batch(client, *messages):
    """Sends messages as one batch, and returns the one array that answers it."""
    as_sent = [{"jsonrpc": "2.0", **message} if isinstance(message, dict) else message for message in messages]
    client.write(json.dumps(as_sent))
    return json.loads(client._lines.get(timeout=scaled(60)))


def test_the_revision_of_batches_answers_each_with_one_array(serve, window):
    client = serve(KORVEL_LIVE=window.path)
    shake_hands(client, "2025-03-26")
    answers = batch(
        client,
        {"id": "a", "method": "ping"},
        {"method": "notifications/initialized"},
        {"id": 7, "method": "tools/call", "params": {"name": "get_driver", "arguments": {}}},
        {"id": 8, "method": "initialize", "params": HANDSHAKES["2025-03-26"]},
        {"id": 9, "method": "no/such"},
        3,
    )
    assert all(answer["jsonrpc"] == "2.0" for answer in answers)
    by_id = {answer.get("id"): answer for answer in answers}
    assert len(answers) == 5 and by_id.keys() == {"a", 7, 8, 9, None}
    assert by_id["a"]["result"] == {}
    assert by_id[7]["result"]["isError"] is True
    assert by_id[8]["error"]["code"] == -32600 and by_id[9]["error"]["code"] == -32601
    assert by_id[None]["error"]["code"] == -32600

    # A call that the window answers later holds the array back until then; notifications alone get nothing.
    client.write(json.dumps([{"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "undo"}}]))
    connection, _ = window.next_request()
    connection.sendall(b'{"reply":"ok","text":"undone"}\n')
    (answer,) = json.loads(client._lines.get(timeout=scaled(60)))
    assert answer["id"] == 1 and answer["result"]["content"][0]["text"] == "undone"
    client.write(json.dumps([{"jsonrpc": "2.0", "method": "notifications/initialized"}]))
    assert client.request("ping")["result"] == {}
    assert error_of(batch(client)) == (-32600, "an empty batch")
    assert client.close() == (0, "")


@pytest.mark.parametrize("version", ["2024-11-05", "2025-06-18", "2025-11-25"])
def test_revisions_without_batches_refuse_them(serve, version):
    client = serve()
    shake_hands(client, version)
    (answer,) = [batch(client, {"id": 1, "method": "ping"})]
    assert error_of(answer) == (-32600, f"batches are not part of protocol revision {version}")
