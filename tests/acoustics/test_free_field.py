"""A loudspeaker's response in free field has no room in it: no band has a decay time or a clarity figure, and each
says why, whatever the loudspeaker's band-pass, the rate and the file's sample format."""

import itertools

import numpy as np
import pytest
from scipy import signal
from support.room_oracle import BANDS_HZ, ONSET_S, image_source_room
from support.room_reports import DECAY_TIMES, read_room_bands

# The loudspeaker's high-pass and low-pass corners (Hz) and the order of both Butterworth filters.
HIGH_PASSES_HZ = [30, 60, 100, 200]
LOW_PASSES_HZ = [5000, 10000, 16000]
ORDERS = [2, 4]
RATES = [44100, 48000, 96000]


def rounded(ir, sample_format):
    """The response as a file of that format holds it, its peak at -6 dBFS."""
    ir = 0.5 * ir / np.max(np.abs(ir))
    if sample_format == "float32":
        return ir.astype(np.float32).astype(float)
    if sample_format == "int24":
        return np.round(ir * 2**23) / 2**23
    return ir


@pytest.mark.parametrize("rate", RATES)
def test_a_free_field_band_pass_has_no_decay_time_and_no_clarity(program, tmp_path, rate):
    cases = list(itertools.product(HIGH_PASSES_HZ, LOW_PASSES_HZ, ORDERS, ["float64", "float32", "int24"]))
    responses = []
    for high, low, order, sample_format in cases:
        pulse = np.zeros(rate // 2)
        pulse[int(ONSET_S * rate)] = 1.0
        sos = signal.butter(order, [high, min(low, 0.45 * rate)], "bandpass", fs=rate, output="sos")
        responses.append(rounded(signal.sosfilt(sos, pulse), sample_format))
    bands = read_room_bands(program, tmp_path, rate, responses)
    wrong = []
    for (position, band), figures in sorted(bands.items()):
        label = "{} Hz HP, {} Hz LP, order {}, {}".format(*cases[position]) + f", {band:g} Hz band"
        for name in DECAY_TIMES:
            status, _time_s, english, french = figures[name]
            if status == "valid":
                wrong.append(f"{label}: {name} valid")
            elif status != "lengthened" and not (english and french):
                wrong.append(f"{label}: {name} - without a reason")
        if figures["c50"] is not None:
            wrong.append(f"{label}: a C50")
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("rate", RATES)
def test_a_rooms_decay_lies_within_its_bands(program, tmp_path, rate):
    # Three image-source rooms, whole and over a noise: no band from 63 Hz is taken for other bands' ringing.
    rooms = [
        ((4, 3, 2.5), (1.1, 0.9, 1.2), (2.9, 2.1, 1.3), 0.85, 0.5),
        ((7, 5, 3), (1.6, 1.2, 1.3), (4.9, 3.3, 1.2), 0.95, 2.6),
        ((20, 14, 8), (4.1, 3.2, 1.6), (13.3, 9.1, 1.5), 0.93, 4.7),
    ]
    rng = np.random.default_rng(2)
    responses = []
    for size, source, mic, beta, length_s in rooms:
        ir = image_source_room(rate, size, source, mic, beta, length_s)
        responses += [ir, ir + 0.5 * 10 ** (-60 / 20) * rng.standard_normal(ir.size)]
    bands = read_room_bands(program, tmp_path, rate, responses)
    outside = [
        key
        for key, figures in bands.items()
        if key[1] in BANDS_HZ and any(figures[name][0] == "outside" for name in DECAY_TIMES)
    ]
    assert not outside, outside
