"""The real executable on a desktop of its own: `desktop.start(file)` gives a window to type and click in.
What each program started there writes on its error output is kept in a file of the test's, `desktop.outputs`."""

import json
import os
import re
import shutil
import shlex
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import zstandard


def time_scale():
    """How many times longer than on an idle machine a program may now take: the load for each core, and at least 1.
    The tests' time limits and pauses are given for an idle machine, and scaled by this."""
    return max(1.0, os.getloadavg()[0] / os.cpu_count())


def scaled(seconds):
    """A time limit given for an idle machine, as long as the load now makes it."""
    return seconds * time_scale()


def pause(seconds):
    """Leaves the programs as long as they would take for something on an idle machine."""
    time.sleep(scaled(seconds))


def wait_for(condition, what, timeout=60):
    """Returns the first true value of `condition()`. The time limit is for an idle machine (see `scaled`); it grows
    with the load while the wait lasts, and never shrinks."""
    started = time.monotonic()
    limit = scaled(timeout)
    while not (value := condition()):
        limit = max(limit, scaled(timeout))
        assert time.monotonic() - started < limit, f"timed out waiting for {what} ({limit:.0f} s)"
        time.sleep(0.01)
    return value


def read_project(path):
    """The record in a project file."""
    stream = zstandard.ZstdDecompressor().decompressobj()
    text = stream.decompress(Path(path).read_bytes())
    assert stream.eof and not stream.unused_data
    return json.loads(text)


# The folders of a home that is not the user's, by the variable that names each, as `make_home` lays them out.
HOME_FOLDERS = {
    "XDG_CONFIG_HOME": "config",
    "XDG_DATA_HOME": "data",
    "XDG_STATE_HOME": "state",
    "XDG_CACHE_HOME": "cache",
    "XDG_RUNTIME_DIR": "run",
    "TMPDIR": "tmp",
}


def make_home(folder):
    """Makes the folders of a home in `folder`, and returns the variables that lead programs to them: HOME, the XDG
    folders and a temporary folder. Sockets, which fall back to the temporary folder, thus lie in the home too."""
    folder = Path(folder)
    folder.mkdir(mode=0o700, exist_ok=True)
    for name in HOME_FOLDERS.values():
        (folder / name).mkdir(mode=0o700, exist_ok=True)
    return {"HOME": str(folder)} | {variable: str(folder / name) for variable, name in HOME_FOLDERS.items()}


# What a start logs when it finds a window of its user on its display already running, and hands its file over to it.
HANDED_OVER = "[single_instance] Korvel is already running: handed over to its window"


def handover_reason(log):
    """Why a window that ended at once did so, when it handed its start over to another window."""
    if HANDED_OVER in log:
        return (
            "the window handed its start over to another Korvel window that holds the instance socket of its user and "
            "display, and ended: another window of the test's, or one of another desktop that shares its runtime "
            "folder and display number\n" + log[-5000:]
        )
    return None


# The first line of a report of the address, leak, thread or undefined-behaviour sanitizer.
SANITIZER_REPORT = re.compile(r"^(==\d+==)?(ERROR|WARNING): \w+Sanitizer|: runtime error: ", re.MULTILINE)


class Namespaces:
    """A user and a network namespace, held open by a process of their own, in which every program started has a
    mount namespace of its own. The programs there reach no network, so no other Korvel is the running one; and each
    has a /dev/shm of its own: the sound libraries keep a database there, and a program killed while it held its lock
    would leave every later program that lists the sound devices waiting on it.

    Given a folder of `x11_sockets`, the programs find their X server's socket there, in place of /tmp/.X11-unix, and
    the server started with `server_prefix` puts it there, where the system allows the server and the programs mount
    namespaces of their own. From a network namespace of their own, the programs cannot see the abstract socket by
    which the other programs reach the server, only its socket file. In the folder that all X servers share, another
    server that ends removes the file of its display number after it has freed that number, so it can remove the file
    of a server that has just taken the number: whose programs would then find no server. Where the system allows
    no such namespaces, the server's file lies in the shared folder, as it does for the rest of the machine.

    Whatever those programs start stays in the network namespace, however it is detached: a window that a start-up
    watcher relaunches, or one that an assistant's server opens. `close` ends every process there, so that none
    outlives its test, nor comes up later on an X server that has taken the same display number."""

    OWN_SHM = "mount -t tmpfs -o mode=1777 tmpfs /dev/shm"
    X11_SOCKETS = "/tmp/.X11-unix"

    def __init__(self, spawn=subprocess.Popen, home=None, spared=(), x11_sockets=None):
        self.home, self.spared = home, {os.getpid(), *spared}
        self.holder = spawn(
            ["unshare", "--map-current-user", "--net", "sh", "-c", "echo ready; exec cat"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
        )
        self.commands = []
        self.server_commands = []
        # The shell command that shows the server's socket to a program in a mount namespace of its own.
        self.socket_mount = None
        self.enter = []
        self.network = None
        if self.holder.stdout.readline():
            self.network = namespace_of(self.holder.pid)
            self.enter = enter = ["nsenter", f"--target={self.holder.pid}", "--user", "--net", "--preserve-credentials"]
            own_mounts = [*enter, "unshare", "--map-current-user", "--keep-caps", "--mount"]
            own_shm = with_mounts(own_mounts, self.OWN_SHM)
            # Where the system allows no namespace inside another, the programs share the machine's /dev/shm; where
            # the server can have no folder of its own, they look for its socket in the shared one.
            if not starts_with(own_shm):
                self.commands = enter
            elif x11_sockets and os.path.isdir(self.X11_SOCKETS):
                sockets = f"mount --bind {shlex.quote(str(x11_sockets))} {self.X11_SOCKETS}"
                server = with_mounts(["unshare", "--map-current-user", "--keep-caps", "--mount"], sockets)
                programs = with_mounts(own_mounts, f"{self.OWN_SHM} && {sockets}")
                if starts_with(server) and starts_with(programs):
                    self.commands, self.server_commands, self.socket_mount = programs, server, sockets
                else:
                    self.commands = own_shm
            else:
                self.commands = own_shm

    def prefix(self):
        """The command prefix that starts a program there; empty where the system allows none."""
        return list(self.commands)

    def server_prefix(self):
        """The command prefix that starts the X server of these programs, which stays in the machine's network
        namespace; empty where its socket file is to lie in the shared folder."""
        return list(self.server_commands)

    def open_loopback(self):
        """Brings up the loopback, which starts down in a new network namespace, for a server that the programs there
        reach on 127.0.0.1."""
        if self.enter:
            subprocess.run([*self.enter, "ip", "link", "set", "lo", "up"], check=True)

    def processes(self):
        """The ids of the processes that are still running in the network namespace; where there is none, those
        whose home is the programs' `home`, but for the `spared`."""
        if not self.network:
            return [pid for pid in running_programs(self.home) if pid not in self.spared] if self.home else []
        return [pid for pid in map(int, filter(str.isdigit, os.listdir("/proc"))) if namespace_of(pid) == self.network]

    def close(self):
        """Ends the holder, then every process of the namespace, until no process is left there to start another."""
        self.holder.kill()
        self.holder.wait()
        deadline = time.monotonic() + scaled(30)
        while left := self.processes():
            assert time.monotonic() < deadline, f"processes {left} outlive their namespace"
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.01)


def with_mounts(prefix, mounts):
    """The command prefix that makes the `mounts` of a shell command, then runs the program."""
    return [*prefix, "sh", "-c", f'{mounts} && exec "$0" "$@"']


def starts_with(prefix):
    """Whether a program starts with that command prefix."""
    return subprocess.run([*prefix, "true"], capture_output=True).returncode == 0


def running_programs(home, program=None):
    """The ids of the running processes whose home is `home`, zombies left out; only those of `program` if given."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            running = entry.name.isdigit() and (entry / "stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
            if running and f"HOME={home}\0".encode() in (entry / "environ").read_bytes():
                if program is None or Path(os.readlink(entry / "exe")) == Path(program).resolve():
                    found.append(int(entry.name))
        except OSError:
            pass
    return found


def namespace_of(pid):
    """The network namespace of a process, or None for one that has ended, a zombie included."""
    try:
        return os.readlink(f"/proc/{pid}/ns/net")
    except OSError:
        return None


class Desktop:
    """An X server with a window manager, and namespaces of its own (see `Namespaces`), on a screen of `screen` pixels.
    Every program started on it writes its error output to a file of its own in `outputs`, unless told otherwise.
    Its programs have a home of their own, `home` or else one in the desktop's folder, with its own runtime and
    temporary folders, so that no window of another desktop shares their sockets."""

    def __init__(self, executable, outputs, screen=(1920, 1200), home=None):
        self.executable = executable
        self.folder = Path(tempfile.mkdtemp(prefix="korvel-desktop-"))
        self.outputs = Path(outputs)
        self.outputs.mkdir(parents=True, exist_ok=True)
        self.processes = []
        self.home = Path(home) if home else self.folder / "home"
        # The windows of the tests look for no update, unless a test gives them its own service.
        self.env = {"KORVEL_UPDATE_SERVICE": "", **make_home(self.home)}
        x11_sockets = self.folder / "x11-sockets"
        x11_sockets.mkdir()
        self.namespaces = Namespaces(self._spawn, self.home, x11_sockets=x11_sockets)
        self.prefix = self.namespaces.prefix()
        server = ["Xvfb", "-displayfd", "1", "-screen", "0", f"{screen[0]}x{screen[1]}x24"]
        server += ["-nolisten", "tcp", "-noreset"]
        self.server = self._spawn([*self.namespaces.server_prefix(), *server], "Xvfb", stdout=subprocess.PIPE)
        # The X server, which shares the home, is ended last, by `close`.
        self.namespaces.spared.add(self.server.pid)
        self.env["DISPLAY"] = ":" + self.server.stdout.readline().decode().strip()
        self._spawn(["openbox"])
        wait_for(lambda: "Openbox" in self.run("wmctrl", "-m"), "the window manager")

    def _spawn(self, command, name=None, **options):
        """Starts a program; its error output goes to a file named after the order of the start and `name`."""
        command = list(map(str, command))
        options = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, **options}
        environment = {**os.environ, **self.env}
        output = self.outputs / f"{len(self.processes):02} {name or Path(command[0]).name}.txt"
        if "stderr" in options:
            process = subprocess.Popen(command, env=environment, **options)
        else:
            with open(output, "wb") as file:
                process = subprocess.Popen(command, env=environment, stderr=file, **options)
        process.output = output
        self.processes.append(process)
        return process

    def reports(self):
        """What the sanitizers reported, from the report's first line on, by the file of the error output."""
        found = {}
        for path in sorted(self.outputs.glob("*.txt")):
            text = path.read_text(errors="replace")
            if report := SANITIZER_REPORT.search(text):
                found[path.name] = text[text.rfind("\n", 0, report.start()) + 1 :]
        return found

    def run(self, *command):
        """Runs a tool on this desktop and returns what it printed."""
        environment = {**os.environ, **self.env}
        return subprocess.run(list(map(str, command)), env=environment, capture_output=True, text=True).stdout

    def launch(self, *arguments, **options):
        """Starts the executable without waiting for a window."""
        name = " ".join([Path(self.executable).name, *(str(word) for word in arguments if str(word).startswith("--"))])
        return self._spawn([*self.prefix, self.executable, *arguments], name, **options)

    def start(self, *arguments):
        """Starts the executable and waits for its main window."""
        process = self.launch(*arguments)
        return Window(self, process, process.output)

    def start_in_look(self, home, theme, scale, edit_state=None):
        """Readies the program to start in `theme` at `scale`: a first run leaves its state, which is then given the
        theme and whatever `edit_state` changes in it, and the next run starts from it."""
        self.env["GDK_SCALE"] = str(scale)
        self.start().quit()
        state_file = home / "data" / "Korvel" / "app.ron"
        state = json.loads(state_file.read_text())
        state["theme"] = theme
        if edit_state:
            edit_state(state)
        state_file.write_text(json.dumps(state))

    def answer_file_dialogs(self, path):
        """From now on every file dialog of a window that is started gives this path."""
        dialog = self.folder / "zenity"
        dialog.write_text(f"#!/bin/sh\necho '{path}'\n")
        dialog.chmod(0o755)
        self.env["PATH"] = f"{self.folder}:{os.environ['PATH']}"

    def hold_file_dialogs(self, folder):
        """From now on every file dialog of a window that is started notes its arguments in `folder / "arguments"`,
        then waits until the test writes the user's choice, one path a line, to the pipe `folder / "answer"`.
        Returns the two paths."""
        answer = folder / "answer"
        if not answer.exists():
            os.mkfifo(answer)
        dialog = self.folder / "zenity"
        # The arguments are written beside and renamed in place: a test that sees the file reads them whole.
        dialog.write_text(f"#!/bin/sh\necho \"$@\" > '{folder}/arguments.part'\n"
                          f"mv '{folder}/arguments.part' '{folder}/arguments'\ncat '{answer}'\n")
        dialog.chmod(0o755)
        self.env["PATH"] = f"{self.folder}:{os.environ['PATH']}"
        return answer, folder / "arguments"

    def windows(self):
        """The ids of the windows that are shown, by title."""
        rows = (line.split(None, 3) for line in self.run("wmctrl", "-l").splitlines())
        return {row[3]: int(row[0], 16) for row in rows if len(row) == 4}

    def windows_of(self, pid):
        """The ids of the windows of one process, by title."""
        rows = (line.split(None, 4) for line in self.run("wmctrl", "-lp").splitlines())
        return {row[4]: int(row[0], 16) for row in rows if len(row) == 5 and row[2] == str(pid)}

    def close(self):
        """Ends the programs of the desktop, then whatever they started, and the X server last."""
        for client in self.processes:
            if client in (self.server, self.namespaces.holder):
                continue
            client.kill()
            client.wait()
            # What a reader of the pipe left unread is kept as the rest is.
            if client.stderr and not client.stderr.closed:
                client.output.write_bytes(client.stderr.read())
        self.namespaces.close()
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Window:
    """One run of the executable. Actions go to the window of the given title; positions are pixels inside it."""

    MAIN = "Korvel"

    def __init__(self, desktop, process, output):
        self.desktop = desktop
        self.process = process
        self.output = output
        # Its own window: one of the same title may be another's, to which this one hands its start over.
        wait_for(lambda: self.check_running() or self.desktop.windows_of(process.pid).get(self.MAIN), "the main window")

    def log(self):
        return self.output.read_text(errors="replace")

    def check_running(self):
        """Fails at once when the process has ended, with the reason when it handed its start over."""
        if self.process.poll() is not None:
            log = self.log()
            ended = f"the window ended with status {self.process.returncode}\n{log}"
            raise AssertionError(handover_reason(log) or ended)

    def wait_for_log(self, text, count=1, timeout=60):
        def seen():
            log = self.log()
            # A window that handed its start over writes no more.
            if self.process.poll() is not None and (reason := handover_reason(log)):
                raise AssertionError(reason)
            return log.count(text) >= count

        wait_for(seen, f"{text!r} in the log", timeout)

    # A toast as the log tells of it at debug level; its text may run over several lines, up to the next entry.
    TOAST = re.compile(r"\[Toast\] (\w+): (.*?)(?=\n\d{4}-\d\d-\d\dT|\n*\Z)", re.DOTALL)

    def toasts(self):
        """The (kind, text) of every toast shown so far, oldest first. The window must log at debug level."""
        return self.TOAST.findall(self.log())

    def wait_for_toasts(self, count):
        """The toasts, once there are at least `count` of them."""
        return wait_for(lambda: len(found := self.toasts()) >= count and found, f"{count} toasts")

    def id(self, title=MAIN):
        """Waits for a window to appear."""

        def find():
            self.check_running()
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

    def pixels(self, x, y, title=MAIN, radius=3):
        """The colours of a small square around a point of the window."""
        from PIL import ImageGrab

        # xdotool's geometry adds the window manager's frame offset once more; xwininfo gives where the window is.
        corner_x, corner_y, _, _ = self.place(title)
        left, top = corner_x + x, corner_y + y
        box = (left - radius, top - radius, left + radius + 1, top + radius + 1)
        return ImageGrab.grab(bbox=box, xdisplay=self.desktop.env["DISPLAY"]).tobytes()

    def scroll(self, x, y, clicks, until):
        """Turns the wheel over a point, down for positive clicks, and waits until the content has moved under the
        point `until` and come to rest there."""
        before = self.pixels(*until)
        button = 5 if clicks > 0 else 4
        self.desktop.run("xdotool", "mousemove", "--window", self.id(), x, y, "click", "--repeat", abs(clicks), button)
        wait_for(lambda: self.pixels(*until) != before, f"the content at {until} to move")
        last, still_since = None, time.monotonic()
        while time.monotonic() - still_since < 0.5:
            now = self.pixels(*until)
            if now != last:
                last, still_since = now, time.monotonic()
            time.sleep(0.05)

    def choose(self, menu, *items):
        """Opens a menu and clicks the last of a path of items. Each earlier item opens a submenu: the pointer rests on
        it until the next item shows, then moves along the item's row to the next item's column, so that it never
        crosses another entry. Waiting for each step to show keeps a busy machine from losing one."""
        window_id = self.id()

        def move_and_wait(point, shown):
            before = self.pixels(*shown)
            self.desktop.run("xdotool", "mousemove", "--window", window_id, *point)
            wait_for(lambda: self.pixels(*shown) != before, f"the menu item at {shown} to show")

        before = self.pixels(*items[0])
        self.click(*menu)
        wait_for(lambda: self.pixels(*items[0]) != before, f"the menu item at {items[0]} to show")
        for (x, y), (next_x, next_y) in zip(items, items[1:]):
            move_and_wait((x, y), (next_x, next_y))
            self.desktop.run("xdotool", "mousemove", "--window", window_id, next_x, y, "sleep", 0.1)
        self.click(*items[-1])

    def screenshot(self, path, title=MAIN):
        from PIL import ImageGrab

        self.id(title)
        ImageGrab.grab(xdisplay=self.desktop.env["DISPLAY"]).save(path)

    def place(self, title=MAIN):
        """Where a window's content lies on the screen: left, top, right, bottom."""
        lines = self.desktop.run("xwininfo", "-id", self.id(title)).splitlines()
        fields = (line.split(":", 1) for line in lines if ":" in line)
        place = {key.strip(): int(value) for key, value in fields if value.strip().lstrip("-").isdigit()}
        left, top = place["Absolute upper-left X"], place["Absolute upper-left Y"]
        return left, top, left + place["Width"], top + place["Height"]

    def picture(self, title=MAIN):
        """What a window shows, as it is on the screen."""
        from PIL import ImageGrab

        return ImageGrab.grab(bbox=self.place(title), xdisplay=self.desktop.env["DISPLAY"])

    def close(self, title=MAIN):
        """Uses the close button."""
        self.desktop.run("wmctrl", "-i", "-c", self.id(title))

    def wait_for_exit(self):
        assert self.process.wait(timeout=scaled(60)) == 0, self.log()

    def quit(self):
        """Closes the main window, which must not ask anything."""
        self.close()
        self.wait_for_exit()

    def kill(self):
        """Ends the process as a crash would."""
        self.process.kill()
        self.process.wait()
        wait_for(lambda: self.MAIN not in self.desktop.windows(), "the window to go")
