"""What the real executable costs with an empty project: its first frame, and its time and memory at rest."""

import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from support.korvel_window import Desktop  # noqa: E402

REST_SECONDS = 5


def cpu_seconds(pid):
    user, system = Path(f"/proc/{pid}/stat").read_text().rpartition(")")[2].split()[11:13]
    return (int(user) + int(system)) / os.sysconf("SC_CLK_TCK")


def megabytes(pid, key):
    lines = Path(f"/proc/{pid}/status").read_text().splitlines()
    return next(int(line.split()[1]) for line in lines if line.startswith(key + ":")) / 1024


def measure(desktop):
    desktop.start().quit()  # Fills the caches of the disk and of the graphics driver.
    began = time.monotonic()
    pid = desktop.start().process.pid
    first_frame = time.monotonic() - began
    time.sleep(2)
    before = cpu_seconds(pid)
    time.sleep(REST_SECONDS)
    return [
        ("first frame (s)", first_frame, 0.5),
        ("at rest (% of a core)", 100 * (cpu_seconds(pid) - before) / REST_SECONDS, 1),
        ("memory (MB)", megabytes(pid, "VmRSS"), 150),
    ]


def main():
    with tempfile.TemporaryDirectory() as home:
        for variable in ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]:
            os.environ[variable] = home
        os.environ["KORVEL_RESTARTED"] = "1"
        os.environ.pop("WAYLAND_DISPLAY", None)
        desktop = Desktop(ROOT / "build" / "release" / "korvel")
        try:
            figures = measure(desktop)
        finally:
            desktop.close()
    for name, value, goal in figures:
        print(f"{name:28}{value:9.2f}   goal {goal:<5} {'ok' if value <= goal else 'MISSED'}")
    return any(value > goal for _, value, goal in figures)


sys.exit(main())
