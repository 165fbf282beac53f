"""Decay times of noise-free rooms written to 16- and 24-bit files at low levels, whose decays sink into the rounding of
their samples and then into runs of zeros, against an independent reading by ISO 3382-1's definitions of the unrounded
response (support/room_oracle.py)."""

import numpy as np
import pytest
from support.known_misses import beyond_known_misses
from support.room_oracle import BANDS_HZ, ONSET_S, image_source_room, read_band
from support.room_reports import read_room_bands

RATE = 48000
# Size, source, microphone, the walls' pressure reflection, and how long the file runs.
ROOMS = {
    "7 x 5 x 3 m": ((7, 5, 3), (1.5, 1.2, 1.4), (4.8, 3.1, 1.2), 0.95, 2.5),
    "small 4 x 3 x 2.5 m": ((4, 3, 2.5), (1.0, 1.1, 1.2), (2.9, 1.9, 1.3), 0.80, 0.8),
}
FITS = {"edt": "EDT", "t20": "T20", "t30": "T30"}
# The file's bits, its peak in dB re full scale, and the peak that a gain after the rounding gave it, saved as floats (an
# editor's normalising, a calibration): a 16-bit room at -40 dBFS and its neighbours. At -45 and -55 dBFS, a bound read
# from the rounding past a fit's end alone gave the small room's 8 kHz T30 0.225 s for 0.206 and the larger room's
# 8 kHz T20 1.29 s for 1.41.
FILES = [(16, -20, None), (16, -30, None), (16, -40, None), (16, -45, None), (16, -50, None), (16, -55, None)]
FILES += [(16, -60, None), (24, -60, None)]
FILES += [(16, -30, 0.5), (16, -40, 0.5), (16, -40, 0.9), (16, -45, 0.8), (16, -50, 0.7)]
# Where the samples of a slow decay hold a few codes, the rounding is no white noise: a time it could move by more
# than 5 % is withheld with its reason, so that none is known to be misread.
KNOWN_MISSES = {}


def written(ir, bits, peak_dbfs, scaled_to):
    """The response at its peak level, rounded to the codes of a file of `bits` without dither, and then scaled to a
    peak of `scaled_to` and saved as floats where that is given."""
    codes = 2.0 ** (bits - 1)
    rounded = np.round(ir / np.max(np.abs(ir)) * 10 ** (peak_dbfs / 20) * codes) / codes
    if scaled_to is None:
        return rounded
    return (rounded * (scaled_to / np.max(np.abs(rounded)))).astype(np.float32).astype(np.float64)


@pytest.fixture(scope="module")
def rooms():
    """Each room's response and the oracle's reading of its bands, unrounded."""
    out = {}
    for name, (size, source, mic, beta, length_s) in ROOMS.items():
        ir = image_source_room(RATE, size, source, mic, beta, length_s - ONSET_S)
        out[name] = ir, {band: read_band(ir, RATE, band) for band in BANDS_HZ}
    return out


@pytest.mark.parametrize(("bits", "peak_dbfs", "scaled_to"), FILES)
@pytest.mark.parametrize("room", ROOMS)
def test_a_file_that_sinks_into_its_rounding_is_no_cut_and_reads_as_the_unrounded_room(
    program, tmp_path, rooms, room, bits, peak_dbfs, scaled_to
):
    ir, oracle = rooms[room]
    korvel = read_room_bands(program, tmp_path, RATE, [written(ir, bits, peak_dbfs, scaled_to)])
    size, *_ = ROOMS[room]
    schroeder_hz = 2000 * np.sqrt(oracle[1000]["t30"] / np.prod(size))
    wrong, misread = [], {}
    for (_, band), figures in korvel.items():
        if band not in BANDS_HZ:
            continue
        # The rounding is the file's noise floor: a band that ends at it ends in that noise, not in a cut.
        if figures["rounding"] and figures["cut"]:
            wrong.append(f"{band:g} Hz ends at the file's rounding, read as cut")
        if band < schroeder_hz:
            continue
        for name, shown in FITS.items():
            status, time_s, english, french = figures[name]
            if status != "valid":
                if not english or not french:
                    wrong.append(f"{band:g} Hz {shown} - without a reason")
                continue
            expected = oracle[int(band)][name]
            if abs(time_s / expected - 1) > 0.05:
                misread[(int(band), name)] = f"{shown} {time_s:.3f} against {expected:.3f}"
    wrong += beyond_known_misses(misread, KNOWN_MISSES.get((room, bits, peak_dbfs, scaled_to), {}))
    assert not wrong, "\n".join(wrong)
