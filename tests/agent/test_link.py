"""The link between `korvel --mcp` and the real window."""

import json
import os
import signal
import socket
import stat
import struct
import subprocess

from support.korvel_window import Window, pause, read_project, scaled, wait_for
from support.mcp_client import PIPES, McpClient, connect

# Where the buttons lie under a question and a path of one line each.
ALLOW = (405, 487)
REFUSE = (485, 487)


def exchange(path, line):
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(str(path))
        connection.sendall(line)
        return connection.makefile().readline()


def window_listens(path):
    """Whether a window listens at the assistant's socket, as the server tests it: a connection that sends nothing."""
    with socket.socket(socket.AF_UNIX) as connection:
        return connection.connect_ex(str(path)) == 0


def listening_process(path):
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(str(path))
        return struct.unpack("3i", connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]


def test_the_socket_is_private_and_refuses_garbage(desktop, home):
    folder = home / "run" / "korvel"
    display = desktop.env["DISPLAY"].lstrip(":")
    path = folder / f"assistant-x11-{display}.sock"
    desktop.start().kill()  # Leaves its sockets behind.
    desktop.start()
    assert stat.S_IMODE(folder.stat().st_mode) == 0o700
    for socket_file in (path, folder / f"instance-x11-{display}.sock"):
        assert stat.S_IMODE(socket_file.stat().st_mode) == 0o600, socket_file

    for line, reason in [
        (b"hello\n", "The request could not be read: "),
        (b'{"protocol":1,"client":"x"}\n', "The request could not be read: missing field `tool`."),
        (b'{"protocol":2,"client":"x","tool":"undo"}\n', "This Korvel window and the assistant's Korvel are not the"),
        (b'[1,"x","get_Status"]\n', "Korvel has no tool named get_Status."),
        (b"\xff\n", "The request could not be read: it is not valid UTF-8."),
    ]:
        assert json.loads(exchange(path, line))["reason"].startswith(reason)
    assert exchange(path, b'[1,"x","get_status"]\n').startswith('{"reply":"ok","text":"# Korvel status\\n')


def test_the_server_finds_the_window_of_its_own_display(desktop, home, tmp_path, build_dir):
    window = desktop.start()
    # As an assistant's client starts it from the desktop: no socket named, not a test run.
    environment = {**os.environ, **desktop.env}
    del environment["KORVEL_TEST_RUN"]
    same = McpClient(subprocess.Popen([build_dir / "korvel", "--mcp"], env=environment, **PIPES))
    same.initialize()
    assert "# Korvel status\n" in same.ok("get_status")
    assert same.close() == (0, "")

    # On another display, neither the server nor a second start reaches this window: each would open its own,
    # which cannot show there.
    elsewhere = environment | {"DISPLAY": ":424242"}
    other = McpClient(subprocess.Popen([build_dir / "korvel", "--mcp"], env=elsewhere, **PIPES))
    other.initialize()
    assert other.refused("get_status").startswith("Korvel could not be opened: its window ended at once")
    # Started outside the desktop's namespaces, it would outlive the test.
    assert other.close()[0] == 0
    project = tmp_path / "elsewhere.kvl"
    project.write_text("{}")
    started = subprocess.run([build_dir / "korvel", project], env=elsewhere, capture_output=True, timeout=scaled(60))
    assert started.returncode != 0
    assert "Received project path" not in window.log()
    window.quit()


def test_the_first_call_opens_a_window_that_outlives_the_server(desktop, home):
    path = desktop.env["KORVEL_LIVE"] = str(home / "live.sock")
    client = connect(desktop)
    assert "- Project: not saved yet\n" in client.ok("get_status")
    window = listening_process(path)
    try:
        assert client.ok("get_project").startswith("# Project\n")
        assert client.close() == (0, "korvel --mcp: opening Korvel\n")
        assert listening_process(path) == window
    finally:
        os.kill(window, signal.SIGKILL)


def test_a_call_made_as_the_window_starts_reaches_that_window_and_opens_no_other(desktop, home):
    path = desktop.env["KORVEL_LIVE"] = str(home / "live.sock")
    # As an assistant started together with the window: it calls as soon as the window listens for it, which it does
    # once it is the one of its display, without waiting for it to show.
    starting = desktop.launch()
    wait_for(lambda: window_listens(path), "the window to listen for the assistant")
    client = McpClient(desktop.launch("--mcp", **PIPES))
    client.initialize()
    assert "# Korvel status\n" in client.ok("get_status")
    assert listening_process(path) == starting.pid
    # The server says so when it opens a window; here it had none to open.
    assert client.close() == (0, "")
    Window(desktop, starting, starting.output).quit()


def test_a_click_decides_a_question(assistant, home):
    taken = home / "a.kvl"
    taken.write_text("precious")

    def save_and_click(button):
        asked = assistant.window.log().count("asks save_project")
        call = assistant.start("save_project", path=taken)
        assistant.window.wait_for_log("asks save_project", count=asked + 1)
        assert "waiting for the user's answer" in assistant.refused("save_project", path=taken)
        assistant.window.click(*button)
        return assistant.finish(call)

    assert save_and_click(REFUSE) == (False, "The user refused.")
    assert taken.read_text() == "precious"
    assert save_and_click(ALLOW) == (True, f"Saved: {taken}")
    assert read_project(taken)["n_speakers"] == 1


def request_line(tool, params, client="Claude"):
    return (json.dumps({"protocol": 1, "client": client, "tool": tool, "params": params}) + "\n").encode()


def test_a_question_whose_client_leaves_is_taken_down_and_what_it_asked_is_not_done(assistant, desktop, home):
    taken = home / "a.kvl"
    taken.write_text("precious")
    window = assistant.window
    with socket.socket(socket.AF_UNIX) as leaving:
        leaving.connect(desktop.env["KORVEL_LIVE"])
        leaving.sendall(request_line("save_project", {"path": str(taken)}, client="Leaving"))
        window.wait_for_log("Leaving asks save_project")
        # Its question holds the others' back while its client waits for the answer.
        assert "waiting for the user's answer" in assistant.refused("save_project", path=taken)
    window.wait_for_log("Leaving withdrew its request: its question is taken down")

    # The next client's question is asked in its place, and the one withdrawn is never carried out.
    asked = window.log().count("asks save_project")
    call = assistant.start("save_project", path=taken)
    window.wait_for_log("asks save_project", count=asked + 1)
    window.click(*REFUSE)
    assert assistant.finish(call) == (False, "The user refused.")
    assert taken.read_text() == "precious"


def test_a_client_is_connected_while_its_server_runs_whether_it_closes_or_is_killed(assistant, desktop):
    window = assistant.window
    gone = "[assistant] Claude's process has ended: it is no longer shown as connected"
    assistant.ok("get_status")
    assert assistant.close()[0] == 0
    window.wait_for_log(gone)

    vanishing = connect(desktop, window)
    vanishing.ok("get_status")
    pause(1)
    assert window.log().count(gone) == 1, "its server still runs"
    vanishing.process.kill()
    vanishing.process.wait()
    window.wait_for_log(gone, count=2)


def test_parameters_that_are_not_a_map_are_refused_through_the_windows_socket_and_nothing_is_saved(
    assistant, desktop, home
):
    taken = home / "a.kvl"
    assert assistant.ok("save_project", path=taken) == f"Saved: {taken}"
    assistant.ok("set_driver", driver=1, gain_db=-2)
    saved = taken.read_bytes()

    def save(params):
        return json.loads(exchange(desktop.env["KORVEL_LIVE"], request_line("save_project", params)))

    for params in ["x", 1, ["path"]]:
        refusal = save(params)
        assert refusal["reply"] == "refused" and refusal["reason"].startswith(
            "failed to deserialize parameters: invalid type: "
        ), (params, refusal)
        assert refusal["reason"].endswith(", expected a map"), refusal
    assert taken.read_bytes() == saved
    # Given as a map, the same request saves: the ones above were refused for their parameters alone.
    assert save({}) == {"reply": "ok", "text": f"Saved: {taken}"}
    assert read_project(taken)["speakers"][0]["gain"] == -2


def plain_type(schema):
    """The one JSON type that a parameter takes besides null, if it takes one."""
    kinds = schema.get("type")
    kinds = [kinds] if isinstance(kinds, str) else [kind for kind in kinds or [] if kind != "null"]
    return kinds[0] if len(kinds) == 1 else None


def wrongly_typed_calls(tools, count=50):
    """Calls that each give one argument of another type than its tool's schema says, a tool's first argument of a
    plain type first, then its second, and so on."""
    wrong = {"number": "x", "integer": "x", "boolean": "maybe", "string": 5, "array": "x", "object": "x"}
    typed = [
        [(key, wrong[plain_type(schema)]) for key, schema in tool["inputSchema"].get("properties", {}).items()
         if plain_type(schema) in wrong]
        for tool in tools
    ]
    calls = []
    for rank in range(max(map(len, typed))):
        calls += [(tool["name"], dict([keys[rank]])) for tool, keys in zip(tools, typed) if rank < len(keys)]
    return calls[:count]


def test_the_windows_socket_and_the_mcp_server_answer_wrongly_typed_calls_alike(assistant, desktop):
    calls = wrongly_typed_calls(assistant.request("tools/list")["result"]["tools"])
    assert len(calls) == 50
    for tool, arguments in calls:
        through_mcp = assistant.refused(tool, **arguments)
        line = json.dumps({"protocol": 1, "client": "Claude", "tool": tool, "params": arguments}) + "\n"
        through_socket = json.loads(exchange(desktop.env["KORVEL_LIVE"], line.encode()))
        assert through_socket.get("reason") == through_mcp, (tool, arguments, through_socket)


def test_every_tool_refuses_a_key_that_it_does_not_take_and_a_fraction_for_a_count_on_both_roads(assistant, desktop):
    def both_roads(tool, arguments):
        through_mcp = assistant.refused(tool, **arguments)
        line = json.dumps({"protocol": 1, "client": "Claude", "tool": tool, "params": arguments}) + "\n"
        through_socket = json.loads(exchange(desktop.env["KORVEL_LIVE"], line.encode()))
        assert through_socket.get("reason") == through_mcp, (tool, arguments, through_socket)
        return through_mcp

    tools = assistant.request("tools/list")["result"]["tools"]
    assert len(tools) >= 74
    counts = 0
    for tool in tools:
        schema = tool["inputSchema"]
        assert schema["additionalProperties"] is False, tool["name"]
        reason = both_roads(tool["name"], {"zz_not_a_key": 1})
        assert reason.startswith("failed to deserialize parameters: unknown field `zz_not_a_key`, expected "), reason
        assert all(f"`{key}`" in reason for key in schema.get("properties", {})), reason
        for key, property in schema.get("properties", {}).items():
            if plain_type(property) == "integer":
                counts += 1
                reason = both_roads(tool["name"], {key: 2.5})
                assert reason.startswith(f"failed to deserialize parameters: `{key}`: invalid "), reason
                assert "floating point `2.5`" in reason, reason
    assert counts >= 40


def test_a_hundred_calls_at_once_through_one_server_are_each_answered_with_a_reason(assistant):
    numbers = [assistant.start("redo") for _ in range(100)]
    reasons = {assistant.finish(number, timeout=scaled(300)) for number in numbers}
    busy = "Korvel is already answering 64 requests: try again once they are answered."
    assert reasons <= {(False, "There is nothing to redo."), (False, busy)}, reasons
    assert (False, "There is nothing to redo.") in reasons
