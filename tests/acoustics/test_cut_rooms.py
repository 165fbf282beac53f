"""Decay times and clarity of image-source rooms cut in their decay, and of the same rooms ending in a noise, against
an independent reading by ISO 3382-1's definitions (support/room_oracle.py)."""

import numpy as np
import pytest
from scipy import signal
from support.known_misses import beyond_known_misses
from support.room_oracle import (
    BANDS_HZ,
    ONSET_S,
    image_source_room,
    read_band,
    split_absorption_room,
    zero_phase_clarity,
)
from support.room_reports import read_room_bands

# Size, source, microphone, the walls' pressure reflection, and T30 at 1 kHz as the oracle reads the room uncut.
ROOMS = {
    "dead 4 x 3 x 2.5 m": ((4, 3, 2.5), (1.1, 0.9, 1.2), (2.9, 2.1, 1.3), 0.85, 0.31),
    "7 x 5 x 3 m": ((7, 5, 3), (1.6, 1.2, 1.3), (4.9, 3.3, 1.2), 0.95, 1.68),
    "hall 20 x 14 x 8 m": ((20, 14, 8), (4.1, 3.2, 1.6), (13.3, 9.1, 1.5), 0.93, 3.04),
}
CUTS = np.linspace(0.1, 1.5, 10)  # of the room's T30
FLOORS_DB = [-45, -60, -75]  # white noise, under the direct sound's peak
DECAY_TOLERANCE = 0.05
CLARITY_TOLERANCE_DB = 0.5
D50_TOLERANCE = 0.012
FITS = {"edt": "EDT", "t20": "T20", "t30": "T30"}


def schroeder_frequency_hz(size, t30_s):
    """2000 sqrt(T / V): under it a room's modes stand apart, and no decay time is well defined."""
    return 2000 * np.sqrt(t30_s / np.prod(size))


@pytest.fixture(scope="module")
def read_bands(tmp_path_factory):
    """Korvel's reading of responses at a rate: {(response, band): figures}, with each decay time's status and its
    reasons in English and French."""
    folder = tmp_path_factory.mktemp("responses")

    def read(program, rate, responses):
        return read_room_bands(program, folder, rate, responses)

    return read


def check_band(label, band_hz, well_defined, korvel, oracle, with_ts=False):
    """What is wrong with Korvel's figures of a band against the oracle's, as lines; with `with_ts`, Ts too, to the
    precision of a decay time."""
    wrong = []
    for name, shown in FITS.items():
        status, time_s, english, french = korvel[name]
        if status not in ("valid", "lengthened"):
            if not english or not french:
                wrong.append(f"{shown} - without a reason")
            continue
        if status == "lengthened" or not well_defined:
            continue
        expected = oracle[name] if oracle else None
        if expected is None:
            wrong.append(f"{shown} {time_s:.3f} where the response holds none")
        elif abs(time_s / expected - 1) > DECAY_TOLERANCE:
            wrong.append(f"{shown} {time_s:.3f} against {expected:.3f}")
    if band_hz >= 250 and well_defined:
        for name, tolerance in [("c50", CLARITY_TOLERANCE_DB), ("c80", CLARITY_TOLERANCE_DB), ("d50", D50_TOLERANCE)]:
            if korvel[name] is None:
                continue
            if not oracle or oracle[name] is None:
                wrong.append(f"{name} {korvel[name]:.3f} where the response holds none")
            elif abs(korvel[name] - oracle[name]) > tolerance:
                wrong.append(f"{name} {korvel[name]:.3f} against {oracle[name]:.3f}")
        if with_ts and korvel["ts"] is not None and abs(korvel["ts"] / oracle["ts"] - 1) > DECAY_TOLERANCE:
            wrong.append(f"Ts {1000 * korvel['ts']:.1f} ms against {1000 * oracle['ts']:.1f} ms")
    return [f"{label}, {band_hz} Hz: {line}" for line in wrong]


# What a figure that a noise-free response cut in its decay lacks gives as its reason, in English and in French, by its
# status: the cut, or where the band holds no decay of its own, that.
CUT_REASONS = {
    "ends": ("the response ends before the decay reaches ", "la réponse s'arrête avant que la décroissance n'atteigne "),
    "guessed": ("the response is cut too early in its decay: ", "la réponse est coupée trop tôt dans sa décroissance"),
    "unread": ("the response is cut too early in its decay: ", "la réponse est coupée trop tôt dans sa décroissance"),
    "outside": ("what follows the direct sound lies mostly outside the band", "ce qui suit le son direct tombe surtout"),
}
# Each room's (share of its T30, band) in the main cut test whose reading still names a noise, at every rate, and why.
NO_LINE = (
    "cut so early that no decay line can be drawn: what follows the band's peak holds its level within its scatter over "
    "as many intervals as its noise would need (eight of a bandwidth-time product of 4 at least), where a decay of "
    "20-40 dB/s falls 2-4 dB, and is taken for a level held to the end; more than one band holds so, as a broadband "
    "noise would, and the file's other bands fall to its end too little to read a late slope, as a slow band may over a "
    "file that holds a noise"
)
MAIN_CUTS_NAMED_A_NOISE = {}


def cut_reason_wrong(label, figures):
    """What is wrong with the reasons a band of a noise-free cut response gives for the figures it lacks, as lines: each
    decay time's is the cut's, or that the band has no decay of its own, and no clarity figure is withheld for a noise."""
    wrong = []
    for name, shown in FITS.items():
        status, _, english, french = figures[name]
        if status in ("valid", "lengthened"):
            continue
        expected = CUT_REASONS.get(status)
        if not expected or not english.startswith(expected[0]) or not french.startswith(expected[1]):
            wrong.append(f"{label}: {shown} - for {english!r} / {french!r}")
    if any(figures["clarity_noise"]):
        wrong.append(f"{label}: clarity withheld for {figures['clarity_noise'][0]!r}")
    return wrong


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
@pytest.mark.parametrize("room", ROOMS)
def test_a_room_cut_in_its_decay_reads_as_its_oracle_or_says_why_not(program, read_bands, room, rate):
    size, source, mic, beta, t30_s = ROOMS[room]
    full = image_source_room(rate, size, source, mic, beta, 1.55 * t30_s + ONSET_S)
    assert read_band(full, rate, 1000)["t30"] == pytest.approx(t30_s, rel=0.02)
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    cuts = [int((ONSET_S + share * t30_s) * rate) for share in CUTS]
    korvel = read_bands(program, rate, [full[:cut] for cut in cuts])
    wrong, named = [], {}
    for i, cut in enumerate(cuts):
        for band in BANDS_HZ:
            label = f"cut at {cut / rate:.3f} s, {band} Hz"
            figures = korvel[(i, band)]
            oracle = read_band(full, rate, band, end=cut)
            wrong += check_band(f"cut at {cut / rate:.3f} s", band, band >= schroeder_hz, figures, oracle, with_ts=True)
            # A decay time given on a cut response is told as read to where it ends, what the cut took off added back,
            # never as the band standing so many dB over a noise: its band is read as cut.
            if not figures["cut"] and any(figures[name][0] == "valid" for name in FITS):
                wrong.append(f"{label}: a decay time given, its band read as ending in a noise")
            # No noise follows a cut: every figure the response lacks, whether the oracle reads it or not, gives the
            # cut as its reason, in every band. Where a band falls too little for any line through its decay, it is
            # told from a noise by nothing: those still named a noise are listed, and one that no longer is, too.
            if reasons := cut_reason_wrong(label, figures):
                named[(round(CUTS[i], 3), band)] = "; ".join(reasons)
    wrong += beyond_known_misses(named, MAIN_CUTS_NAMED_A_NOISE.get(room, {}), mended="no longer named a noise")
    assert not wrong, "\n".join(wrong)
    # Whatever the cut leaves enough of is read: every decay time of each well-defined band once the room is cut at
    # its T30 or later.
    for i, share in enumerate(CUTS):
        for band in BANDS_HZ:
            if share >= 1.0 and band >= max(schroeder_hz, 250):
                assert [korvel[(i, band)][name][0] for name in FITS] == ["valid"] * 3, (share, band, korvel[(i, band)])


# A fourth room, whose 250 Hz band's early fall meets its slower late decay well before the cuts of the others.
FOURTH_ROOM = ((11, 8, 4), (2.3, 1.7, 1.4), (8.1, 5.6, 1.3), 0.9, 1.0)
EARLY_FALL_CUTS = [
    # Room, rate, share of its T30: where the band's steep early fall, its line met by its slow late decay before the
    # cut, gave a 125 Hz EDT of 0.36 s for 2.9 s, a 250 Hz one of 1.23 s for 1.65 s or 0.70 s for 0.81 s.
    (ROOMS["hall 20 x 14 x 8 m"], 44100, 0.24),
    (ROOMS["hall 20 x 14 x 8 m"], 96000, 0.3),
    (FOURTH_ROOM, 48000, 0.18),
    (FOURTH_ROOM, 96000, 0.4),
]


@pytest.mark.parametrize(("room", "rate", "share"), EARLY_FALL_CUTS)
def test_a_decay_that_slows_down_before_the_cut_is_read_to_the_files_end(program, read_bands, room, rate, share):
    # A cut leaves no noise: what follows the crossing of a line through a band's early fall with its slower late
    # decay is that decay, which the file holds to its end, neither a noise to stop at nor unclear. Each band's
    # figures are the oracle's of the response as cut, or "-" with their reason.
    size, source, mic, beta, t30_s = room
    cut = int((ONSET_S + share * t30_s) * rate)
    full = image_source_room(rate, size, source, mic, beta, cut / rate)
    korvel = read_bands(program, rate, [full])
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = []
    for band in BANDS_HZ:
        oracle = read_band(full, rate, band)
        wrong += check_band(f"cut at {share} T30", band, band >= schroeder_hz, korvel[(0, band)], oracle, with_ts=True)
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_a_band_that_cannot_tell_a_level_from_a_cut_leaves_the_file_cut(program, read_bands, rate):
    # Cut at a fifth of its T30, the hall's 250 Hz band holds, past the crossing of its early fall's line, a slow late
    # decay whose levels scatter too much to tell it from a noise's (1.4 +/- 2.6 dB over 12 intervals, where a cut's
    # decay would fall at least 6), while every band from 500 Hz up falls clearly to the end. Taken for a noise, that
    # one band made the whole file noisy, and its 125 Hz EDT read 0.35 s for 2.9. Each band of the file, cut at 0.2 and
    # 0.22 T30, is the oracle's of the response as cut, or "-" with its reason, and none names a noise.
    size, source, mic, beta, t30_s = ROOMS["hall 20 x 14 x 8 m"]
    full = image_source_room(rate, size, source, mic, beta, 1.55 * t30_s + ONSET_S)
    cuts = [int((ONSET_S + share * t30_s) * rate) for share in (0.2, 0.22)]
    korvel = read_bands(program, rate, [full[:cut] for cut in cuts])
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = []
    for i, cut in enumerate(cuts):
        for band in BANDS_HZ:
            figures = korvel[(i, band)]
            oracle = read_band(full, rate, band, end=cut)
            wrong += check_band(f"cut at {cut / rate:.3f} s", band, band >= schroeder_hz, figures, oracle)
            wrong += [
                f"cut at {cut / rate:.3f} s, {band} Hz, {shown}: {figures[name][2]}"
                for name, shown in FITS.items()
                if "noise" in figures[name][2]
            ]
    assert not wrong, "\n".join(wrong)


# The survey's 11 x 8 x 4 m room, its walls reflecting 0.9 of the pressure (T30 0.75 s at 1 kHz), beside the fourth.
ELEVEN_METRE_ROOM = ((11, 8, 4), (2.1, 1.7, 1.4), (7.9, 5.3, 1.2), 0.9, 0.75)


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
@pytest.mark.parametrize("room", [ELEVEN_METRE_ROOM, FOURTH_ROOM], ids=["11 x 8 x 4 m", "fourth room"])
def test_a_band_whose_decay_beats_before_the_cut_leaves_the_file_cut(program, read_bands, room, rate):
    # Cut at 0.3 or 0.6 of its T30 (the fourth room at 0.25), the 11 x 8 x 4 m room's 250 Hz band holds within 3 dB
    # over its last 0.1-0.16 s, to 2.1-2.6 dB, where the line through its early fall would have a cut's decay fall
    # 11-21 dB: by itself, a level. But its faster bands fall clearly to the end, the slowest along a line that falls
    # too little over that stretch to be told from what the band holds. Taken for a noise, that one band read every band
    # of the file over one: at no cut from 0.2 to 0.8 T30 is a band read as ending in a noise, and every figure it
    # lacks gives the cut as its reason. (What the cut took off, once a band is known cut, is read elsewhere.)
    size, source, mic, beta, t30_s = room
    full = image_source_room(rate, size, source, mic, beta, 1.55 * t30_s + ONSET_S)
    shares = np.linspace(0.2, 0.8, 13)
    cuts = [int((ONSET_S + share * t30_s) * rate) for share in shares]
    korvel = read_bands(program, rate, [full[:cut] for cut in cuts])
    wrong = []
    for i in range(len(cuts)):
        for band in BANDS_HZ:
            label = f"cut at {shares[i]:.2f} T30, {band} Hz"
            figures = korvel[(i, band)]
            if not figures["cut"]:
                wrong.append(f"{label}: read as ending in a noise")
            wrong += cut_reason_wrong(label, figures)
    assert not wrong, "\n".join(wrong)


EARLY_CUTS = np.linspace(0.04, 0.6, 15)  # of the room's T30
# Each (room, cut) whose reading still names a noise: the bands that do, and why.
EARLY_CUTS_NAMED_A_NOISE = {
    ("hall 20 x 14 x 8 m", 0.04): {1000: NO_LINE, 4000: NO_LINE, 8000: NO_LINE},
    ("hall 20 x 14 x 8 m", 0.08): {500: NO_LINE, 2000: NO_LINE},
}


@pytest.mark.parametrize("share", EARLY_CUTS, ids=lambda share: f"{share:.2f}")
@pytest.mark.parametrize("room", ROOMS)
def test_a_response_cut_early_in_its_decay_names_no_noise(program, read_bands, room, share):
    # A noise-free response holds no noise, however early it is cut: where a band lacks a figure, its reason never
    # says it stands too little over a noise, for a decay time or for clarity, in any band down to 16 Hz, but in the
    # bands listed, which still do.
    size, source, mic, beta, t30_s = ROOMS[room]
    rate = 48000
    full = image_source_room(rate, size, source, mic, beta, 0.7 * t30_s + ONSET_S)
    korvel = read_bands(program, rate, [full[: int((ONSET_S + share * t30_s) * rate)]])
    named = {}
    for (_, band), figures in sorted(korvel.items()):
        reasons = [(shown, *figures[name][2:]) for name, shown in FITS.items()]
        reasons.append(("clarity", *figures["clarity_noise"]))
        if lines := [f"{shown}: {english} / {french}" for shown, english, french in reasons
                     if "noise" in english or "bruit" in french]:
            named[band] = "; ".join(lines)
    known = EARLY_CUTS_NAMED_A_NOISE.get((room, round(share, 2)), {})
    wrong = beyond_known_misses(named, known, mended="no longer names a noise")
    assert not wrong, "\n".join(wrong)


ROOMS_AT_RATES = [(room, rate) for room in ROOMS for rate in [44100, 48000, 96000]]


# Each room's (share of its T30, band, figure) that the whole-room test still finds wrong, at every rate, and why.
CUTS_SHORT_OF_THE_WHOLE_ROOM = {}


def long_enough_room(rate, size, source, mic, beta):
    """An image-source room's response, two and a half times its Sabine decay time long (6 s at most), and its T30 at
    1 kHz as the oracle reads it."""
    absorption = 1 - beta**2
    area = 2 * (size[0] * size[1] + size[0] * size[2] + size[1] * size[2])
    sabine_s = 0.161 * np.prod(size) / (area * absorption)
    full = image_source_room(rate, size, source, mic, beta, min(2.5 * sabine_s + 0.05, 6.0))
    return full, read_band(full, rate, 1000)["t30"]


def cuts_against_the_whole(program, read_bands, full, rate, size, t30_s, shares):
    """The figures of a room's response cut at each share of its T30 that its whole response, read by the oracle,
    finds wrong: {(share, band, figure): why}."""
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    cuts = [int((ONSET_S + share * t30_s) * rate) for share in shares]
    korvel = read_bands(program, rate, [full[:cut] for cut in cuts])
    wrong = {}
    for band in BANDS_HZ:
        whole = read_band(full, rate, band)
        for i, cut in enumerate(cuts):
            for line in check_band(f"cut at {cut / rate:.3f} s", band, band >= schroeder_hz, korvel[(i, band)], whole):
                figure = line.split(": ", 1)[1].split()[0]
                wrong[(shares[i], band, figure)] = line
    return wrong


@pytest.mark.parametrize(("room", "rate"), ROOMS_AT_RATES)
def test_a_room_cut_in_its_decay_reads_what_the_whole_room_reads_or_says_why_not(program, read_bands, room, rate):
    # What the cut took off is guessed from the decay's slope and bend at the cut, and a room's decay may slow down
    # further past it: each figure read from a cut response is the whole room's, by the oracle on the response as it
    # was before the cut, or "-" with its reason, at every cut from a tenth of the room's T30 to one and a half times
    # it, but those listed.
    size, source, mic, beta, t30_s = ROOMS[room]
    full = image_source_room(rate, size, source, mic, beta, 1.55 * t30_s + ONSET_S)
    wrong = {
        (round(share, 2), band, figure): line
        for (share, band, figure), line in cuts_against_the_whole(
            program, read_bands, full, rate, size, t30_s, CUTS
        ).items()
    }
    lines = beyond_known_misses(wrong, CUTS_SHORT_OF_THE_WHOLE_ROOM.get(room, {}), mended="no longer short")
    assert not lines, "\n".join(lines)


def bent_room(rng):
    """A random image-source room: 3-14 x 2.5-10 x 2.2-5 m, its walls reflecting 0.7-0.95 of the pressure, the source
    and the microphone anywhere but near a wall. Long, flat and absorbing ones bend their decay the most."""
    size = np.array([rng.uniform(3, 14), rng.uniform(2.5, 10), rng.uniform(2.2, 5)])
    return size, size * rng.uniform(0.15, 0.85, 3), size * rng.uniform(0.15, 0.85, 3), rng.uniform(0.7, 0.95)


# Seats where a cut used to read worst, with their rates: the dead room's 250 Hz C50 10.42 dB for 9.59 at 0.35 T30,
# between the main cut grid's points; 125 Hz T20 0.09 s for 0.85 and C50 +23.9 dB for +11.0 at 0.19 T30; 125 Hz EDT
# 0.13 s for 1.6 at 0.12 T30; 125 Hz EDT 0.14 s for 0.99 at 0.19 T30; 500 Hz EDT 0.08 s for 0.20 at 0.25 T30.
WORST_CUT_ROOMS = {
    "dead 4 x 3 x 2.5 m": (ROOMS["dead 4 x 3 x 2.5 m"][:4], 96000),
    "9.4 x 6.0 x 4.2 m": (((9.37, 6.02, 4.22), (5.88, 1.49, 1.09), (2.02, 2.25, 0.68), 0.826), 48000),
    "10.5 x 8.4 x 4.6 m": (((10.50, 8.37, 4.57), (5.25, 4.47, 3.55), (2.07, 5.33, 3.10), 0.911), 48000),
    "3.9 x 4.7 x 4.3 m": (((3.88, 4.69, 4.28), (3.01, 3.49, 1.98), (2.75, 2.64, 0.96), 0.911), 48000),
    "3.5 x 4.1 x 4.6 m": (((3.53, 4.06, 4.58), (1.60, 2.39, 1.08), (0.99, 2.02, 3.12), 0.835), 44100),
}
RANDOM_CUT_ROOMS = {f"random room {seed} at {rate} Hz": (bent_room(np.random.default_rng(seed)), rate)
                    for seed, rate in [(1, 44100), (2, 48000), (3, 96000), (4, 44100), (5, 48000), (6, 96000)]}
FINE_CUTS = np.round(np.arange(0.1, 1.501, 0.05), 2)  # of the room's T30
# Each room's (share of its T30, band, figure) that the whole room still finds wrong on the fine grid, and why: none.
FINE_CUTS_MISREAD = {}


@pytest.mark.parametrize("room", [*WORST_CUT_ROOMS, *RANDOM_CUT_ROOMS])
def test_a_room_whose_decay_bends_cut_anywhere_reads_the_whole_rooms_figures_or_says_why_not(program, read_bands, room):
    # What the cut took off may hold as much more than the late slope guesses as the band's own curve before the cut
    # allows: its level at the end known to its scatter, its slope to its error, and its bend going on as it went. Cut
    # every twentieth of its T30, each figure is the whole room's or "-" with its reason, but those listed.
    (size, source, mic, beta), rate = {**WORST_CUT_ROOMS, **RANDOM_CUT_ROOMS}[room]
    full, t30_s = long_enough_room(rate, size, source, mic, beta)
    wrong = cuts_against_the_whole(program, read_bands, full, rate, size, t30_s, FINE_CUTS)
    lines = beyond_known_misses(wrong, FINE_CUTS_MISREAD.get(room, {}), mended="no longer misread")
    assert not lines, "\n".join(lines)


def moved_room(room, scale):
    """The same room, its size, source and microphone scaled alike."""
    size, source, mic, beta = room
    return np.multiply(size, scale), np.multiply(source, scale), np.multiply(mic, scale), beta


# The rooms whose early cuts read worst, and rooms beside them (their size, seats and walls a little off), each cut every
# hundredth of its T30 from a tenth to two fifths, where a room's steep early fall gives way to its slower decay.
EARLY_FALL_ROOMS = {
    "10.5 x 8.4 x 4.6 m": WORST_CUT_ROOMS["10.5 x 8.4 x 4.6 m"][0],
    "10.2 x 8.6 x 4.4 m": ((10.2, 8.6, 4.4), (4.1, 3.3, 2.2), (7.3, 5.9, 1.4), 0.90),
    "3.5 x 4.1 x 4.6 m": WORST_CUT_ROOMS["3.5 x 4.1 x 4.6 m"][0],
    "3.6 x 4.0 x 4.4 m": ((3.6, 4.0, 4.4), (2.6, 1.1, 1.5), (1.2, 2.9, 2.8), 0.85),
    "random room 1": bent_room(np.random.default_rng(1)),
    "random room 1, 5 % larger": moved_room(bent_room(np.random.default_rng(1)), 1.05),
}
EARLY_FALL_SHARES = np.round(np.arange(0.1, 0.401, 0.01), 2)  # of the room's T30
# Each (room, rate)'s (share of its T30, band, figure) that the whole room still finds wrong, and why.
PAST_THE_BOUND = (
    "cut at 0.13 of its T30, where the 250 Hz band's early fall has just given way to its slow decay: what the cut "
    "took off, up to four times its late slope's guess and as much as its bend allows, falls short of what the room "
    "goes on to hold"
)
EARLY_FALLS_MISREAD = {
    ("10.5 x 8.4 x 4.6 m", rate): {
        (0.13, 250, "EDT"): f"{PAST_THE_BOUND}: EDT 0.36 s for 0.45",
        (0.13, 250, "c50"): f"{PAST_THE_BOUND}: C50 5.9-6.6 dB for 4.6",
        (0.13, 250, "d50"): f"{PAST_THE_BOUND}: D50 0.80-0.82 for 0.74",
    }
    for rate in [44100, 48000, 96000]
}

# Each (room, rate)'s (share of its T30, band) whose reading still names a noise, and why.
EARLY_FALLS_NAMED_A_NOISE = {}


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
@pytest.mark.parametrize("room", EARLY_FALL_ROOMS)
def test_a_room_cut_where_its_early_fall_gives_way_reads_the_whole_rooms_figures_or_says_why_not(
    program, read_bands, room, rate
):
    # Cut so early that a band holds only its steep early fall and the start of its slow decay, a band read as ending
    # in a noise, or in a decay that goes on no further than its early line's guess, gave a 125 Hz EDT of 0.13 s for
    # 1.59 and a 500 Hz one of 0.08 s for 0.21. Each figure is the whole room's or "-" with its reason, but those listed.
    size, source, mic, beta = EARLY_FALL_ROOMS[room]
    full, t30_s = long_enough_room(rate, size, source, mic, beta)
    wrong = cuts_against_the_whole(program, read_bands, full, rate, size, t30_s, EARLY_FALL_SHARES)
    lines = beyond_known_misses(wrong, EARLY_FALLS_MISREAD.get((room, rate), {}), mended="no longer misread")
    # And no band names a noise, but those listed.
    cuts = [int((ONSET_S + share * t30_s) * rate) for share in EARLY_FALL_SHARES]
    korvel = read_bands(program, rate, [full[:cut] for cut in cuts])
    named = {}
    for (i, band), figures in korvel.items():
        if reasons := cut_reason_wrong(f"cut at {EARLY_FALL_SHARES[i]} T30, {band:g} Hz", figures):
            named[(EARLY_FALL_SHARES[i], band)] = "; ".join(reasons)
    known = EARLY_FALLS_NAMED_A_NOISE.get((room, rate), {})
    lines += beyond_known_misses(named, known, mended="no longer named a noise")
    assert not lines, "\n".join(lines)


# Rooms whose walls absorb more above 1 kHz than under it: size, source, microphone, the walls' pressure reflection
# under and above 1 kHz, and about the room's T30. Their decays curve, and past a cut each band goes on to hold from
# as much as its late slope guesses to several times that.
SPLIT_ROOMS = {
    "hall 20 x 14 x 8 m, 0.93 / 0.90": ((20, 14, 8), (3.1, 6.7, 1.6), (14.3, 8.1, 1.4), 0.93, 0.90, 3.0),
    "7 x 5 x 3 m, 0.93 / 0.88": ((7, 5, 3), (1.3, 1.7, 1.2), (5.1, 3.2, 1.3), 0.93, 0.88, 1.2),
    "11 x 8 x 4 m, 0.90 / 0.85": ((11, 8, 4), (2.3, 1.7, 1.4), (8.1, 5.6, 1.3), 0.9, 0.85, 1.0),
}
SPLIT_CUTS = [0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.5]  # of the room's T30
# Each room's (rate, share of its T30, band, figure) that the whole-room reading still finds wrong, and why.
SPLIT_CUTS_MISREAD = {}


@pytest.mark.parametrize("rate", [44100, 96000])
@pytest.mark.parametrize("room", SPLIT_ROOMS)
def test_a_curved_decay_cut_short_reads_the_whole_rooms_figures_or_says_why_not(program, read_bands, room, rate):
    # What the cut took off lies from the late slope's guess to several times over it: each figure of a cut response is
    # the whole room's (the oracle on the response before its cut) or "-" with its reason, at every cut from a tenth of
    # the room's T30 to one and a half times it, but those listed. Twice the guess read the hall cut at 1.2 s, 500 Hz,
    # T20 2.15 s for 2.76, its curve ending short of T20's -27 dB with all the cut took off added back.
    size, source, mic, beta_low, beta_high, t30_s = SPLIT_ROOMS[room]
    full = split_absorption_room(rate, size, source, mic, beta_low, beta_high, 1.6 * t30_s + ONSET_S)
    wrong = {
        (rate, *case): line
        for case, line in cuts_against_the_whole(program, read_bands, full, rate, size, t30_s, SPLIT_CUTS).items()
    }
    known = {case: why for case, why in SPLIT_CUTS_MISREAD.get(room, {}).items() if case[0] == rate}
    lines = beyond_known_misses(wrong, known, mended="no longer misread")
    assert not lines, "\n".join(lines)


@pytest.mark.parametrize("rate", [48000, 96000])
@pytest.mark.parametrize("room", ROOMS)
def test_a_room_that_ends_in_noise_reads_it_as_noise(program, read_bands, room, rate):
    # The same rooms, whole, over a steady noise: each figure against the oracle's reading of the room without it.
    size, _, _, _, t30_s = ROOMS[room]
    full, noisy = room_over_noise(room, rate, FLOORS_DB)
    korvel = read_bands(program, rate, noisy)
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = []
    for band in BANDS_HZ:
        oracle = read_band(full, rate, band)
        for i, floor in enumerate(FLOORS_DB):
            figures = korvel[(i, band)]
            # A noise is told by the level it holds: the dead room's files hold too little of it, under 0.3 s, to
            # show that within 3 dB at 250 Hz, and that room is left to the figures.
            if band >= max(250, schroeder_hz) and floor > -75 and t30_s > 1:
                assert not figures["cut"], (floor, band, figures)
            if floor > -75:  # the noise compensation of higher floors is another matter than a cut's
                continue
            wrong += check_band(f"floor at {floor} dB", band, band >= max(250, schroeder_hz), figures, oracle)
    assert not wrong, "\n".join(wrong)


def low_noise(rng, n, rate, high_pass_hz=None):
    """A noise whose amplitude falls as 1 / f, as much as a white one's at 1 kHz, flat under 10 Hz: an infrasonic
    rumble, through a recorder's second-order high-pass at `high_pass_hz` where one is given."""
    gain = 1000 / np.maximum(np.fft.rfftfreq(n, 1 / rate), 10.0)
    rumble = np.fft.irfft(np.fft.rfft(rng.standard_normal(n)) * gain, n)
    if high_pass_hz is None:
        return rumble
    return signal.sosfilt(signal.butter(2, high_pass_hz, "high", fs=rate, output="sos"), rumble)


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_a_room_over_a_loud_low_rumble_reads_its_decay_from_its_direct_sound(program, read_bands, rate):
    # A rumble whose peaks reach 20 dB under the direct sound's ahead of it, unfiltered or through a recorder's high-pass
    # at 5 Hz, at -25 dB: the decay starts where the response rises above it, not in it. In every draw, each
    # well-defined band's decay times are the dead room's own within 5 %, or "-" with their reason.
    room = "dead 4 x 3 x 2.5 m"
    size, _, _, _, t30_s = ROOMS[room]
    full, _ = room_over_noise(room, rate, [])
    rng = np.random.default_rng(5)
    kinds = [None, 5.0]
    noisy = [full + 0.5 * 10 ** (-25 / 20) * low_noise(rng, full.size, rate, high_pass) for high_pass in kinds * 4]
    korvel = read_bands(program, rate, noisy)
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = []
    for band in BANDS_HZ:
        oracle = read_band(full, rate, band)
        for i, high_pass in enumerate(kinds * 4):
            label = f"draw {i // 2}, {'high-passed at 5 Hz' if high_pass else 'unfiltered'}"
            wrong += check_band(label, band, band >= max(250, schroeder_hz), korvel[(i, band)], oracle)
    assert not wrong, "\n".join(wrong)


def coloured_noise(colour, n, rate, rng):
    """A steady noise of unit power: white through a fourth-order low-pass at 100 Hz (a rumble), or shaped to fall by
    3 dB (pink) or 6 dB (brown) an octave."""
    white = rng.standard_normal(n)
    if colour == "rumble":
        noise = signal.sosfilt(signal.butter(4, 100, fs=rate, output="sos"), white)
    else:
        frequency = np.maximum(np.fft.rfftfreq(n, 1 / rate), rate / n)
        noise = np.fft.irfft(np.fft.rfft(white) * frequency ** {"pink": -0.5, "brown": -1.0}[colour], n)
    return noise / np.sqrt(np.mean(noise**2))


# Room, rate, where the file is cut (seconds from the onset, or a share of the room's T30 where under 1), the noise's
# colour and its level under the direct sound's peak.
COLOURED_NOISES = [
    ("hall 20 x 14 x 8 m", 48000, 1.1, "rumble", -15),
    ("7 x 5 x 3 m", 96000, 0.3, "brown", -20),
]


def over_the_room_db(noise, room, rate, band_hz):
    """How far the noise stands over the room over the file's last tenth, through a third-order octave filter."""
    sos = signal.butter(3, [band_hz / 2**0.5, min(band_hz * 2**0.5, 0.45 * rate)], "bandpass", fs=rate, output="sos")
    tenth = room.size // 10
    noise_power = np.mean(signal.sosfilt(sos, noise)[-tenth:] ** 2)
    return 10 * np.log10(noise_power / np.mean(signal.sosfilt(sos, room)[-tenth:] ** 2))


@pytest.mark.parametrize(("room", "rate", "cut", "colour", "floor_db"), COLOURED_NOISES)
def test_a_cut_response_over_a_coloured_noise_reads_the_noise_in_the_bands_it_buries(
    program, read_bands, room, rate, cut, colour, floor_db
):
    # A coloured noise lives mostly in some bands and leaves the others falling to the end of a file cut in its decay:
    # the bands it buries, 10 dB and more over the room's end, read it as noise, though the others read as cut. Each
    # figure against the oracle's reading of the whole room without it, or "-" with its reason.
    size, source, mic, beta, t30_s = ROOMS[room]
    full = image_source_room(rate, size, source, mic, beta, 1.55 * t30_s + ONSET_S)
    end = int((ONSET_S + (cut if cut >= 1 else cut * t30_s)) * rate)
    noise = 0.5 * 10 ** (floor_db / 20) * coloured_noise(colour, end, rate, np.random.default_rng(7))
    korvel = read_bands(program, rate, [full[:end] + noise])
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = []
    for band in BANDS_HZ:
        figures = korvel[(0, band)]
        if band >= 63 and figures["cut"] and over_the_room_db(noise, full[:end], rate, band) >= 10:
            wrong.append(f"{band} Hz: read as cut under the noise")
        oracle = read_band(full, rate, band)
        wrong += check_band(f"{colour} at {floor_db} dB", band, band >= max(250, schroeder_hz), figures, oracle)
    assert not wrong, "\n".join(wrong)


def room_over_noise(room, rate, floors_db, seed=1):
    """The room's whole response, and the same over a steady white noise at each floor under its direct sound."""
    size, source, mic, beta, t30_s = ROOMS[room]
    full = image_source_room(rate, size, source, mic, beta, 1.55 * t30_s + ONSET_S)
    rng = np.random.default_rng(seed)
    return full, [full + 0.5 * 10 ** (floor / 20) * rng.standard_normal(full.size) for floor in floors_db]


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_clarity_puts_its_limits_where_a_band_filter_that_moves_no_energy_would(program, read_bands, rate):
    # A band filter moves each arrival's energy in time, run forwards after it, run backwards ahead of it: counted from
    # the onset, one and the same file reads C50 up to 2 dB apart from 250 Hz by the way it was filtered. A filter of
    # the same magnitude and no phase moves none, and each figure from 250 Hz is the one it reads from the onset.
    rooms = [image_source_room(rate, *ROOMS[room][:4], 1.55 * ROOMS[room][4] + ONSET_S) for room in ROOMS]
    korvel = read_bands(program, rate, rooms)
    wrong = []
    for i, (room, full) in enumerate(zip(ROOMS, rooms)):
        for band in [b for b in BANDS_HZ if b >= 250]:
            figures, oracle = korvel[(i, band)], zero_phase_clarity(full, rate, band)
            for name, tolerance in CLARITY_GOALS.items():
                if figures[name] is None or abs(figures[name] - oracle[name]) > tolerance:
                    wrong.append(f"{room}, {band} Hz: {name} {figures[name]} against {oracle[name]:.3f}")
            if figures["ts"] is None or abs(figures["ts"] / oracle["ts"] - 1) > DECAY_TOLERANCE:
                wrong.append(f"{room}, {band} Hz: Ts {figures['ts']} against {oracle['ts']:.4f}")
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize(("room", "rate"), ROOMS_AT_RATES)
def test_the_clarity_of_a_room_over_a_noise_is_the_rooms_own(program, read_bands, room, rate):
    # Clarity weighs the room's own energy, early against late: the noise that the decay curve takes out is taken out
    # of both, at every floor that leaves the band 20 dB and more over it. Each figure against the oracle's reading of
    # the room without the noise. Nearer it, from 55 to 60 dB over it, the noise's scatter may withhold a figure.
    wrong = clarity_over_noise_wrong(program, read_bands, room, rate, [-55, -60, -65, -70], every_from_db=-65)
    assert not wrong, "\n".join(wrong)


CLARITY_GOALS = {"c50": CLARITY_TOLERANCE_DB, "c80": CLARITY_TOLERANCE_DB, "d50": D50_TOLERANCE}


def check_clarity(label, figures, oracle, every):
    """What is wrong with a band's clarity over a noise against the oracle's, as lines: each figure within its goal,
    or withheld (for the noise's scatter, with the range it would need); with `every`, none withheld at all."""
    wrong = []
    english, french = figures["clarity_noise"]
    for name, tolerance in CLARITY_GOALS.items():
        if figures[name] is None:
            if every:
                wrong.append(f"{label}: no {name}")
            elif english and ("needed" not in english or "nécessaires" not in french):
                wrong.append(f"{label}: no {name}, without the range it would need: {english!r} {french!r}")
        elif abs(figures[name] - oracle[name]) > tolerance:
            wrong.append(f"{label}: {name} {figures[name]:.3f} against {oracle[name]:.3f}")
    return wrong



def clarity_over_noise_wrong(program, read_bands, room, rate, floors_db, every_from_db=None):
    """What is wrong with the clarity of a room over each noise floor against the oracle's reading of the room without
    it, from 125 Hz or the Schroeder frequency up: at floors of `every_from_db` and under, every figure must be given."""
    size, _, _, _, t30_s = ROOMS[room]
    full, noisy = room_over_noise(room, rate, floors_db)
    korvel = read_bands(program, rate, noisy)
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = []
    for band in BANDS_HZ:
        if band < max(125, schroeder_hz):
            continue
        oracle = read_band(full, rate, band)
        for i, floor in enumerate(floors_db):
            every = every_from_db is not None and floor <= every_from_db
            wrong += check_clarity(f"floor at {floor} dB, {band} Hz", korvel[(i, band)], oracle, every=every)
    return wrong

@pytest.mark.parametrize(("room", "rate"), ROOMS_AT_RATES)
def test_the_clarity_that_its_noise_leaves_unknown_reads_none(program, read_bands, room, rate):
    # Nearer the noise, the early and the late sums less the noise are each known to the noise's scatter only: from
    # 20 to 45 dB over it, each clarity figure is the room's own within its goal, or "-" with the range it would need.
    wrong = clarity_over_noise_wrong(program, read_bands, room, rate, [-25, -30, -35, -40, -45, -50, -55])
    assert not wrong, "\n".join(wrong)


def test_a_clarity_that_its_noise_leaves_known_is_read_in_every_draw_of_it(program, read_bands):
    # The noise's error is one error, taken out of the early and the late sums alike: a ratio of the two loses what it
    # moves in both, and the noise's own energy scatters through the band's statistical bandwidth. Over twenty draws of
    # a -45 dB noise, the hall's clarity from 500 Hz up stands far enough over it to be read in every draw, each
    # figure within its goal, and its spread across the draws within half of it.
    full = room_over_noise("hall 20 x 14 x 8 m", 44100, [])[0]
    rng = np.random.default_rng(11)
    draws = [full + 0.5 * 10 ** (-45 / 20) * rng.standard_normal(full.size) for _ in range(20)]
    korvel = read_bands(program, 44100, draws)
    wrong = []
    for band in [500, 1000, 2000, 4000, 8000]:
        oracle = read_band(full, 44100, band)
        for name, tolerance in CLARITY_GOALS.items():
            read = [korvel[(i, band)][name] for i in range(len(draws))]
            if None in read:
                wrong.append(f"{band} Hz: {name} withheld in {read.count(None)} of {len(read)} draws")
                continue
            if (worst := max(abs(value - oracle[name]) for value in read)) > tolerance:
                wrong.append(f"{band} Hz: {name} {worst:.3f} off the room's own")
            if 2 * np.std(read) > tolerance:
                wrong.append(f"{band} Hz: {name} spreads by {np.std(read):.3f} across the draws")
    assert not wrong, "\n".join(wrong)


# Each (room, rate)'s (floor, band) still read as cut, and why: none.
NOISES_READ_AS_CUT = {}


@pytest.mark.parametrize(("room", "rate"), ROOMS_AT_RATES)
def test_a_noise_that_holds_to_the_end_is_never_read_as_a_cut(program, read_bands, room, rate):
    # A noise holds its level to the file's end, whether the band's decay stands far over it or hardly at all, and
    # wherever its own peak falls: at every floor from -25 to -70 dB, each well-defined band ends in the noise, but
    # those listed.
    floors_db = [-25, -35, -45, -55, -60, -70]
    size, _, _, _, t30_s = ROOMS[room]
    _, noisy = room_over_noise(room, rate, floors_db)
    korvel = read_bands(program, rate, noisy)
    schroeder_hz = schroeder_frequency_hz(size, t30_s)
    wrong = {}
    for band in BANDS_HZ:
        if band < schroeder_hz:
            continue
        for i, floor in enumerate(floors_db):
            figures = korvel[(i, band)]
            if figures["cut"]:
                wrong[(floor, band)] = f"read as cut, {figures['edt'][2]}"
    lines = beyond_known_misses(wrong, NOISES_READ_AS_CUT.get((room, rate), {}), mended="no longer read as cut")
    assert not lines, "\n".join(lines)


def test_a_slow_mode_falling_to_the_end_of_a_file_that_holds_a_noise_makes_no_cut_of_it(program, read_bands):
    # Over a -30 dB noise, the 7 x 5 x 3 m room's 31.5 Hz mode falls a few dB to the end of the file, too little to
    # read its slope, while every band over the Schroeder frequency stands 6-8 dB over the noise, too little to draw a
    # decay line: the file is no cut, and those bands still name their noise.
    _, noisy = room_over_noise("7 x 5 x 3 m", 96000, [-25, -30], seed=7)
    korvel = read_bands(program, 96000, noisy[1:])
    for band in [500, 1000, 2000, 4000, 8000]:
        figures = korvel[(0, band)]
        assert not figures["cut"] and "noise" in figures["edt"][2], (band, figures)


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_a_decay_that_goes_on_under_its_noise_gives_its_own_time_or_none(program, read_bands, rate):
    # Under the hall's steep early fall at 63 Hz, its slow late decay goes on a few dB over a -45 dB noise, past where
    # a line through the fall meets it: a decay time is the room's own, or "-" with its reason, never the fall's.
    full, noisy = room_over_noise("hall 20 x 14 x 8 m", rate, [-45])
    korvel = read_bands(program, rate, noisy)
    wrong = check_band("floor at -45 dB", 63, True, korvel[(0, 63)], read_band(full, rate, 63))
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_a_decay_time_that_its_noise_leaves_unknown_reads_none(program, read_bands, rate):
    # Near its noise, the decay less the noise is known to the noise's scatter only: the hall's decay times at 63 and
    # 125 Hz, where its late decay stands least over the noise, are the room's own within 5 % at every floor from -40
    # to -55 dB, or "-" with the range they would need.
    floors_db = [-40, -45, -50, -55]
    full, noisy = room_over_noise("hall 20 x 14 x 8 m", rate, floors_db)
    korvel = read_bands(program, rate, noisy)
    wrong = []
    for band in [63, 125]:
        oracle = read_band(full, rate, band)
        for i, floor in enumerate(floors_db):
            figures = korvel[(i, band)]
            wrong += check_band(f"floor at {floor} dB", band, True, figures, oracle)
            for name, shown in FITS.items():
                status, _, english, _ = figures[name]
                if status == "range" and "needed" not in english:
                    wrong.append(f"floor at {floor} dB, {band} Hz: {shown} refused without the range: {english}")
    assert not wrong, "\n".join(wrong)


EDT_NEAR_ITS_NOISE = [
    # Room, rate, floor, band: where the early decay stands 15-25 dB over the noise.
    ("dead 4 x 3 x 2.5 m", 44100, -35, 1000),
    ("dead 4 x 3 x 2.5 m", 48000, -40, 1000),
    ("dead 4 x 3 x 2.5 m", 96000, -35, 4000),
    ("7 x 5 x 3 m", 48000, -40, 1000),
]


@pytest.mark.parametrize(("room", "rate", "floor", "band"), EDT_NEAR_ITS_NOISE)
def test_an_edt_near_its_noise_is_the_rooms_own_in_every_draw_or_reads_none(program, read_bands, room, rate, floor, band):
    # EDT's line is fitted to levels that the backward sum ties together: its scatter over a noise is the line's, from
    # the decay the line itself stands for, not from the draw's own levels, which scatter with it. Over 24 draws of
    # the same noise, every EDT given is the room's own within 5 %.
    full, _ = room_over_noise(room, rate, [])
    rng = np.random.default_rng(11)
    noisy = [full + 0.5 * 10 ** (floor / 20) * rng.standard_normal(full.size) for _ in range(24)]
    korvel = read_bands(program, rate, noisy)
    expected = read_band(full, rate, band)["edt"]
    wrong = []
    for draw in range(len(noisy)):
        status, time_s, english, french = korvel[(draw, band)]["edt"]
        if status == "valid" and abs(time_s / expected - 1) > DECAY_TOLERANCE:
            wrong.append(f"draw {draw}: EDT {time_s:.4f} against {expected:.4f}")
        elif status != "valid" and not (english and french):
            wrong.append(f"draw {draw}: EDT - without a reason")
    assert not wrong, "\n".join(wrong)


EDT_ALONG_ITS_BEND = [
    # Room, rate, floor, band, draw: where the old reading of EDT's scatter gave it 5.6-15 % off.
    ("7 x 5 x 3 m", 48000, -35, 4000, 1035),
    ("hall 20 x 14 x 8 m", 44100, -40, 2000, 2040),
    ("hall 20 x 14 x 8 m", 44100, -45, 250, 2045),
    ("hall 20 x 14 x 8 m", 48000, -40, 2000, 3040),
]


@pytest.mark.parametrize(("room", "rate", "floor", "band", "draw"), EDT_ALONG_ITS_BEND)
def test_an_edt_whose_stretch_its_noise_moves_is_the_rooms_own_or_reads_none(program, read_bands, room, rate, floor,
                                                                              band, draw):
    # EDT's line runs to where its curve crosses -10 dB: a noise that moves the curve moves that crossing, and on a
    # decay that bends the line over the moved stretch has another slope. Its scatter counts that move: each EDT
    # given is the room's own within 5 %, else "-" with its reason.
    full, _ = room_over_noise(room, rate, [])
    rng = np.random.default_rng(draw)
    noisy = full + 0.5 * 10 ** (floor / 20) * rng.standard_normal(full.size)
    status, time_s, english, french = read_bands(program, rate, [noisy])[(0, band)]["edt"]
    expected = read_band(full, rate, band)["edt"]
    if status == "valid":
        assert abs(time_s / expected - 1) <= DECAY_TOLERANCE, (time_s, expected)
    else:
        assert english and french
