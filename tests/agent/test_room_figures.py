"""Room figures from responses whose answers are known in closed form (ISO 3382-1), imported and analysed through the
assistant's tools in the real window."""

import re

import numpy as np
import pytest
from scipy import signal
from support.room_reports import import_positions, section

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




def clarity_rows(report):
    """Band label to (C50, C80, D50, Ts)."""
    row = r"^\| ([\d.]+ k?Hz) \| ([-+\d.]+) \| ([-+\d.]+) \| ([\d.]+) \| ([\d.]+) \|"
    rows = re.findall(row, section(report, "Clarity"), re.M)
    return {band: np.array(values, float) for band, *values in rows}


def reflection_rows(report):
    """(delay ms, level) of the reflections table, strongest first."""
    table = section(report, "Reflections")
    rows = re.findall(r"^\| ([\d.]+) \| [\d.]+ \| ([-+][\d.]+) \|(?: \d+ of \d+ \|)?$", table, re.M)
    return [(float(delay), float(level)) for delay, level in rows]


def reflection_free_zones(report):
    """(delay ms, dB under the direct sound) of each position's first reflection."""
    zones = re.findall(r"^- .*: ([\d.]+) ms, ([\d.]+) dB under", section(report, "Reflection-free zone"), re.M)
    return [(float(delay), float(under)) for delay, under in zones]


def test_clarity_counts_each_bands_direct_sound(assistant, tmp_path):
    # One draw of noise scatters by about 1.6 dB in C50 at 250 Hz and 0.3 dB at 8 kHz (its bandwidth times its first
    # 50 ms counts its degrees of freedom): the mean of forty positions brings that under a quarter of the tolerance.
    report = import_positions(assistant, tmp_path, [direct_and_diffuse(seed) for seed in range(40)], RATE)
    rows = clarity_rows(report)
    expected = clarity_closed_form()
    assert expected == pytest.approx([8.43, 12.37, 87.4, 18.1], abs=0.05)
    for band in BANDS:
        c50, c80, d50, ts = rows[band]
        assert c50 == pytest.approx(expected[0], abs=0.5), band
        assert c80 == pytest.approx(expected[1], abs=0.5), band
        assert d50 == pytest.approx(expected[2], abs=2), band
        assert ts == pytest.approx(expected[3], abs=2), band


def pulse_with_copies(copies, band_hz=None):
    """A direct sound at ONSET and copies of it, (delay in samples, level) each; band-limited when band_hz is given."""
    ir = np.zeros(RATE // 2)
    ir[ONSET] = 1.0
    for delay, level in copies:
        ir[ONSET + delay] += level
    if band_hz:
        ir = signal.sosfiltfilt(signal.butter(4, band_hz, "bandpass", fs=RATE, output="sos"), ir)
    return ir


def db(level_db):
    return 10 ** (level_db / 20)


ONE = [(157, db(-2))]
TWO = [(157, db(-3)), (400, db(-6))]
FLUTTER = [(200 * k, db(-3 * k)) for k in range(1, 6)]  # five equal trips between two walls, each losing 3 dB
REFLECTIONS = [
    # name, the positions' copies, the band, the reflections expected (delay in samples, level)
    ("one at -2 dB", [ONE], None, ONE),
    ("one at -2 dB, inverted", [[(157, -db(-2))]], None, [(157, -db(-2))]),
    ("two, -3 and -6 dB", [TWO], None, TWO),
    ("band-limited, -2 dB", [ONE], [40, 10000], ONE),
    ("a flutter echo", [FLUTTER], None, FLUTTER),
    # A reflection that one position alone holds keeps its own level: the other is no copy of level 0.
    ("two positions share one", [TWO, TWO[:1]], None, TWO),
]


@pytest.mark.parametrize("positions, band_hz, expected", [r[1:] for r in REFLECTIONS], ids=[r[0] for r in REFLECTIONS])
def test_reflections_read_their_levels_and_nothing_else(assistant, tmp_path, positions, band_hz, expected):
    report = import_positions(assistant, tmp_path, [pulse_with_copies(copies, band_hz) for copies in positions], RATE)
    rows = reflection_rows(report)

    def near(row, delay):
        return abs(row[0] - 1000 * delay / RATE) < 0.05

    for delay, level in expected:
        found = [row for row in rows if near(row, delay)]
        assert found and found[0][1] == pytest.approx(level, abs=0.05), (delay, rows)
    others = [row for row in rows if not any(near(row, delay) for delay, _ in expected)]
    assert not [row for row in others if row[0] < 20 and abs(row[1]) >= 0.1], rows
    # Each position's first reflection: its delay, and its level rounded to the dB.
    for copies, (delay_ms, under_db) in zip(positions, reflection_free_zones(report), strict=True):
        first_delay, first_level = copies[0]
        assert delay_ms == pytest.approx(1000 * first_delay / RATE, abs=0.02)
        assert under_db == round(-20 * np.log10(abs(first_level)))


def test_a_band_with_nothing_of_its_own_says_so(assistant, tmp_path):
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
    report = import_positions(assistant, tmp_path, [0.5 * ir / np.max(np.abs(ir))], RATE, bits=16)  # its rounding above
    times = report[: report.index("\n## Reflections")]
    assert "\n| 500 Hz |" in times
    for band in ["2 kHz", "4 kHz", "8 kHz"]:
        assert f"\n| {band} | - | - | - |" in times, band
    assert "the response holds too little between the band's edges" in times
    # Nor does the high-pass that reflections are read through leave anything to read them in.
    assert "No reflection read: the direct sound holds almost nothing above 4 kHz" in section(report, "Reflections")
    assert not reflection_rows(report)
