#!/usr/bin/python3
"""Writes eq_response.inc: the level of three equalizer bands at 93 750 Hz, by scipy's sosfreqz.

The sections follow Bristow-Johnson's Audio EQ Cookbook (peaking and shelving filters, with Q). Run it from this folder
after a change of the bands or frequencies below, and commit what it writes."""

import numpy as np
from scipy import signal

RATE_HZ = 93750.0
# Kind (0 peak, 1 low shelf, 2 high shelf), frequency (Hz), Q, gain (dB).
BANDS = [(0, 1000.0, 0.7, 6.0), (1, 100.0, 0.7, -4.0), (2, 8000.0, 1.0, 3.0)]
FREQS_HZ = [20.0, 50.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0, 40000.0]


def cookbook(kind, freq_hz, q, gain_db):
    a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * freq_hz / RATE_HZ
    alpha = np.sin(w0) / (2.0 * q)
    cos = np.cos(w0)
    if kind == 0:
        b = [1 + alpha * a, -2 * cos, 1 - alpha * a]
        den = [1 + alpha / a, -2 * cos, 1 - alpha / a]
    else:
        root = 2.0 * np.sqrt(a) * alpha
        sign = 1.0 if kind == 1 else -1.0
        b = [a * ((a + 1) - sign * (a - 1) * cos + root), sign * 2 * a * ((a - 1) - sign * (a + 1) * cos),
             a * ((a + 1) - sign * (a - 1) * cos - root)]
        den = [(a + 1) + sign * (a - 1) * cos + root, -sign * 2 * ((a - 1) + sign * (a + 1) * cos),
               (a + 1) + sign * (a - 1) * cos - root]
    return np.array(b + den) / den[0]


sos = np.array([cookbook(*band) for band in BANDS])
_, response = signal.sosfreqz(sos, worN=np.array(FREQS_HZ), fs=RATE_HZ)
with open("eq_response.inc", "w") as out:
    out.write("// Written by eq_response.py: frequency (Hz) and level (dB) of the three bands in cascade.\n")
    for freq_hz, value in zip(FREQS_HZ, response):
        out.write(f"{{{freq_hz!r}, {20.0 * np.log10(abs(value))!r}}},\n")
