"""Peaking and shelving biquads, written from the audio-EQ-cookbook
definitions, so tests check the page's EQ curves against an independent copy."""

import cmath
import math


def coefficients(kind, f0, gain_db, q, fs):
    a = 10 ** (gain_db / 40)
    w0 = 2 * math.pi * f0 / fs
    alpha = math.sin(w0) / (2 * q)
    cw = math.cos(w0)
    if kind == "peak":
        return [1 + alpha * a, -2 * cw, 1 - alpha * a], [1 + alpha / a, -2 * cw, 1 - alpha / a]
    sa = 2 * math.sqrt(a) * alpha
    if kind == "lowShelf":
        b = [a * ((a + 1) - (a - 1) * cw + sa), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - sa)]
        d = [(a + 1) + (a - 1) * cw + sa, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - sa]
        return b, d
    if kind == "highShelf":
        b = [a * ((a + 1) + (a - 1) * cw + sa), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - sa)]
        d = [(a + 1) - (a - 1) * cw + sa, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - sa]
        return b, d
    raise ValueError(kind)


def response_db(bands, f, fs=48000):
    """Summed magnitude in dB at f of bands (kind, f0, gain_db, q)."""
    z = cmath.exp(-1j * 2 * math.pi * f / fs)
    total = 0.0
    for band in bands:
        b, d = coefficients(*band, fs)
        h = (b[0] + b[1] * z + b[2] * z * z) / (d[0] + d[1] * z + d[2] * z * z)
        total += 20 * math.log10(abs(h))
    return total


# The graphic EQ: third-octave peaking bands, one third of an octave wide.
GEQ_CENTRES = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
               1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]
THIRD_OCTAVE_Q = 2 ** (1 / 6) / (2 ** (1 / 3) - 1)
