"""Every import of a WAV file through the assistant, into a driver's measurements or a near-field element, judges its
samples alike, in loudspeaker and room modes: clipped at any level, a silent first channel while another is not, and a
silent file are refused with their reasons; the channel that a measurement is read from is said."""

import subprocess

import numpy as np
import pytest
from scipy import signal
from scipy.io import wavfile

RATE = 48000
CLIPPED = "clipped: "
SILENT_LEFT = "its first channel of 2, the one read, is silent (every sample is zero) while another is not"
SILENT = "silent: every sample is zero"
LEFT_READ = "2 channels, the first (left) one read"
HELD = "every sample repeated 2 times, as a rate raised without interpolation (a zero-order hold) leaves it"


def fast_arrival(length_s=0.5):
    """A direct sound 10 ms in through a second-order 18 kHz low-pass, and a diffuse decay; its largest magnitude 1."""
    pulses = np.zeros(int(length_s * RATE))
    pulses[480] = 1.0
    ir = signal.sosfilt(signal.butter(2, 18000, fs=RATE, output="sos"), pulses)
    decay = np.random.default_rng(7).standard_normal(ir.size - 500) * np.exp(-6.9 * np.arange(ir.size - 500) / 19200)
    ir[500:] += 0.02 * decay
    return ir / np.max(np.abs(ir))


def clipped(count, level):
    """Driven until `count` samples pass its peak, and held at `level` there."""
    ir = fast_arrival()
    gain = 1.001 / np.sort(np.abs(ir))[-count]
    return np.clip(ir * gain, -1.0, 1.0) * level


def int16(samples):
    return np.round(samples * 32767).astype(np.int16)


def bad_files():
    """(name, samples as written, what the refusal says)."""
    files = []
    for count in [2, 3, 6]:
        files += [
            (f"float-1-{count}", clipped(count, 1.0).astype(np.float32), CLIPPED),
            (f"float-half-{count}", clipped(count, 0.5).astype(np.float32), CLIPPED),
            (f"int16-{count}", int16(clipped(count, 1.0)), CLIPPED),
            # Clipped at full scale, then scaled 6 dB down and saved again: the clipped samples stay on one code.
            (f"int16-6dB-{count}", (int16(clipped(count, 1.0)) // 2).astype(np.int16), CLIPPED),
        ]
    silent_left = np.stack([np.zeros_like(fast_arrival()), 0.5 * fast_arrival()], axis=1).astype(np.float32)
    files += [("right", silent_left, SILENT_LEFT), ("silent", np.zeros(RATE // 2, np.float32), SILENT)]
    # A rate doubled by repeating each sample: its top is two equal samples, as every sample is; no clipping.
    files.append(("held", np.repeat(0.5 * fast_arrival()[: RATE // 4], 2).astype(np.float32), HELD))
    return files


def write(folder, name, samples):
    path = folder / f"{name}.wav"
    wavfile.write(path, RATE, samples)
    return str(path)


@pytest.mark.parametrize("mode", ["loudspeaker", "room_calibration"])
def test_every_import_refuses_the_same_bad_files(assistant, tmp_path, mode):
    assistant.ok("new_project", mode=mode)
    far_field = write(tmp_path, "far_field", (0.5 * fast_arrival()).astype(np.float32))
    assistant.ok("import_measurements", driver=1, files=[far_field])
    for name, samples, reason in bad_files():
        path = write(tmp_path, name, samples)
        answer = assistant.refused("import_measurements", driver=1, files=[path])
        assert reason in answer, (name, answer)
        if mode == "loudspeaker":
            answer = assistant.refused("set_nearfield_splice", driver=1, elements=[{"kind": "cone", "file": path}])
            assert f"{path}: refused, {reason}" in answer, (name, answer)

    left = np.stack([0.5 * fast_arrival(), np.zeros_like(fast_arrival())], axis=1).astype(np.float32)
    path = write(tmp_path, "left", left)
    answer = assistant.ok("import_measurements", driver=1, files=[path])
    assert LEFT_READ in answer, answer
    if mode == "loudspeaker":
        assistant.ok("set_nearfield_splice", driver=1, elements=[{"kind": "cone", "file": path}])


def room_response(rate, corner_hz, seed, length_s=0.3):
    """A room's response through a fourth-order low-pass at `corner_hz` (a subwoofer's, 40-200 Hz: a slow top many
    samples broad) or none (a fast arrival): a direct sound 10 ms in and a diffuse decay of 0.4 s; its largest magnitude 1."""
    rng = np.random.default_rng(seed)
    pulses = np.zeros(int(length_s * rate))
    onset = int(0.01 * rate)
    pulses[onset] = 1.0
    decay = rng.standard_normal(pulses.size - onset - 20) * np.exp(-6.9 * np.arange(pulses.size - onset - 20) / (0.4 * rate))
    pulses[onset + 20 :] += 0.1 * decay
    ir = signal.sosfilt(signal.butter(4, corner_hz or 18000, fs=rate, output="sos"), pulses)
    return ir / np.max(np.abs(ir))


def written(samples, form):
    """The samples as a WAV file of 16 or 24 bits (24 held in the top of 32, as scipy writes them) or 32-bit floats."""
    if form == "float":
        return samples.astype(np.float32)
    scale = 32768 if form == "int16" else 2**31
    codes = np.clip(np.round(samples * scale / (1 if form == "int16" else 256)) * (1 if form == "int16" else 256), -scale, scale - 1)
    return codes.astype(np.int16 if form == "int16" else np.int32)


def noise_burst(rate, kind, seed):
    """A burst of 5 to 50 ms of white noise, uniform or normal, 2 ms in and 0.3 s long; its largest magnitude 1."""
    rng = np.random.default_rng(seed)
    length = int(rng.uniform(0.005, 0.05) * rate)
    noise = rng.uniform(-1, 1, length) if kind == "uniform" else rng.standard_normal(length)
    samples = np.zeros(int(0.302 * rate) + length)
    samples[int(0.002 * rate) : int(0.002 * rate) + length] = noise
    return samples / np.max(np.abs(samples))


def responses():
    """(name, samples as written, clipped): slow and fast responses and noise bursts at every rate and format, at a peak
    of -0.1 to -6 dBFS and of -6 to -30 dBFS drawn for each; each also clipped and then brought to that level, as a
    file clipped in the converter and scaled after it, or clipped under its full scale, is."""
    rng = np.random.default_rng(77)
    cases = []
    for rate in [44100, 48000, 96000, 192000]:
        for kind in [40, 80, 120, 200, None, "uniform", "normal"]:
            noise = isinstance(kind, str)
            ir = noise_burst(rate, kind, seed=rate) if noise else room_response(rate, kind, seed=rate + (kind or 0))
            # A slow top on 16 bits holds many samples on its top code, and a burst reaches it twice now and then by
            # chance: at more levels.
            forms = ["int16"] * (4 if kind else 1) + ["int24", "float"]
            # Each form near full scale and far under it, as an interface that clips before its converter's full
            # scale leaves a file: down to -30 dBFS, where 16 bits hold about a thousand codes at the top.
            for number, (form, (high_db, low_db)) in enumerate((f, band) for f in forms for band in [(0.1, 6), (6, 30)]):
                peak = db(-rng.uniform(high_db, low_db))
                # At least 0.5-3 dB under its peak and at least 2-6 samples over it: a fast arrival holds a
                # single sample within 3 dB of its peak. Noise 3-6: two samples on one 16-bit top code are what an
                # unclipped burst holds about once in a thousand, when nothing tells the two apart.
                held = rng.integers(3 if noise else 2, 7)
                depth = min(db(-rng.uniform(0.5, 3.0)), np.sort(np.abs(ir))[-held] / 1.001)
                cut = np.clip(ir, -depth, depth) / depth
                name = f"{rate}-{kind or 'fast'}-{form}-{number}"
                cases += [(name, written(peak * ir, form), False), (f"{name}-clipped", written(peak * cut, form), True)]
    return cases


def db(level_db):
    return 10 ** (level_db / 20)


def is_noise(name):
    return name.split("-")[1] in ("uniform", "normal")


def chance_on_top(samples, kind, trials=40000):
    """How often an unclipped burst of `kind` as long as this one's, with its top on the same 16-bit code, holds as many
    samples on that code as this file does: where that is one burst in 10,000 or more, the file cannot be told from
    chance."""
    codes = np.abs(samples.astype(float))
    top = codes.max()
    if samples.dtype != np.int16:
        return 0.0
    held = np.count_nonzero(codes == top)
    sounding = np.flatnonzero(samples)
    length = sounding[-1] - sounding[0] + 1
    rng = np.random.default_rng(held * length)
    hits = 0
    for _ in range(trials // 1000):
        shape = (1000, length)
        noise = rng.uniform(-1, 1, shape) if kind == "uniform" else rng.standard_normal(shape)
        burst = np.abs(np.round(noise / np.max(np.abs(noise), axis=1, keepdims=True) * top))
        hits += np.count_nonzero(np.count_nonzero(burst == top, axis=1) >= held)
    return hits / trials


def test_a_flat_top_is_clipping_where_the_waveform_could_not_be_flat(assistant, tmp_path):
    # The broad top of a slow response holds many samples on one code; a clipped one is flatter than its sides' own
    # curvature allows, at any level, rate and format. A noise burst's top is no curve: lone samples on it are clipping
    # where more of them share it than chance puts on one value, so a clipped burst that an unclipped one matches by
    # chance once in 10,000 bursts or more may be taken.
    assistant.ok("new_project", mode="room_calibration")
    wrong = []
    for name, samples, clipped in responses():
        path = tmp_path / f"{name}.wav"
        wavfile.write(path, int(name.split("-")[0]), samples)
        succeeded, answer = assistant.finish(assistant.start("import_measurements", driver=1, files=[str(path)]))
        if succeeded == clipped or (clipped and CLIPPED not in answer):
            if not (succeeded and is_noise(name) and chance_on_top(samples, name.split("-")[1]) >= 1e-4):
                wrong.append((name, answer))
    assert not wrong, "\n".join(name + ": " + answer.splitlines()[0] for name, answer in wrong)


def test_a_near_field_capture_shorter_than_a_period_of_its_level_band_is_refused(assistant, tmp_path):
    # The splice levels a near-field capture from 30 Hz (the sweep starts lower): a capture needs 1/30 s, 1,600 samples.
    assistant.ok("new_project", mode="loudspeaker")
    assistant.ok("import_measurements", driver=1, files=[write(tmp_path, "far_field", (0.5 * fast_arrival()).astype(np.float32))])
    cone = 0.5 * fast_arrival()[470:]
    short = write(tmp_path, "short", cone[:16].astype(np.float32))
    answer = assistant.refused("set_nearfield_splice", driver=1, elements=[{"kind": "cone", "file": short}])
    assert f"{short}: refused, 0.33 ms long (16 samples), less than one period of the lowest frequency read of it, " \
        "30 Hz: it needs at least 33.3 ms (1600 samples)." in answer, answer
    assistant.ok("set_nearfield_splice", driver=1, elements=[{"kind": "cone", "file": write(tmp_path, "long", cone[:1600].astype(np.float32))}])


def test_a_normal_burst_clipped_under_full_scale_is_refused(assistant, tmp_path):
    # Three samples on the top code of a normal burst clipped 20.6 dB under full scale, which no unclipped burst of
    # 40,000 matches: the tail under the top falls towards it, and the mean density of the values under the top
    # overstates its density at the top about four times.
    assistant.ok("new_project", mode="room_calibration")
    samples = next(samples for name, samples, _ in responses() if name == "44100-normal-int16-5-clipped")
    path = tmp_path / "burst.wav"
    wavfile.write(path, 44100, samples)
    assert CLIPPED in assistant.refused("import_measurements", driver=1, files=[str(path)])


def test_a_room_position_shorter_than_a_period_of_the_lowest_band_edge_is_refused(assistant, tmp_path):
    # The room analysis reads down to the 16 Hz band's lower edge, 15.625 / sqrt(2) Hz: 90.5 ms, 4,345 samples.
    assistant.ok("new_project", mode="room_calibration")
    response = 0.5 * fast_arrival()
    answer = assistant.refused("import_measurements", driver=1, files=[write(tmp_path, "short", response[:4344].astype(np.float32))])
    assert "90.50 ms long (4344 samples), less than one period of the lowest frequency read of it, 11 Hz: it needs at " \
        "least 90.5 ms (4345 samples)" in answer, answer
    assistant.ok("import_measurements", driver=1, files=[write(tmp_path, "long", response[:4346].astype(np.float32))])


def sox_file(folder, name, rate, form, *effects, dither=False):
    """A file from sox's own generator at `rate`, in 16 or 24 bits or as floats, undithered unless `dither`, as a test
    tone's generator writes it."""
    path = folder / f"{name}.wav"
    encoding = ["-e", "floating-point", "-b", "32"] if form == "float" else ["-b", str(form)]
    subprocess.run(["sox", *([] if dither else ["-D"]), "-R", "-r", str(rate), "-n", *encoding, str(path),
                    *map(str, effects)], check=True, capture_output=True)
    return str(path)


def test_levels_held_by_design_are_taken_and_a_waveform_held_past_its_level_is_refused(assistant, tmp_path):
    # A square wave, a tone of a whole number of samples a period and a constant held 8,000 samples amid silence hold
    # their top by design: entered by a jump from a level held too, or repeated once a period. So do a square whose
    # shorter level lasts one or two samples and a dithered square; a free-running tone's crests lie on its sinusoid.
    # A sine driven 6 dB past a level and held there comes into it on its way: clipped.
    assistant.ok("new_project", mode="loudspeaker")
    held = np.zeros(9600)
    held[1000:9000] = 0.5
    taken = {
        "square": sox_file(tmp_path, "square", 48000, 16, "synth", 0.15, "square", 100, "vol", "-6dB"),
        "square-24": sox_file(tmp_path, "square-24", 96000, 24, "synth", 0.15, "square", 1000, "vol", "-20dB"),
        "square-float": sox_file(tmp_path, "square-float", 44100, "float", "synth", 0.15, "square", 300, "vol", "-1dB"),
        "tone": sox_file(tmp_path, "tone", 48000, 16, "synth", 0.15, "sine", 1000, "vol", "-6dB"),
        "short-level": sox_file(tmp_path, "short-level", 44100, 16, "synth", 0.15, "square", 5000, 0, 0, 5, "vol", "-6dB"),
        "dithered-square": sox_file(tmp_path, "dithered-square", 48000, 16, "synth", 0.15, "square", 100, "vol", "-6dB",
                                    dither=True),
        "free-tone": sox_file(tmp_path, "free-tone", 44100, 16, "synth", 0.15, "sine", 3000, "vol", "-12dB", dither=True),
        "held": write(tmp_path, "held", int16(held)),
        # Floats of steps of 2^-24: three and five samples flat on the crest of a slow tone.
        "slow-float-tone-96": sox_file(tmp_path, "slow-96", 96000, "float", "synth", 0.15, "sine", 20, "vol", "-30dB"),
        "slow-float-tone-192": sox_file(tmp_path, "slow-192", 192000, "float", "synth", 0.15, "sine", 20, "vol", "-30dB"),
    }
    for path in taken.values():
        assistant.ok("import_measurements", driver=1, files=[path])
    for rate, form in [(48000, 16), (44100, 24), (96000, "float")]:
        path = sox_file(tmp_path, f"clipped-{rate}-{form}", rate, form, "synth", 0.15, "sine", 100, "vol", 2, "vol", 0.5)
        answer = assistant.refused("import_measurements", driver=1, files=[path])
        assert "samples in a row flat at its peak, -6.0 dB re full scale, from " in answer, answer
    # A tone of 16 samples a period driven 0.5 dB past a level loses one sample of each crest, as often as every value
    # of it comes: its sides' sinusoid says it was cut.
    for form in [16, 24, "float"]:
        path = sox_file(tmp_path, f"clipped-3k-{form}", 48000, form, "synth", 0.15, "sine", 3000, "vol", 1.06, "vol", 0.5)
        answer = assistant.refused("import_measurements", driver=1, files=[path])
        assert "samples apart at its peak, -6.0 dB re full scale, from " in answer, answer
