"""Every import of a WAV file through the assistant, into a driver's measurements or a near-field element, judges its
samples alike, in loudspeaker and room modes: clipped at any level, a silent first channel while another is not, and a
silent file are refused with their reasons; the channel that a measurement is read from is said."""

import numpy as np
import pytest
from scipy import signal
from scipy.io import wavfile

RATE = 48000
CLIPPED = "clipped: "
SILENT_LEFT = "its first channel of 2, the one read, is silent (every sample is zero) while another is not"
SILENT = "silent: every sample is zero"
LEFT_READ = "2 channels, the first (left) one read"


def fast_arrival(length_s=0.5):
    """A direct sound 10 ms in through a second-order 18 kHz low-pass, and a diffuse decay; its largest magnitude 1."""
    pulses = np.zeros(int(length_s * RATE))
    pulses[480] = 1.0
    ir = signal.sosfilt(signal.butter(2, 18000, fs=RATE, output="sos"), pulses)
    decay = np.random.default_rng(7).standard_normal(ir.size - 500) * np.exp(-6.9 * np.arange(ir.size - 500) / 19200)
    ir[500:] += 0.02 * decay
    return ir / np.max(np.abs(ir))


def clipped(count, level):
    """Driven until `count` samples pass its peak, and held at `level` there."""
    ir = fast_arrival()
    gain = 1.001 / np.sort(np.abs(ir))[-count]
    return np.clip(ir * gain, -1.0, 1.0) * level


def int16(samples):
    return np.round(samples * 32767).astype(np.int16)


def bad_files():
    """(name, samples as written, what the refusal says)."""
    files = []
    for count in [2, 3, 6]:
        files += [
            (f"float-1-{count}", clipped(count, 1.0).astype(np.float32), CLIPPED),
            (f"float-half-{count}", clipped(count, 0.5).astype(np.float32), CLIPPED),
            (f"int16-{count}", int16(clipped(count, 1.0)), CLIPPED),
            # Clipped at full scale, then scaled 6 dB down and saved again: the clipped samples stay on one code.
            (f"int16-6dB-{count}", (int16(clipped(count, 1.0)) // 2).astype(np.int16), CLIPPED),
        ]
    silent_left = np.stack([np.zeros_like(fast_arrival()), 0.5 * fast_arrival()], axis=1).astype(np.float32)
    files += [("right", silent_left, SILENT_LEFT), ("silent", np.zeros(RATE // 2, np.float32), SILENT)]
    return files


def write(folder, name, samples):
    path = folder / f"{name}.wav"
    wavfile.write(path, RATE, samples)
    return str(path)


@pytest.mark.parametrize("mode", ["loudspeaker", "room_calibration"])
def test_every_import_refuses_the_same_bad_files(assistant, tmp_path, mode):
    assistant.ok("new_project", mode=mode)
    far_field = write(tmp_path, "far_field", (0.5 * fast_arrival()).astype(np.float32))
    assistant.ok("import_measurements", driver=1, files=[far_field])
    for name, samples, reason in bad_files():
        path = write(tmp_path, name, samples)
        answer = assistant.refused("import_measurements", driver=1, files=[path])
        assert reason in answer, (name, answer)
        if mode == "loudspeaker":
            answer = assistant.refused("set_nearfield_splice", driver=1, elements=[{"kind": "cone", "file": path}])
            assert f"{path}: refused, {reason}" in answer, (name, answer)

    left = np.stack([0.5 * fast_arrival(), np.zeros_like(fast_arrival())], axis=1).astype(np.float32)
    path = write(tmp_path, "left", left)
    answer = assistant.ok("import_measurements", driver=1, files=[path])
    assert LEFT_READ in answer, answer
    if mode == "loudspeaker":
        assistant.ok("set_nearfield_splice", driver=1, elements=[{"kind": "cone", "file": path}])
