"""How long an assistant waits: for the list of tools after starting the server, and for a window at rest."""

import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import desktop_bench  # noqa: E402
from support.mcp_client import PIPES, McpClient, start_with_window  # noqa: E402


def median_ms(action):
    times = []
    for _ in range(15):
        time.sleep(0.2)  # The window comes to rest.
        began = time.monotonic()
        action()
        times.append(time.monotonic() - began)
    return 1000 * statistics.median(times)


def list_tools(executable):
    client = McpClient(subprocess.Popen([executable, "--mcp"], **PIPES))
    client.initialize()
    client.request("tools/list")
    client.process.stdin.close()


def measure(desktop):
    listing_ms = median_ms(lambda: list_tools(desktop.executable))
    assistant = start_with_window(desktop)
    return [
        ("start and tools/list (ms)", listing_ms, 100),
        ("get_status (ms)", median_ms(lambda: assistant.ok("get_status")), 20),
    ]


sys.exit(desktop_bench.run(measure))
