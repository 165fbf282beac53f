"""Copies of a direct sound that falls between two samples, read against what each response was made of. A converter's
band limit delays an arrival by its fraction of a sample; a simulation may instead split it linearly between the two
samples about it, the direct sound by its own fraction and each copy by its own: a copy is then no delayed copy of the
direct sound, and towards half the rate the two differ most."""

import numpy as np
import pytest
from support.known_misses import beyond_known_misses
from support.room_reports import read_copies

C_M_S = 343.0


def mirror_images(size_m, source_m, mic_m, beta, length_s):
    """Every mirror image of a rectangular room (Allen and Berkley) that arrives within `length_s`, as (time s,
    pressure): each wall reflects `beta` of it, and it falls as one over its path."""
    size, source, mic = (np.asarray(v, float) for v in (size_m, source_m, mic_m))
    axes = []
    for axis in range(3):
        reach = int(np.ceil(C_M_S * length_s / (2 * size[axis]))) + 1
        n = np.arange(-reach, reach + 1)
        coord = np.concatenate([2 * n * size[axis] + source[axis], 2 * n * size[axis] - source[axis]]) - mic[axis]
        walls = np.concatenate([np.abs(2 * n), np.abs(2 * n - 1)])
        axes.append((coord, walls))
    (x, wx), (y, wy), (z, wz) = axes
    distance = np.sqrt(x[:, None, None] ** 2 + y[None, :, None] ** 2 + z[None, None, :] ** 2).ravel()
    walls = (wx[:, None, None] + wy[None, :, None] + wz[None, None, :]).ravel()
    keep = distance < C_M_S * length_s
    order = np.argsort(distance[keep])
    return distance[keep][order] / C_M_S, (beta ** walls[keep] / distance[keep])[order]


def split_linearly(times_s, pressures, rate, length_s):
    """The arrivals, each shared between the two samples about its time, 1 - f and f of it."""
    ir = np.zeros(int(length_s * rate) + 2)
    at = times_s * rate
    base = np.floor(at).astype(int)
    np.add.at(ir, base, pressures * (1 - (at - base)))
    np.add.at(ir, base + 1, pressures * (at - base))
    ir = ir[: int(length_s * rate)]
    return 0.5 * ir / np.max(np.abs(ir))


# A small room whose two side-wall images coincide, 3.43 ms after the direct sound and together 1.02 of it.
ROOM = ((4.0, 3.0, 2.5), (1.0, 1.1, 1.2), (2.9, 1.9, 1.3), 0.8)


@pytest.mark.parametrize("rate", [44100, 48000, 88200, 96000, 192000])
def test_two_coincident_images_read_as_one_copy_at_their_sum(program, tmp_path, rate):
    # Every image split linearly at its own time, the direct sound's fraction whatever its path gives at the rate.
    size, source, mic, beta = ROOM
    times, pressures = mirror_images(size, source, mic, beta, 0.1)
    ir = split_linearly(times, pressures, rate, 0.1)
    relative = pressures / pressures[0]
    pair = [i for i in range(1, len(times)) if abs(times[i] - times[0] - 0.00343) < 0.00005]
    assert len(pair) == 2 and abs(times[pair[0]] - times[pair[1]]) < 1e-9
    delay_ms, level = 1000 * (times[pair[0]] - times[0]), relative[pair].sum()
    assert level == pytest.approx(1.02, abs=0.005)
    [(rows, zone)] = read_copies(program, tmp_path, rate, [ir])
    found = [row for row in rows if abs(row[0] - delay_ms) <= 0.05]
    assert len(found) == 1, rows
    assert abs(20 * np.log10(found[0][1] / level)) <= 1.0, found
    # Nothing of 0.1 or more comes before it: it ends the reflection-free zone, at its own level.
    assert zone is not None and abs(zone[0] - delay_ms) <= 0.05 and abs(zone[1] - 20 * np.log10(level)) <= 1.0, zone


def band_limited(ir, at, level):
    """An arrival of `level` at `at` samples through a Kaiser-windowed sinc of 255 taps cut at 0.45 of the rate."""
    whole = int(np.floor(at))
    taps = np.arange(-127, 128)
    ir[whole - 127 : whole + 128] += level * 0.9 * np.sinc(0.9 * (taps - (at - whole))) * np.kaiser(255, 8.0)


def linear(ir, at, level):
    whole = int(np.floor(at))
    ir[whole] += level * (1 - (at - whole))
    ir[whole + 1] += level * (at - whole)


FRACTIONS = [round(0.1 * i, 1) for i in range(10)]


@pytest.mark.parametrize("rate", [44100, 48000, 96000, 192000])
def test_copies_split_by_any_fraction_are_read_at_their_levels(program, tmp_path, rate):
    # The direct sound and a copy at 3.43 ms each at every tenth of a sample, placed by a linear split or a band-limited
    # delay, the copy one image or two coincident ones (together +1.02), with -0.5 and +0.3 copies further on at
    # fractions of their own: each copy read once, within 1 dB, at its delay and polarity.
    cases, responses = [], []
    for kind, place in (("linear", linear), ("band-limited", band_limited)):
        for direct in FRACTIONS:
            for fraction in FRACTIONS:
                for images in (1, 2):
                    ir = np.zeros(int(0.1 * rate))
                    onset = 0.01 * rate + direct
                    place(ir, onset, 1.0)
                    held = [(round(0.00343 * rate) + fraction - direct, 1.02), (round(0.00434 * rate) + 0.37, -0.5),
                            (round(0.0082 * rate) + 0.71, 0.3)]
                    for _ in range(images):
                        place(ir, onset + held[0][0], held[0][1] / images)
                    for delay, level in held[1:]:
                        place(ir, onset + delay, level)
                    cases.append(((kind, direct, fraction, images), [(1000 * d / rate, a) for d, a in held]))
                    responses.append(0.5 * ir / np.max(np.abs(ir)))
    wrong = {}
    for (case, held), (rows, _) in zip(cases, read_copies(program, tmp_path, rate, responses), strict=True):
        for delay_ms, level in held:
            found = [row for row in rows if abs(row[0] - delay_ms) <= 0.05]
            if len(found) != 1 or np.sign(found[0][1]) != np.sign(level) or abs(
                    20 * np.log10(abs(found[0][1] / level))) > 1.0:
                wrong.setdefault(case, []).append((delay_ms, level, found))
    assert not wrong, "\n".join(map(str, list(wrong.items())[:10]))


def seats_in_rooms(rng, rooms, seats):
    """Rectangular rooms of 3 x 2.5 x 2.2 to 9 x 7 x 4 m whose walls reflect 0.5-0.9 of a sound in phase, a source
    in each and `seats` positions 1 m from it or more, all 0.4 m from the walls at least."""
    drawn = []
    for room in range(rooms):
        size = rng.uniform([3, 2.5, 2.2], [9, 7, 4])
        source = rng.uniform(0.4, size - 0.4)
        beta = float(rng.uniform(0.5, 0.9))
        for seat in range(seats):
            mic = rng.uniform(0.4, size - 0.4)
            while np.linalg.norm(mic - source) < 1.0:
                mic = rng.uniform(0.4, size - 0.4)
            drawn.append(((room, seat), size, source, mic, beta))
    return drawn


# Seats whose reading holds an inverted row: the row, the upright images within 0.25 ms of it (delay ms, level) and,
# where traced, why. A cluster of images together louder than the direct sound rises afresh in the octave where their
# delays add up, as a later driver would; the bands beside it hold it at its time and share, as they hold no driver,
# and it stays a copy, but where another band rises afresh too (the seat marked) the direct sound's shape holds it
# there, and what is left of it in the other bands reads inverted. Where two images a few samples apart close to the
# direct sound add up in the highest band and cancel an octave down, the finder reads them, taken out of the shape, as
# an inverted row past them (44.1 kHz, seat (29, 2)).
TAKEN_AS_A_DRIVER = "traced: the direct sound's shape takes the cluster into its top band and its lowest"
INVERTED_BESIDE_UPRIGHT = {
    44100: {
        (2, 1): "-0.33 at 5.09 ms; 4.87 +0.14, 5.04 +0.24, 5.05 +0.24, 5.13 +0.24",
        (29, 2): "-0.40 at 2.99 ms; 2.88 +0.59, 2.94 +0.58, the pair lost",
        (39, 2): "-0.27 at 6.38 ms; 6.30 +0.28, 6.32 +0.28, 6.34 +0.44",
        (51, 0): "-0.36 at 8.98 ms; 8.93 +0.25, 8.95 +0.25, 9.01 +0.24, 9.03 +0.24",
    },
    48000: {
        (68, 2): "-0.20 at 6.81 ms; six images of +0.24 at 6.74-6.95 ms",
    },
    96000: {
        (5, 1): f"-0.16 at 17.79 ms; eight images of +0.11 to +0.21 at 17.55-17.96 ms, read before and listed since two "
                f"rows of its cluster at 4.47-4.51 ms are one; the 3.04 ms +0.59 image read +0.14; {TAKEN_AS_A_DRIVER}",
    },
}


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_walls_reflecting_in_phase_send_back_no_inverted_copy(program, tmp_path, rate):
    # 80 rooms of three seats each, every image split linearly at its own time: every image is upright, so an
    # inverted row is no reflection. Every seat reads none but those known to, which still do.
    seats = seats_in_rooms(np.random.default_rng(11), 80, 3)
    responses = []
    for _, size, source, mic, beta in seats:
        times, pressures = mirror_images(size, source, mic, beta, 0.1)
        responses.append(split_linearly(times, pressures, rate, 0.1))
    wrong = {seat: inverted for (seat, *_), (rows, _) in zip(seats, read_copies(program, tmp_path, rate, responses),
                                                                strict=True)
             if (inverted := [row for row in rows if row[1] < 0])}
    lines = beyond_known_misses(wrong, INVERTED_BESIDE_UPRIGHT.get(rate, {}))
    assert not lines, "\n".join(map(str, lines[:10]))


# Seats whose highest band alone rises afresh 1.5-1.9 times over its share of the direct sound, within 3 ms of it: two
# images a few samples apart add up there and cancel an octave down. That is no driver: every image is read, and the
# first one ends the reflection-free zone at its own level.
HIGHS_RISING_BY_A_CLUSTER = [(44100, (30, 0)), (44100, (34, 1)), (44100, (70, 0)), (44100, (71, 0)),
                             (48000, (17, 2)), (48000, (31, 1)), (48000, (34, 1)), (96000, (57, 0))]


@pytest.mark.parametrize(("rate", "seat"), HIGHS_RISING_BY_A_CLUSTER)
def test_a_cluster_rising_in_the_highs_is_no_later_driver(program, tmp_path, rate, seat):
    [(_, size, source, mic, beta)] = [s for s in seats_in_rooms(np.random.default_rng(11), 80, 3) if s[0] == seat]
    times, pressures = mirror_images(size, source, mic, beta, 0.1)
    [(rows, zone)] = read_copies(program, tmp_path, rate, [split_linearly(times, pressures, rate, 0.1)])
    first_ms, first = 1000 * (times[1] - times[0]), pressures[1] / pressures[0]
    assert zone is not None and abs(zone[0] - first_ms) <= 0.05, (zone, first_ms)
    assert abs(zone[1] - 20 * np.log10(first)) <= 1.0, (zone, first)
    assert not [row for row in rows if row[1] < 0], rows
