#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Measures pink3.wav as a WAV file, independently of the generator.

Reads the file with a WAV reader of its own, which checks every size of the
header against the file, and, per segment, measures the rms, peak and crest
factor; from the unwindowed FFT of exactly the segment's 524288 samples (one
period of the generator's transform, so no window is needed), the energy in
every bin against a band plan computed here from the base-two third-octave
series; the slope of the full-band spectrum; the share of energy below
20 Hz; and that every silence is exact zeros.

    pink3_analysis.py FILE            prints the figures
    pink3_analysis.py --check FILE    also checks them against their bounds
    pink3_analysis.py --labels        prints docs/pink3-labels.txt
    pink3_analysis.py --csv           prints docs/pink3-segments.csv
    pink3_analysis.py --chapters      prints docs/pink3-chapters.txt
    pink3_analysis.py --split FILE FOLDER
                                      writes the 32 segments of FILE into
                                      FOLDER, which must exist, each as a WAV
                                      file of its own named for its segment
                                      and band (pink3-18-1kHz.wav), and beside
                                      them pink3-segments.sha256, the SHA-256s
                                      that pinkgen's file gives (as in
                                      docs/pink3-segments.sha256): there,
                                      sha256sum -c pink3-segments.sha256
                                      checks them. The files are written in
                                      full under temporary names and then
                                      renamed into place, replacing a file or
                                      link of the same name (never writing
                                      through a link); on a failure FOLDER
                                      keeps what it held
    pink3_analysis.py [--check] --run PINKGEN
                                      runs PINKGEN in a fresh folder first;
                                      with --check also shows that the checks
                                      reject a file with one band edge moved
                                      by one bin or one segment's gain changed
                                      by 1 %, and fails if they do not
    pink3_analysis.py --help          prints this

Run it with Debian's /usr/bin/python3, which has numpy (python3-numpy);
--labels, --csv, --chapters and --split need only Python itself. FILE must
be a 16-bit mono PCM WAV file at 44100 Hz as long as pinkgen's (32 segments
and their silences), whose header's sizes the file bears out; --split also
wants every silence silent. Anything else is refused, in one line that
names the file and what is wrong. Exit status: 0 done (and with --check,
every check passed); 1 a file refused, a check failed, or something could
not be read, written or run; 2 a usage error. Killed by SIGINT, SIGTERM or SIGHUP, it ends the
PINKGEN it started, removes its temporary folder and files, and then ends
by the same signal; where the reader of its output has gone (| head), it
removes them too and ends by SIGPIPE, quietly.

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
energy), what A- and C-weighted meters read of band 18 (1 kHz), the range
of the quantisation floor and third-order products over the bands, and
whether every silence is exact zeros. The table has a row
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
import secrets
import signal
import stat
import subprocess
import sys
import tempfile

# The segment table and the cut segments need no numpy; the measurements
# import it once the arguments are known to be right (need_numpy).
np = None

PROGRAM = "pink3_analysis.py"
USAGE = (f"usage: {PROGRAM} [--check] FILE | [--check] --run PINKGEN | --split FILE FOLDER | "
         "--labels | --csv | --chapters | --help")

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


class Refused(Exception):
    """What the tool cannot do, as the one line it prints, and its exit
    status: 1 for the input or the system, 2 for a usage error."""

    def __init__(self, text, status=1):
        super().__init__(text)
        self.status = status


class Stopped(Exception):
    """Raised by the handler of a signal that ends the tool, so that what it
    started and made is ended and removed on the way out."""

    def __init__(self, signal_number):
        super().__init__(signal_number)
        self.signal_number = signal_number


def need_numpy():
    global np
    if np is None:
        try:
            import numpy
        except ImportError:
            raise Refused("the measurements need numpy (Debian's python3-numpy)") from None
        np = numpy


def reason(error):
    """An OSError's text without Python's decoration: "No such file or directory"."""
    return error.strerror or str(error)


def emit(text):
    """Writes TEXT to standard output at once, all of it, or raises Refused;
    Stopped by SIGPIPE where the output's reader has gone."""
    data = text.encode("utf-8")
    try:
        while data:
            data = data[os.write(1, data):]
    except BrokenPipeError:
        raise Stopped(signal.SIGPIPE) from None
    except OSError as error:
        raise Refused(f"cannot write standard output: {reason(error)}") from None


# The WAV file as pinkgen writes it: 16-bit mono PCM at 44100 Hz, the 32
# segments each followed by its silence.
STRIDE = SEGMENT_SAMPLES + SILENCE_SAMPLES
FILE_SAMPLES = SEGMENT_COUNT * STRIDE
PCM = 1
EXTENSIBLE = 0xFFFE
# The tail of the sub-format GUID of WAVE_FORMAT_EXTENSIBLE, after the
# format tag in its first two bytes.
GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def u16(data, at):
    return data[at] | data[at + 1] << 8


def u32(data, at):
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24


def read_exactly(fd, count, offset, path):
    """COUNT bytes of the file at OFFSET; the file is refused if it ends first."""
    parts, done = [], 0
    while done < count:
        try:
            part = os.pread(fd, min(count - done, 1 << 24), offset + done)
        except OSError as error:
            raise Refused(f"{path}: cannot read: {reason(error)}") from None
        if not part:
            raise Refused(f"{path}: ended at byte {offset + done} while being read")
        parts.append(part)
        done += len(part)
    return b"".join(parts)


def check_format(fmt, path):
    """Refuses a format chunk that is not 16-bit mono PCM at 44100 Hz."""
    if len(fmt) < 16:
        raise Refused(f"{path}: its fmt chunk holds {len(fmt)} bytes, fewer than 16")
    tag, channels, rate, bits = u16(fmt, 0), u16(fmt, 2), u32(fmt, 4), u16(fmt, 14)
    if tag == EXTENSIBLE and len(fmt) >= 40 and fmt[26:40] == GUID_TAIL:
        tag = u16(fmt, 24)
    if tag == EXTENSIBLE:
        raise Refused(f"{path}: the extensible format with a sub-format other than PCM")
    if tag != PCM:
        raise Refused(f"{path}: format {tag}{' (IEEE float)' if tag == 3 else ''}, not {PCM} (PCM)")
    if bits != 16:
        raise Refused(f"{path}: {bits}-bit samples, not 16-bit")
    if channels != 1:
        raise Refused(f"{path}: {channels} channels, not 1")
    if rate != SAMPLE_RATE:
        raise Refused(f"{path}: {rate} Hz, not {SAMPLE_RATE} Hz")


def read_samples(path):
    """The bytes of the samples of the WAV file at PATH, 16-bit little-endian,
    once the file has been found to be pinkgen's in its form and length: a
    RIFF header whose size is the file's, chunks that lie within it, 16-bit
    mono PCM at 44100 Hz, and as many samples as the 32 segments and their
    silences hold. Anything else is refused, naming what is wrong."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        raise Refused(f"{path}: {reason(error)}") from None
    try:
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            raise Refused(f"{path}: a folder, not a WAV file")
        if not stat.S_ISREG(info.st_mode):
            raise Refused(f"{path}: not a regular file")
        length = info.st_size
        if length == 0:
            raise Refused(f"{path}: empty, not a WAV file")
        head = read_exactly(fd, min(length, 12), 0, path)
        if len(head) < 12 or head[0:4] != b"RIFF" or head[8:12] != b"WAVE":
            raise Refused(f"{path}: not a WAV file (it does not start with a RIFF WAVE header)")
        if u32(head, 4) + 8 != length:
            raise Refused(f"{path}: its header gives a length of {u32(head, 4) + 8} bytes, the file has {length}")
        fmt, at = None, 12
        while True:
            if at + 8 > length:
                raise Refused(f"{path}: no data chunk")
            chunk = read_exactly(fd, 8, at, path)
            name, size = chunk[0:4], u32(chunk, 4)
            if at + 8 + size > length:
                raise Refused(f"{path}: its {name.decode('latin-1')!r} chunk at byte {at} claims {size} bytes, "
                              f"only {length - at - 8} follow")
            if name == b"fmt ":
                fmt = read_exactly(fd, min(size, 40), at + 8, path)
                check_format(fmt, path)
            elif name == b"data":
                break
            at += 8 + size + (size & 1)
        if fmt is None:
            raise Refused(f"{path}: no fmt chunk before its data chunk")
        if size != 2 * FILE_SAMPLES:
            raise Refused(f"{path}: {size // 2} samples, not {FILE_SAMPLES} "
                          f"({SEGMENT_COUNT} segments of {SEGMENT_SAMPLES} with {SILENCE_SAMPLES} of silence each)")
        return read_exactly(fd, size, at + 8, path)
    finally:
        os.close(fd)


def read_segments(path):
    """The 32 segments' samples and silences, as float64 arrays."""
    x = np.frombuffer(read_samples(path), dtype="<i2").astype(np.float64)
    segments = [x[s * STRIDE:s * STRIDE + SEGMENT_SAMPLES] for s in range(SEGMENT_COUNT)]
    silences = [x[s * STRIDE + SEGMENT_SAMPLES:(s + 1) * STRIDE] for s in range(SEGMENT_COUNT)]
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
    need_numpy()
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
    """The figures as the lines that the tool prints."""
    lines = []
    lines.append(f"full band: slope {m['slope']:.3f} dB/octave (20 Hz - 20 kHz, per-bin least squares)")
    lines.append(f"full band: {100 * m['below_20hz']:.1f} % of the energy below 20 Hz, "
                 f"{100 * m['below_10hz']:.1f} % below 10 Hz, {100 * m['below_1hz']:.1f} % below 1 Hz")
    lines.append(f"full band: 20 Hz - 20 kHz flat {m['flat_20_20k_db']:+.2f} dB, "
                 f"A-weighted {m['a_weighted_db']:+.2f} dB, C-weighted {m['c_weighted_db']:+.2f} dB, against the whole segment")
    lines.append(f"band 18 (1 kHz): A-weighted {m['band18_a_db']:+.2f} dB, C-weighted {m['band18_c_db']:+.2f} dB, "
                 f"against its whole segment")
    thirds = [t for t in m["third_db"] if t is not None]
    lines.append(f"bands: floor outside the band {max(m['floor_db']):.1f} to {min(m['floor_db']):.1f} dB, "
                 f"third-order products {max(thirds):.1f} to {min(thirds):.1f} dB, against each band segment")
    lines.append(f"silences exact zeros: {m['silent']}")
    lines.append("segment  band  nominal        rms    peak  crest dB  vs pink dB  in-band  out dB  floor dB   3f dB")
    for s in range(SEGMENT_COUNT):
        if s == 0:
            lines.append(f"{s:7d}  full  {'':7s}  {m['rms'][s]:9.3f}  {m['peak'][s]:6.0f}  {m['crest_db'][s]:8.2f}")
            continue
        b = s - 1
        third = m["third_db"][b]
        lines.append(f"{s:7d}  {s:4d}  {NOMINAL_NAMES[b]:>7s}  {m['rms'][s]:9.3f}  {m['peak'][s]:6.0f}  "
                     f"{m['crest_db'][s]:8.2f}  {-10 * math.log10(m['share'][b]):10.2f}  "
                     f"{m['in_band_ratio'][b]:7.1f}  {m['out_of_band_db'][b]:6.1f}  {m['floor_db'][b]:8.1f}  "
                     f"{'' if third is None else f'{third:6.1f}':>6s}")
    return "".join(line + "\n" for line in lines)


def wav_header(samples):
    """The 44-byte header of a 16-bit mono PCM file at 44100 Hz with SAMPLES
    samples, each field built least significant byte first."""
    def le(value, size):
        return value.to_bytes(size, "little")
    data = 2 * samples
    return (b"RIFF" + le(36 + data, 4) + b"WAVE" + b"fmt " + le(16, 4) + le(PCM, 2) + le(1, 2)
            + le(SAMPLE_RATE, 4) + le(2 * SAMPLE_RATE, 4) + le(2, 2) + le(16, 2) + b"data" + le(data, 4))


def write_wav(path, segments):
    """pinkgen's layout of SEGMENTS, each followed by its silence, in a new file."""
    silence = bytes(2 * SILENCE_SAMPLES)
    with open(path, "xb") as out:
        out.write(wav_header(FILE_SAMPLES))
        for s in segments:
            out.write(np.asarray(s, dtype="<i2").tobytes())
            out.write(silence)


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


# The SHA-256s of the 32 files that --split cuts from pinkgen's file, in
# segment order: the list that docs/pink3-segments.sha256 publishes. The tool
# holds its own copy, since an installed tool has no docs folder to rely on.
SEGMENT_SHA256 = (
    "09b335e499fdef26cfcabf1f9b883146d5cc037f6c5778ae658086d655d07e91",
    "a799afac7c78d4851ee892e6c042a11e7c3041b517d18f3bdbce6c30ad0f9337",
    "d37b3cc48292c0d8775604fd6ec308fd0728ae7bda8cfbc4299d009d8d2cce7d",
    "19e07aa87a1099dbbc4ebecd17ce2ffa369f57dc11d0c04fb76318463ac23994",
    "a650a997abd4248f96e773bc8e71357c891af09a6e9dff02f18e259ade46102b",
    "0a4b558479ad72a1f025678858386a13cb53174bd69c884ed9e7b94cb871f4a9",
    "721cd1fed2ec89baee2811beef0bb7259f3c189ed45faac50c6a20d94565ce46",
    "a02ebe4b1776da524f0f150949ee170ca11603d6178044ad95cb3e30683c64d7",
    "3183282c2d22a6476f4bb4aa970e65b9899bf24674232be205f99b93c0e3e80d",
    "c2585d979d587a85bb69785efe088c6f77f0a78070ba4145a7feca0233fc07e1",
    "b2d05a29b3c3b39166b85baf3ef216a1602ae980cb9ab52245464eb8840a7f45",
    "0ff2624c8be8f04d5b3b678c1c47a9182edc140ce8d3074a8859a4fa33816ca4",
    "4fb0c33ab22fd6bbcded862e56ff249995d2e9ad99f97c6a80460ada642d5abb",
    "25947631a826ccbb2a458065b46051ff01fd2c90b7223f5cdb6eeae54d1115d5",
    "497700019f8ea4c502b1a5f18173346bbe033fc11730e30e0ed90ac62f46991c",
    "a87f9d7e2b0d6d10d72808a2aaa777a823c0555f63d0f224cf0a54c4941eec7b",
    "19ee94ead38b82b53498155ef8b8c93d62dca0eb771ccbef3995fe11257ce222",
    "aad966c8607a8518d53b8fc7a0d979c293846721b2e160f535f64dae8d55e3c5",
    "271a031f2cc10e6e9707516ac7fbdce56e6e06eac373ed248c2b58f5c894097e",
    "3dd5db52fd7d6d075d411f9d7231f50b9ce71caa0b85f658f2195ee966f3d91f",
    "143c60e423b37fa1ad44377dd65e1d66af9beaadcfe5c67111e6e42f824ae75c",
    "04660e4bc3a0cd905626a4f204ecf72165dc1047237581fed8da839f85e8cf87",
    "48e0cd95e20d9a215b1d7e9ad51f938945ac6b03326975a474ad279b17da9360",
    "e6328a479167edbf4ffe968644a73f11136a9916ce853b371fa66acd28c945ed",
    "e2e4837ec312a5dc6f01e8e469a36d71f2b3f2e29a978102353c8f28dc0e00ee",
    "7ecd76ca6bc92f06c53113c684ef4428cd07c1ed2fcef537112f6fc00f24ae48",
    "f8720c4aa3f9423c0aec1f724f444935c9c48c9c0200bf3a6dfb5e452eb00935",
    "32728788633bc20f07372ff2de8bead5e893b63b2c099cc4c8c143d4283e99ce",
    "ffbf2495467ca2248a2fdeb9ff56d5d4505eb62b7d5ade0750ff509934fd0330",
    "38a24b2b739e3cefff7f8c26447a6438fc794e1c021f69b63d4cc4b5b31d43dc",
    "78e94b7f527f8a6f903c098afca329fc30ec6ac2d79132bbdfa73ed2ee1759be",
    "09be77d37d7f6734e252c0d35105c7e7698af06810f9f9eb1565c8ac78b271d9",
)
SEGMENT_LIST_NAME = "pink3-segments.sha256"


def segment_list():
    """The list that sha256sum -c checks the 32 files against."""
    return "".join(f"{digest}  {segment_file_name(s)}\n" for s, digest in enumerate(SEGMENT_SHA256))


def check_layout(samples, path):
    """Refuses a file whose silences are not where pinkgen puts them."""
    silence = bytes(2 * SILENCE_SAMPLES)
    for s in range(SEGMENT_COUNT):
        start = 2 * (s * STRIDE + SEGMENT_SAMPLES)
        if samples[start:start + len(silence)] != silence:
            raise Refused(f"{path}: the second after segment {s} is not silent, "
                          "so its segments do not lie where pinkgen's do")


# The signals that end the tool, on which it removes what it has made.
ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def on_ending_signal(signal_number, frame):
    for s in ENDING_SIGNALS:
        if signal.getsignal(s) is on_ending_signal:
            signal.signal(s, signal.SIG_IGN)
    raise Stopped(signal_number)


def catch_ending_signals():
    """Turns each ending signal into Stopped, except one ignored since the
    start (nohup), which stays ignored."""
    for s in ENDING_SIGNALS:
        if signal.getsignal(s) != signal.SIG_IGN:
            signal.signal(s, on_ending_signal)


class signals_held:
    """Holds the ending signals back across a step that must not be cut in
    two; one that came meanwhile arrives as the step ends."""

    def __enter__(self):
        self.saved = signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS)
        return self

    def __exit__(self, *exception):
        signal.pthread_sigmask(signal.SIG_SETMASK, self.saved)
        return False


def create_temporary(folder_fd, name):
    """A new file in the folder, named .NAME.XXXXXX, created exclusively and
    without following a link: (descriptor, name)."""
    for _ in range(100):
        temporary = f".{name}.{secrets.token_hex(3)}"
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644,
                         dir_fd=folder_fd)
            return fd, temporary
        except FileExistsError:
            continue
    raise FileExistsError(f"no free temporary name for {name}")


def write_all(fd, parts):
    for part in parts:
        view = memoryview(part)
        while view:
            view = view[os.write(fd, view):]


def split(path, folder):
    """Writes each segment of the file at PATH, its silence left out, as a
    16-bit mono WAV file of its own in FOLDER: the samples from N * 568388
    on, 524288 of them, with the plain 44-byte header; and the list of their
    published SHA-256s. Every file is written and flushed under a temporary
    name first; only then are they renamed into place, the list last, and
    the folder flushed. On a failure before the renames the temporary files
    go and FOLDER holds what it held."""
    samples = memoryview(read_samples(path))
    check_layout(samples, path)
    try:
        folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except NotADirectoryError:
        raise Refused(f"{folder}: not a folder") from None
    except OSError as error:
        raise Refused(f"{folder}: {reason(error)}") from None
    header = wav_header(SEGMENT_SAMPLES)
    files = [(segment_file_name(s), (header, samples[2 * s * STRIDE:2 * (s * STRIDE + SEGMENT_SAMPLES)]))
             for s in range(SEGMENT_COUNT)]
    files.append((SEGMENT_LIST_NAME, (segment_list().encode("ascii"),)))
    temporaries, placed = [], 0
    try:
        for name, parts in files:
            # Held, so that a file made is a file listed for removal.
            with signals_held():
                try:
                    fd, temporary = create_temporary(folder_fd, name)
                except OSError as error:
                    raise Refused(f"{folder}: cannot create a file for {name}: {reason(error)}") from None
                temporaries.append((temporary, name))
            try:
                write_all(fd, parts)
                os.fsync(fd)
            except OSError as error:
                raise Refused(f"{folder}: cannot write {name}: {reason(error)}") from None
            finally:
                os.close(fd)
        for _, name in temporaries:
            try:
                if stat.S_ISDIR(os.lstat(name, dir_fd=folder_fd).st_mode):
                    raise Refused(f"{folder}: {name} is a folder, which a file cannot replace")
            except FileNotFoundError:
                pass
        with signals_held():
            for temporary, name in temporaries:
                try:
                    os.rename(temporary, name, src_dir_fd=folder_fd, dst_dir_fd=folder_fd)
                except OSError as error:
                    raise Refused(f"{folder}: cannot rename a file to {name}: {reason(error)} "
                                  f"(the {placed} before it are in place)") from None
                placed += 1
            try:
                os.fsync(folder_fd)
            except OSError as error:
                raise Refused(f"{folder}: cannot flush the folder: {reason(error)}") from None
    finally:
        for temporary, _ in temporaries[placed:]:
            try:
                os.unlink(temporary, dir_fd=folder_fd)
            except OSError:
                pass
        os.close(folder_fd)


def end_child(child, signal_number):
    """Passes the signal that ends the tool on to CHILD, and waits for it."""
    try:
        child.send_signal(signal_number)
    except ProcessLookupError:
        pass
    child.wait()


def run_program(program, folder):
    """Runs PROGRAM in FOLDER, its standard output discarded; refuses a
    program that cannot start or does not exit 0. Stopped while it runs,
    ends it first."""
    child = None
    try:
        with signals_held() as held:
            # The child starts with the signals as they were before this tool
            # caught them, and unblocked.
            def restore():
                for s in ENDING_SIGNALS:
                    if signal.getsignal(s) is on_ending_signal:
                        signal.signal(s, signal.SIG_DFL)
                signal.pthread_sigmask(signal.SIG_SETMASK, held.saved)
            try:
                child = subprocess.Popen([program], cwd=folder, stdout=subprocess.DEVNULL, preexec_fn=restore)
            except OSError as error:
                raise Refused(f"{program}: {reason(error)}") from None
        status = child.wait()
    except Stopped as stop:
        if child is not None:
            end_child(child, stop.signal_number)
        raise
    if status < 0:
        raise Refused(f"{program} was ended by signal {-status}")
    if status != 0:
        raise Refused(f"{program} exited with status {status}")


def parse(argv):
    """(what to do, its operands, whether to check) of the command line;
    a usage error is Refused with status 2."""
    def wrong(text):
        return Refused(f"{text}; {USAGE}", status=2)
    alone = {"--help": "help", "-h": "help", "--labels": "table", "--csv": "table", "--chapters": "table"}
    for a in argv:
        if a.startswith("-") and a not in alone and a not in ("--check", "--run", "--split"):
            raise wrong(f"unknown option {a}")
    if not argv:
        raise wrong("no file given")
    if argv[0] in alone:
        if len(argv) > 1:
            raise wrong(f"{argv[0]} takes nothing else")
        return alone[argv[0]], argv[:1], False
    if argv[0] == "--split":
        if len(argv) != 3 or any(a.startswith("-") for a in argv[1:]):
            raise wrong("--split takes a file and a folder")
        return "split", argv[1:], False
    if argv.count("--check") > 1:
        raise wrong("--check given twice")
    rest = [a for a in argv if a != "--check"]
    if rest[:1] == ["--run"]:
        if len(rest) != 2 or rest[1].startswith("-"):
            raise wrong("--run takes the program to run")
        return "run", rest[1:], "--check" in argv
    if not rest:
        raise wrong("no file given")
    extra = rest[1:] or [a for a in rest if a.startswith("-")]
    if extra:
        raise wrong(f"unexpected argument {extra[0]}")
    return "file", rest, "--check" in argv


def guard_standard_descriptors():
    """Puts /dev/null on a standard descriptor that was closed at the start,
    so that no file the tool opens takes its number (a message meant for
    standard error would land in it); True if standard output was open."""
    stdout_open = True
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            stdout_open = stdout_open and fd != 1
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
    return stdout_open


def analyse(path, check, folder=None):
    """Measures the file, prints the figures and, with CHECK, what fails
    its bounds; given the FOLDER of a fresh run, also writes the planted
    faults there and shows that the checks reject each."""
    m = measure(path)
    emit(report(m))
    if not check:
        return 0
    found = failures(m)
    emit("".join(f"FAILED: {text}\n" for text in found))
    if folder is not None:
        for fault, faulty in faulty_files(m, folder).items():
            caught = failures(measure(faulty))
            emit(f"{fault}: {'rejected: ' + '; '.join(caught) if caught else 'NOT rejected'}\n")
            if not caught:
                found.append(f"the checks let a file pass with {fault}")
    return 1 if found else 0


TABLES = {"--labels": labels, "--csv": segment_csv, "--chapters": chapters}


def main(argv):
    what, operands, check = parse(argv)
    if not guard_standard_descriptors() and what != "split":
        raise Refused("cannot write standard output: it is closed")
    catch_ending_signals()
    if what == "help":
        emit(__doc__)
    elif what == "table":
        emit(TABLES[operands[0]]())
    elif what == "split":
        split(*operands)
    elif what == "run":
        need_numpy()
        with tempfile.TemporaryDirectory(prefix="pink3_analysis-") as folder:
            run_program(os.path.abspath(operands[0]), folder)
            return analyse(os.path.join(folder, "pink3.wav"), check, folder if check else None)
    else:
        need_numpy()
        return analyse(operands[0], check)
    return 0


def end_by(signal_number):
    """Ends the tool by SIGNAL_NUMBER, as if it had not been caught."""
    signal.signal(signal_number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, (signal_number,))
    os.kill(os.getpid(), signal_number)
    return 128 + signal_number


if __name__ == "__main__":
    # A reader that has gone (| head) ends the tool as it ends other
    # programs of a pipe, by SIGPIPE, quietly; but only once the tool has
    # removed what it made (emit).
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    try:
        status = main(sys.argv[1:])
    except Refused as refusal:
        try:
            os.write(2, f"{PROGRAM}: {refusal}\n".encode("utf-8", "replace"))
        except OSError:
            pass
        status = refusal.status
    except Stopped as stop:
        status = end_by(stop.signal_number)
    sys.exit(status)
