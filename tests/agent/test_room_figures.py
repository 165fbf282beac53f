"""Room figures from responses whose answers are known in closed form (ISO 3382-1), imported and analysed through the
assistant's tools in the real window."""

import re

import numpy as np
import pytest
from scipy.io import wavfile

RATE = 48000
ONSET = 480  # the direct sound, 10 ms in
T60 = 0.5
DECAY = 6 * np.log(10) / T60  # of the energy, per second
BANDS = ["250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz"]


def direct_and_diffuse(seed):
    """A one-sample direct sound of energy 1, then white noise that falls 60 dB in T60, of energy 1 too."""
    rng = np.random.default_rng(seed)
    ir = np.zeros(RATE)
    t = np.arange(RATE - ONSET - 1) / RATE
    tail = rng.standard_normal(t.size) * np.exp(-DECAY * t / 2)
    ir[ONSET] = 1.0
    ir[ONSET + 1 :] = tail / np.sqrt(np.sum(tail**2))
    return ir


def clarity_closed_form():
    """C50, C80 (dB), D50 (%) and Ts (ms): the direct sound at 0, the diffuse energy falling as exp(-DECAY t)."""
    early50, early80 = 1 - np.exp(-DECAY * 0.05), 1 - np.exp(-DECAY * 0.08)
    return np.array(
        [
            10 * np.log10((1 + early50) / (1 - early50)),
            10 * np.log10((1 + early80) / (1 - early80)),
            100 * (1 + early50) / 2,
            1000 * (1 / DECAY) / 2,
        ]
    )


def import_positions(assistant, folder, responses, bits=32):
    assistant.ok("new_project", mode="room_calibration")
    for _ in responses[1:]:
        assistant.ok("edit_drivers", action="add")
    for position, ir in enumerate(responses, start=1):
        path = folder / f"position{position}.wav"
        samples = (np.round(ir * 32767).astype(np.int16)) if bits == 16 else ir.astype(np.float32)
        wavfile.write(path, RATE, samples)
        assistant.ok("import_measurements", driver=position, files=[path])
    return assistant.ok("get_room_analysis")


def section(report, heading):
    start = report.index(f"\n## {heading}")
    end = report.find("\n## ", start + 1)
    return report[start : end if end >= 0 else None]


def clarity_rows(report):
    """Band label to (C50, C80, D50, Ts)."""
    row = r"^\| ([\d.]+ k?Hz) \| ([-+\d.]+) \| ([-+\d.]+) \| ([\d.]+) \| ([\d.]+) \|"
    rows = re.findall(row, section(report, "Clarity"), re.M)
    return {band: np.array(values, float) for band, *values in rows}


def test_clarity_counts_each_bands_direct_sound(assistant, tmp_path):
    # One draw of noise scatters by about 1.6 dB in C50 at 250 Hz and 0.3 dB at 8 kHz (its bandwidth times its first
    # 50 ms counts its degrees of freedom): the mean of forty positions brings that under a quarter of the tolerance.
    report = import_positions(assistant, tmp_path, [direct_and_diffuse(seed) for seed in range(40)])
    rows = clarity_rows(report)
    expected = clarity_closed_form()
    assert expected == pytest.approx([8.43, 12.37, 87.4, 18.1], abs=0.05)
    for band in BANDS:
        c50, c80, d50, ts = rows[band]
        assert c50 == pytest.approx(expected[0], abs=0.5), band
        assert c80 == pytest.approx(expected[1], abs=0.5), band
        assert d50 == pytest.approx(expected[2], abs=2), band
        assert ts == pytest.approx(expected[3], abs=2), band


def test_a_band_with_nothing_of_its_own_is_left_out(assistant, tmp_path):
    # A rigid-walled room's modes up to 1 kHz and nothing above but a 16-bit file's rounding: the 2 kHz filter would
    # read the top of the 1 kHz band.
    rng = np.random.default_rng(5)
    t = np.arange(RATE) / RATE
    freqs = np.sort(rng.uniform(60, 950, 120))
    ir = np.zeros(RATE)
    for freq, phase in zip(freqs, rng.uniform(0, 2 * np.pi, freqs.size)):
        ir[ONSET:] += np.exp(-DECAY * t[: RATE - ONSET] / 2) * np.cos(2 * np.pi * freq * t[: RATE - ONSET] + phase)
    spectrum = np.fft.rfft(ir)
    spectrum[np.fft.rfftfreq(RATE, 1 / RATE) > 1000] = 0
    ir = np.fft.irfft(spectrum, RATE)
    report = import_positions(assistant, tmp_path, [0.5 * ir / np.max(np.abs(ir))], bits=16)  # its rounding above
    times = report[: report.index("\n## Reflections")]
    assert "\n| 500 Hz |" in times
    for band in ["2 kHz", "4 kHz", "8 kHz"]:
        assert f"\n| {band} |" not in times, band
