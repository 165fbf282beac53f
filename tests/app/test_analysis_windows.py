"""The analysis windows in the real window, on the example loudspeaker: each opens from its key, one closed while it
computes leaves nothing running, and Korvel then quits as usual."""

import subprocess
import sys
from pathlib import Path

from support.korvel_window import wait_for
from support.mcp_client import connect

ROOT = Path(__file__).resolve().parents[2]
SPECTROGRAM = "Spectrogram — Predicted Sum"
DIRECTIVITY = "Directivity Analysis"


def example_project(desktop, tmp_path):
    """The example two-way loudspeaker with its measurements at every angle, saved."""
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
    return path


def test_each_analysis_window_opens_from_its_key_and_one_closed_in_mid_job_leaves_nothing_behind(desktop, tmp_path):
    path = example_project(desktop, tmp_path)
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start(path)
    wait_for(lambda: "Project loaded successfully" in window.log(), "the project to open")

    window.key("w")
    wait_for(lambda: SPECTROGRAM in desktop.windows(), "the spectrogram window")
    # Closed at once, while its first map is still being computed.
    window.close(title=SPECTROGRAM)
    wait_for(lambda: SPECTROGRAM not in desktop.windows(), "the spectrogram window to close")

    window.key("r")
    wait_for(lambda: DIRECTIVITY in desktop.windows(), "the directivity window")
    window.wait_for_log("[DirectivitySonogram] Async generation completed")

    window.key("w")
    wait_for(lambda: SPECTROGRAM in desktop.windows(), "the spectrogram window again")
    window.quit()
