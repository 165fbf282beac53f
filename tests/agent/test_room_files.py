"""Room figures from the files users have: loudspeakers' band limits, files cut short, clipped or in stereo. Each is
imported and analysed through the assistant's tools in the real window, and read against what the file was made of
(ISO 3382-1's definitions, in closed form)."""

import re

import numpy as np
import pytest
from scipy import signal
from scipy.io import wavfile
from support import room_oracle
from support.room_reports import import_positions, read_copies, section

ONSET_S = 0.01  # the direct sound, 10 ms in
ORDERS = [1, 2, 3, 4]
CORNERS_HZ = [4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000]
HIGH_PASSES_HZ = [None, 20, 50, 100]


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
        found = re.match(r"([\d.]+) ms, ([\d.]+) dB under", line)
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
# One copy of -4 dB at each position, 0.35 ms further at each: every row is one position's own reading.
OWN = "own"


def own_copy(position):
    return [(0.0011 + 0.00035 * position, db(-4))]


def assert_zones_are_their_own(report, held, alone, rate):
    """Each position's zone is a figure of that position alone: what it reads as a room of its own (`alone`, Korvel's
    reading of each response by itself), there its first copy of 0.1 or more, (delay s at a whole sample, level), at
    its delay and level, and one of the table's rows."""
    rows = reflection_rows(report)
    for copies_at, (_, own), zone in zip(held, alone, reflection_free_zones(report), strict=True):
        first = min((c for c in copies_at if abs(c[1]) >= 0.1), default=None)
        if first is None:
            assert own is None and zone == "none", (own, zone)
            continue
        assert own is not None, (first, zone)
        assert zone == (float(f"{own[0]:.2f}"), float(f"{-own[1]:.0f}")), (zone, own)
        assert own[0] == pytest.approx(1000 * round(first[0] * rate) / rate, abs=0.05), (own, first)
        assert own[1] == pytest.approx(20 * np.log10(abs(first[1])), abs=1.0), (own, first)
        assert any(abs(row[0] - own[0]) <= 0.05 for row in rows), (own, rows)


def assert_copies_read(report, held, alone, rate, shared):
    """Each position's copies, (delay s at a whole sample, level), are listed once at their delay, level and polarity,
    and nothing else is; each row is held by every position when `shared`, else by one; each zone is its position's
    own (`assert_zones_are_their_own`)."""
    rows = reflection_rows(report)
    expected = sorted({(1000 * round(d * rate) / rate, level) for copies_at in held for d, level in copies_at})
    for delay_ms, level in expected:
        found = [row for row in rows if abs(row[0] - delay_ms) <= 0.05]
        assert len(found) == 1, (delay_ms, rows)
        assert 20 * np.log10(abs(found[0][1])) == pytest.approx(20 * np.log10(abs(level)), abs=1.0), (delay_ms, rows)
        assert np.sign(found[0][1]) == np.sign(level)
    assert len(rows) == len(expected), rows
    holding = [int(k) for k, _ in re.findall(r"(\d+) of (\d+) \|$", section(report, "Reflections"), re.M)]
    assert holding == [len(held) if shared else 1] * len(expected), holding
    assert_zones_are_their_own(report, held, alone, rate)


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
@pytest.mark.parametrize("copies", [NONE, OWN, THREE], ids=["none", "one at each", "three"])
def test_a_loudspeakers_own_band_limit_reads_as_no_reflection(assistant, program, tmp_path, rate, copies):
    # Every order and corner below the rate's Nyquist frequency (18 and 20 kHz at 44.1 kHz too), with no high-pass or
    # one of 20, 50 or 100 Hz in turn; at 48 kHz also the 192 kHz response resampled. Each copy is the direct sound's
    # own shape.
    limits = [(order, corner) for order in ORDERS for corner in CORNERS_HZ if corner < rate / 2]
    held = [own_copy(i) if copies == OWN else copies for i in range(len(limits) + 1)]
    responses = [
        loudspeaker(rate, order, corner, held[i], high_pass_hz=HIGH_PASSES_HZ[(i + 1) % len(HIGH_PASSES_HZ)])
        for i, (order, corner) in enumerate(limits)
    ]
    if rate == 48000:
        responses.append(resampled_from_192k(held[len(limits)]))
    held = held[: len(responses)]
    report = import_positions(assistant, tmp_path, responses, rate)
    assert_copies_read(report, held, read_copies(program, tmp_path, rate, responses), rate, shared=copies != OWN)


def multi_way(rate, order, crossovers_hz, offsets_s, copies=(), length_s=0.2):
    """The direct sound of a loudspeaker whose drivers are split by Linkwitz-Riley crossovers of `order` (the square of
    a Butterworth of half of it, the high side inverted at order 2 so that the sum is flat), the driver above each
    crossover arriving `offsets_s` after the lowest, and copies of the whole, (delay s, level) each at a whole sample."""

    def linkwitz_riley(kind, corner_hz):
        sos = signal.butter(order // 2, corner_hz, kind, fs=rate, output="sos")
        return np.concatenate([sos, sos])

    onset = int(ONSET_S * rate)
    ir = np.zeros(int(length_s * rate))
    for driver, offset_s in enumerate([0.0, *offsets_s]):
        pulses = np.zeros_like(ir)
        for delay_s, level in [(0.0, 1.0), *copies]:
            pulses[onset + round((offset_s + delay_s) * rate)] += level
        if driver > 0:
            pulses = signal.sosfilt(linkwitz_riley("highpass", crossovers_hz[driver - 1]), pulses)
            pulses *= -1 if order == 2 and driver % 2 else 1
        if driver < len(crossovers_hz):
            pulses = signal.sosfilt(linkwitz_riley("lowpass", crossovers_hz[driver]), pulses)
        ir += pulses
    return 0.5 * ir / np.max(np.abs(ir))


# Each driver 1.5 ms before to 1.5 ms after the others: the tweeter's offsets from the woofer, and the mid's and the
# tweeter's of a three-way.
TWO_WAY_OFFSETS_S = [-0.0015, -0.001, -0.0005, -0.0002, 0.0002, 0.0005, 0.0006, 0.001, 0.0015]
THREE_WAY_OFFSETS_S = [(-0.001, 0.0005), (0.001, -0.0005), (0.0005, 0.0015), (-0.0015, -0.0005), (0.0015, 0.0)]


@pytest.mark.parametrize("order", [2, 4, 8], ids=["LR2", "LR4", "LR8"])
@pytest.mark.parametrize("copies", [NONE, [(0.0025, db(-6))], THREE], ids=["none", "one", "three"])
def test_a_multi_way_loudspeakers_drivers_are_one_direct_sound_whatever_their_order(
    assistant, program, tmp_path, order, copies
):
    # Two-way at 300 Hz, 1, 2 and 3 kHz and three-way at 300 Hz and 1 or 3 kHz, each driver arriving in either order:
    # none of its arrivals is a reflection, and each copy of the whole is one.
    rate = 48000
    speakers = [([corner], [offset]) for corner in (300, 1000, 2000, 3000) for offset in TWO_WAY_OFFSETS_S]
    speakers += [(corners, list(offsets)) for corners in ([300, 3000], [1000, 3000]) for offsets in THREE_WAY_OFFSETS_S]
    responses = [multi_way(rate, order, corners, offsets, copies) for corners, offsets in speakers]
    report = import_positions(assistant, tmp_path, responses, rate)
    alone = read_copies(program, tmp_path, rate, responses)
    assert_copies_read(report, [copies] * len(responses), alone, rate, shared=True)


def brick_wall(rate, corner_hz, copies=(), length_s=0.2):
    """A direct sound through a linear-phase brick-wall low-pass (a Kaiser-windowed sinc of 1,023 taps, beta 12), and
    copies of it, (delay s, level) each at a whole sample: a converter's or a DSP's band limit."""
    pulses = np.zeros(int(length_s * rate))
    onset = int(ONSET_S * rate)
    pulses[onset] = 1.0
    for delay_s, level in copies:
        pulses[onset + round(delay_s * rate)] += level
    ir = np.convolve(pulses, signal.firwin(1023, corner_hz, fs=rate, window=("kaiser", 12)))[: pulses.size]
    return 0.5 * ir / np.max(np.abs(ir))


@pytest.mark.parametrize("delay_ms", [0.35, 0.6, 1.0])
def test_an_early_copy_on_a_low_corner_is_not_taken_for_the_direct_sound(assistant, program, tmp_path, delay_ms):
    # Steep low-passes of 4 to 8 kHz ring longest, and brick-wall limits there ring on both sides: a copy within their
    # ringing is still its own, and the ringing is no driver arriving late. A copy 0.35 ms on lies on a 4 kHz
    # brick-wall's second side lobe, where it is not told from it.
    rate = 48000
    copy = [(delay_ms / 1000, db(-6))]
    responses = [loudspeaker(rate, order, corner, copy) for order in (3, 4, 6) for corner in (4000, 6000, 8000)]
    responses += [brick_wall(rate, corner, copy) for corner in (4000, 6000, 8000) if corner > 4000 or delay_ms > 0.5]
    report = import_positions(assistant, tmp_path, responses, rate)
    rows = reflection_rows(report)
    expected_ms = 1000 * round(delay_ms / 1000 * rate) / rate
    assert len(rows) == 1, rows
    assert rows[0][0] == pytest.approx(expected_ms, abs=0.05), rows
    assert 20 * np.log10(rows[0][1]) == pytest.approx(-6, abs=1.0), rows
    held = str(len(responses))
    assert re.findall(r"(\d+) of (\d+) \|$", section(report, "Reflections"), re.M) == [(held, held)]
    assert_zones_are_their_own(report, [copy] * len(responses), read_copies(program, tmp_path, rate, responses), rate)


@pytest.mark.parametrize("rate", [48000, 96000])
@pytest.mark.parametrize("copies", [NONE, THREE], ids=["none", "three"])
def test_a_brick_wall_limits_ringing_reads_as_no_reflection(assistant, program, tmp_path, rate, copies):
    # Its ringing on both sides of the direct sound, at 4 to 8 kHz, is neither a copy nor a driver arriving late.
    responses = [brick_wall(rate, corner, copies) for corner in (4000, 5000, 6000, 7000, 8000)]
    report = import_positions(assistant, tmp_path, responses, rate)
    alone = read_copies(program, tmp_path, rate, responses)
    assert_copies_read(report, [copies] * len(responses), alone, rate, shared=True)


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


def image_source_room(rate, size_m, source_m, mic_m, beta, length_s):
    """The response of a rectangular room by its mirror images (Allen and Berkley), each wall reflecting `beta` of the
    pressure, and the images' (delay s after the direct sound, level relative to it), earliest first. Each image is a
    band-limited pulse at its own fractional delay."""
    size, source, mic = (np.asarray(v, float) for v in (size_m, source_m, mic_m))
    c = 343.0
    direct = np.linalg.norm(mic - source)
    reach = int(np.ceil(c * length_s / (2 * size.min()))) + 1
    n = np.arange(-reach, reach + 1)
    coords, orders = [], []
    for axis in range(3):
        # An image's coordinate along an axis: 2 n L ± s; its walls: |2 n| or |2 n - 1|.
        plus, minus = 2 * n * size[axis] + source[axis], 2 * n * size[axis] - source[axis]
        coords.append(np.concatenate([plus, minus]) - mic[axis])
        orders.append(np.concatenate([np.abs(2 * n), np.abs(2 * n - 1)]))
    x, y, z = np.meshgrid(*coords, indexing="ij")
    kx, ky, kz = np.meshgrid(*orders, indexing="ij")
    distance = np.sqrt(x**2 + y**2 + z**2).ravel()
    keep = distance < direct + c * length_s * 0.9
    distance, walls = distance[keep], (kx + ky + kz).ravel()[keep]
    level = beta**walls * direct / distance
    delay_s = (distance - direct) / c
    ir = np.zeros(int(length_s * rate))
    at = ONSET_S * rate + delay_s * rate
    taps = np.arange(-32, 33)
    for position, amplitude in zip(at, level):
        base = int(position)
        t = base + taps - position
        ir[base + taps] += amplitude * 0.9 * np.sinc(0.9 * t) * (0.5 + 0.5 * np.cos(np.pi * t / 33))
    order = np.argsort(delay_s)
    return 0.5 * ir / np.max(np.abs(ir)), list(zip(delay_s[order][1:], level[order][1:]))


def test_the_zone_of_a_live_small_room_ends_at_its_first_listed_reflection(assistant, tmp_path):
    # 6 x 4.5 x 2.8 m, walls reflecting 0.8, at 96 kHz: a first image of 0.1 or more some 2 ms after the direct sound,
    # and dozens more in 20 ms.
    rate = 96000
    ir, images = image_source_room(rate, (6.0, 4.5, 2.8), (1.4, 1.1, 1.2), (3.9, 2.6, 1.1), 0.8, 0.3)
    report = import_positions(assistant, tmp_path, [ir], rate)
    rows = reflection_rows(report)
    [zone] = reflection_free_zones(report)
    listed = [row for row in rows if abs(row[1]) >= 0.1 and row[0] <= 20]
    first_listed = min(listed)
    assert zone[0] == first_listed[0], (zone, rows)
    assert abs(zone[1] + 20 * np.log10(abs(first_listed[1]))) <= 0.6, (zone, rows)
    # And that is the room's first image of 0.1 or more, alone at its delay.
    first_image = next((d, level) for d, level in images if level >= 0.1)
    assert zone[0] == pytest.approx(1000 * first_image[0], abs=0.05), (zone, first_image, images[:6])
    assert zone[1] == pytest.approx(-20 * np.log10(first_image[1]), abs=1.0), (zone, first_image)


@pytest.mark.parametrize("seed", range(4))
def test_each_seats_zone_is_what_it_reads_alone(assistant, program, tmp_path, seed):
    # Two to four seats 3 cm to 2.3 m apart in an image-source room of its own size, walls reflecting 0.8: whatever
    # the other seats hear, each zone line reads what its seat reads as a room of its own, which the table lists; and
    # where the seat's first image of 0.1 or more in 20 ms stands alone (no other of a tenth of it within 0.3 ms), it
    # is that image.
    rng = np.random.default_rng(seed)
    rate = [44100, 48000, 96000, 48000][seed]
    size = rng.uniform([4.0, 3.0, 2.4], [8.0, 6.0, 3.2])
    source = rng.uniform([0.5, 0.5, 0.9], [1.5, size[1] - 0.5, 1.4])
    first_seat = rng.uniform([size[0] / 2, 0.8, 1.0], [size[0] - 0.6, size[1] - 0.8, 1.3])
    spacing_m = [0.03, 0.5, 1.0, 2.3][seed]
    seats = [first_seat] + [
        np.clip(first_seat + spacing_m * rng.uniform(-1, 1, 3) * [1, 1, 0.2], 0.3, size - 0.3)
        for _ in range(rng.integers(1, 4))
    ]
    rooms = [image_source_room(rate, size, source, seat, 0.8, 0.3) for seat in seats]
    responses = [ir for ir, _ in rooms]
    report = import_positions(assistant, tmp_path, responses, rate)
    alone = read_copies(program, tmp_path, rate, responses)
    rows = reflection_rows(report)
    for (_, images), (_, own), zone in zip(rooms, alone, reflection_free_zones(report), strict=True):
        assert own is not None, zone
        if isinstance(zone, str):  # as loud as the direct sound or louder: two images together
            assert zone.startswith(f"{own[0]:.2f} ms, "), (zone, own)
        else:
            assert zone == (float(f"{own[0]:.2f}"), float(f"{-own[1]:.0f}")), (zone, own)
        assert any(abs(row[0] - own[0]) <= 0.3 for row in rows), (own, rows)
        delay_s, level = next((d, a) for d, a in images if a >= 0.1 and d <= 0.02)
        if all(abs(d - delay_s) > 0.0003 or a < 0.1 * level for d, a in images if d != delay_s):
            assert own[0] == pytest.approx(1000 * delay_s, abs=0.05), (own, delay_s)
            assert own[1] == pytest.approx(20 * np.log10(level), abs=1.0), (own, level)


def noise_decay(rate, t60_s, length_s, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(length_s * rate)) / rate
    return rng.standard_normal(t.size) * np.exp(-3 * np.log(10) * t / t60_s)


def test_a_room_cut_before_its_noise_has_the_cut_energy_added_back(assistant, tmp_path):
    # 2.2 s of a 3.5 s decay, with no noise: it ends 38 dB down. ISO 3382-1's compensation adds back what the late
    # decay would have carried on, and T20 reads the decay. T30's fit ends 3 dB before the cut, where the room may hold
    # up to four times what the late slope guesses, which would move it by more than 5 %: none.
    rate, t60_s = 48000, 3.5
    responses = []
    for seed in range(6):
        ir = np.zeros(int(2.2 * rate))
        ir[480] = 1.0
        ir[481:] = 0.05 * noise_decay(rate, t60_s, 2.2, seed)[: ir.size - 481]
        responses.append(0.5 * ir)
    report = import_positions(assistant, tmp_path, responses, rate)
    means = section(report, "Mean of the positions")
    rows = dict(re.findall(r"^\| ([\d.]+ k?Hz) \| [^|]* \| ([\d.]+)", means, re.M))
    for band in ["250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz"]:
        assert float(rows[band]) == pytest.approx(t60_s, rel=0.05), (band, means)
    assert re.search(r"^\| 1 kHz \| [\d.]+ \| [\d.]+ \| - \|$", means, re.M), means


@pytest.mark.parametrize("samples", [10, 40, 48, 240, 1440])
@pytest.mark.parametrize("padded", [False, True], ids=["as cut", "padded with zeros"])
def test_clarity_of_a_file_too_short_for_it_reads_none_and_says_why(assistant, tmp_path, samples, padded):
    rate = 48000
    ir = np.zeros(samples)
    ir[min(2, samples - 1)] = 1.0
    ir[3:] = 0.1 * noise_decay(rate, 0.1, 0.2, 3)[: max(0, samples - 3)]
    if not padded:  # shorter than a period of the lowest band's lower edge: refused
        assistant.ok("new_project", mode="room_calibration")
        path = tmp_path / "position1.wav"
        wavfile.write(path, rate, (0.5 * ir).astype(np.float32))
        answer = assistant.refused("import_measurements", driver=1, files=[str(path)])
        assert "less than one period of the lowest frequency read of it, 11 Hz" in answer, answer
        return
    # To a second: the response still ends where its samples do.
    ir = np.concatenate([ir, np.zeros(rate - samples)])
    clarity = section(import_positions(assistant, tmp_path, [0.5 * ir], rate), "Clarity")
    assert "inf" not in clarity, clarity
    rows = re.findall(r"^\| [\d.]+ k?Hz \|(.*)$", clarity, re.M)
    # Every band there is reads "-" in each column, or no band is left, and the reason is given either way.
    assert all(re.fullmatch(r"( - \|){4}", row) for row in rows), clarity
    after_ms = 1000 * (samples - 2) / rate
    reason = "the response runs only {:.0f} ms after the direct sound; C50, D50 and Ts need 50 ms, C80 80 ms."
    assert (reason.format(after_ms) if not rows else "ms after the direct sound; C50, D50 and Ts need 50 ms") in clarity
    if not rows:
        assert "No clarity: the response runs only" in clarity, clarity


def test_clarity_of_a_file_too_short_for_c80_reads_the_rest(assistant, tmp_path):
    # 75 ms after the direct sound: C50, D50 and Ts, but no C80; zeros pad it to the 90.5 ms a position needs.
    rate = 48000
    ir = np.zeros(int(0.1 * rate))
    ir[480] = 1.0
    ir[481 : int(0.085 * rate)] = 0.1 * noise_decay(rate, 0.1, 0.2, 3)[: int(0.085 * rate) - 481]
    clarity = section(import_positions(assistant, tmp_path, [0.5 * ir], rate), "Clarity")
    # A band where what the cut took off could move C50 past its accuracy says so instead; the others read the rest.
    assert re.findall(r"^\| [1248] kHz \| [-+][\d.]+ \| - \| [\d.]+ \| [\d.]+ \|$", clarity, re.M), clarity
    assert "the response runs only 75 ms after the direct sound" in clarity


def test_a_decay_without_a_direct_sound_lists_no_reflection_and_says_why(assistant, tmp_path):
    pure = noise_decay(48000, 1.0, 2.0, 1)
    report = import_positions(assistant, tmp_path, [0.5 * pure / np.max(np.abs(pure))], 48000)
    assert "No reflection read: the direct sound does not stand out of the decay that follows it." in section(
        report, "Reflections"
    )
    assert not reflection_rows(report)
    assert not [z for z in reflection_free_zones(report) if not isinstance(z, str)]


@pytest.mark.parametrize(
    "direct, t60_s, length_s", [(0.3 / 0.05, 2.0, 2.0), (1 / 0.1, 0.1, 0.1)], ids=["weak over 2 s", "a fast decay"]
)
def test_the_noise_peaks_of_a_diffuse_decay_are_no_reflections(assistant, tmp_path, direct, t60_s, length_s):
    # A direct sound over a diffuse decay: the peaks of its noise, in 50 ms about four spreads out, copy nothing.
    ir = noise_decay(48000, t60_s, length_s, 2)
    ir[:480] = 0
    ir[480] += direct
    report = import_positions(assistant, tmp_path, [0.5 * ir / np.max(np.abs(ir))], 48000)
    reflections = section(report, "Reflections")
    assert not reflection_rows(report), reflections
    # Said in words, not an empty table.
    assert ("No reflection of 0.1 or more." in reflections or "No reflection read:" in reflections), reflections


def gap_then_decay(seed, copies=(), rate=48000):
    """A direct sound through an 18 kHz low-pass, its copies, and a silent gap, after which a diffuse decay (a spread of
    0.06 of the direct sound, T60 0.5 s) starts abruptly 12.5 ms after it: a gated or synthetic response."""
    ir = loudspeaker(rate, 2, 18000, copies, length_s=0.5) / 0.5
    ir *= 1 / np.max(np.abs(loudspeaker(rate, 2, 18000, length_s=0.5) / 0.5))
    start = int((ONSET_S + 0.0125) * rate)
    ir[start:] += 0.06 * noise_decay(rate, 0.5, 0.5, seed)[: ir.size - start]
    return 0.5 * ir / np.max(np.abs(ir))


@pytest.mark.parametrize("copies", [[], [(0.006, 0.12)]], ids=["none", "one of 0.12 in the gap"])
def test_the_noise_where_a_decay_starts_after_a_gap_is_no_reflection(assistant, tmp_path, copies):
    # Where the 15 ms about a point are half silent, the decay's noise must still be judged against the decay's own
    # spread: its peaks, some four spreads out, copy nothing. A copy in the silent gap stands out of it, and is read.
    seeds = range(1, 7)
    report = import_positions(assistant, tmp_path, [gap_then_decay(seed, copies) for seed in seeds], 48000)
    rows = reflection_rows(report)
    assert len(rows) == len(copies), section(report, "Reflections")
    for (delay_ms, level), (delay_s, made) in zip(rows, copies):
        assert abs(delay_ms - 1000 * delay_s) <= 0.05
        assert abs(20 * np.log10(level / made)) <= 1
        assert f"| {len(seeds)} of {len(seeds)} |" in section(report, "Reflections")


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



CUT_ROOMS = [
    # size, source, microphone, the walls' reflection, the room's T30, rate, cut (s): cuts that read as noise before.
    # At the project's own rate, which a room position is resampled to (96 kHz is read in tests/acoustics).
    ((7, 5, 3), (1.6, 1.2, 1.3), (4.9, 3.3, 1.2), 0.95, 1.68, 48000, 0.40),
    ((7, 5, 3), (1.6, 1.2, 1.3), (4.9, 3.3, 1.2), 0.95, 1.68, 48000, 0.45),
    ((20, 14, 8), (4.1, 3.2, 1.6), (13.3, 9.1, 1.5), 0.93, 3.04, 48000, 1.26),
]


def band_cells(table):
    """Band label to its cells, of a Markdown table's rows."""
    rows = re.findall(r"^\| ([\d.]+ k?Hz) \|(.*)\|$", table, re.M)
    return {band: [cell.strip() for cell in cells.split("|")] for band, cells in rows}


@pytest.mark.parametrize(
    "size, source, mic, beta, t30_s, rate, cut_s", CUT_ROOMS, ids=[f"{r[0][0]} m, {r[5]} Hz, cut at {r[6]} s" for r in CUT_ROOMS]
)
def test_a_room_cut_in_its_decay_reads_its_figures_or_says_why_not(
    assistant, tmp_path, size, source, mic, beta, t30_s, rate, cut_s
):
    # An image-source room cut in its decay, no noise after the cut: each figure as the independent reading of the same
    # file (ISO 3382-1, what the cut took off added back) in the bands above the room's Schroeder frequency, or "-"
    # and why. Clarity from 250 Hz.
    ir = room_oracle.image_source_room(rate, size, source, mic, beta, cut_s).astype(np.float32).astype(float)
    import_positions(assistant, tmp_path, [ir], rate)
    report = assistant.ok("get_room_analysis", time="t30")
    times = band_cells(section(report, "Times of"))
    clarity = band_cells(section(report, "Clarity"))
    well_defined_hz = max(250, 2000 * np.sqrt(t30_s / np.prod(size)))
    for band in room_oracle.BANDS_HZ:
        label = f"{band // 1000} kHz" if band >= 1000 else f"{band} Hz"
        if band < well_defined_hz:
            continue
        oracle = room_oracle.read_band(ir, rate, band)
        for cell, name in zip(times[label], ["edt", "t20", "t30"]):
            if cell != "-":
                assert oracle[name] is not None, (label, name, cell)
                assert float(cell) == pytest.approx(oracle[name], rel=0.05), (label, name, cell, oracle[name])
        c50, c80 = clarity.get(label, ["-", "-"])[:2]
        for cell, name in [(c50, "c50"), (c80, "c80")]:
            if cell != "-":
                assert float(cell) == pytest.approx(oracle[name], abs=0.5), (label, name, cell, oracle[name])
    # Each T30 missing says why: the response ends before its decay reaches what the figure needs, or before its late
    # decay tells what the cut took off; no noise is named.
    cut_reasons = ("- (the response ends before the decay reaches -37 dB)", "- (the response is cut too early in its decay")
    row = re.search(r"^\| Measurement 1 \|(.*)\|$", section(report, "T30 of each position"), re.M)
    for cell in row[1].split("|"):
        cell = cell.strip()
        assert re.fullmatch(r"[\d.]+", cell) or cell.startswith(cut_reasons), cell


def test_an_anechoic_response_has_no_decay_time_and_no_clarity(assistant, tmp_path):
    # A loudspeaker's band-pass in free field (fourth-order Butterworth high- and low-pass, 100 Hz-10 kHz), as a float
    # WAV: each band falls to its floor within a few ms, and nothing follows 50 ms for the early energy to be weighed
    # against but the file's rounding; where something does, it is the high-pass's ringing, read through the band
    # filter's skirts, and no room's.
    rate = 48000
    pulses = np.zeros(rate // 2)
    pulses[480] = 1.0
    ir = signal.sosfilt(signal.butter(4, [100, 10000], btype="band", fs=rate, output="sos"), pulses)
    report = import_positions(assistant, tmp_path, [0.5 * ir / np.max(np.abs(ir))], rate)
    clarity = section(report, "Clarity")
    assert "inf" not in clarity, clarity
    assert all(cells[:4] == ["-"] * 4 for cells in band_cells(clarity).values()), clarity
    assert "-: no energy after 50 ms at 500 Hz" in clarity, clarity
    assert ": nothing follows to weigh the early energy against (C50, C80, D50, Ts)." in clarity, clarity
    assert "-: at 125 Hz, 250 Hz: what follows the direct sound lies mostly outside the band" in clarity, clarity
    assert "ends in its decay" not in clarity, clarity
    for metric in ["EDT", "T20", "T30"]:
        times = section(assistant.ok("get_room_analysis", time=metric.lower()), f"{metric} of each position")
        row = re.search(r"^\| Measurement 1 \|(.*)\|$", times, re.M)
        for cell in row[1].split("|"):
            assert cell.strip().startswith("- (") or cell.strip().endswith("*"), (metric, cell)


def rumbling_room(rumble_db, hum_db, seed, rate=48000, length_s=2.0):
    """A 0.8 s decay after a direct sound at 150 ms, over a rumble (white noise through a second-order 20 Hz low-pass)
    `rumble_db` and a 50 Hz hum `hum_db` under the direct sound, both loud to the file's last sample."""
    rng = np.random.default_rng(seed + 10)
    n = int(length_s * rate)
    start = int(0.15 * rate)
    ir = np.zeros(n)
    ir[start] = 0.5
    ir[start + 1 :] = 0.02 * noise_decay(rate, 0.8, length_s, seed)[: n - start - 1]
    rumble = signal.sosfilt(signal.butter(2, 20, fs=rate, output="sos"), rng.standard_normal(n))
    ir += 0.5 * db(rumble_db) * rumble / np.max(np.abs(rumble))
    ir += 0.5 * db(hum_db) * np.sin(2 * np.pi * 50 * np.arange(n) / rate)
    return ir


@pytest.mark.parametrize("rumble_db, hum_db", [(-30, -200), (-20, -30), (-20, -200)])
def test_every_dash_of_a_room_over_a_rumble_says_why_and_names_no_cut(assistant, tmp_path, rumble_db, hum_db):
    # The rumble runs loud to the file's last sample: no band is cut, however narrow. Each "-" of the mean times and of
    # the clarity table is explained under it, and a range needed beyond the rule's own says what it is for.
    report = import_positions(assistant, tmp_path, [rumbling_room(rumble_db, hum_db, 1)], 48000)
    assert "further where the noise's scatter would move the time by more than 5 %" in report
    for heading, first in [("Times of", None), ("Clarity", "| Band |")]:
        table = section(report, heading)
        notes = "\n".join(line for line in table.splitlines() if line.startswith("-:"))
        for band, cells in band_cells(table).items():
            if "-" in cells[:3]:
                assert f" {band}" in notes, (heading, band, table)
    per_position = section(report, "T20 of each position")
    for cut in ("the response ends before", "cut too early", "sink into their rounding"):
        assert cut not in per_position and cut not in section(report, "Times of"), per_position
    for needed in re.findall(r"dB over the noise, (\d+) dB needed([^;.|)]*)", report):
        assert int(needed[0]) in (20, 35, 45) or needed[1].startswith(" for the noise's scatter"), needed
