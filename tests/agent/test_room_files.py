"""Room figures from the files users have: loudspeakers' band limits, files cut short, clipped or in stereo. Each is
imported and analysed through the assistant's tools in the real window, and read against what the file was made of
(ISO 3382-1's definitions, in closed form)."""

import re

import numpy as np
import pytest
from scipy import signal
from scipy.io import wavfile
from support.room_reports import import_positions, section

ONSET_S = 0.01  # the direct sound, 10 ms in
ORDERS = [1, 2, 3, 4]
CORNERS_HZ = [4000, 8000, 12000, 16000, 20000]


def db(level_db):
    return 10 ** (level_db / 20)




def reflection_rows(report):
    """(delay ms, level) of the reflections table, strongest first."""
    rows = re.findall(r"^\| ([\d.]+) \| [\d.]+ \| ([-+][\d.]+) \|(?: \d+ of \d+ \|)?$", section(report, "Reflections"), re.M)
    return [(float(delay), float(level)) for delay, level in rows]


def reflection_free_zones(report):
    """Each position's line of the reflection-free zone: (delay ms, dB under the direct sound), or its text."""
    lines = re.findall(r"^- [^:]*: (.*)$", section(report, "Reflection-free zone"), re.M)
    zones = []
    for line in lines:
        found = re.match(r"([\d.]+) ms, (\d+) dB under", line)
        zones.append((float(found[1]), float(found[2])) if found else line)
    return zones


def loudspeaker(rate, order, corner_hz, copies=(), high_pass_hz=None, length_s=0.2):
    """A direct sound through a minimum-phase Butterworth low-pass (and a high-pass), and copies of it, (delay s, level)
    each at a whole sample: what a room makes of one loudspeaker's arrival."""
    pulses = np.zeros(int(length_s * rate))
    onset = int(ONSET_S * rate)
    pulses[onset] = 1.0
    for delay_s, level in copies:
        pulses[onset + round(delay_s * rate)] += level
    ir = signal.sosfilt(signal.butter(order, corner_hz, "lowpass", fs=rate, output="sos"), pulses)
    if high_pass_hz:
        ir = signal.sosfilt(signal.butter(2, high_pass_hz, "highpass", fs=rate, output="sos"), ir)
    return 0.5 * ir / np.max(np.abs(ir))


def resampled_from_192k(copies=()):
    """A response measured at 192 kHz through a second-order 20 kHz low-pass, resampled to 48 kHz."""
    return signal.resample_poly(loudspeaker(192000, 2, 20000, copies), 1, 4)


NONE = []
ONE = [(0.0011, db(-4))]
THREE = [(0.0012, -db(-10)), (0.0031, db(-6)), (0.0075, db(-1))]


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
@pytest.mark.parametrize("copies", [NONE, ONE, THREE], ids=["none", "one", "three"])
def test_a_loudspeakers_own_band_limit_reads_as_no_reflection(assistant, tmp_path, rate, copies):
    # Every order and corner below the rate's Nyquist frequency, every other one with a 50 Hz high-pass; at 48 kHz also
    # the 192 kHz response resampled. Each copy is the direct sound's own shape: every position holds it at its level.
    responses = [
        loudspeaker(rate, order, corner, copies, high_pass_hz=50 if (order + k) % 2 else None)
        for order in ORDERS
        for k, corner in enumerate(CORNERS_HZ)
        if corner < 0.45 * rate
    ]
    if rate == 48000:
        responses.append(resampled_from_192k(copies))
    report = import_positions(assistant, tmp_path, responses, rate)
    rows = reflection_rows(report)
    positions = len(responses)
    for delay_s, level in copies:
        delay_ms = 1000 * round(delay_s * rate) / rate
        found = [row for row in rows if abs(row[0] - delay_ms) <= 0.05]
        assert found, (delay_ms, rows)
        assert 20 * np.log10(abs(found[0][1])) == pytest.approx(20 * np.log10(abs(level)), abs=1.0), (delay_ms, rows)
        assert np.sign(found[0][1]) == np.sign(level)
        assert f"| {found[0][0]:.2f} |" in section(report, "Reflections")
    assert len(rows) == len(copies), rows
    if copies:
        assert re.findall(r"(\d+) of (\d+) \|$", section(report, "Reflections"), re.M) == [(str(positions),) * 2] * len(
            copies
        )
    # The zone ends at the first copy of 0.1 or more, as the table lists it, at every position.
    first = min((c for c in copies if abs(c[1]) >= 0.1), default=None)
    for zone in reflection_free_zones(report):
        if first is None:
            assert zone == "none"
        else:
            assert zone[0] == pytest.approx(1000 * round(first[0] * rate) / rate, abs=0.02)
            assert zone[1] == round(-20 * np.log10(abs(first[1])))


SINGLES = [[(delay_ms / 1000, db(-4))] for delay_ms in (0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0)]
WEAK_BEFORE_STRONG = [[(0.0012, db(-10)), (0.0075, db(-1))]]


@pytest.mark.parametrize("rate", [48000, 96000])
@pytest.mark.parametrize("cases", [SINGLES, WEAK_BEFORE_STRONG], ids=["single", "weak before strong"])
def test_the_reflection_free_zone_ends_at_the_first_listed_reflection(assistant, tmp_path, rate, cases):
    # Positions whose copies lie more than 0.3 ms apart, which the table lists apart.
    report = import_positions(assistant, tmp_path, [loudspeaker(rate, 2, 18000, c) for c in cases], rate)
    listed = reflection_rows(report)
    for copies, zone in zip(cases, reflection_free_zones(report), strict=True):
        delay_ms = 1000 * round(copies[0][0] * rate) / rate
        assert zone[0] == pytest.approx(delay_ms, abs=0.02), (copies, zone)
        assert zone[1] == round(-20 * np.log10(copies[0][1]))
        assert any(abs(row[0] - zone[0]) <= 0.05 for row in listed), (zone, listed)


def noise_decay(rate, t60_s, length_s, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(length_s * rate)) / rate
    return rng.standard_normal(t.size) * np.exp(-3 * np.log(10) * t / t60_s)


def test_t30_of_a_room_cut_before_its_noise_has_the_cut_energy_added_back(assistant, tmp_path):
    # 2.2 s of a 3.5 s decay, with no noise: it ends 38 dB down. Its Schroeder integral, cut there, bends down and
    # reads T30 some 10 % short; ISO 3382-1's compensation adds back what the late decay would have carried on.
    rate, t60_s = 48000, 3.5
    responses = []
    for seed in range(6):
        ir = np.zeros(int(2.2 * rate))
        ir[480] = 1.0
        ir[481:] = 0.05 * noise_decay(rate, t60_s, 2.2, seed)[: ir.size - 481]
        responses.append(0.5 * ir)
    report = import_positions(assistant, tmp_path, responses, rate)
    rows = dict(re.findall(r"^\| ([\d.]+ k?Hz) \| [^|]* \| [^|]* \| ([\d.]+)", section(report, "Mean of the positions"), re.M))
    for band in ["500 Hz", "1 kHz", "2 kHz", "4 kHz"]:
        assert float(rows[band]) == pytest.approx(t60_s, rel=0.05), (band, rows)


@pytest.mark.parametrize("samples", [10, 40, 48, 240, 1440])
def test_clarity_of_a_file_too_short_for_it_reads_none_and_says_why(assistant, tmp_path, samples):
    rate = 48000
    ir = np.zeros(samples)
    ir[min(2, samples - 1)] = 1.0
    ir[3:] = 0.1 * noise_decay(rate, 0.1, 0.2, 3)[: max(0, samples - 3)]
    clarity = section(import_positions(assistant, tmp_path, [0.5 * ir], rate), "Clarity")
    assert "inf" not in clarity, clarity
    assert not re.findall(r"^\| [\d.]+ k?Hz \| (?:[+\d]|-\d)", clarity, re.M), clarity
    if "| - | - | - | - |" in clarity:
        assert "after the direct sound; C50, D50 and Ts need 50 ms, C80 80 ms." in clarity, clarity


def test_clarity_of_a_file_too_short_for_c80_reads_the_rest(assistant, tmp_path):
    # 65 ms after the direct sound: C50, D50 and Ts, but no C80.
    rate = 48000
    ir = np.zeros(int(0.075 * rate))
    ir[480] = 1.0
    ir[481:] = 0.1 * noise_decay(rate, 0.1, 0.2, 3)[: ir.size - 481]
    clarity = section(import_positions(assistant, tmp_path, [0.5 * ir], rate), "Clarity")
    assert re.findall(r"^\| 1 kHz \| [-+][\d.]+ \| - \| [\d.]+ \| [\d.]+ \|$", clarity, re.M), clarity
    assert "the response runs only 65 ms after the direct sound" in clarity


def test_a_decay_without_a_direct_sound_lists_no_reflection_and_says_why(assistant, tmp_path):
    pure = noise_decay(48000, 1.0, 2.0, 1)
    report = import_positions(assistant, tmp_path, [0.5 * pure / np.max(np.abs(pure))], 48000)
    assert "No reflection read: the direct sound does not stand out of the decay that follows it." in section(
        report, "Reflections"
    )
    assert not reflection_rows(report)
    assert not [z for z in reflection_free_zones(report) if not isinstance(z, str)]


@pytest.mark.parametrize(
    "direct, t60_s, length_s", [(0.3 / 0.05, 2.0, 2.0), (1 / 0.1, 0.1, 0.075)], ids=["weak over 2 s", "a fast decay"]
)
def test_the_noise_peaks_of_a_diffuse_decay_are_no_reflections(assistant, tmp_path, direct, t60_s, length_s):
    # A direct sound over a diffuse decay: the peaks of its noise, in 50 ms about four spreads out, copy nothing.
    ir = noise_decay(48000, t60_s, length_s, 2)
    ir[:480] = 0
    ir[480] += direct
    report = import_positions(assistant, tmp_path, [0.5 * ir / np.max(np.abs(ir))], 48000)
    assert not reflection_rows(report), section(report, "Reflections")


def clipped_room(level, count, rate=48000):
    """A room's direct sound through an 18 kHz low-pass and its decay, driven until `count` samples pass `level`, and
    held there."""
    ir = loudspeaker(rate, 2, 18000, length_s=0.5)
    ir[500:] += 0.02 * noise_decay(rate, 0.4, 0.5, 7)[: ir.size - 500]
    peak = np.max(np.abs(ir))
    gain = 1.0
    while np.sum(np.abs(ir) * gain > peak) < count:
        gain *= 1.001
    return np.clip(ir * gain / peak * level, -level, level)


@pytest.mark.parametrize("count", [2, 3, 6])
def test_a_clipped_file_is_refused_at_any_level(assistant, tmp_path, count):
    assistant.ok("new_project", mode="room_calibration")
    for name, ir, bits in [("float-1", clipped_room(1.0, count), 32), ("float-half", clipped_room(0.5, count), 32),
                           ("int16", clipped_room(32767 / 32768, count), 16)]:
        path = tmp_path / f"{name}.wav"
        wavfile.write(path, 48000, np.round(ir * 32767).astype(np.int16) if bits == 16 else ir.astype(np.float32))
        answer = assistant.refused("import_measurements", driver=1, files=[path])
        assert "clipped" in str(answer), (name, answer)


def test_a_stereo_file_says_which_channel_is_read(assistant, tmp_path):
    rate = 48000
    ir = loudspeaker(rate, 2, 18000, ONE)
    assistant.ok("new_project", mode="room_calibration")
    silent_left = tmp_path / "right.wav"
    wavfile.write(silent_left, rate, np.stack([np.zeros_like(ir), ir], axis=1).astype(np.float32))
    answer = assistant.refused("import_measurements", driver=1, files=[silent_left])
    assert "its first channel of 2, the one read, is silent (every sample is zero) while another is not" in answer, answer
    left = tmp_path / "left.wav"
    wavfile.write(left, rate, np.stack([ir, np.zeros_like(ir)], axis=1).astype(np.float32))
    answer = str(assistant.ok("import_measurements", driver=1, files=[left]))
    assert "2 channels, the first (left) one read" in answer, answer
