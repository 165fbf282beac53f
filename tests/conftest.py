"""Fixtures of every Python test: the built programs, and a home that is not the user's."""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest
from support.korvel_window import Desktop, Namespaces, make_home, scaled
from support.loopback import Loopback
from support.mcp_client import start_with_window

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("KORVEL_BUILD_DIR", ROOT / "build" / "release"))
DESKTOP = pytest.StashKey()
SHOWN_OUTPUT = 20_000  # The end of each program's error output that a failed test shows, in characters.


@pytest.fixture(autouse=True)
def home(monkeypatch):
    """Temporary home and XDG folders, with no way to the user's sound server, session bus or running window."""
    # Not under tmp_path: a socket's path must fit in 108 bytes.
    folder = Path(tempfile.mkdtemp(prefix="korvel-home-"))
    # The temporary folder is the desktop's programs' alone (see `Desktop`): the test's own, and pytest's, stay
    # where they are.
    for variable, value in make_home(folder).items():
        if variable != "TMPDIR":
            monkeypatch.setenv(variable, value)
    for variable in ["KORVEL_LIVE", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "LANGUAGE"]:
        monkeypatch.delenv(variable, raising=False)
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    # A window that a test kills is not to be relaunched by its start-up watcher.
    monkeypatch.setenv("KORVEL_RESTARTED", "1")
    monkeypatch.setenv("KORVEL_TEST_RUN", "1")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="session")
def build_dir():
    return BUILD


@pytest.fixture
def program(home):
    """Runs one of the test programs (<folder>/tests/programs/<name>.cpp) in namespaces of the test's own (see
    `Namespaces`), with the test's home and a temporary folder in it, and returns what it printed."""
    namespaces = Namespaces(home=home)
    environment = {**os.environ, **make_home(home)}

    def run(name, *arguments, stdin="", timeout=300):
        command = [*namespaces.prefix(), BUILD / "tests" / name, *map(str, arguments)]
        done = subprocess.run(
            command, input=stdin, capture_output=True, text=True, timeout=scaled(timeout), env=environment
        )
        assert done.returncode == 0, done.stderr
        return done.stdout

    yield run
    namespaces.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item):
    """A failed test shows what the programs on its desktop wrote on their error output. A failure at the end holds
    the sanitizers' reports itself."""
    report = (yield).get_result()
    if report.failed and report.when != "teardown" and (desktop := item.stash.get(DESKTOP, None)):
        for path in sorted(desktop.outputs.glob("*.txt")):
            if text := path.read_text(errors="replace").strip():
                report.sections.append((f"error output of {path.name}", text[-SHOWN_OUTPUT:]))


@pytest.fixture
def desktop(home, request, tmp_path_factory):
    """A desktop of the test's own on which to start the real executable; see support/korvel_window.py. Its screen
    is 1920 x 1200 pixels, or the size that a test gives it as an indirect parameter.
    A sanitizer's report on the error output of any program started there fails the test."""
    name = re.sub(r"[^\w.-]+", "-", request.node.name)[:60]
    screen = getattr(request, "param", (1920, 1200))
    started = Desktop(BUILD / "korvel", tmp_path_factory.mktemp(f"{name}-output"), screen, home)
    request.node.stash[DESKTOP] = started
    yield started
    started.close()
    if reports := started.reports():
        pytest.fail("".join(f"\n{name}:\n{text}" for name, text in reports.items()), pytrace=False)


@pytest.fixture
def loopback(home):
    """A sound card whose outputs are wired to its inputs, as ALSA's default device; see support/loopback.py."""
    card = Loopback(home)
    yield card
    card.unplug()


@pytest.fixture
def assistant(desktop):
    """A client of `korvel --mcp` that drives a new window, `assistant.window`; see support/mcp_client.py."""
    return start_with_window(desktop)
