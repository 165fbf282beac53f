"""How long an assistant waits: for the list of tools after starting the server, and for a window at rest."""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from support.korvel_window import Desktop  # noqa: E402
from support.mcp_client import PIPES, McpClient, start_with_window  # noqa: E402

KORVEL = ROOT / "build" / "release" / "korvel"


def median_ms(action):
    times = []
    for _ in range(15):
        time.sleep(0.2)  # The window comes to rest.
        began = time.monotonic()
        action()
        times.append(time.monotonic() - began)
    return 1000 * statistics.median(times)


def list_tools():
    client = McpClient(subprocess.Popen([KORVEL, "--mcp"], **PIPES))
    client.initialize()
    client.request("tools/list")
    client.process.stdin.close()


def main():
    with tempfile.TemporaryDirectory() as home:
        for variable in ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]:
            os.environ[variable] = home
        os.environ["KORVEL_RESTARTED"] = "1"
        os.environ.pop("WAYLAND_DISPLAY", None)
        figures = [("start and tools/list (ms)", median_ms(list_tools), 100)]
        desktop = Desktop(KORVEL)
        try:
            assistant = start_with_window(desktop)
            figures.append(("get_status (ms)", median_ms(lambda: assistant.ok("get_status")), 20))
        finally:
            desktop.close()
    for name, value, goal in figures:
        print(f"{name:28}{value:9.2f}   goal {goal:<5} {'ok' if value <= goal else 'MISSED'}")
    return any(value > goal for _, value, goal in figures)


sys.exit(main())
