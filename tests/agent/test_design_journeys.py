"""An assistant designs a loudspeaker, a room correction and an amplifier's filters in the real window.
What it is told and what it exports are compared with closed forms."""

import re
import tempfile
from pathlib import Path

import numpy as np
import pytest
from scipy import signal
from scipy.io import wavfile

OCTAVES = [1000, 2000, 4000]
PEQ = {"freq_hz": 300, "gain_db": -4, "q": 1.5}
RESONANCE = {"freq_hz": 8000, "gain_db": 5, "q": 2}


def cookbook_peq(rate, freq_hz, gain_db, q):
    """b0, b1, b2, 1, a1, a2 of the Audio EQ Cookbook's peaking filter."""
    gain, w = 10 ** (gain_db / 40), 2 * np.pi * freq_hz / rate
    alpha = np.sin(w) / (2 * q)
    section = [1 + alpha * gain, -2 * np.cos(w), 1 - alpha * gain, 1 + alpha / gain, -2 * np.cos(w), 1 - alpha / gain]
    return np.array(section) / section[3]


def lr4_low_pass_db(rate):
    _, butterworth = signal.freqz(*signal.butter(2, 2000, fs=rate), worN=OCTAVES, fs=rate)
    return 40 * np.log10(abs(butterworth))


def import_impulse(assistant, folder, driver, resonance=None):
    """Gives a driver the response of a perfect one, or of one with a resonance."""
    impulse = np.zeros(16384)
    impulse[240] = 0.5
    if resonance:
        impulse = signal.sosfilt([cookbook_peq(48000, **resonance)], impulse)
    path = folder / f"driver{driver}.wav"
    wavfile.write(path, 48000, impulse.astype(np.float32))
    assistant.ok("import_measurements", driver=driver, files=[path])


def levels_db(assistant, f_min, f_max, **curve):
    """A curve's level at each octave."""
    table = assistant.ok("get_curve", f_min=f_min, f_max=f_max, points_per_octave=1, **curve)
    return np.array([float(level) for level in re.findall(r"^\| [\d.]+k? \| ([-+\d.]+) \|", table, re.M)])


def exported(assistant, folder, tool, **options):
    """The files of one export, in the order of their names."""
    target = Path(tempfile.mkdtemp(dir=folder))
    assistant.ok(tool, folder=target, **options)
    return sorted(target.iterdir())


def wav_levels_db(path, freqs_hz):
    rate, taps = wavfile.read(path)
    return 20 * np.log10(abs(np.fft.rfft(taps.astype(float), rate)[freqs_hz]))


def minidsp_sections(path):
    b0, b1, b2, a1, a2 = np.array(re.findall(r"=([-\d.]+)", path.read_text()), float).reshape(-1, 5).T
    return np.column_stack([b0, b1, b2, np.ones_like(b0), -a1, -a2])


def sections_db(sections, freq_hz, rate):
    return 20 * np.log10(abs(signal.sosfreqz(sections, [freq_hz], fs=rate)[1][0]))


def save_and_reopen(assistant, path):
    """Everything that the assistant can see of the project must come back from its file."""

    def seen():
        project = re.sub(r"- Unsaved changes.*", "", assistant.ok("get_project"))
        return project, assistant.ok("get_driver", driver=1), list(levels_db(assistant, 125, 16000))

    assistant.ok("save_project", path=path)
    before = seen()
    assert "not saved yet" in assistant.ok("new_project")
    assistant.ok("open_project", path=path)
    assert seen() == before


@pytest.mark.parametrize(
    "mode, rate",
    [({}, 48000), ({"mode": "hypex", "model": "FA252", "fir_position": "out"}, 93750)],
    ids=["loudspeaker", "fusionamp"],
)
def test_a_two_way_from_measurements_to_exported_filters(assistant, tmp_path, mode, rate):
    assistant.ok("new_project", **mode)
    if not mode:
        assistant.ok("edit_drivers", action="add")
        assistant.ok("set_project", sample_rate_hz=rate, fir_taps=2048)
    assistant.ok("set_driver", driver=1, name="A woofer")
    assistant.ok("set_driver", driver=2, name="B tweeter")
    import_impulse(assistant, tmp_path, 1)
    import_impulse(assistant, tmp_path, 2, RESONANCE)

    assistant.ok("link_crossover", driver="woofer", side="low_pass", action="link", with_driver="tweeter")
    assistant.ok("set_crossover", driver="woofer", side="low_pass", enabled=True, type="lr", order=4, freq_hz=2000)
    assistant.ok("set_iir", driver="woofer", action="add", type="peq", **PEQ)
    assistant.ok("auto_eq", driver="tweeter")

    low_pass = levels_db(assistant, 1000, 4000, curve="driver", driver="woofer", stage="fir")
    assert low_pass == pytest.approx(lr4_low_pass_db(rate), abs=0.1)
    assert mode or list(low_pass) == [-0.5, -6.0, -25.2]
    assert np.ptp(levels_db(assistant, 1000, 16000)) < 1.5

    (woofer_fir,) = exported(assistant, tmp_path, "export", format="wav_f32", drivers=["woofer"])
    assert wav_levels_db(woofer_fir, OCTAVES) == pytest.approx(low_pass, abs=0.1)
    woofer_iir, tweeter_iir = map(minidsp_sections, exported(assistant, tmp_path, "export_iir", format="minidsp"))
    assert woofer_iir == pytest.approx(np.array([cookbook_peq(rate, **PEQ)]), abs=1e-9)
    assert sections_db(tweeter_iir, 8000, rate) - sections_db(tweeter_iir, 2000, rate) == pytest.approx(-5, abs=1)

    assert "dips" not in assistant.ok("check_project")
    assistant.ok("set_driver", driver="tweeter", inverted=True)
    assert "Crossover A woofer / B tweeter at 2000 Hz: the summed response dips" in assistant.ok("check_project")
    assistant.ok("undo")
    assert "dips" not in assistant.ok("check_project")

    save_and_reopen(assistant, tmp_path / "two-way.kvl")


def test_a_room_from_measurements_to_exported_filters(assistant, tmp_path):
    assistant.ok("new_project", mode="room_calibration")
    assistant.ok("edit_drivers", action="add")
    assistant.ok("set_project", sample_rate_hz=48000, global_fir_taps=4096)
    for position in [1, 2]:
        import_impulse(assistant, tmp_path, position, RESONANCE)
    assert np.ptp(levels_db(assistant, 1000, 16000)) == pytest.approx(5, abs=0.3)

    assistant.ok("auto_eq", driver="global")
    assert np.ptp(levels_db(assistant, 1000, 16000)) < 1.5
    (auto_eq,) = map(minidsp_sections, exported(assistant, tmp_path, "export_iir", format="minidsp"))
    assert sections_db(auto_eq, 8000, 48000) - sections_db(auto_eq, 2000, 48000) == pytest.approx(-5, abs=1)

    assistant.ok("set_iir", driver="global", action="add", type="peq", **PEQ)
    (manual,) = map(minidsp_sections, exported(assistant, tmp_path, "export_iir", format="minidsp"))
    assert manual == pytest.approx(np.array([cookbook_peq(48000, **PEQ)]), abs=1e-9)

    assistant.ok("set_correction", driver="global", enabled=True)
    assert np.ptp(levels_db(assistant, 1000, 8000)) < 1
    correction = levels_db(assistant, 2000, 8000, curve="global_filters", stage="fir")
    (fir,) = exported(assistant, tmp_path, "export", format="wav_f32")
    assert wav_levels_db(fir, [2000, 4000, 8000]) == pytest.approx(correction, abs=0.1)

    save_and_reopen(assistant, tmp_path / "room.kvl")
