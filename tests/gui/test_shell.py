"""The gallery on a real X server: separate windows, the keyboard, scaling, and rest."""

import subprocess
import time
from pathlib import Path

import pytest


def run(*command):
    return subprocess.run(list(map(str, command)), capture_output=True, text=True).stdout


def eventually(probe, timeout=20):
    deadline = time.monotonic() + timeout
    while not (found := probe()):
        assert time.monotonic() < deadline
        time.sleep(0.05)
    return found


def windows():
    """The open windows by title, as (id, width, height)."""
    rows = [line.split(None, 7) for line in run("wmctrl", "-lG").splitlines()]
    return {row[7]: (row[0], int(row[4]), int(row[5])) for row in rows if len(row) == 8}


def focused(title):
    eventually(lambda: run("xdotool", "getactivewindow", "getwindowname").strip() == title)
    return windows()[title]


@pytest.fixture(params=[1, 2])
def gallery(request, build_dir, monkeypatch):
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "2400x1600x24"], stdout=subprocess.PIPE)
    started = [server]
    try:
        monkeypatch.setenv("DISPLAY", ":" + server.stdout.readline().decode().strip())
        monkeypatch.setenv("GDK_SCALE", str(request.param))
        started.append(subprocess.Popen(["openbox"], stderr=subprocess.DEVNULL))
        eventually(lambda: "Openbox" in run("wmctrl", "-m"))
        run("setxkbmap", "fr")
        started.append(subprocess.Popen([build_dir / "tests" / "gallery"]))
        yield started[-1], request.param
    finally:
        for process in reversed(started):
            process.terminate()
            process.wait()


def test_a_dialog_is_a_window_of_its_own_and_the_program_rests(gallery):
    process, scale = gallery

    def click(window, x, y):
        run("xdotool", "mousemove", "--window", window, x * scale, y * scale, "click", 1)

    main, width, height = focused("Gallery")
    assert (width, height) == (1100 * scale, 700 * scale)
    click(main, 715, 121)  # Export...
    dialog, width, height = focused("Export FIR Filters")
    assert f"maximum size: {340 * scale} by {height}" in run("xprop", "-id", dialog, "WM_NORMAL_HINTS")

    click(dialog, 145, 110)  # Show a warning
    eventually(lambda: windows()["Export FIR Filters"][2] > height)
    click(dialog, 280, 85)  # File name
    run("xdotool", "key", "ctrl+a", "eacute", "t", "dead_circumflex", "e", "Return")
    focused("Gallery")
    click(main, 965, 121)  # Configure
    focused("Low-pass - étê")
    run("xdotool", "key", "ctrl+w")
    eventually(lambda: list(windows()) == ["Gallery"])

    def sleeps_on():
        def wake_ups():
            return Path(f"/proc/{process.pid}/status").read_text().split("\nvoluntary_ctxt_switches:")[1]

        before = wake_ups()
        time.sleep(1)
        return wake_ups() == before

    eventually(sleeps_on)
    run("wmctrl", "-i", "-c", main)
    assert process.wait(20) == 0
