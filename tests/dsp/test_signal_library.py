"""The signal library against scipy and numpy."""

import numpy as np
import pytest
from numpy.testing import assert_allclose
from scipy import interpolate, signal

FS = 48000


@pytest.fixture
def run(program):
    def operation(name, *numbers, lists=()):
        text = "\n".join(" ".join(repr(float(value)) for value in values) for values in lists)
        return np.array(program("run_signal_operation", name, *numbers, stdin=text).split(), dtype=float)

    return operation


def noise(n, seed=1):
    return np.random.default_rng(seed).standard_normal(n)


def decibels(values):
    return 20 * np.log10(np.abs(values))


def tapered_kaiser(n, beta):
    inset = np.minimum(np.arange(n), np.arange(n)[::-1])
    length = max(np.floor((n - 1) * 0.025 + 0.5), 1)
    return np.kaiser(n, beta) * np.sin(np.pi / 2 * np.minimum(inset / length, 1)) ** 2


@pytest.mark.parametrize("bessel", [0, 1])
@pytest.mark.parametrize("high", [0, 1])
def test_crossover_sections(run, bessel, high):
    freqs = np.geomspace(10, 23900, 400)
    design = signal.bessel if bessel else signal.butter  # Bessel filters are normalised by phase by default.
    for order in [*range(1, 9), 16, 24, 32]:
        for corner in [40, 1000, 12000]:
            zpk = design(order, corner, "high" if high else "low", fs=FS, output="zpk")
            expected = signal.freqz_zpk(*zpk, freqs, fs=FS)[1]
            found = signal.sosfreqz(run("sections", order, high, bessel, corner).reshape(-1, 6), freqs, fs=FS)[1]
            audible = np.abs(expected) > 1e-6
            # 1e-7 is under 1e-6 dB, and holds the phase too.
            assert_allclose(found[audible], expected[audible], rtol=1e-7, err_msg=f"order {order} at {corner} Hz")


@pytest.mark.parametrize("order", [1, 6, 11])
def test_filtering(run, order):
    x = noise(3000)
    sections = run("sections", order, 1, 0, 800).reshape(-1, 6)
    assert_allclose(run("sosfilt", order, 1, 0, 800, lists=[x]), signal.sosfilt(sections, x), atol=1e-11)


@pytest.mark.parametrize("n", [2, 3, 40])
def test_interpolation(run, n):
    for seed in range(5):
        x, y = np.cumsum(0.05 + np.abs(noise(n, seed))), np.round(noise(n, seed + 10), 1)
        queries = np.linspace(x[0] - 1, x[-1] + 1, 500)
        cubic = interpolate.PchipInterpolator(x, y)(np.clip(queries, x[0], x[-1]))
        assert_allclose(run("pchip", lists=[x[::-1], y[::-1], queries]), cubic, atol=1e-12)
        assert_allclose(run("linear", lists=[x, y, queries]), np.interp(queries, x, y), atol=1e-12)


@pytest.mark.parametrize("n", [1, 2, 255, 1000])
def test_transforms(run, n):
    x, kernel = noise(n), noise(25, 2)
    assert_allclose(run("convolve", lists=[x, kernel]), np.convolve(x, kernel), atol=1e-12)
    assert_allclose(run("envelope", lists=[x]), np.abs(signal.hilbert(x)), atol=1e-12)
    assert_allclose(run("rotate", 0.7, lists=[x]), np.real(signal.hilbert(x) * np.exp(0.7j)), atol=1e-12)
    assert_allclose(run("phase", 4096, lists=[x]), np.unwrap(np.angle(np.fft.rfft(x, 4096))), atol=1e-9)


def room_response(rate, n, seed=3):
    """Twice n samples of a room: a pulse, a diffuse decay and four low modes, at about -50 dB at sample n."""
    rng, t = np.random.default_rng(seed), np.arange(2 * n) / rate
    decay = np.exp(-t * np.log(1000) / (1.25 * n / rate))
    x = 0.05 * rng.standard_normal(2 * n) * decay
    for freq, height in [(24.7, 0.3), (35, 0.25), (57, 0.2), (90, 0.2)]:
        x += height * decay * np.sin(2 * np.pi * freq * t + rng.uniform(0, 2 * np.pi))
    x[0] += 1
    x = np.r_[np.zeros(rate // 100), x][: 2 * n]
    return signal.sosfilt(signal.butter(2, 10, "high", fs=rate, output="sos"), x)


def levels_per_10_ms(envelope, rate):
    width = rate // 100
    blocks = envelope[: len(envelope) // width * width].reshape(-1, width)
    return 10 * np.log10(np.mean(blocks**2, axis=1))


@pytest.mark.parametrize("rate", [44100, 48000, 88200, 93750, 96000, 176400, 192000])
@pytest.mark.parametrize("n", [2**16 - 1, 2**16, 2**16 + 1])
def test_the_envelope_of_a_cut_response_does_not_wrap(run, rate, n):
    # The first half of a room's response, cut while it still decays: its loud start must not come back at its end.
    whole = room_response(rate, n)
    found = levels_per_10_ms(run("response_envelope", lists=[whole[:n]]), rate)
    # The exact transform of the cut response with silence on both sides: its kernel 2 / (pi k) at odd lags.
    lags = np.arange(-(n - 1), n)
    kernel = np.where(lags % 2 != 0, 2 / (np.pi * np.where(lags == 0, 1, lags)), 0)
    quadrature = signal.fftconvolve(whole[:n], kernel)[n - 1 : 2 * n - 1]
    assert_allclose(found, levels_per_10_ms(np.abs(whole[:n] + 1j * quadrature), rate), atol=0.01)
    # The envelope of the whole response, but for the last 50 ms, which the cut's own edge moves.
    assert_allclose(found[:-5], levels_per_10_ms(np.abs(signal.hilbert(whole)[:n]), rate)[:-5], atol=0.2)


@pytest.mark.parametrize("n", [101, 513])
def test_frequency_sampling(run, n):
    assert_allclose(run("kaiser", n, 9.5), tapered_kaiser(n, 9.5), atol=1e-14)
    freqs, gains = np.array([0, 2000, 5000, 24000]), np.array([1, 0.8, 0.1, 0.3])
    whole_circle = [np.r_[freqs, FS - freqs[-2::-1]], np.r_[gains, gains[-2::-1]]]
    expected = signal.firwin2(n, freqs, gains, window=None, fs=FS) * tapered_kaiser(n, 7)
    assert_allclose(run("firwin2", n, 7, lists=whole_circle), expected, atol=1e-13)


@pytest.mark.parametrize("causality", [0, 0.5, 1])
def test_causality_is_a_share_of_the_minimum_phase(run, causality):
    n = 4096
    minimum = signal.sosfilt(signal.butter(2, 3000, fs=FS, output="sos"), signal.unit_impulse(n))
    minimum[0] += 0.01  # Moves the zeros off the unit circle, to the inside.
    response = np.fft.rfft(minimum)
    delay = 2 * np.pi * np.fft.rfftfreq(n) * ((1 - causality) * n / 2 + 1)
    expected = np.abs(response) * np.exp(1j * (causality * np.unwrap(np.angle(response)) - delay))
    assert_allclose(np.fft.rfft(run("blend", causality, lists=[minimum[::-1]])), expected, atol=2e-3)


@pytest.mark.parametrize("rate", [44100, 93750, 192000])
def test_resampling(run, rate):
    def burst(t):
        return np.exp(-(((t - 0.01) / 0.001) ** 2)) * np.sin(2 * np.pi * 9000 * t)

    found = run("resample", rate, lists=[burst(np.arange(960) / FS)])
    assert_allclose(found * rate / FS, burst(np.arange(rate // 50) / rate), atol=1e-4)


def test_smoothing(run):
    freqs, values, ratio = np.arange(2049) * 2.9, noise(2049), 2 ** (1 / 6)
    bands = np.array([values[round(i / ratio) : round(i * ratio) + 1].mean() for i in range(2049)])
    halves = np.round(3 + 20 / (1 + np.exp(-0.01 * (freqs - 500)))).astype(int) // 2
    expected = [bands[max(i - half, 0) : i + half + 1].mean() for i, half in enumerate(halves)]
    assert_allclose(run("smooth", 1 / 6, lists=[freqs, values]), expected, atol=1e-12)


@pytest.mark.parametrize("harmonic, level, from_hz", [(2, 0.02 * 0.5 / 2, 200), (3, 0.02 * 0.5**2 / 4, 500)])
def test_harmonics_of_a_power_law(run, harmonic, level, from_hz):
    # With so few points, the third harmonic's lead-in is longer than the analysis, and its bass ripples.
    start, end, duration, points = 20, 20000, 2, 8192
    t, rate = np.arange(duration * FS) / FS, duration / np.log(end / start)
    sweep = np.sin(2 * np.pi * start * rate * np.expm1(t / rate)) * signal.windows.tukey(len(t), 0.02)
    inverse = sweep[::-1] * np.exp(-t / rate)
    at_1_khz = np.exp(-2j * np.pi * 1000 * t)
    inverse /= 0.5 * np.abs((sweep @ at_1_khz) * (inverse @ at_1_khz))
    deconvolved = signal.fftconvolve(0.5 * sweep + 0.02 * (0.5 * sweep) ** harmonic, inverse)

    split = len(t) - 200
    lists = [deconvolved[split : split + 8192], deconvolved[:split]]
    found = run("harmonic", start, end, duration, points, harmonic, lists=lists)
    freqs = np.arange(len(found)) * FS / points
    assert freqs[-1] == pytest.approx(FS / 2 / 1.0145 / harmonic, abs=FS / points)
    assert_allclose(decibels(found[(freqs > from_hz) & (freqs < 5000)]), decibels(level), atol=0.5)


def test_short_time_map_is_the_rfft_of_its_frames(run):
    # 5700 samples with 200 ms of silence in front and a 1 ms half-cosine at the end, Hann frames of 4096.
    response = noise(5700)
    fade = 48
    padded = np.concatenate([np.zeros(9600), response])
    padded[-fade:] *= (np.cos(np.arange(fade) * np.pi / fade) + 1) / 2
    window = signal.windows.hann(4096, sym=True)
    bins = np.array([0, 1, 85, 400, 2047, 2048])
    values = run("stft", 4096, lists=[response, window, bins * FS / 4096])
    start, end, columns = values[:3]
    rows = values[3:].reshape(len(bins), int(columns))
    extended = np.concatenate([np.zeros(2048), padded, np.zeros(2048)])
    frames = [extended[j * 1024 : j * 1024 + 4096] * window for j in range(int(columns))]
    assert columns == 15
    assert_allclose(rows, np.abs(np.fft.rfft(frames, axis=1))[:, bins].T, rtol=1e-5, atol=1e-4)
    assert (start, end) == pytest.approx(((1024 * 0 - 9600) / 48, (1024 * 14 - 9600) / 48))
