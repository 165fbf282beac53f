"""What show_window says of a window is what the desktop shows: "Opened" only for a window that appears, a refusal
for one that does not, for every window and every state that keeps one from showing, in both languages."""

import subprocess
import sys
from pathlib import Path

import pytest
from support.korvel_window import pause, wait_for
from support.mcp_client import start_with_window

ROOT = Path(__file__).resolve().parents[2]

# Every window that show_window opens, with the driver of those that take one.
EVERY_WINDOW = [
    {"window": "ir_management", "driver": 1},
    {"window": "low_pass", "driver": 1},
    {"window": "high_pass", "driver": 1},
    {"window": "correction", "driver": 1},
    {"window": "iir", "driver": 1},
    {"window": "global_correction"},
    {"window": "global_iir"},
    {"window": "correction_target", "driver": 1},
    {"window": "correction_target"},
    {"window": "auto_eq_target", "driver": 1},
    {"window": "auto_eq_target"},
    {"window": "phase_target", "driver": 1},
    {"window": "phase_target"},
    {"window": "global_phase_target"},
    {"window": "directivity"},
    {"window": "spectrogram"},
    {"window": "distortion_ir"},
    {"window": "sweep_spectrogram"},
    {"window": "room_analysis"},
    {"window": "hfd_export"},
    {"window": "dsp_manager"},
    {"window": "settings"},
]


def shown(assistant, desktop, arguments):
    """Asks for the window and checks the reply against the desktop: a new window for "Opened", none otherwise.
    Returns whether it was said to open."""
    before = set(desktop.windows())
    succeeded, text = assistant.finish(assistant.start("show_window", **arguments))
    if succeeded and text.startswith("Opened: "):
        wait_for(lambda: set(desktop.windows()) - before, f"the window of {arguments}: {text}")
        return True
    # A window that was to close at once has had its frames to show and go.
    pause(1.5)
    assert set(desktop.windows()) - before == set(), f"{arguments}: {text}"
    return False


def in_language(desktop, home, language):
    """A client of a window whose interface speaks the language."""
    start_with_window(desktop).window.quit()
    state = home / "data" / "Korvel" / "app.ron"
    state.write_text(state.read_text().replace("language:Auto", f"language:{language}"))
    return start_with_window(desktop)


@pytest.mark.parametrize("language", ["English", "French"])
def test_show_window_says_opened_only_of_a_window_that_shows(desktop, home, tmp_path, language):
    example = tmp_path / "two-way"
    subprocess.run([sys.executable, ROOT / "scripts" / "example", example], check=True)
    assistant = in_language(desktop, home, language)

    # Measured on axis only, every filter off: the filters and their targets have nothing to show; the system's phase
    # target is always there, and the directivity shows the one angle measured.
    assistant.ok("import_measurements", driver=1, files=[example / "woofer" / "woofer_v0h0.wav"])
    opened = {window["window"] for window in EVERY_WINDOW if shown(assistant, desktop, window)}
    assert opened == {"ir_management", "phase_target", "directivity", "spectrogram", "distortion_ir",
                      "sweep_spectrogram", "hfd_export", "dsp_manager", "settings"}

    # Measured about the axis: the directivity window stays open, with the new angles.
    assistant.ok("import_measurements", driver=1, files=sorted((example / "woofer").glob("*.wav")))
    assert "was already open" in assistant.ok("show_window", window="directivity")

    # A room has no directivity, distortion or HFD export, and has its analysis. Saved, the loudspeaker is replaced
    # without a question.
    assistant.ok("save_project", path=tmp_path / "loudspeaker.kvl")
    assistant.ok("new_project", mode="room_calibration")
    assistant.ok("import_measurements", driver=1, files=[example / "woofer" / "woofer_v0h0.wav"])
    opened = {window["window"] for window in EVERY_WINDOW if shown(assistant, desktop, window)}
    assert {"room_analysis", "spectrogram", "sweep_spectrogram"} <= opened
    assert not opened & {"directivity", "distortion_ir", "hfd_export", "low_pass", "high_pass"}


@pytest.mark.parametrize("language", ["English", "French"])
def test_the_directivity_window_is_said_to_open_only_with_a_measured_driver_in_use(desktop, home, tmp_path,
                                                                                   language):
    example = tmp_path / "two-way"
    subprocess.run([sys.executable, ROOT / "scripts" / "example", example], check=True)
    assistant = in_language(desktop, home, language)

    # Nothing measured yet: every reply against the desktop.
    opened = {window["window"] for window in EVERY_WINDOW if shown(assistant, desktop, window)}
    assert not opened & {"directivity", "low_pass", "high_pass", "correction", "iir"}

    # Measurements on a driver that is switched off only: no driver in use has one.
    assistant.ok("import_measurements", driver=1, files=sorted((example / "woofer").glob("*.wav")))
    assistant.ok("set_driver", driver=1, enabled=False)
    assert not shown(assistant, desktop, {"window": "directivity"})

    # Switched on again, and asked for while the boundary elements solve the box: it shows once the solve has landed.
    assistant.ok("set_driver", driver=1, enabled=True)
    assistant.ok("set_enclosure", enclosure="new", drivers=[1])
    assistant.ok("set_driver_geometry", driver=1,
                 radiators=[{"kind": "cone", "face": "front", "v_mm": -60, "sd_cm2": 50}])
    assert "- Running: " in assistant.ok("get_status")
    assert shown(assistant, desktop, {"window": "directivity"})
