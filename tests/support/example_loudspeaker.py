"""The example two-way loudspeaker of scripts/example, imported into a project by the assistant and saved."""

import subprocess
import sys
from pathlib import Path

from support.mcp_client import connect

ROOT = Path(__file__).resolve().parents[2]


def saved_example_loudspeaker(desktop, tmp_path):
    """Writes the example's measurements at every angle, imports the woofer's into the first driver and the tweeter's
    into a second, saves the project and quits. Returns the project's path and the window that saved it."""
    example = tmp_path / "two-way"
    subprocess.run([sys.executable, ROOT / "scripts" / "example", example], check=True)
    desktop.env["KORVEL_LIVE"] = str(desktop.folder / "assistant.sock")
    window = desktop.start()
    assistant = connect(desktop, window)
    assistant.ok("import_measurements", driver=1, files=sorted((example / "woofer").glob("*.wav")))
    assistant.ok("edit_drivers", action="add", name="Tweeter")
    assistant.ok("import_measurements", driver=2, files=sorted((example / "tweeter").glob("*.wav")))
    path = tmp_path / "two-way.kvl"
    assistant.ok("save_project", path=path)
    window.quit()
    return path, window
