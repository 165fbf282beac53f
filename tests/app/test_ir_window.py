"""The impulse-response window of the real executable: files from another program come in, and a wire is measured."""

import base64
import subprocess

import numpy as np
import pytest
from scipy.io import wavfile
from support.korvel_window import read_project
from support.saved_projects import save_new_project

IR_WINDOW = "Driver 1 - Impulse Response"
MANAGE_IR = (60, 299)
IMPORT = (62, 154)
MEASURE = (156, 154)


@pytest.fixture
def box(desktop, loopback, home, tmp_path):
    """A saved project without measurements. Its sound card has buffers long enough for a busy machine."""
    path = tmp_path / "box.kvl"
    save_new_project(desktop, path).quit()
    state = home / "data" / "Korvel" / "app.ron"
    state.write_text(state.read_text().replace("buffer_size:512,input_channels", "buffer_size:2048,input_channels"))
    return path


def open_ir_window(desktop, box):
    window = desktop.start(box)
    # The window reopens the project that it saved last, then reads the file that it is given, the same one; until
    # that second reading lands, it takes no input.
    window.wait_for_log(f"Project loaded successfully: {box}", count=2)
    window.click(*MANAGE_IR)
    return window


def saved_responses(window, box):
    window.quit()
    measurements = read_project(box)["speakers"][0]["measurements"]
    return {
        (m["horizontal_angle"], m["vertical_angle"]): np.frombuffer(base64.b64decode(m["raw_spk_ir"]))
        for m in measurements
    }


def test_files_go_to_the_angles_in_their_names(desktop, box, tmp_path):
    files = {(30, 0): "x_h30", (0, -15): "x_v-15", (0, 0): "x_v0h0", "oblique": "x_h30v15"}
    files = {angles: tmp_path / f"{name}.wav" for angles, name in files.items()}
    for path, bits in zip(files.values(), [16, 24, 32, 16]):
        burst = ["synth", 0.01, "whitenoise", "vol", 0.5, "pad", 0.002, 0.3]
        # Repeatable noise: a random burst reaches its top twice now and then, which a response that reaches its peak
        # once does not, and the import would refuse it as clipped.
        subprocess.run(list(map(str, ["sox", "-R", "-n", "-r", 48000, "-b", bits, path, *burst])), check=True)
    desktop.answer_file_dialogs("\n".join(map(str, files.values())))

    window = open_ir_window(desktop, box)
    window.click(*IMPORT, title=IR_WINDOW)
    window.wait_for_log("=== BATCH IMPORT COMPLETE ===")

    stored = saved_responses(window, box)
    assert stored.keys() == files.keys() - {"oblique"}
    for angles, ir in stored.items():
        samples = wavfile.read(files[angles])[1]
        np.testing.assert_array_equal(ir, samples / -float(np.iinfo(samples.dtype).min))


def test_a_wire_measures_flat(desktop, box, loopback):
    window = open_ir_window(desktop, box)
    for attempt in range(1, 6):  # A sweep that lost samples to other programs is rejected, and rightly so.
        window.click(*MEASURE, title=IR_WINDOW)
        window.key("Tab", "Return", title="Start Measurement")
        window.wait_for_log("Capture inactive", count=attempt)
        if window.log().count("[CaptureEngine] Capture failed") < attempt:
            break

    ir = saved_responses(window, box)[0, 0]
    assert ir.size, window.log()
    level_db = 20 * np.log10(np.abs(np.fft.rfft(ir, loopback.RATE)))
    np.testing.assert_allclose(level_db[100:20001], -6.0, atol=0.1)
