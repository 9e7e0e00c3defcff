#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What pinkgen-measure should read for a chain of gains and biquads, worked
out from pink3.wav itself and the filters' coefficients, independently of the
measure's code: each segment's level is sum |H|^2 |X|^2 / sum |X|^2 over the
segment's band, X the segment's 524288-point transform and H the chain's
response at the file's bins (the biquads run at the recording's rate). With
--noise, each segment's noise reading for that noise (white, added to the
whole recording): its variance in the band's share of the bins, over a
segment's length, against the segment's energy.

Prints one line per segment: segment, level_db, noise_db (nan without --noise).
"""
import argparse
import sys
import wave

import numpy as np

N = 524288
PERIOD = N + 44100
RATE = 44100.0


def samples(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit(f"{path}: 16-bit mono expected")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0


def band_plan():
    """The bands' first and last bins, as the segment table gives them."""
    width = RATE / N
    centre = 19.686266404607395
    lower = int(centre / (1.122462048309373 * width)) - 1
    bands = [(1, N // 2)]
    for _ in range(31):
        first = lower + 1
        last = min(int(centre / width * 1.122462048309373), N // 2)
        bands.append((first, last))
        lower = last
        centre *= 1.2599210498948732
    return bands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pink3")
    parser.add_argument("rate", type=float, help="the rate the biquads run at")
    parser.add_argument("--gain", type=float, default=0.0, help="dB")
    parser.add_argument("--biquad", action="append", default=[], help="b0,b1,b2,a0,a1,a2")
    parser.add_argument("--noise", help="the noise added, a 16-bit mono file")
    parser.add_argument("--spectrum-of", type=int, help="every band weighed by this segment's spectrum "
                        "(0: the full band looped, read band by band), not by its own")
    args = parser.parse_args()

    x = samples(args.pink3)
    k = np.arange(N // 2 + 1)
    z = np.exp(-2j * np.pi * k * (RATE / N) / args.rate)
    h = np.full(k.shape, 10.0 ** (args.gain / 20.0), dtype=np.complex128)
    for text in args.biquad:
        b0, b1, b2, a0, a1, a2 = (float(v) for v in text.split(","))
        h *= (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)
    h2 = np.abs(h) ** 2
    variance = None
    if args.noise:
        noise = samples(args.noise)
        variance = float(np.mean(noise * noise))
    for s, (first, last) in enumerate(band_plan()):
        own = s if args.spectrum_of is None else args.spectrum_of
        segment = x[own * PERIOD:own * PERIOD + N]
        power = np.abs(np.fft.rfft(segment)[first:last + 1]) ** 2
        level = 10.0 * np.log10(np.sum(h2[first:last + 1] * power) / np.sum(power))
        noise_db = float("nan")
        if variance is not None:
            # Parseval: the band's bins hold 2 |X|^2 / N of the energy each.
            band_energy = 2.0 * np.sum(power) / N
            noise_db = 10.0 * np.log10(N * variance * (last - first + 1) / (N // 2) / band_energy)
        print(f"{s} {level:.6f} {noise_db:.6f}")


if __name__ == "__main__":
    main()
