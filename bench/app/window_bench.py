"""What the real executable costs with an empty project: its first frame, and its time and memory at rest."""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import desktop_bench  # noqa: E402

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


sys.exit(desktop_bench.run(measure))
