"""An independent reading of room responses by ISO 3382-1's definitions (octave bands, Schroeder's backward integral
with the energy past a cut or past the noise added back from the late decay, clarity from the direct sound), and
image-source rooms to read."""

import numpy as np
from scipy import signal

C_M_S = 343.0
ONSET_S = 0.01  # the direct sound, 10 ms into each file
BANDS_HZ = [63, 125, 250, 500, 1000, 2000, 4000, 8000]
EXACT_HZ = {63: 62.5}


def image_source_room(rate, size_m, source_m, mic_m, beta, length_s):
    """The response of a rectangular room by its mirror images (Allen and Berkley), each wall reflecting `beta` of the
    pressure, each image a pulse shared between the two samples about its delay; the direct sound at ONSET_S, its
    peak 0.5."""
    size, source, mic = (np.asarray(v, float) for v in (size_m, source_m, mic_m))
    direct = np.linalg.norm(mic - source)
    farthest = direct + C_M_S * (length_s - ONSET_S)
    along = []
    for axis in range(3):
        reach = int(np.ceil(farthest / (2 * size[axis]))) + 1
        n = np.arange(-reach, reach + 1)
        coord = np.concatenate([2 * n * size[axis] + source[axis], 2 * n * size[axis] - source[axis]]) - mic[axis]
        walls = np.concatenate([np.abs(2 * n), np.abs(2 * n - 1)])
        keep = np.abs(coord) < farthest
        along.append((coord[keep], walls[keep]))
    (x, wx), (y, wy), (z, wz) = along
    y2, z2 = np.meshgrid(y, z, indexing="ij")
    wyz = np.add.outer(wy, wz).ravel()
    yz2 = (y2**2 + z2**2).ravel()
    ir = np.zeros(int(round(length_s * rate)) + 2)
    for xi, wxi in zip(x, wx):
        distance = np.sqrt(xi**2 + yz2)
        keep = distance < farthest
        d = distance[keep]
        amplitude = beta ** (wxi + wyz[keep]) * direct / d
        at = (ONSET_S + (d - direct) / C_M_S) * rate
        base = at.astype(int)
        frac = at - base
        np.add.at(ir, base, amplitude * (1 - frac))
        np.add.at(ir, base + 1, amplitude * frac)
    ir = ir[: int(round(length_s * rate))]
    return 0.5 * ir / np.max(np.abs(ir))


def split_absorption_room(rate, size_m, source_m, mic_m, beta_low, beta_high, length_s):
    """An image-source room whose walls reflect `beta_low` of the pressure under 1 kHz and `beta_high` above it, the two
    rooms joined by a fourth-order Linkwitz-Riley crossover there: the bands about it hold two decays, and the decay of
    every band curves more than one room's would. Peak of the direct sound 0.5."""
    low = image_source_room(rate, size_m, source_m, mic_m, beta_low, length_s)
    high = image_source_room(rate, size_m, source_m, mic_m, beta_high, length_s)
    low_pass = signal.butter(2, 1000, "low", fs=rate, output="sos")
    high_pass = signal.butter(2, 1000, "high", fs=rate, output="sos")
    ir = signal.sosfilt(np.vstack([low_pass, low_pass]), low) + signal.sosfilt(np.vstack([high_pass, high_pass]), high)
    return 0.5 * ir / np.max(np.abs(ir))


def band_sections(band_hz, rate):
    centre = EXACT_HZ.get(band_hz, band_hz)
    return signal.butter(3, [centre / np.sqrt(2), centre * np.sqrt(2)], "bandpass", fs=rate, output="sos")


def filter_reach(sos, rate):
    """How far back from a sample a band filter run backwards reaches (all but 1e-4 of its impulse response's
    energy), and the centre of gravity of that energy, in samples."""
    impulse = np.zeros(int(2 * rate))
    impulse[0] = 1.0
    energy = signal.sosfilt(sos, impulse) ** 2
    beyond = energy.sum() - np.cumsum(energy)
    return int(np.argmax(beyond < 1e-4 * energy.sum())) + 1, np.sum(np.arange(energy.size) * energy) / energy.sum()


def backward_band(ir, sos, lead):
    """The response through the band filter run backwards in time (Jacobsen and Rindel), `lead` zeros ahead of it to
    hold what the filter puts before the response's first sample."""
    padded = np.concatenate([np.zeros(lead), ir])
    return signal.sosfilt(sos, padded[::-1])[::-1]


def envelope_line(energy, first, last, block):
    """The least-squares line through the level (dB) of blocks of the energy from `first` to `last`, per sample."""
    starts = np.arange(first, last - block + 1, block)
    if starts.size < 2:
        return None
    levels = 10 * np.log10([energy[s : s + block].mean() for s in starts])
    return np.polyfit(starts + block / 2, levels, 1)


def decay_time(curve_db, first_db, last_db, rate):
    """-60 dB over the slope of the line fitted to the curve from its first point at or under `first_db` to its last
    before it falls under `last_db`; None where it never falls that far."""
    below = np.nonzero(curve_db <= first_db)[0]
    past = np.nonzero(curve_db < last_db)[0]
    if below.size == 0 or past.size == 0 or past[0] <= below[0] + 1:
        return None
    span = np.arange(below[0], past[0])
    slope = np.polyfit(span / rate, curve_db[span], 1)[0]
    return -60 / slope


def read_band(ir, rate, band_hz, end=None):
    """EDT, T20, T30, C50, C80 (dB), D50 and Ts (s) of one band of a noise-free response, read to `end` (its cut, by default
    its last sample) with the energy beyond it added back from the late decay (ISO 3382-1, 5.3.3): a dict, a decay
    time None where its curve does not fall that far before the cut; None for a response too short for any line."""
    end = ir.size if end is None else end
    onset = int(np.argmax(np.abs(ir) >= 0.1 * np.max(np.abs(ir))))
    sos = band_sections(band_hz, rate)
    settle, delay = filter_reach(sos, rate)
    lead = settle
    energy = backward_band(ir[:end], sos, lead) ** 2
    zero = lead + onset  # the direct sound's arrival, in `energy`
    # Clarity's times run from the direct sound in the band, which the backward filter centres `delay` before it.
    clarity_zero = zero - delay
    # The last sample that the cut leaves whole: the backward filter reads `settle` samples ahead of each.
    whole = lead + end - settle
    block = max(int(0.01 * rate), int(2 * rate / band_hz))
    if whole - zero < 2 * block:
        return None
    peak = zero + int(np.argmax(energy[zero:whole]))
    # The late decay: the last 20 dB before the cut, or from 5 dB under the peak where the decay is shorter.
    coarse = envelope_line(energy, peak, whole, block)
    if coarse is None or coarse[0] >= 0:
        return None
    end_db = np.polyval(coarse, whole)
    start_db = 10 * np.log10(energy[peak : peak + block].mean())
    from_db = max(end_db + 20, start_db - 5)
    first = peak + int(max(0, (from_db - np.polyval(coarse, peak)) / coarse[0]))
    line = envelope_line(energy, min(first, whole - 3 * block), whole, block)
    if line is None or line[0] >= 0:
        line = coarse
    per_sample = -line[0] * np.log(10) / 10  # of the energy
    tail = 10 ** (np.polyval(line, whole) / 10) / per_sample
    kept = energy[:whole]
    backward = np.cumsum(kept[::-1])[::-1] + tail
    total = backward[0]
    decay = backward[zero:]
    curve_direct = 10 * np.log10(decay / total)
    curve = 10 * np.log10(decay / decay[0])
    out = {}
    for name, (a, b) in {"edt": (0, -10), "t20": (-5, -25), "t30": (-5, -35)}.items():
        source = curve_direct if name == "edt" and band_hz >= 125 else curve
        out[name] = decay_time(source[: whole - zero], a, b, rate)
    for name, limit_s in {"c50": 0.05, "c80": 0.08}.items():
        limit = int(round(clarity_zero + limit_s * rate))
        early = kept[:limit].sum() if limit <= whole else kept.sum() + tail * -np.expm1(-per_sample * (limit - whole))
        out[name] = 10 * np.log10(early / (total - early))
        if name == "c50":
            out["d50"] = early / total
    # Ts: the centre of gravity of the energy from the direct sound, the tail's moment beyond the cut its decay's.
    times = np.arange(whole) - clarity_zero
    moment = np.sum(times * kept) + tail * (whole - clarity_zero + 1 / per_sample)
    out["ts"] = moment / total / rate
    return out


def zero_phase_clarity(ir, rate, band_hz):
    """C50, C80 (dB), D50 and Ts (s) of one band of a noise-free response that has died away within it, counted from
    the direct sound's arrival in the broadband response (ISO 3382-1), through a band filter of the same magnitude
    with no phase: it moves no arrival's energy in time, ahead or behind, as a band filter run forwards or backwards
    does, so the limits fall where they do in the response itself."""
    onset = int(np.argmax(np.abs(ir) >= 0.1 * np.max(np.abs(ir))))
    sos = band_sections(band_hz, rate)
    margin = 2 * filter_reach(sos, rate)[0]  # room for the ringing on either side, no wrap
    padded = np.concatenate([np.zeros(margin), ir, np.zeros(margin)])
    n = 1 << int(np.ceil(np.log2(padded.size)))
    _, response = signal.sosfreqz(sos, worN=n // 2 + 1, fs=rate)
    energy = np.fft.irfft(np.fft.rfft(padded, n) * np.abs(response), n)[: padded.size] ** 2
    zero = margin + onset
    out = {}
    for name, limit_s in {"c50": 0.05, "c80": 0.08}.items():
        early = energy[: int(round(zero + limit_s * rate))].sum()
        out[name] = 10 * np.log10(early / (energy.sum() - early))
        if name == "c50":
            out["d50"] = early / energy.sum()
    out["ts"] = np.sum((np.arange(energy.size) - zero) * energy) / energy.sum() / rate
    return out
