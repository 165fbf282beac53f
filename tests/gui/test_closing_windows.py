"""Tool windows opened and closed through the window manager while workers wake the interface, on a busy machine."""

import os
import queue
import subprocess
import sys
import threading

from support.korvel_window import pause, scaled, wait_for
from support.mcp_client import start_with_window

# The window to ask the assistant for, and the end of its title.
TOOL_WINDOWS = [
    ({"window": "settings"}, "Settings"),
    ({"window": "ir_management", "driver": 1}, "Impulse Response"),
]
CYCLES = 20
BUSY_LOOP = "while True: pass"


class Waker:
    """Calls a tool of the assistant's over and over from a thread of its own, so that the link's worker wakes the
    interface again and again; `ask` has it call another tool between two of them."""

    def __init__(self, assistant):
        self.assistant = assistant
        self.asked = queue.Queue()
        self.running = True
        self.calls = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                tool, arguments = self.asked.get_nowait()
            except queue.Empty:
                tool, arguments = "get_settings", {}
            self.assistant.ok(tool, **arguments)
            self.calls += 1

    def ask(self, tool, **arguments):
        self.asked.put((tool, arguments))

    def stop(self):
        self.running = False
        self.thread.join(timeout=scaled(120))


def test_tool_windows_closed_by_the_window_manager_while_workers_wake_the_loop(desktop):
    busy = [subprocess.Popen([sys.executable, "-c", BUSY_LOOP]) for _ in range(os.cpu_count() or 1)]
    try:
        assistant = start_with_window(desktop)
        window = assistant.window
        waker = Waker(assistant)
        for cycle in range(CYCLES):
            arguments, ending = TOOL_WINDOWS[cycle % len(TOOL_WINDOWS)]
            waker.ask("show_window", **arguments)
            title = wait_for(
                lambda: next((name for name in desktop.windows() if name.endswith(ending)), None), f"the {ending}"
            )
            window.click(40, 40, title=title)
            window.close(title=title)
            wait_for(lambda: title not in desktop.windows(), f"the {ending} to close")
            assert window.process.poll() is None, window.log()
        waker.stop()
        assert waker.calls > CYCLES
        pause(0.5)
        assert window.process.poll() is None, window.log()
        window.quit()
    finally:
        for process in busy:
            process.kill()
            process.wait()
