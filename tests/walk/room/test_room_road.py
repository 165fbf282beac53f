"""A room calibrated as a new user would, with mouse and keyboard in the real window: two listening positions, their
average, Auto EQ toward a flat target, a correction, the FIR export, a save, and the project reopened. Two files chosen
for one position are not taken silently, and the export says where it wrote."""

import base64

import numpy as np
import pytest
from scipy import signal
from scipy.io import wavfile
from support.korvel_window import read_project, wait_for

RATE = 48000
MAIN = "Korvel"
FILE_MENU = (37, 25)
NEW_PROJECT = (65, 54)
ROOM_CALIBRATION = (254, 78)
EXPORT = (40, 163)
FIR_COEFFICIENTS = (254, 163)
MANAGE_IR = {1: (59, 292), 2: (59, 390)}
IMPORT = (62, 154)
ADD_MEASUREMENT = (159, 362)
GLOBAL_IIR_SWITCH = (38, 523)
GLOBAL_IIR_CONFIGURE = (259, 523)
GLOBAL_FIR_SWITCH = (38, 547)
AUTO_TAB = (127, 82)
GENERATE_FILTERS = (707, 375)
IIR_WINDOW = "IIR Filters - Global"
BASS_RISE_DB = 10.0
BASS_CORNER_HZ = 150.0


def room_response(seed):
    """A direct sound, a reverberant tail of 0.3 s and a broad rise of the bass below the corner, as rooms give."""
    rng = np.random.default_rng(seed)
    t = np.arange(RATE // 2) / RATE
    ir = np.zeros(t.size)
    ir[48] = 1.0
    ir[96:] += 0.05 * rng.standard_normal(t.size - 96) * np.exp(-6.9 * t[96:] / 0.3)
    # A low shelf: a first-order low pass of (rise - 1) added to the whole band.
    b, a = signal.butter(1, BASS_CORNER_HZ, fs=RATE)
    ir = ir + (10 ** (BASS_RISE_DB / 20) - 1) * signal.lfilter(b, a, ir)
    return (0.5 * ir / np.abs(ir).max()).astype(np.float32)


@pytest.fixture
def positions(tmp_path):
    paths = []
    for seed in (1, 2):
        paths.append(tmp_path / f"seat-{seed}.wav")
        wavfile.write(paths[-1], RATE, room_response(seed))
    return paths


def import_position(window, desktop, number, path):
    """Imports a file at a position. Returns the toasts of the import."""
    desktop.answer_file_dialogs(str(path))
    told_before = len(window.toasts())
    window.click(*MANAGE_IR[number])
    title = f"Measurement {number} - Impulse Response"
    window.click(*IMPORT, title=title)
    window.wait_for_log("=== BATCH IMPORT COMPLETE ===", count=number)
    window.key("ctrl+w", title=title)
    wait_for(lambda: title not in window.desktop.windows(), "the IR window to close")
    return window.wait_for_toasts(told_before + 1)[told_before:]


def band_level_db(power, freqs_hz, low_hz, high_hz):
    """The mean power in a band, in dB."""
    return 10 * np.log10(power[(freqs_hz >= low_hz) & (freqs_hz <= high_hz)].mean())


def bass_over_mid_db(power, freqs_hz):
    return band_level_db(power, freqs_hz, 40, 80) - band_level_db(power, freqs_hz, 700, 1400)


def test_a_room_is_averaged_corrected_exported_and_reopened(desktop, positions, tmp_path):
    project_path = tmp_path / "living-room.kvl"
    fir_path = tmp_path / "correction.bin"
    desktop.answer_file_dialogs(positions[0])
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()

    window.choose(FILE_MENU, NEW_PROJECT, ROOM_CALIBRATION)
    # A position holds one measurement, so its dialog takes one file.
    [(kind, text)] = import_position(window, desktop, 1, positions[0])
    assert kind == "info" and text.startswith("Imported WAV: seat-1"), text
    window.click(*ADD_MEASUREMENT)
    [(kind, text)] = import_position(window, desktop, 2, positions[1])
    assert kind == "info" and text.startswith("Imported WAV: seat-2"), text

    window.click(*GLOBAL_IIR_SWITCH)
    window.click(*GLOBAL_IIR_CONFIGURE)
    window.click(*AUTO_TAB, title=IIR_WINDOW)
    window.click(*GENERATE_FILTERS, title=IIR_WINDOW)
    window.wait_for_log("AutoEQ (Global) generated")
    window.key("ctrl+w", title=IIR_WINDOW)
    window.click(*GLOBAL_FIR_SWITCH)

    desktop.answer_file_dialogs(fir_path)
    window.choose(FILE_MENU, EXPORT, FIR_COEFFICIENTS)
    window.key("Return", title="Export FIR Filters")
    wait_for(fir_path.exists, "the exported correction")
    assert window.wait_for_toasts(1)[-1] == ("success", f"FIR filters exported to {fir_path}")

    desktop.answer_file_dialogs(project_path)
    window.key("ctrl+s")
    wait_for(project_path.exists, "the saved project")
    window.quit()

    project = read_project(project_path)
    # Auto EQ and the correction together take the bass rise out of the positions' power average.
    correction = np.fromfile(fir_path, dtype="<f4")
    assert correction.size == 512 and np.isfinite(correction).all()
    freqs_hz = np.geomspace(30, 2000, 400)
    room = np.mean([np.abs(signal.freqz(wavfile.read(p)[1], worN=freqs_hz, fs=RATE)[1]) ** 2 for p in positions], 0)
    sections = np.frombuffer(base64.b64decode(project["auto_eq_sos"]), dtype="<f8").reshape(-1, 6)
    equalised = np.abs(signal.sosfreqz(sections, worN=freqs_hz, fs=RATE)[1]) ** 2
    corrected = np.abs(signal.freqz(correction, worN=freqs_hz, fs=RATE)[1]) ** 2
    # 512 taps at 48 kHz last 10.7 ms, too short to shape the band under 80 Hz fully: most of the rise goes.
    rise_db = bass_over_mid_db(room, freqs_hz)
    left_db = bass_over_mid_db(room * equalised * corrected, freqs_hz)
    assert rise_db > 6.0 and abs(left_db) < rise_db / 3, (rise_db, left_db)

    assert project["mode"] == "RoomCalibration"
    assert project["global_iir"]["enabled"] and project["has_global_corr_filter"]
    assert [len(seat["measurements"]) for seat in project["speakers"]] == [1, 1]
    gains_db = [f["gain_db"] for f in project["auto_eq"]["filters"] if f["enabled"]]
    assert gains_db and all(-6.0 - 1e-9 <= gain <= 6.0 + 1e-9 for gain in gains_db)

    # Reopened, the project is the one saved: nothing is lost and nothing asks to be saved.
    window = desktop.start(project_path)
    window.wait_for_log("[resample_irs] Complete")
    window.quit()
    assert read_project(project_path)["auto_eq"] == project["auto_eq"]
