#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures pink3.wav as a WAV file, independently of the generator.

Reads the file with the standard wave module and, per segment, measures the
rms, peak and crest factor; from the unwindowed FFT of exactly the
segment's 524288 samples (one period of the generator's transform, so no
window is needed), the energy in every bin against a band plan computed here
from the base-two third-octave series; the slope of the full-band spectrum;
the share of energy below 20 Hz; and that every silence is exact zeros.

    pink3_analysis.py FILE            prints the figures
    pink3_analysis.py --check FILE    also checks them against their bounds
    pink3_analysis.py --labels        prints docs/pink3-labels.txt
    pink3_analysis.py --csv           prints docs/pink3-segments.csv
    pink3_analysis.py --chapters      prints docs/pink3-chapters.txt
    pink3_analysis.py --split FILE FOLDER
                                      writes the 32 segments of FILE into
                                      FOLDER, each as a WAV file of its own
                                      named for its segment and band
                                      (pink3-18-1kHz.wav); docs/pink3-segments.sha256
                                      lists their SHA-256s
    pink3_analysis.py --check --run PINKGEN
                                      runs PINKGEN in a fresh folder first, and
                                      also shows that the checks reject a file
                                      with one band edge moved by one bin or
                                      one segment's gain changed by 1 %
    pink3_analysis.py --help          prints this

Run it with Debian's /usr/bin/python3, which has numpy (python3-numpy);
--labels, --csv, --chapters and --split need only Python itself.

The segment table (--csv) has a row per segment: segment (0 to 31), band
("full" or 1 to 31), nominal_hz (the band's nominal centre), centre_hz,
low_hz and high_hz (the first and last bins' frequencies), start_s and end_s,
start_sample and end_sample (end: the first sample after the segment, where
its silence starts). The chapters (--chapters) are ffmpeg's metadata file,
one chapter a segment in samples, titled as the label track.

The summary lines give the full-band segment's slope (dB per octave, a
least-squares line through every bin's level from 20 Hz to 20 kHz), its
energy below 1, 10 and 20 Hz (percent of the segment's), what meters limited
to 20 Hz - 20 kHz read of it (flat, A- and C-weighted, dB against its whole
energy), what A- and C-weighted meters read of band 18 (1 kHz), the range of the quantisation floor and third-order products over
the bands, and whether every silence is exact zeros. The table has a row
per segment:
    segment     0 for the full band, 1 to 31 for the bands
    band        the band's number, or "full"
    nominal     the band's nominal centre, Hz
    rms         root mean square of the 524288 samples, in counts (16-bit
                sample values; full scale is 32768)
    peak        the largest magnitude of a sample, counts
    crest dB    20 log10(peak / rms)
    vs pink dB  how much more energy the band segment has than the same band
                within the full-band segment (both at the same rms)
    in-band     the largest squared difference between a band bin and its
                full-band twin times the band's gain, over the median of those
                differences: near the quantisation noise's own spread (under
                about 20), far above it if a bin were missing or foreign
    out dB      the largest bin outside the band over the mean of those bins,
                dB: how far one out-of-band bin stands above the floor
    floor dB    the energy of all bins outside the band against the band
                segment's energy, dB: the floor that truncation to 16 bits
                without dither leaves
    3f dB       the energy from 3 times the band's low edge to 3 times its high
                edge against the segment's energy, dB: truncation's
                third-order products; blank where that range does not fit
                below the Nyquist bin (bands 27 to 31)
"""

import math
import os
import signal
import subprocess
import sys
import tempfile
import wave

# The segment table and the cut segments need no numpy; the measurements do.
try:
    import numpy as np
except ImportError:
    np = None

SAMPLE_RATE = 44100
SEGMENT_SAMPLES = 524288
SILENCE_SAMPLES = 44100
SEGMENT_COUNT = 32
NYQUIST_BIN = SEGMENT_SAMPLES // 2
BIN_WIDTH_HZ = SAMPLE_RATE / SEGMENT_SAMPLES
FULL_SCALE = 32768.0

NOMINAL_NAMES = ["20", "25", "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250", "315",
                 "400", "500", "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k",
                 "6.3k", "8k", "10k", "12.5k", "16k", "20k"]

# Bounds of --check; each comment gives the measured value it guards.
SLOPE_BOUNDS = (-3.04, -2.98)          # -3.014 dB per octave
RMS_SPREAD_LIMIT = 0.1                 # 4119.943 .. 4119.963 counts
RMS_RANGE = (4119.5, 4120.358)         # below the scaled doubles' 4120.358: truncation
IN_BAND_MAX_OVER_MEDIAN = 60.0         # at most about 17
OUT_OF_BAND_MAX_DB = 45.0              # at most 32.4 dB above the floor's mean (band 1)


def band_plan():
    """(centre Hz, first bin, last bin) of the 31 bands.

    Centres are 1000 * 2^(n/3) Hz, n = -17 .. 13. Each band ends at the last
    bin at or below centre * 2^(1/6) (the last at the Nyquist bin) and starts
    one bin above the previous band's end; band 1 starts at the last bin at or
    below its lower edge, centre / 2^(1/6). Every quotient lies well away from
    a whole number, so the last bits of pow do not matter.
    """
    bands = []
    first = math.floor(1000 * 2 ** (-17 / 3) / 2 ** (1 / 6) / BIN_WIDTH_HZ)
    for n in range(-17, 14):
        centre = 1000 * 2 ** (n / 3)
        last = min(math.floor(centre * 2 ** (1 / 6) / BIN_WIDTH_HZ), NYQUIST_BIN)
        bands.append((centre, first, last))
        first = last + 1
    return bands


def read_segments(path):
    """The 32 segments' samples and silences, as float64 arrays."""
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, SAMPLE_RATE):
            raise SystemExit(f"{path}: not 16-bit mono at {SAMPLE_RATE} Hz")
        frames = w.readframes(w.getnframes())
    x = np.frombuffer(frames, dtype="<i2").astype(np.float64)
    stride = SEGMENT_SAMPLES + SILENCE_SAMPLES
    if x.size != SEGMENT_COUNT * stride:
        raise SystemExit(f"{path}: {x.size} frames, not {SEGMENT_COUNT * stride}")
    segments = [x[s * stride:s * stride + SEGMENT_SAMPLES] for s in range(SEGMENT_COUNT)]
    silences = [x[s * stride + SEGMENT_SAMPLES:(s + 1) * stride] for s in range(SEGMENT_COUNT)]
    return segments, silences


def a_weighting_db(f):
    f2 = f * f
    r = (12194.0 ** 2 * f2 * f2) / ((f2 + 20.6 ** 2) * np.sqrt((f2 + 107.7 ** 2) * (f2 + 737.9 ** 2))
                                   * (f2 + 12194.0 ** 2))
    return 20 * np.log10(r) + 2.0


def c_weighting_db(f):
    f2 = f * f
    r = (12194.0 ** 2 * f2) / ((f2 + 20.6 ** 2) * (f2 + 12194.0 ** 2))
    return 20 * np.log10(r) + 0.06


def slope_db_per_octave(power, freqs):
    """Per-bin least squares of 10 log10 |X_k|^2 against log2 f_k over
    20 Hz - 20 kHz. Every bin counts once, so the octaves at the top, which
    hold most bins, weigh most; smoothing per band first gives -3.00 to -3.06
    depending on the bands."""
    keep = (freqs >= 20.0) & (freqs <= 20000.0)
    return np.polyfit(np.log2(freqs[keep]), 10 * np.log10(power[keep]), 1)[0]


def measure(path):
    segments, silences = read_segments(path)
    spectra = [np.fft.rfft(s) for s in segments]
    freqs = np.arange(NYQUIST_BIN + 1) * BIN_WIDTH_HZ
    bands = band_plan()
    m = {"bands": bands, "freqs": freqs, "spectra": spectra, "segments": segments}

    m["rms"] = [float(np.sqrt(np.mean(s * s))) for s in segments]
    m["peak"] = [float(np.max(np.abs(s))) for s in segments]
    m["crest_db"] = [20 * math.log10(p / r) for p, r in zip(m["peak"], m["rms"])]
    m["silent"] = all(not np.any(z) for z in silences)

    full = np.abs(spectra[0]) ** 2
    total = full.sum()
    m["slope"] = slope_db_per_octave(full[1:], freqs[1:])
    m["below_1hz"] = full[freqs < 1.0].sum() / total
    m["below_20hz"] = full[freqs < 20.0].sum() / total
    m["below_10hz"] = full[freqs < 10.0].sum() / total
    audible = (freqs >= 20.0) & (freqs <= 20000.0)
    m["flat_20_20k_db"] = 10 * math.log10(full[audible].sum() / total)
    weighted = freqs > 0
    for name, weighting in (("a_weighted_db", a_weighting_db), ("c_weighted_db", c_weighting_db)):
        gain = 10 ** (weighting(freqs[weighted]) / 10)
        m[name] = 10 * math.log10((full[weighted] * gain).sum() / total)

    # The calibration segment: band 18, 1 kHz, where the weightings are near 0 dB.
    band18 = np.abs(spectra[18]) ** 2
    for name, weighting in (("band18_a_db", a_weighting_db), ("band18_c_db", c_weighting_db)):
        gain = 10 ** (weighting(freqs[weighted]) / 10)
        m[name] = 10 * math.log10((band18[weighted] * gain).sum() / band18.sum())

    # Per bin: in band, each bin is the full-band segment's twin times one
    # gain for the band (least squares), within the quantisation noise of the
    # two; outside, each bin stays within the floor's spread. Truncation's
    # dead zone (half a count toward zero) adds odd-order distortion near the
    # low bands, which sets the out-of-band bound; a bin that leaks in or
    # drops out stands 80 to 100 dB above it.
    m["band_gain"], m["in_band_ratio"], m["out_of_band_db"], m["share"] = [], [], [], []
    m["floor_db"], m["third_db"] = [], []
    for b, (_, first, last) in enumerate(bands):
        x = spectra[b + 1]
        inside = np.zeros(NYQUIST_BIN + 1, dtype=bool)
        inside[first:last + 1] = True
        twin = spectra[0][inside]
        gain = np.vdot(twin, x[inside]).real / np.vdot(twin, twin).real
        residual = np.abs(x[inside] - gain * twin) ** 2
        outside = np.abs(x[~inside]) ** 2
        m["band_gain"].append(gain)
        m["in_band_ratio"].append(float(residual.max() / np.median(residual)))
        m["out_of_band_db"].append(10 * math.log10(outside.max() / outside.mean()))
        m["share"].append(full[inside].sum() / total)
        energy = (np.abs(x) ** 2).sum()
        m["floor_db"].append(10 * math.log10(outside.sum() / energy))
        if 3 * last <= NYQUIST_BIN:
            third = np.abs(x[3 * first:3 * last + 1]) ** 2
            m["third_db"].append(10 * math.log10(third.sum() / energy))
        else:
            m["third_db"].append(None)
    return m


def failures(m):
    """The checks that the measurements break, as texts."""
    found = []
    if not m["silent"]:
        found.append("a silence holds a nonzero sample")
    if not SLOPE_BOUNDS[0] <= m["slope"] <= SLOPE_BOUNDS[1]:
        found.append(f"slope {m['slope']:.4f} dB/octave outside {SLOPE_BOUNDS}")
    rms = m["rms"]
    if max(rms) - min(rms) > RMS_SPREAD_LIMIT or not all(RMS_RANGE[0] <= r <= RMS_RANGE[1] for r in rms):
        found.append(f"rms from {min(rms):.3f} to {max(rms):.3f}")
    for b in range(len(m["bands"])):
        if m["in_band_ratio"][b] > IN_BAND_MAX_OVER_MEDIAN:
            found.append(f"band {b + 1}: an in-band bin is not its full-band twin times the band's gain "
                         f"(largest residual {m['in_band_ratio'][b]:.0f} x the median)")
        if m["out_of_band_db"][b] > OUT_OF_BAND_MAX_DB:
            found.append(f"band {b + 1}: a bin outside the band stands {m['out_of_band_db'][b]:.1f} dB "
                         f"above the floor")
    return found


def report(m):
    print(f"full band: slope {m['slope']:.3f} dB/octave (20 Hz - 20 kHz, per-bin least squares)")
    print(f"full band: {100 * m['below_20hz']:.1f} % of the energy below 20 Hz, "
          f"{100 * m['below_10hz']:.1f} % below 10 Hz, {100 * m['below_1hz']:.1f} % below 1 Hz")
    print(f"full band: 20 Hz - 20 kHz flat {m['flat_20_20k_db']:+.2f} dB, A-weighted {m['a_weighted_db']:+.2f} dB, "
          f"C-weighted {m['c_weighted_db']:+.2f} dB, against the whole segment")
    print(f"band 18 (1 kHz): A-weighted {m['band18_a_db']:+.2f} dB, C-weighted {m['band18_c_db']:+.2f} dB, "
          f"against its whole segment")
    thirds = [t for t in m["third_db"] if t is not None]
    print(f"bands: floor outside the band {max(m['floor_db']):.1f} to {min(m['floor_db']):.1f} dB, "
          f"third-order products {max(thirds):.1f} to {min(thirds):.1f} dB, against each band segment")
    print(f"silences exact zeros: {m['silent']}")
    print("segment  band  nominal        rms    peak  crest dB  vs pink dB  in-band  out dB  floor dB   3f dB")
    for s in range(SEGMENT_COUNT):
        if s == 0:
            print(f"{s:7d}  full  {'':7s}  {m['rms'][s]:9.3f}  {m['peak'][s]:6.0f}  {m['crest_db'][s]:8.2f}")
            continue
        b = s - 1
        third = m["third_db"][b]
        print(f"{s:7d}  {s:4d}  {NOMINAL_NAMES[b]:>7s}  {m['rms'][s]:9.3f}  {m['peak'][s]:6.0f}  "
              f"{m['crest_db'][s]:8.2f}  {-10 * math.log10(m['share'][b]):10.2f}  "
              f"{m['in_band_ratio'][b]:7.1f}  {m['out_of_band_db'][b]:6.1f}  {m['floor_db'][b]:8.1f}  "
              f"{'' if third is None else f'{third:6.1f}':>6s}")


def write_wav(path, segments):
    silence = np.zeros(SILENCE_SAMPLES, dtype="<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        for s in segments:
            w.writeframes(np.asarray(s, dtype="<i2").tobytes())
            w.writeframes(silence.tobytes())


# The rms of the scaled doubles before truncation: a sine's 15 dB below full scale.
CALIBRATED_RMS = 0.1778279410038923 * FULL_SCALE / math.sqrt(2)


def resynthesise(spectrum):
    """16-bit samples of a spectrum at the calibrated level, truncated toward
    zero as the generator truncates."""
    x = np.fft.irfft(spectrum, SEGMENT_SAMPLES)
    return np.trunc(x * (CALIBRATED_RMS / np.sqrt(np.mean(x * x))))


def faulty_files(m, folder):
    """Files with the faults the checks must catch: band 20's upper edge one
    bin higher (band 21 loses the bin), and segment 5's gain up by 1 %."""
    bands, spectra, segments = m["bands"], m["spectra"], m["segments"]
    moved = list(segments)
    _, first20, last20 = bands[19]
    grown = np.zeros_like(spectra[0])
    grown[first20:last20 + 2] = spectra[0][first20:last20 + 2]
    moved[20] = resynthesise(grown)
    shrunk = np.zeros_like(spectra[0])
    shrunk[last20 + 2:bands[20][2] + 1] = spectra[0][last20 + 2:bands[20][2] + 1]
    moved[21] = resynthesise(shrunk)
    louder = list(segments)
    louder[5] = np.trunc(segments[5] * 1.01)
    files = {"band 20's edge moved by one bin": os.path.join(folder, "moved.wav"),
             "segment 5's gain changed by 1 %": os.path.join(folder, "louder.wav")}
    write_wav(files["band 20's edge moved by one bin"], moved)
    write_wav(files["segment 5's gain changed by 1 %"], louder)
    return files


def segment_rows():
    """Per segment: (segment, band or None, first sample, label), the label
    naming the band and its edges as the label track does."""
    stride = SEGMENT_SAMPLES + SILENCE_SAMPLES
    bands = band_plan()
    rows = []
    for s in range(SEGMENT_COUNT):
        if s == 0:
            rows.append((s, None, 0, "full band"))
            continue
        _, first, last = bands[s - 1]
        label = (f"band {s}: {NOMINAL_NAMES[s - 1]} "
                 f"({first * BIN_WIDTH_HZ:.1f}\u2013{last * BIN_WIDTH_HZ:.1f} Hz)")
        rows.append((s, bands[s - 1], s * stride, label))
    return rows


def labels():
    """One line per segment: start and end in seconds (its silence not
    included) and a label, tab-separated: the label track that audio editors
    import."""
    lines = []
    for _, _, start, label in segment_rows():
        lines.append(f"{start / SAMPLE_RATE:.6f}\t{(start + SEGMENT_SAMPLES) / SAMPLE_RATE:.6f}\t{label}\n")
    return "".join(lines)


def nominal_hz(name):
    """ "1.25k" -> "1250", "31.5" -> "31.5". """
    if name.endswith("k"):
        return f"{float(name[:-1]) * 1000:g}"
    return name


def segment_csv():
    """The segment table, a row per segment, in the columns that --help names."""
    lines = ["segment,band,nominal_hz,centre_hz,low_hz,high_hz,start_s,end_s,start_sample,end_sample\n"]
    for s, band, start, _ in segment_rows():
        if band is None:
            cells = ["full", "", "", f"{BIN_WIDTH_HZ:.3f}", f"{NYQUIST_BIN * BIN_WIDTH_HZ:.3f}"]
        else:
            centre, first, last = band
            cells = [str(s), nominal_hz(NOMINAL_NAMES[s - 1]), f"{centre:.3f}", f"{first * BIN_WIDTH_HZ:.3f}",
                     f"{last * BIN_WIDTH_HZ:.3f}"]
        end = start + SEGMENT_SAMPLES
        lines.append(",".join([str(s)] + cells + [f"{start / SAMPLE_RATE:.6f}", f"{end / SAMPLE_RATE:.6f}",
                                                  str(start), str(end)]) + "\n")
    return "".join(lines)


def chapters():
    """ffmpeg's metadata file with a chapter a segment, exact in samples;
    the titles are the label track's, which hold none of the characters that
    the format would need escaped (=;#\\)."""
    lines = [";FFMETADATA1\n", "title=pink3.wav: pink noise and its 31 third-octave bands\n"]
    for _, _, start, label in segment_rows():
        lines += ["\n", "[CHAPTER]\n", f"TIMEBASE=1/{SAMPLE_RATE}\n", f"START={start}\n",
                  f"END={start + SEGMENT_SAMPLES}\n", f"title={label}\n"]
    return "".join(lines)


def segment_file_name(s):
    """pink3-00-full.wav, pink3-01-20Hz.wav, ..., pink3-18-1kHz.wav, ..."""
    return f"pink3-{s:02d}-{'full' if s == 0 else NOMINAL_NAMES[s - 1] + 'Hz'}.wav"


def split(path, folder):
    """Writes each segment of the file at PATH, its silence left out, as a
    16-bit mono WAV file of its own in FOLDER: the samples from N * 568388
    on, 524288 of them, with the plain 44-byte header."""
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, SAMPLE_RATE):
            raise SystemExit(f"{path}: not 16-bit mono at {SAMPLE_RATE} Hz")
        stride = SEGMENT_SAMPLES + SILENCE_SAMPLES
        if w.getnframes() != SEGMENT_COUNT * stride:
            raise SystemExit(f"{path}: {w.getnframes()} frames, not {SEGMENT_COUNT * stride}")
        frames = w.readframes(w.getnframes())
    os.makedirs(folder, exist_ok=True)
    for s in range(SEGMENT_COUNT):
        with wave.open(os.path.join(folder, segment_file_name(s)), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(SAMPLE_RATE)
            out.writeframes(frames[2 * s * stride:2 * (s * stride + SEGMENT_SAMPLES)])


def main(argv):
    if argv in (["--help"], ["-h"]):
        print(__doc__)
        return 0
    tables = {"--labels": labels, "--csv": segment_csv, "--chapters": chapters}
    if len(argv) == 1 and argv[0] in tables:
        sys.stdout.buffer.write(tables[argv[0]]().encode("utf-8"))
        return 0
    if len(argv) == 3 and argv[0] == "--split":
        split(argv[1], argv[2])
        return 0
    if np is None:
        print("pink3_analysis.py: the measurements need numpy (Debian's python3-numpy)", file=sys.stderr)
        return 2
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    with tempfile.TemporaryDirectory() as folder:
        if args[:1] == ["--run"]:
            subprocess.run([os.path.abspath(args[1])], cwd=folder, check=True, stdout=subprocess.DEVNULL)
            path = os.path.join(folder, "pink3.wav")
        elif len(args) == 1:
            path = args[0]
        else:
            print(__doc__, file=sys.stderr)
            return 2
        m = measure(path)
        report(m)
        if not check:
            return 0
        found = failures(m)
        for text in found:
            print(f"FAILED: {text}")
        if args[:1] == ["--run"]:
            for fault, faulty in faulty_files(m, folder).items():
                caught = failures(measure(faulty))
                print(f"{fault}: {'rejected: ' + '; '.join(caught) if caught else 'NOT rejected'}")
                if not caught:
                    found.append(f"the checks let a file pass with {fault}")
        return 1 if found else 0


if __name__ == "__main__":
    # A reader that has gone (| head) ends the script as it ends other
    # programs of a pipe, quietly.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
