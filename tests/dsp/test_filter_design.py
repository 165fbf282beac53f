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
