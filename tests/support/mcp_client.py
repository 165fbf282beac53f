"""A client of `korvel --mcp`. With the fixture `assistant`, `assistant.ok("get_driver", driver=1)` drives a window."""

import itertools
import json
import queue
import socket
import subprocess
import threading

from support.korvel_window import scaled, wait_for

PIPES = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE, "stderr": subprocess.PIPE}


class McpClient:
    """Speaks to a server process that was started with `PIPES`. `window` is the one that it drives, if known."""

    def __init__(self, process, window=None):
        self.process = process
        self.window = window
        self.notifications = []
        self._ids = itertools.count(1)
        self._responses = {}
        self._lines = queue.Queue()
        threading.Thread(target=lambda: list(map(self._lines.put, process.stdout)), daemon=True).start()

    def initialize(self, version="2025-06-18", **client):
        """Shakes hands, and returns what the server says of itself."""
        client = {"name": "Claude", "version": "1", **client}
        info = self.request("initialize", protocolVersion=version, capabilities={}, clientInfo=client)["result"]
        self.notify("notifications/initialized")
        return info

    def write(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def notify(self, method, /, **params):
        self.write(json.dumps({"jsonrpc": "2.0", "method": method, "params": params}))

    def send(self, method, /, **params):
        """Sends a request without waiting, and returns its id."""
        number = next(self._ids)
        self.write(json.dumps({"jsonrpc": "2.0", "id": number, "method": method, "params": params}, default=str))
        return number

    def receive(self, timeout=120):
        """Takes in the next message, waiting at most `timeout` seconds of an idle machine (see `scaled`)."""
        message = json.loads(self._lines.get(timeout=scaled(timeout)))
        assert message["jsonrpc"] == "2.0"
        if "id" in message:
            self._responses[message["id"]] = message
        else:
            self.notifications.append(message)
        return message

    def response(self, number, timeout=120):
        while number not in self._responses:
            self.receive(timeout)
        return self._responses.pop(number)

    def request(self, method, /, **params):
        """The whole response, with its "result" or its "error"."""
        return self.response(self.send(method, **params))

    def start(self, tool, /, **arguments):
        """Calls a tool without waiting, as for one that asks the user; `finish` takes what this returns."""
        return self.send("tools/call", name=tool, arguments=arguments)

    def finish(self, number, timeout=120):
        """Whether the tool succeeded, and its text."""
        response = self.response(number, timeout)
        assert "result" in response, response
        (item,) = response["result"]["content"]
        return not response["result"]["isError"], item["text"]

    def ok(self, tool, /, **arguments):
        """The text of a tool that must succeed. A window still reading a file asks to be called again once it is
        done, as a busy machine makes it more likely: it is, until the reading ends."""

        def answered():
            succeeded, text = self.finish(self.start(tool, **arguments))
            return None if not succeeded and text.startswith(STILL_READING) else (succeeded, text)

        succeeded, text = wait_for(answered, f"the window to finish reading before {tool}")
        assert succeeded, f"{tool}: {text}{HANDED_OVER if OPENED_WINDOW_ENDED in text else ''}"
        return text

    def refused(self, tool, /, **arguments):
        """The reason of a tool that must be refused."""
        succeeded, text = self.finish(self.start(tool, **arguments))
        assert not succeeded, f"{tool}: {text}"
        return text

    def close(self):
        """Ends the input, and returns the exit status and the error output."""
        self.process.stdin.close()
        return self.process.wait(timeout=scaled(60)), self.process.stderr.read().decode()


# How a window that is still reading a file refuses a tool, in English and in French, before the file's name.
STILL_READING = ("Korvel is still reading ", "Korvel lit encore ")

# What the server says when the window that it opened ended before it listened, and what that means with status 0.
OPENED_WINDOW_ENDED = "its window ended at once, with status 0"
HANDED_OVER = (
    "\n(a window ends at once with status 0 when it hands its start over to another Korvel window of its user and "
    "display, which has not listened for the assistant yet or listens on another socket)"
)


def listens(path):
    """Whether a program accepts connections on the socket file."""
    with socket.socket(socket.AF_UNIX) as connection:
        try:
            connection.connect(str(path))
        except OSError:
            return False
    return True


def connect(desktop, window=None):
    """An initialised client on a desktop; start the window after `desktop.env` has its KORVEL_LIVE. A window that is
    given is waited for until it listens there: until then a call would open another, which hands its start over to
    the first and ends."""
    if window and (path := desktop.env.get("KORVEL_LIVE")):
        wait_for(lambda: window.check_running() or listens(path), "the window to listen for the assistant")
    client = McpClient(desktop.launch("--mcp", **PIPES), window)
    client.initialize()
    return client


def start_with_window(desktop, *arguments):
    """Starts a window with these arguments, and a client that drives it."""
    desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
    return connect(desktop, desktop.start(*arguments))
