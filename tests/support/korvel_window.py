"""The real executable on a desktop of its own: `desktop.start(file)` gives a window to type and click in."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import zstandard


def wait_for(condition, what, timeout=60):
    """Returns the first true value of `condition()`."""
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.01)
    return value


def read_project(path):
    """The record in a project file."""
    stream = zstandard.ZstdDecompressor().decompressobj()
    text = stream.decompress(Path(path).read_bytes())
    assert stream.eof and not stream.unused_data
    return json.loads(text)


class Desktop:
    """An X server with a window manager, and a network namespace, in which no other Korvel is the running one."""

    def __init__(self, executable):
        self.executable = executable
        self.folder = Path(tempfile.mkdtemp(prefix="korvel-desktop-"))
        self.processes = []
        self.env = {}
        server = self._spawn(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.PIPE,
        )
        self.env["DISPLAY"] = ":" + server.stdout.readline().decode().strip()
        self._spawn(["openbox"])
        wait_for(lambda: "Openbox" in self.run("wmctrl", "-m"), "the window manager")
        self.prefix = self._private_network()

    def _spawn(self, command, **options):
        options = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, **options}
        self.processes.append(subprocess.Popen(list(map(str, command)), env={**os.environ, **self.env}, **options))
        return self.processes[-1]

    def _private_network(self):
        """The command prefix that enters the namespace; empty where the system allows none."""
        holder = self._spawn(
            ["unshare", "--map-current-user", "--net", "sh", "-c", "echo ready; exec cat"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
        )
        if not holder.stdout.readline():
            return []
        return ["nsenter", f"--target={holder.pid}", "--user", "--net", "--preserve-credentials"]

    def run(self, *command):
        """Runs a tool on this desktop and returns what it printed."""
        environment = {**os.environ, **self.env}
        return subprocess.run(list(map(str, command)), env=environment, capture_output=True, text=True).stdout

    def launch(self, *arguments, **options):
        """Starts the executable without waiting for a window."""
        return self._spawn([*self.prefix, self.executable, *arguments], **options)

    def start(self, *arguments):
        """Starts the executable and waits for its main window."""
        output = self.folder / f"output-{len(self.processes)}"
        with open(output, "wb") as file:
            return Window(self, self.launch(*arguments, stderr=file), output)

    def answer_file_dialogs(self, path):
        """From now on every file dialog of a window that is started gives this path."""
        dialog = self.folder / "zenity"
        dialog.write_text(f"#!/bin/sh\necho '{path}'\n")
        dialog.chmod(0o755)
        self.env["PATH"] = f"{self.folder}:{os.environ['PATH']}"

    def windows(self):
        """The ids of the windows that are shown, by title."""
        rows = (line.split(None, 3) for line in self.run("wmctrl", "-l").splitlines())
        return {row[3]: int(row[0], 16) for row in rows if len(row) == 4}

    def close(self):
        server, *clients = self.processes
        for client in clients:
            client.kill()
            client.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Window:
    """One run of the executable. Actions go to the window of the given title; positions are pixels inside it."""

    MAIN = "Korvel"

    def __init__(self, desktop, process, output):
        self.desktop = desktop
        self.process = process
        self.output = output
        self.id()

    def log(self):
        return self.output.read_text(errors="replace")

    def wait_for_log(self, text, count=1):
        wait_for(lambda: self.log().count(text) >= count, f"{text!r} in the log")

    def id(self, title=MAIN):
        """Waits for a window to appear."""

        def find():
            assert self.process.poll() is None, self.log()
            return self.desktop.windows().get(title)

        return wait_for(find, f"the window {title!r}")

    def key(self, *keys, title=MAIN):
        """Presses keys as xdotool names them: "ctrl+s", "Return"."""
        self.desktop.run("xdotool", "windowactivate", "--sync", self.id(title), "key", *keys)

    def type(self, text, title=MAIN):
        self.desktop.run("xdotool", "windowactivate", "--sync", self.id(title), "type", text)

    def click(self, x, y, title=MAIN):
        window = self.id(title)
        self.desktop.run(
            "xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window, x, y, "click", 1
        )

    def screenshot(self, path, title=MAIN):
        from PIL import ImageGrab

        self.id(title)
        ImageGrab.grab(xdisplay=self.desktop.env["DISPLAY"]).save(path)

    def close(self, title=MAIN):
        """Uses the close button."""
        self.desktop.run("wmctrl", "-i", "-c", self.id(title))

    def wait_for_exit(self):
        assert self.process.wait(timeout=60) == 0, self.log()

    def quit(self):
        """Closes the main window, which must not ask anything."""
        self.close()
        self.wait_for_exit()

    def kill(self):
        """Ends the process as a crash would."""
        self.process.kill()
        self.process.wait()
        wait_for(lambda: self.MAIN not in self.desktop.windows(), "the window to go")
