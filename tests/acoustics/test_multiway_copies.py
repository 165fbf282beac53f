"""The direct sound of a multi-way loudspeaker is all its drivers' arrivals, whatever their order, offsets and
crossovers: none of them is a reflection, and each copy of the whole is one, at its delay, level and polarity. Read
through a test program, over a generator of loudspeakers at every rate, against what each response was made of."""

import numpy as np
import pytest
from scipy import signal
from support.known_misses import beyond_known_misses
from support.room_reports import read_copies

ONSET_S = 0.01  # the direct sound, 10 ms in
CROSSOVERS = [("linkwitz_riley", 2), ("linkwitz_riley", 4), ("linkwitz_riley", 8), ("butterworth", 2),
              ("butterworth", 3), ("bessel", 2), ("bessel", 4)]


def db(level_db):
    return 10 ** (level_db / 20)


def crossover(kind, order, side, corner_hz, rate):
    """One side of a crossover as second-order sections: Linkwitz-Riley (the square of a Butterworth of half its
    order), Butterworth or Bessel (phase-normalised)."""
    if kind == "linkwitz_riley":
        sos = signal.butter(order // 2, corner_hz, side, fs=rate, output="sos")
        return np.concatenate([sos, sos])
    design = signal.butter if kind == "butterworth" else signal.bessel
    return design(order, corner_hz, side, fs=rate, output="sos")


def delayed(samples, delay):
    """`samples` delayed by `delay` samples, any fraction of one included, through a Kaiser-windowed sinc of 255 taps
    cut at 0.45 of the rate, a resampler's band limit, its own latency of 127 samples taken off."""
    whole = int(np.floor(delay))
    taps = np.arange(255) - 127 - (delay - whole)
    kernel = 0.9 * np.sinc(0.9 * taps) * np.kaiser(255, 8.0)
    return np.roll(np.convolve(samples, kernel)[127 : 127 + samples.size], whole)


def multi_way(rate, kind, order, crossovers_hz, offsets_s, copies=(), length_s=0.2, at_any_fraction=False):
    """The direct sound of a loudspeaker whose drivers are split by crossovers of `kind` and `order` (the high side
    inverted at order 2, as such a crossover is wired), the driver above each crossover arriving `offsets_s` after the
    lowest, and copies of the whole, (delay s, level) each at a whole sample after it, or `at_any_fraction` at its own
    time: then every arrival, the direct sound's too, comes through the same band-limited delay, so that each copy is
    the whole delayed by its fraction of a sample."""
    onset = int(ONSET_S * rate)
    ir = np.zeros(int(length_s * rate))
    arrivals = np.zeros_like(ir)
    for delay_s, level in [(0.0, 1.0), *copies]:
        if at_any_fraction:
            impulse = np.zeros_like(ir)
            impulse[onset] = level
            arrivals += delayed(impulse, delay_s * rate)
        else:
            arrivals[onset + round(delay_s * rate)] += level
    for driver, offset_s in enumerate([0.0, *offsets_s]):
        pulses = arrivals.copy()
        if driver > 0:
            pulses = signal.sosfilt(crossover(kind, order, "highpass", crossovers_hz[driver - 1], rate), pulses)
            pulses *= -1 if order == 2 and driver % 2 else 1
        if driver < len(crossovers_hz):
            pulses = signal.sosfilt(crossover(kind, order, "lowpass", crossovers_hz[driver], rate), pulses)
        ir += delayed(pulses, offset_s * rate)
    return 0.5 * ir / np.max(np.abs(ir))


def loudspeakers(rng, count, most_offset_s, crossovers=CROSSOVERS):
    """Two- and three-way loudspeakers drawn at random: each crossover's kind and order (of `crossovers`), its corners
    at 300 Hz-3 kHz (a three-way's an octave and more apart), all drivers' arrivals within `most_offset_s`, in any
    order and by any fraction of a sample."""
    drawn = []
    for _ in range(count):
        kind, order = crossovers[rng.integers(len(crossovers))]
        ways = int(rng.integers(2, 4))
        if ways == 2:
            corners = [float(rng.uniform(300, 3000))]
        else:
            corners = [float(rng.uniform(300, 1000)), float(rng.uniform(2000, 3000))]
        while True:
            offsets = [float(o) for o in rng.uniform(-most_offset_s, most_offset_s, ways - 1)]
            if max(0.0, *offsets) - min(0.0, *offsets) <= most_offset_s:
                break
        drawn.append((kind, order, corners, offsets))
    return drawn


def copy_sets(rng, count):
    """Up to three copies of the whole at 0.5-12 ms, -1 to -12 dB, either polarity, 0.3 ms apart at least."""
    sets = []
    for _ in range(count):
        delays = []
        while len(delays) < rng.integers(0, 4):
            delay = float(rng.uniform(0.0005, 0.012))
            if all(abs(delay - d) >= 0.0003 for d in delays):
                delays.append(delay)
        sets.append([(d, float(rng.choice([-1, 1]) * db(-rng.uniform(1, 12)))) for d in delays])
    return sets


def misread(copies, reading, rate, at_any_fraction=False):
    """What the reading has wrong of `copies` (each at a whole sample, or `at_any_fraction` at its own time): a copy
    missing or read more than once, at another level (1 dB) or polarity, a row that is no copy, or a zone that does not
    end at the first copy of -20 dB or more, at its level."""
    rows, zone = reading
    faults = []

    def at(delay_s):
        return 1000 * (delay_s if at_any_fraction else round(delay_s * rate) / rate)

    for delay_s, level in copies:
        delay_ms = at(delay_s)
        found = [row for row in rows if abs(row[0] - delay_ms) <= 0.05]
        if len(found) != 1:
            faults.append(f"copy at {delay_ms:.2f} ms read {len(found)} times")
        elif abs(20 * np.log10(abs(found[0][1] / level))) > 1.0 or np.sign(found[0][1]) != np.sign(level):
            faults.append(f"copy at {delay_ms:.2f} ms, {level:+.2f}, read {found[0][1]:+.2f}")
    others = [row for row in rows if all(abs(row[0] - at(d)) > 0.05 for d, _ in copies)]
    if others:
        faults.append(f"rows of no copy: {others}")
    first = min((c for c in copies if abs(c[1]) >= 0.1 and c[0] <= 0.02), default=None)
    if first is None:
        if zone is not None:
            faults.append(f"zone {zone} instead of none")
    elif (
        zone is None
        or abs(zone[0] - at(first[0])) > 0.05
        or abs(zone[1] - 20 * np.log10(abs(first[1]))) > 1.0
    ):
        faults.append(f"zone {zone} instead of {first}")
    return faults


def misread_loudspeakers(program, folder, rate, crossovers, count, seed):
    """Each of `count` loudspeakers drawn with `crossovers`, its drivers within 3 ms, with copies of its own, and what
    its reading has wrong."""
    rng = np.random.default_rng(seed)
    speakers = loudspeakers(rng, count, 0.003, crossovers)
    copies = copy_sets(rng, count)
    responses = [multi_way(rate, *speaker, held) for speaker, held in zip(speakers, copies, strict=True)]
    readings = read_copies(program, folder, rate, responses)
    return [(speaker, held, faults) for speaker, held, reading in zip(speakers, copies, readings, strict=True)
            if (faults := misread(held, reading, rate))]


STEEP = [crossover for crossover in CROSSOVERS if crossover[0] == "linkwitz_riley" and crossover[1] >= 4]


@pytest.mark.parametrize(("rate", "crossovers"), [(48000, STEEP), (96000, CROSSOVERS)])
def test_a_multi_way_direct_sound_is_one_arrival_whatever_its_offsets(program, tmp_path, rate, crossovers):
    # Drivers within 3 ms of each other in any order, by any fraction of a sample, through a converter's band limit,
    # with up to three copies of the whole: every copy read once at its delay, level and polarity, nothing else.
    wrong = misread_loudspeakers(program, tmp_path, rate, crossovers, 200, seed=rate)
    assert not wrong, "\n".join(map(str, wrong[:10]))


# Woofers and mids that arrive after the tweeter, through second-order and Bessel crossovers at 2.2-3 kHz: each lower
# driver's band is narrow, so its envelope tops out far under the tweeter's sharp peak while the driver is as loud; the
# last starts 3 ms after the tweeter, at the end of the drivers' spread, and tops its band later still.
LATER_NARROW_DRIVERS = [
    (44100, "butterworth", 2, [2670.0], [-0.0014]),
    (44100, "bessel", 2, [2712.0], [-0.00127]),
    (44100, "butterworth", 2, [477.0, 2241.0], [-0.0008, -0.00207]),
    (48000, "butterworth", 2, [2412.0], [-0.00203]),
    (48000, "butterworth", 2, [2902.0], [-0.00135]),
    (44100, "bessel", 2, [2839.0], [-0.00299]),
]


def test_a_later_driver_in_a_narrow_band_is_no_copy(program, tmp_path):
    # Each alone and with a copy of the whole, inverted at -6 dB 4.3 ms on: the driver is no row, the copy one.
    wrong = []
    for rate, kind, order, corners, offsets in LATER_NARROW_DRIVERS:
        held = [[], [(0.0043, -db(-6))]]
        responses = [multi_way(rate, kind, order, corners, offsets, copies) for copies in held]
        for copies, reading in zip(held, read_copies(program, tmp_path, rate, responses), strict=True):
            if faults := misread(copies, reading, rate):
                wrong.append((rate, kind, order, corners, offsets, copies, faults))
    assert not wrong, "\n".join(map(str, wrong))


# Later drivers whose skirt in the octave they share with an earlier driver stands over that octave's share of the
# first arrival, yet under the rise a fresh arrival makes: second- and third-order crossovers at 2.5-4 kHz, the later
# driver 0.3-3 ms on. A copy of the whole holds the same share of the direct sound in every band, the skirt only its
# own octave and, falling by its crossover's slope, the next ones.
LATER_SKIRTS = [
    (48000, "butterworth", 2, [2760.0], [-0.00055]),
    (48000, "butterworth", 2, [3408.0], [-0.0003]),
    (48000, "bessel", 2, [984.0, 3785.0], [0.00047, -0.000076]),
    (48000, "butterworth", 3, [394.0, 3993.0], [0.00051, 0.00018]),
    (44100, "butterworth", 2, [449.0, 2470.0], [0.00252, 0.00117]),
    (44100, "linkwitz_riley", 2, [802.0, 4000.0], [0.00062, -0.00179]),
    (44100, "butterworth", 2, [2951.0], [-0.00162]),
    (44100, "butterworth", 2, [634.0, 2955.0], [-0.00175, -0.00294]),
]


def test_a_later_drivers_skirt_in_the_octave_it_shares_is_no_copy(program, tmp_path):
    # Each bare, with an inverted -6 dB copy 0.4 ms after the last driver, with a -10 dB copy 0.3 ms before it where
    # that lies 0.5 ms or more after the first, and with an inverted -2 dB copy at 4.3 ms, which brings the later
    # driver's skirt back with it: the drivers and the skirts no row, each copy one at its level.
    wrong = []
    for rate, kind, order, corners, offsets in LATER_SKIRTS:
        arrivals = sorted([0.0, *offsets])
        last = arrivals[-1] - arrivals[0]
        held = [[], [(last + 0.0004, -db(-6))], [(0.0043, -db(-2))]]
        if last >= 0.0008:
            held.append([(last - 0.0003, db(-10))])
        responses = [multi_way(rate, kind, order, corners, offsets, copies) for copies in held]
        for copies, reading in zip(held, read_copies(program, tmp_path, rate, responses), strict=True):
            if faults := misread(copies, reading, rate):
                wrong.append((rate, kind, order, corners, offsets, copies, faults))
    assert not wrong, "\n".join(map(str, wrong))


# Three-way loudspeakers whose woofer comes first and peaks about 20 dB under the tweeter, so that the onset falls on
# it: the tweeter then arrives afresh in every band over 1.4 kHz, 1.1-1.4 ms on, and the mid in the octave about 1 kHz,
# 1.5-2.8 ms on, up to the end of the drivers' spread. Every band holding the direct sound has a fresh arrival, but
# each at its own time: drivers, not a copy of the whole louder than the woofer.
FAINT_FIRST_DRIVERS = [
    (48000, "butterworth", 2, [800.0, 2224.3], [0.002504, 0.001096]),
    *[(44100, "butterworth", 2, [800.0, tweeter_hz], [mid_s, 0.0011])
      for tweeter_hz in (1900.0, 2224.0, 2600.0, 3000.0) for mid_s in (0.0021, 0.0025, 0.0028)],
    (44100, "butterworth", 2, [800.0, 3000.0], [0.0025, 0.0014]),
    (48000, "butterworth", 2, [800.0, 3500.0], [0.0015, 0.0011]),
]


def test_drivers_arriving_at_their_own_times_after_a_faint_first_one_are_no_copy(program, tmp_path):
    # With a -16 dB copy at 3.35 ms, which ends the zone, and a -1.6 dB one at 8 ms: both read, nothing else.
    wrong = []
    held = [(0.00335, -db(-16)), (0.008, db(-1.6))]
    for rate, kind, order, corners, offsets in FAINT_FIRST_DRIVERS:
        [reading] = read_copies(program, tmp_path, rate, [multi_way(rate, kind, order, corners, offsets, held)])
        if faults := misread(held, reading, rate):
            wrong.append((rate, kind, order, corners, offsets, faults))
    assert not wrong, "\n".join(map(str, wrong))


@pytest.mark.parametrize("rate", [44100, 48000])
def test_every_crossovers_drivers_are_no_copies_at_the_common_rates(program, tmp_path, rate):
    # Every crossover at 300 Hz-3 kHz, second-order and Bessel ones among them, whose later driver's skirt lies in the
    # octave it shares with the earlier driver at the time between their arrivals.
    wrong = misread_loudspeakers(program, tmp_path, rate, CROSSOVERS, 200, seed=rate + 1)
    assert not wrong, "\n".join(map(str, wrong[:10]))


LINKWITZ_RILEY = [crossover for crossover in CROSSOVERS if crossover[0] == "linkwitz_riley"]


def copies_by_the_direct_sound(rng, offsets_s):
    """One to three copies of the whole, -1 to -19 dB, either polarity, 0.3 ms apart at least, for a loudspeaker whose
    drivers arrive `offsets_s` after the lowest: the first drawn 0.35-0.5 ms after the direct sound or within 0.05 ms
    of the time between two drivers' arrivals, where a copy of one driver comes back as a later one arrives; the
    others there too where they fit, else anywhere over 0.35-12 ms."""
    arrivals = [0.0, *offsets_s]
    near = [float(rng.uniform(0.00035, 0.0005))]
    near += [later - earlier + float(rng.uniform(-0.00005, 0.00005))
             for earlier in arrivals for later in arrivals if later - earlier >= 0.00035]
    wanted = int(rng.integers(1, 4))
    delays = []
    for delay in rng.permutation(near):
        if len(delays) < wanted and all(abs(delay - d) >= 0.0003 for d in delays):
            delays.append(float(delay))
    while len(delays) < wanted:
        delay = float(rng.uniform(0.00035, 0.012))
        if all(abs(delay - d) >= 0.0003 for d in delays):
            delays.append(delay)
    return [(d, float(rng.choice([-1, 1]) * db(-rng.uniform(1, 19)))) for d in delays]


def misread_by_a_later_driver(copy, gap_ms, driver, loudspeaker, account_db):
    """Why a copy that comes back as a later driver arrives is misread: the copy, how it is read, how near that
    driver's arrival it lies, and how far from the file the nearest other account of it with the copy 1 dB off is."""
    return (
        f"{copy}, {gap_ms} ms from the {driver}'s arrival ({loudspeaker}): the file holds its level, the nearest other "
        f"account of it with the copy 1 dB off differing from the file by {account_db} dB under its energy"
    )


# At the common rates the direct sound's shape ends 0.3 ms past its peak, and what it leaves of the direct sound lies
# under a copy so close: the shape carries on with what the converter's band limit rings on past that end, but a lower
# driver arriving after the tweeter adds its skirt in the bands above its own. A copy that comes back as a later driver
# arrives shares the bands over that driver's crossover with its skirt, which no driver counts as its own arrival there
# (an LR2 three-way's mid, crossed at 2.9 kHz, reads a +0.28 copy as +0.20 in the 8 kHz band), and the bands' mean
# takes it in. The file itself tells the copy's level: the nearest other account of it, the copy 1 dB off and the later
# driver crossed anywhere within an order and a third of an octave of its own crossover, of its family, still differs
# from the file by 33-41 dB under its energy, all of it within the band limit, where the true account differs by the
# rounding of its doubles (260 dB under): these are misreadings, not a limit of what the file holds.
# What tells the two apart is how the skirt follows from the later driver's own band, and the copy's own part of that
# driver, which for a later mid or woofer stands 12-26 dB under the direct sound where it is matched. In the bands alone
# they coincide within half a period of a 44.1 or 48 kHz file's top band (0.025 ms), where an LR2 skirt crossed at 2-3
# kHz stands 25-32 dB under the direct sound at 12 kHz, over the 1 dB of a -19 dB copy (37 dB under it). At 88.2 kHz and
# over the top band (16-40 kHz) holds it 39 dB or more under at its middle: the same loudspeakers read right there,
# while the same files resampled to 88.2 kHz, which hold nothing over their own band limit, read six of the seven as
# wrong as at their own rate. Each census case (by its draw) still misread so, and why: a copy lost or read over 1 dB
# off.
MISREAD_NEAR_THE_DIRECT_SOUND = {
    44100: {
        218: misread_by_a_later_driver("+0.139 at 0.67 ms lost", 0.036, "woofer", "LR2 570/2545 Hz, -0.63/-1.23 ms",
                                       38.3),
        260: misread_by_a_later_driver("-0.142 at 0.36 ms read -0.13", 0.268, "tweeter", "LR2 2039 Hz, +0.62 ms", 36.6),
    },
    48000: {
        26: misread_by_a_later_driver("+0.162 at 0.86 ms read +0.18", 0.001, "woofer", "LR2 1902 Hz, -0.86 ms", 36.2),
        35: misread_by_a_later_driver("+0.246 at 0.88 ms read +0.21", 0.042, "mid", "LR2 911/2769 Hz, +0.96/+0.12 ms",
                                      33.3),
        101: misread_by_a_later_driver("-0.184 at 0.85 ms lost", 0.001, "mid", "LR2 569/2942 Hz, +1.15/+0.31 ms", 35.5),
        254: misread_by_a_later_driver("+0.113 at 0.73 ms read +0.13", 0.009, "mid", "LR2 604/2952 Hz, -0.35/-1.08 ms",
                                       40.9),
        270: misread_by_a_later_driver("-0.200 at 0.74 ms read -0.17", 0.031, "mid", "LR2 534/2728 Hz, -0.61/-1.38 ms",
                                       35.7),
    },
}


@pytest.mark.parametrize("rate", [44100, 48000, 88200, 96000, 192000])
def test_copies_by_the_direct_sound_or_by_a_drivers_arrival_are_read_at_their_levels(program, tmp_path, rate):
    # Linkwitz-Riley two- and three-ways, each driver within 1.5 ms of the others: every case read right but those
    # known to be misread at the rate, which still are.
    rng = np.random.default_rng(rate + 2)
    speakers = loudspeakers(rng, 300, 0.0015, LINKWITZ_RILEY)
    held = [copies_by_the_direct_sound(rng, offsets) for *_, offsets in speakers]
    responses = [multi_way(rate, *speaker, copies) for speaker, copies in zip(speakers, held, strict=True)]
    readings = read_copies(program, tmp_path, rate, responses)
    wrong = {case: (speaker, copies, faults)
             for case, (speaker, copies, reading) in enumerate(zip(speakers, held, readings, strict=True))
             if (faults := misread(copies, reading, rate))}
    lines = beyond_known_misses(wrong, MISREAD_NEAR_THE_DIRECT_SOUND.get(rate, {}))
    assert not lines, "\n".join(map(str, lines[:10]))


def late_drivers(rng, count):
    """Two-ways of every crossover at 300 Hz-3 kHz whose upper driver arrives 3-10 ms after the lower one or before it,
    past the time the drivers of most loudspeakers lie within, with up to three copies of the whole of their own."""
    drawn = []
    for _ in range(count):
        kind, order = CROSSOVERS[rng.integers(len(CROSSOVERS))]
        offset = float(rng.uniform(0.003, 0.01) * rng.choice([-1, 1]))
        drawn.append((kind, order, [float(rng.uniform(300, 3000))], [offset]))
    return drawn, copy_sets(rng, count)


@pytest.mark.parametrize("rate", [44100, 48000, 88200, 96000, 192000])
def test_a_driver_arriving_past_the_spread_is_no_copy(program, tmp_path, rate):
    # A driver 3-10 ms from the other, in either order, is the direct sound: a tweeter rises afresh out of the woofer's
    # faint share of its bands by more than a copy of the whole could, and where a woofer rises less over the tweeter's
    # skirt, a copy before its top is read by the share its bands hold in common. Each copy of the whole is read once at
    # its delay, level and polarity, nothing else.
    speakers, held = late_drivers(np.random.default_rng(rate + 3), 150)
    responses = [multi_way(rate, *speaker, copies) for speaker, copies in zip(speakers, held, strict=True)]
    wrong = [(case, speaker, copies, faults)
             for case, (speaker, copies, reading) in enumerate(
                 zip(speakers, held, read_copies(program, tmp_path, rate, responses), strict=True))
             if (faults := misread(copies, reading, rate))]
    assert not wrong, "\n".join(map(str, wrong[:10]))


# Tweeters 11-15 ms after the woofer, past the 10 ms the direct sound's shape follows, each rising out of the woofer's
# faint share of its bands by more than a copy of the whole could.
DRIVERS_PAST_THE_REACH = [
    ("butterworth", 2, [1455.5], [0.014622], [(0.005749, -0.454)]),
    ("butterworth", 2, [2223.2], [0.011581], []),
    ("bessel", 2, [1344.2], [0.014641], []),
    ("bessel", 4, [1689.0], [0.013147], []),
]


def test_a_driver_past_the_direct_sounds_reach_reads_no_copy(program, tmp_path):
    # Its arrival and its own echoes would read as copies of the woofer: none is read, and no zone ends at one.
    responses = [multi_way(48000, kind, order, corners, offsets, copies)
                 for kind, order, corners, offsets, copies in DRIVERS_PAST_THE_REACH]
    assert read_copies(program, tmp_path, 48000, responses) == [([], None)] * len(responses)


# Loudspeakers whose lower drivers arrive 0.9-6.6 ms before the tweeter, through steep crossovers at 2.2-2.9 kHz, each
# too faint in its samples to start the direct sound, which then begins at the tweeter, with copies at any fraction of
# a sample up to 20 ms on. A copy of the whole brings such a driver back as loud as it was, more than 10 ms after the
# tweeter, and it rises in its band out of what the direct sound held there from the tweeter alone.
EARLIER_FAINT_DRIVERS = [
    (88200, "bessel", 4, [2679.1], [0.001394], [(0.015527, 0.36)]),
    (88200, "linkwitz_riley", 4, [2622.4], [0.000899], [(0.015604, -0.435), (0.013917, -0.487)]),
    (96000, "linkwitz_riley", 8, [2523.7], [0.001464], [(0.017537, 0.303), (0.015924, -0.215), (0.014717, 0.158)]),
    (192000, "linkwitz_riley", 4, [2218.1], [0.001396], [(0.015127, 0.875), (0.013803, -0.417)]),
    (192000, "linkwitz_riley", 4, [2842.6], [0.000867], [(0.018239, -0.655), (0.017871, 0.283), (0.016299, -0.782)]),
    (44100, "linkwitz_riley", 8, [852.4, 2650.6], [0.000326, 0.005474], [(0.019372, -0.205)]),
    (48000, "linkwitz_riley", 8, [591.4, 2556.3], [-0.005156, -8.1e-05], [(0.017845, 0.65), (0.011069, 0.22),
                                                                          (0.001376, -0.324)]),
    (88200, "linkwitz_riley", 8, [480.2, 2848.2], [0.000478, 0.006644], [(0.019492, -0.329), (0.002201, -0.232)]),
    (96000, "bessel", 4, [2657.0], [0.002349], [(0.013779, 0.808), (0.007874, -0.234)]),
    (192000, "bessel", 4, [2637.4], [0.003065], [(0.018316, -0.438), (0.010784, -0.136), (0.019553, 0.215)]),
    (192000, "linkwitz_riley", 4, [652.7, 2970.5], [-0.000277, 0.002829], [(0.017379, 0.65)]),
    (88200, "bessel", 4, [2358.6], [0.005607], [(0.016111, 0.389), (0.017958, 0.164), (0.018773, -0.822)]),
    (192000, "linkwitz_riley", 8, [2648.5], [0.00394], [(0.018839, -0.876), (0.010132, 0.24)]),
]


def test_a_driver_before_the_onset_is_the_direct_sound_not_one_past_its_reach(program, tmp_path):
    # Every copy read once at its delay, level and polarity, nothing else, the zone at the first.
    wrong = []
    for rate, kind, order, corners, offsets, copies in EARLIER_FAINT_DRIVERS:
        response = multi_way(rate, kind, order, corners, offsets, copies, at_any_fraction=True)
        [reading] = read_copies(program, tmp_path, rate, [response])
        if faults := misread(copies, reading, rate, at_any_fraction=True):
            wrong.append((rate, kind, order, corners, offsets, faults))
    assert not wrong, "\n".join(map(str, wrong))
