"""The filters that a user's settings give, against scipy's."""

import io

import numpy as np
import pytest
from scipy import signal

FS = 48000
FREQS = np.geomspace(20, 23000, 300)
IIR_TYPES = {"butterworth": 0, "linkwitz-riley": 1, "bessel": 2}
FIR_TYPES = {"brickwall": 0, "linkwitz-riley": 1, "butterworth": 2, "bessel": 3}


def designed(program, *arguments):
    return np.loadtxt(io.StringIO(program("print_filter", *arguments)), ndmin=2)


def reference(kind, order, high_pass, freq):
    """scipy's complex response at FREQS."""
    band = "highpass" if high_pass else "lowpass"
    if kind == "linkwitz-riley":
        return reference("butterworth", order // 2, high_pass, freq) ** 2
    design = signal.butter if kind == "butterworth" else lambda *a, **k: signal.bessel(*a, norm="phase", **k)
    return signal.freqz_zpk(*design(order, freq, band, output="zpk", fs=FS), FREQS, fs=FS)[1]


@pytest.mark.parametrize("high_pass", [0, 1])
@pytest.mark.parametrize("kind", IIR_TYPES)
def test_iir_passes_equal_scipy_in_level_and_phase(program, kind, high_pass):
    for order in range(2 if kind == "linkwitz-riley" else 1, 9):
        sections = designed(program, "iir", IIR_TYPES[kind], order, high_pass, 800, FS)
        expected = reference(kind, order, high_pass, 800)
        audible = np.abs(expected) > 1e-6
        ours = signal.sosfreqz(sections, FREQS, fs=FS)[1]
        np.testing.assert_allclose(ours[audible], expected[audible], rtol=1e-7, err_msg=f"order {order}")


@pytest.mark.parametrize("high_pass", [0, 1])
@pytest.mark.parametrize("kind", ["linkwitz-riley", "butterworth", "bessel"])
def test_fir_crossovers_have_the_level_of_their_prototype_and_no_phase(program, kind, high_pass):
    taps = designed(program, "fir", FIR_TYPES[kind], 4, high_pass, 2000, FS, 4096, 8)[:, 0]
    assert len(taps) == 4096 and taps[-1] == 0
    np.testing.assert_allclose(taps[:-1], taps[-2::-1], atol=1e-12)
    expected = np.abs(reference(kind, 4, high_pass, 2000))
    ours = np.abs(signal.freqz(taps, 1, FREQS, fs=FS)[1])
    assert np.max(np.abs(20 * np.log10(ours / expected))[expected > 0.01]) < 0.1


@pytest.mark.parametrize("high_pass", [0, 1])
def test_brickwall_is_a_kaiser_windowed_sinc(program, high_pass):
    taps = designed(program, "fir", FIR_TYPES["brickwall"], 0, high_pass, 2000, FS, 1025, 8)[:, 0]
    expected = signal.firwin(1025, 2000, window=("kaiser", 8), pass_zero=not high_pass, fs=FS)
    # Only the faded ends of our window differ, where scipy's is already below one percent.
    np.testing.assert_allclose(taps, expected, atol=1e-5)



def linkwitz_riley(order, high_pass, freq, freqs):
    """scipy's digital Linkwitz-Riley response at freqs: its Butterworth of half the order, squared."""
    band = "highpass" if high_pass else "lowpass"
    return signal.freqz_zpk(*signal.butter(order // 2, freq, band, output="zpk", fs=FS), freqs, fs=FS)[1] ** 2


# At minimum phase the crossover is its prototype's impulse response, cut to the taps: they hold it once it has died
# away, which a 300 Hz LR8 has by 1,024 taps and LR2-LR8 at 1 kHz by 512.
@pytest.mark.parametrize("order", [2, 4, 8])
@pytest.mark.parametrize(("freq", "n_taps"), [(300, 1024), (300, 65536), (1000, 512), (2000, 8192), (8000, 512)])
def test_linkwitz_riley_pairs_sum_as_scipys_at_linear_and_minimum_phase(program, order, freq, n_taps):
    freqs = np.geomspace(freq / 4, min(freq * 4, 20000), 200)
    # At linear phase the pair sums to a delay; at minimum phase as scipy's pair does, whose second-order high-pass
    # is inverted.
    for causality, high_sign in [(0, 1), (1, -1 if order == 2 else 1)]:
        low, high = (
            designed(program, "fir", FIR_TYPES["linkwitz-riley"], order, side, freq, FS, n_taps, 8, causality)[:, 0]
            for side in (0, 1)
        )
        ours = np.abs(signal.freqz(low + high_sign * high, 1, freqs, fs=FS)[1])
        expected = (
            np.abs(linkwitz_riley(order, 0, freq, freqs) + high_sign * linkwitz_riley(order, 1, freq, freqs))
            if causality
            else 1.0
        )
        assert np.max(np.abs(20 * np.log10(ours / expected))) < 0.05, f"causality {causality}"


@pytest.mark.parametrize("high_pass", [0, 1])
@pytest.mark.parametrize("kind", ["linkwitz-riley", "butterworth", "bessel"])
def test_minimum_phase_crossovers_take_their_prototypes_phase(program, kind, high_pass):
    for order, freq, n_taps in [(4, 300, 1024), (8, 300, 4096), (8, 2000, 512)]:
        taps = designed(program, "fir", FIR_TYPES[kind], order, high_pass, freq, FS, n_taps, 8, 1)[:, 0]
        expected = reference(kind, order, high_pass, freq)
        audible = np.abs(expected) > 1e-3
        # Time zero is the second tap.
        ours = signal.freqz(taps, 1, FREQS, fs=FS)[1] * np.exp(2j * np.pi * FREQS / FS)
        assert np.max(np.abs(np.angle(ours[audible] / expected[audible], deg=True))) < 1.0, f"order {order}, {freq} Hz"


def tapered_kaiser(n, beta):
    """The window of every FIR design: a Kaiser window with its end taps at 0, its first and last 2.5 % rising as a
    squared sine."""
    t = 2 * np.arange(n) / (n - 1) - 1
    window = np.i0(beta * np.sqrt(np.clip(1 - t * t, 0, None))) / np.i0(beta)
    window[0] = window[-1] = 0
    taper = max(1, int(np.floor(0.025 * (n - 1) + 0.5)))
    rise = np.sin(np.pi / 2 * np.arange(1, taper) / taper) ** 2
    window[1:taper] *= rise
    window[n - taper : n - 1] *= rise[::-1]
    return window


def prototype_sections(kind, order, high_pass, freq, fs):
    band = "highpass" if high_pass else "lowpass"
    if kind == "linkwitz-riley":
        return np.vstack([signal.butter(order // 2, freq, band, output="sos", fs=fs)] * 2)
    if kind == "bessel":
        return signal.bessel(order, freq, band, output="sos", fs=fs, norm="phase")
    return signal.butter(order, freq, band, output="sos", fs=fs)


def strays_db(kind, order, high_pass, freq, fs, taps, beta):
    """How far a linear-phase FIR with the prototype's magnitude, sampled and windowed, strays from the prototype from
    its corner to an octave into its stop band."""
    sections = prototype_sections(kind, order, high_pass, freq, fs)
    n = 2 * (1 << int(np.ceil(np.log2(taps))))
    grid = np.arange(n // 2 + 1) * fs / n
    magnitude = np.abs(signal.sosfreqz(sections, grid, fs=fs)[1])
    impulse = np.fft.irfft(magnitude * np.exp(-1j * np.pi * grid / fs * (taps - 1)), n)[:taps]
    octave = np.geomspace(freq, freq / 2 if high_pass else freq * 2, 48)
    ours = np.abs(signal.freqz(impulse * tapered_kaiser(taps, beta), 1, octave, fs=fs)[1])
    return np.max(np.abs(20 * np.log10(ours / np.abs(signal.sosfreqz(sections, octave, fs=fs)[1]))))


def fewest_taps(kind, order, high_pass, freq, fs, beta):
    """The fewest odd taps with which the model stays within 1 dB, by bisection."""
    low, high = 1, 65
    while strays_db(kind, order, high_pass, freq, fs, high, beta) > 1:
        low, high = high, 2 * high + 1
    while high - low > 2:
        middle = (low + high) // 2 | 1
        low, high = (low, middle) if strays_db(kind, order, high_pass, freq, fs, middle, beta) <= 1 else (middle, high)
    return high


# The taps that Korvel asks of a crossover at linear phase, against those that a model of its design needs: the
# prototype's magnitude sampled and given a delay of half the taps, transformed, and windowed, with scipy's
# prototypes and responses. It asks no fewer, nor more than a tenth more.
@pytest.mark.parametrize(
    ("kind", "order", "high_pass", "freq", "fs", "beta"),
    [
        ("linkwitz-riley", 4, 0, 80, 48000, 8),
        ("linkwitz-riley", 4, 1, 80, 48000, 8),  # A high-pass's octave is half as wide.
        ("linkwitz-riley", 4, 1, 80, 48000, 4),
        ("linkwitz-riley", 4, 1, 80, 48000, 20),
        ("butterworth", 2, 0, 300, 44100, 4),
        ("bessel", 4, 1, 1000, 96000, 14),
        ("linkwitz-riley", 8, 0, 2000, 192000, 8),
        ("butterworth", 8, 1, 200, 48000, 8),
        ("butterworth", 8, 0, 4000, 48000, 8),  # An octave up to a sixth of the rate, where the prototype steepens.
        ("bessel", 3, 0, 150, 88200, 11),
    ],
)
def test_a_crossover_is_asked_the_taps_that_a_model_of_its_design_needs(
    program, kind, order, high_pass, freq, fs, beta
):
    asked = int(program("crossover_taps", FIR_TYPES[kind], order, high_pass, freq, beta, 0, fs))
    needed = fewest_taps(kind, order, high_pass, freq, fs, beta)
    assert needed * 0.99 <= asked <= needed * 1.1, (asked, needed)


def prototype_zpk(kind, order, high_pass, freq, fs):
    band = "highpass" if high_pass else "lowpass"
    if kind == "linkwitz-riley":
        zeros, poles, gain = signal.butter(order // 2, freq, band, output="zpk", fs=fs)
        return np.concatenate([zeros, zeros]), np.concatenate([poles, poles]), gain * gain
    if kind == "bessel":
        return signal.bessel(order, freq, band, output="zpk", fs=fs, norm="phase")
    return signal.butter(order, freq, band, output="zpk", fs=fs)


def blended_spectrum(zpk, angles, causality):
    """The prototype's magnitude with the fraction `causality` of its minimum phase, each factor's phase taken whole
    (no cepstrum): (1 - x e^-iw) turns by its own angle, a zero on the unit circle by (pi - w) / 2 or -w / 2."""
    zeros, poles, gain = zpk
    turn = np.exp(-1j * angles)
    magnitude = np.full(angles.shape, abs(gain))
    phase = np.zeros(angles.shape)
    for zero in zeros:
        magnitude = magnitude * np.abs(1 - zero * turn)
        if abs(abs(zero) - 1) < 1e-9:
            phase += (np.pi - angles) / 2 if zero.real > 0 else -angles / 2
        else:
            phase += np.angle(1 - zero * turn)
    for pole in poles:
        magnitude = magnitude / np.abs(1 - pole * turn)
        phase -= np.angle(1 - pole * turn)
    return magnitude * np.exp(1j * causality * phase)


def blend_strays_db(kind, order, high_pass, freq, fs, taps, causality):
    """How far a blend of linear and minimum phase, sampled over four times its taps, placed with (1 - causality) / 2
    of them before its time zero, its head and tail tapered by Kaiser windows of β 1 - causality and causality, and
    scaled to its energy, strays from its prototype over the octave past its corner."""
    zpk = prototype_zpk(kind, order, high_pass, freq, fs)
    period = 4 * taps
    impulse = np.fft.irfft(blended_spectrum(zpk, 2 * np.pi * np.arange(period // 2 + 1) / period, causality), period)
    before = int(np.floor((1 - causality) * taps / 2 + 0.5)) + 1
    placed = impulse[(np.arange(taps) - before) % period]
    half = taps // 2
    placed[half + 1 :] *= np.kaiser(taps, causality)[half + 1 :]
    placed[:half] *= np.kaiser(taps, 1 - causality)[:half]
    placed[[0, -1]] = 0 if causality < 1 else placed[[0, -1]]
    placed *= np.sqrt(np.sum(impulse**2) / np.sum(placed**2))
    end = 0.5 if high_pass else min(2.0, 0.4 * fs / freq)
    octave = 2 * np.pi * freq * end ** (np.arange(17) / 16) / fs
    ours = np.abs(np.exp(-1j * np.outer(octave, np.arange(taps))) @ placed)
    return np.max(np.abs(20 * np.log10(ours / np.abs(blended_spectrum(zpk, octave, 0)))))


# Between linear and minimum phase, the taps that Korvel asks against those that the model of the blend needs: never
# fewer, and within two and a half times more, near minimum phase too, where few taps precede time zero.
@pytest.mark.parametrize(
    ("kind", "order", "high_pass", "freq", "fs", "causality"),
    [
        ("butterworth", 8, 0, 80, 48000, 0.75),  # A plain cut's rule asked 4,695 taps.
        ("butterworth", 8, 0, 80, 48000, 0.25),
        ("linkwitz-riley", 4, 1, 80, 48000, 0.5),
        ("linkwitz-riley", 8, 1, 2000, 44100, 0.6),
        ("bessel", 4, 0, 1000, 96000, 0.3),
        # Its head's taper, not its tails, sets the taps; it keeps the slope with some 300, not with 420 to 500.
        ("bessel", 8, 1, 2329, 192000, 0.12),
        ("butterworth", 2, 0, 20, 192000, 0.5),
        ("butterworth", 1, 1, 300, 48000, 0.8),
        ("linkwitz-riley", 4, 1, 80, 48000, 0.75),  # Once asked 3,453 taps for some 830.
        ("linkwitz-riley", 2, 1, 31.5, 192000, 0.95),  # Once asked 61,021 for some 3,560.
    ],
)
def test_a_blend_of_phases_is_asked_no_fewer_taps_than_a_model_of_its_design_needs(
    program, kind, order, high_pass, freq, fs, causality
):
    asked = int(program("crossover_taps", FIR_TYPES[kind], order, high_pass, freq, 0, causality, fs))
    assert blend_strays_db(kind, order, high_pass, freq, fs, asked, causality) <= 1
    low, high = 1, 65
    while blend_strays_db(kind, order, high_pass, freq, fs, high, causality) > 1:
        low, high = high, 2 * high + 1
    while high - low > 2:
        middle = (low + high) // 2 | 1
        within = blend_strays_db(kind, order, high_pass, freq, fs, middle, causality) <= 1
        low, high = (low, middle) if within else (middle, high)
    assert high <= asked <= 2.5 * high, (asked, high)
