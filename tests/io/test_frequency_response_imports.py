"""Frequency responses imported from text files, read back from the measurements that Korvel stores."""

import numpy as np
import pytest
from scipy import interpolate, signal, special
from scipy.io import wavfile

FS = 96000
DELAY_S = 0.005  # The delay that an import puts before the response, by default.
FINE = 2**22  # Points of the transforms that read the responses back: 0.023 Hz apart.


def points(low_hz, high_hz, per_octave):
    return low_hz * 2 ** (np.arange(np.floor(np.log2(high_hz / low_hz) * per_octave) + 1) / per_octave)


def high_pass(order, corner_hz):
    return signal.butter(order, 2 * np.pi * corner_hz, "high", analog=True, output="zpk")


def low_pass(order, corner_hz):
    return signal.butter(order, 2 * np.pi * corner_hz, "low", analog=True, output="zpk")


def peaking(centre_hz, gain_db, q):
    """The analogue peaking section of the audio EQ cookbook."""
    a, w = 10 ** (gain_db / 40), 2 * np.pi * centre_hz
    return signal.tf2zpk([1, a * w / q, w * w], [1, w / (a * q), w * w])


def level_db(freqs_hz, sections, level=80.0):
    response = np.ones(len(freqs_hz), complex)
    for z, p, k in sections:
        response *= signal.freqs_zpk(z, p, k, 2 * np.pi * freqs_hz)[1]
    return level + 20 * np.log10(np.abs(response))


def frd_text(freqs_hz, levels_db, phases_deg=None):
    phases_deg = np.zeros(len(freqs_hz)) if phases_deg is None else phases_deg
    return "* Freq(Hz) SPL(dB) Phase(degrees)\n" + "".join(
        f"{f:.6f} {m:.6f} {p:.6f}\n" for f, m, p in zip(freqs_hz, levels_db, phases_deg)
    )


def extended_magnitude(freqs_hz, levels_db, grid_hz, low_extrapolation="roll_off"):
    """The file's magnitude with Korvel's ends: below the file it holds, or with the roll-off falls at 12 dB per
    octave, or sooner along its tangent; above it, it holds."""
    magnitudes = 10 ** (levels_db / 20)
    cubic = interpolate.PchipInterpolator(freqs_hz, magnitudes)
    values = cubic(np.clip(grid_hz, freqs_hz[0], freqs_hz[-1]))
    if low_extrapolation == "roll_off":
        below = grid_hz < freqs_hz[0]
        tangent = magnitudes[0] + (grid_hz[below] - freqs_hz[0]) * cubic.derivative()(freqs_hz[0])
        values[below] = np.minimum(magnitudes[0] * (grid_hz[below] / freqs_hz[0]) ** 2, tangent)
    return np.maximum(values, 1e-20)


def minimum_phase_rad(magnitudes, n):
    """The phase of the folded real cepstrum of the magnitudes, floored 120 dB under their peak."""
    cepstrum = np.fft.irfft(np.log(np.maximum(magnitudes, 1e-6 * magnitudes.max())), n)
    cepstrum[1 : n // 2] *= 2
    cepstrum[n // 2 + 1 :] = 0
    return np.fft.rfft(cepstrum).imag


def read_back(folder, angle):
    """The stored response at a horizontal angle, on the fine grid, without the import's delay."""
    rate, samples = wavfile.read(next(folder.glob(f"*_v0h{angle}.wav")))
    assert rate == FS
    grid_hz = np.fft.rfftfreq(FINE, 1 / FS)
    return grid_hz, np.fft.rfft(samples.astype(float), FINE) * np.exp(2j * np.pi * grid_hz * DELAY_S)


# Roll-offs of order 2 to 8, notches and bumps of 6 dB at Q 1 to 10, and a low-pass, given at 1/24 to 1/3 octave.
FILES = [
    ("order 2 at 20 Hz", points(10, 24000, 24), [high_pass(2, 20)]),
    ("order 3 at 30 Hz", points(20, 20000, 3), [high_pass(3, 30)]),
    ("order 4 at 55 Hz, 3 dB at 100 Hz", points(20, 20000, 12), [high_pass(4, 55), peaking(100, 3, 2)]),
    ("order 6 at 40 Hz, notch at 1 kHz", points(10, 20000, 24), [high_pass(6, 40), peaking(1000, -6, 10)]),
    ("order 8 at 80 Hz", points(20, 20000, 6), [high_pass(8, 80)]),
    ("6 dB at 300 Hz, Q 1", points(20, 20000, 12), [high_pass(2, 25), peaking(300, 6, 1)]),
    ("notch at 3 kHz, Q 5", points(15, 22000, 6), [high_pass(4, 30), peaking(3000, -6, 5)]),
    ("bump at 40 Hz, Q 10", points(10, 20000, 24), [high_pass(5, 25), peaking(40, 6, 10)]),
    ("low-pass at 15 kHz", points(20, 24000, 3), [low_pass(2, 15000)]),
]


@pytest.fixture(scope="module")
def table():
    return [(name, freqs_hz, level_db(freqs_hz, sections)) for name, freqs_hz, sections in FILES]


def write_files(folder, table, stem):
    folder.mkdir()
    paths = []
    for index, (_, freqs_hz, levels_db) in enumerate(table):
        paths.append(folder / f"{stem}_H{10 * (index + 1)}.frd")
        paths[-1].write_text(frd_text(freqs_hz, levels_db))
    return [str(path) for path in paths]


@pytest.mark.parametrize("low_extrapolation", ["roll_off", "constant"])
def test_magnitudes_without_phase_come_back_with_their_minimum_phase(assistant, tmp_path, table, low_extrapolation):
    files = write_files(tmp_path / "files", table, "driver")
    frd = {"minimum_phase": True, "low_extrapolation": low_extrapolation}
    answer = assistant.ok("import_measurements", driver=1, files=files, frd=frd)
    assert "no phase in the file" not in answer
    assert answer.count("(Frd, 96000 Hz)") == len(FILES), answer
    assistant.ok("export_measurement", driver=1, all=True, folder=str(tmp_path))

    grid_hz = np.fft.rfftfreq(FINE, 1 / FS)
    for index, (name, freqs_hz, levels_db) in enumerate(table):
        magnitudes = extended_magnitude(freqs_hz, levels_db, grid_hz, low_extrapolation)
        expected_rad = minimum_phase_rad(magnitudes, FINE)
        _, found = read_back(tmp_path, 10 * (index + 1))
        # The magnitude holds from the file's lowest to its highest point, however far under the peak.
        inside = (grid_hz >= freqs_hz[0]) & (grid_hz <= freqs_hz[-1])
        error_db = np.abs(20 * np.log10(np.abs(found[inside]) / magnitudes[inside]))
        worst = np.argmax(error_db)
        assert error_db[worst] < 0.1, f"{name}: {error_db[worst]:.3f} dB at {grid_hz[inside][worst]:.1f} Hz"
        heard = inside & (magnitudes > 10 ** (-40 / 20) * magnitudes[inside].max())
        error_deg = np.abs(np.degrees(np.angle(found[heard] * np.exp(-1j * expected_rad[heard])))).max()
        assert error_deg < 2, f"{name}: {error_deg:.2f}°"


def test_a_response_without_phase_is_read_as_zero_phase_and_says_so(assistant, tmp_path, table):
    files = write_files(tmp_path / "files", table[2:3], "bump")
    answer = assistant.ok("import_measurements", driver=1, files=files)
    assert "bump_H10.frd: no phase in the file: the minimum-phase option reads it exactly" in answer
    assistant.ok("export_measurement", driver=1, all=True, folder=str(tmp_path))

    _, freqs_hz, levels_db = table[2]
    grid_hz, found = read_back(tmp_path, 10)
    inside = (grid_hz >= freqs_hz[0]) & (grid_hz <= freqs_hz[-1])
    expected = extended_magnitude(freqs_hz, levels_db, grid_hz[inside])
    error_db = np.abs(20 * np.log10(np.abs(found[inside]) / expected))
    # The 5 ms before time zero hold only part of what rings before it in the bass: over a decibel is lost around
    # 100 Hz, and more where the roll-off is steep. Above 2 kHz nothing is lost.
    assert error_db[expected > 10 ** (-10 / 20) * expected.max()].max() < 1.5
    assert error_db[grid_hz[inside] > 2000].max() < 0.1


# The standard's weights of the directions of two orbits measured every 10 degrees, from the axis (0) to the rear.
SOUND_POWER_WEIGHTS = [0.000604486, 0.004730189, 0.008955027, 0.012387354, 0.014989611, 0.016868154, 0.018165962,
                       0.019006744, 0.019477787, 0.019629373]
SOUND_POWER_WEIGHTS += SOUND_POWER_WEIGHTS[-2::-1]


def piston_level_db(freqs_hz, angle_deg, radius_m):
    """A piston in a baffle that fades towards the rear, with a 2nd-order roll-off at each end."""
    x = np.maximum(2 * np.pi * freqs_hz / 343.0 * radius_m * abs(np.sin(np.radians(angle_deg))), 1e-9)
    beaming = np.abs(2 * special.j1(x) / x) * (1 + np.cos(np.radians(angle_deg))) / 2
    return level_db(freqs_hz, [high_pass(2, 50), low_pass(2, 12000)]) + 20 * np.log10(np.maximum(beaming, 0.03))


def test_the_orbits_of_a_loudspeaker_give_the_standards_curves(program, tmp_path):
    freqs_hz = points(20, 20000, 24)
    # Both planes every 10 degrees, a wider piston in the vertical one; the axis and the rear belong to the horizontal.
    levels, files = {}, []
    for plane, radius_m, angles in [("H", 0.06, range(-170, 190, 10)), ("V", 0.09, range(-170, 180, 10))]:
        for angle in angles:
            if plane == "V" and angle == 0:
                continue
            levels[plane, angle] = piston_level_db(freqs_hz, angle, radius_m)
            files.append(tmp_path / f"speaker_{plane}{angle}.frd")
            files[-1].write_text(frd_text(freqs_hz, levels[plane, angle]))
    assert len(files) == 70

    def power(directions, weights=None):
        squares = np.array([10 ** (levels[direction] / 10) for direction in directions])
        return 10 * np.log10(np.average(squares, axis=0, weights=weights))

    window = power([("H", a) for a in (0, -10, 10, -20, 20, -30, 30)] + [("V", -10), ("V", 10)])
    sound_power = power(list(levels), [SOUND_POWER_WEIGHTS[abs(angle) // 10] for _, angle in levels])

    rows = [line.split() for line in program("import_responses", *files).splitlines()]
    for name, expected in [("window", window), ("power", sound_power)]:
        curve = np.array([row[1:] for row in rows if row[0] == name and float(row[1]) > 0], dtype=float)
        found_db = np.interp(np.log(freqs_hz), np.log(curve[:, 0]), 20 * np.log10(curve[:, 1]))
        error_db = found_db - expected
        worst = np.argmax(np.abs(error_db))
        assert abs(error_db[worst]) < 0.05, f"{name}: {error_db[worst]:+.3f} dB at {freqs_hz[worst]:.0f} Hz"
