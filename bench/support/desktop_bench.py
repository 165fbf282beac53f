"""Runs a benchmark of the real executable, on a desktop and in a home of its own."""

import os
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from support.korvel_window import Desktop  # noqa: E402


def run(measure):
    """Prints each (name, value, goal) that `measure(desktop)` returns; true when one misses its goal."""
    with tempfile.TemporaryDirectory() as home:
        for variable in ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]:
            os.environ[variable] = home
        os.environ["KORVEL_RESTARTED"] = "1"
        for variable in ["WAYLAND_DISPLAY", "KORVEL_LIVE"]:
            os.environ.pop(variable, None)
        desktop = Desktop(ROOT / "build" / "release" / "korvel", Path(home) / "outputs")
        try:
            figures = measure(desktop)
        finally:
            desktop.close()
    for name, value, goal in figures:
        print(f"{name:28}{value:9.2f}   goal {goal:<5} {'ok' if value <= goal else 'MISSED'}")
    return any(value > goal for _, value, goal in figures)
