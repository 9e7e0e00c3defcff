// SPDX-License-Identifier: MIT
// pinkgen-measure: reads a recording of pink3.wav played through a chain and
// reports what the chain did: the delay, the clock, the polarity and the
// channels that carry the file, then one row per segment (the gain in its
// band, the energy outside it, the noise floor in the silence after it,
// clipping and DC), on standard output and, with --csv, as CSV. --exact says
// whether the chain is bit-transparent; --response, for a recording of
// segment 0 looped, writes the chain's response at every bin.
//
// Exit status: 0 when all 32 segments were found (--exact: and the chain is
// bit-transparent; --response: at least two whole periods), 1 when they were
// not, when the recording cannot be read or a file cannot be written, 2 for
// a wrong command line.
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "error_reason.h"
#include "measure.h"
#include "output_file.h"
#include "output_leftover.h"
#include "wave_reader.h"
#include "wave_writer.h"

namespace {

// Starts each message on standard error, so that it can be told apart in a pipeline.
constexpr char PROGRAM[] = "pinkgen-measure";
constexpr char USAGE[] = "usage: pinkgen-measure RECORDING.wav [--channel N] [--csv FILE] [--exact] [--response FILE]\n";
constexpr char HELP[] =
    "Reads a recording of pink3.wav played through a chain (a loudspeaker and a\n"
    "microphone, a room, equipment on a loopback cable) and reports, from the\n"
    "file's own samples, what the chain did to it.\n"
    "\n"
    "  --channel N      measure channel N (from 1); by default the first that carries the file\n"
    "  --csv FILE       write the segment table to FILE as CSV too\n"
    "  --exact          say whether every sample after the delay is the file's (44100 Hz)\n"
    "  --response FILE  from a recording of segment 0 looped: the response at every bin,\n"
    "                   as CSV in FILE, and per third octave on standard output\n"
    "  --help           this text\n"
    "\n"
    "Per segment: level_db, the chain's gain in the band against the file; outside_db,\n"
    "the energy outside the band while it plays, against the level; noise_db, the noise\n"
    "in the band in the silence after the segment (from gate_s s after its end to 0.95 s),\n"
    "on the level's scale; snr_db, the difference (* under 20 dB); clipped, samples at\n"
    "full scale; dc_offset, the mean as a fraction of full scale.\n"
    "\n"
    "Exit status: 0 when all 32 segments were found (--exact: and the chain is\n"
    "bit-transparent; --response: two whole periods or more), 1 otherwise, 2 for a\n"
    "wrong command line.\n";

// One buffer serves both the chunk walk and the sample feed. Each read overwrites the last, so
// whatever takes the bytes must be done with them before the next read_at.
constexpr std::size_t READ_BYTES = 1 << 20;
unsigned char buffer[READ_BYTES];

// The strings point into argv and are null where the option was not given; channel 0 means that
// none was asked for.
struct Arguments {
    const char* recording;
    const char* csv;
    const char* response;
    int exact;
    int channel;
};

// Ends the process with status 2, so the checks that call it need no else branch: what follows
// them may rely on the condition.
[[noreturn]] void usage_error(const char* what)
{
    std::fprintf(stderr, "%s: %s\n%s", PROGRAM, what, USAGE);
    std::exit(2);
}

// The format must consume exactly two strings, a and then b, because both are passed on every
// call.
[[noreturn]] void fail(const char* format, const char* a, const char* b)
{
    std::fprintf(stderr, "%s: ", PROGRAM);
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
    std::exit(EXIT_FAILURE);
}

// One pass over the arguments, then the checks that need them all. A repeated option replaces its
// earlier value, while a second recording is refused. --help exits as soon as it is reached, so it
// works without a recording.
Arguments parse(int argc, char** argv)
{
    Arguments a{nullptr, nullptr, nullptr, 0, 0};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Captures i by reference: taking the value also steps the loop past it, so it is not read
        // again as an argument. The value is taken as it stands, even if it begins with a dash.
        auto value = [&]() {
            if (i + 1 >= argc)
                usage_error("an option lacks its value");
            return argv[++i];
        };
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            // Help that could not be written counts as a failure, hence the flush before the
            // status is chosen.
            std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE);
        } else if (std::strcmp(arg, "--exact") == 0) {
            a.exact = 1;
        } else if (std::strcmp(arg, "--channel") == 0) {
            const char* v = value();
            char* end = nullptr;
            // strtol reports overflow only through errno and leaves it alone on success, so an
            // older value has to be cleared first. An empty value is caught by end == v, and "2x"
            // by the character left at end.
            errno = 0;
            const long n = std::strtol(v, &end, 10);
            if (errno != 0 || end == v || *end != '\0' || n < 1 || n > 8)
                usage_error("--channel takes a channel number from 1 to 8");
            a.channel = static_cast<int>(n);
        } else if (std::strcmp(arg, "--csv") == 0) {
            a.csv = value();
        } else if (std::strcmp(arg, "--response") == 0) {
            a.response = value();
        } else if (arg[0] == '-' && arg[1] != '\0') {
            usage_error("unknown option");
        } else if (a.recording) {
            usage_error("one recording at a time");
        } else {
            // A lone "-" also arrives here, since the option test wants a second character: it is
            // taken as a file name.
            a.recording = arg;
        }
    }
    if (!a.recording)
        usage_error("no recording named");
    // A response run returns no segment table and no exact line, so the combination is refused
    // before any file is opened.
    if (a.response && (a.exact || a.csv))
        usage_error("--response measures a loop of segment 0: it takes neither --exact nor --csv");
    return a;
}

// Holds the open stream, so it is passed by reference. The size is measured once in main and
// bounds the first read and the chunk walk.
struct Recording {
    std::ifstream file;
    std::uint64_t size;
    const char* name;
};

// Reads count bytes at offset into buffer; the read must give them all.
void read_at(Recording& r, std::uint64_t offset, std::size_t count)
{
    // An earlier read may have left the stream's fail bit set, and a seek on a failed stream does
    // nothing. The count must not exceed READ_BYTES, which both callers see to.
    r.file.clear();
    r.file.seekg(static_cast<std::streamoff>(offset));
    r.file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (!r.file || static_cast<std::size_t>(r.file.gcount()) != count)
        fail("cannot read %s: %s", r.name, errno != 0 ? std::strerror(errno) : "the read ended early");
}

// Finds the format and the start of the samples without loading the file. The walk is shown a
// window of bytes and either finishes, rejects the file, or names the next window in need_offset
// and need_count. The first window is the whole file or its first 1048576 bytes, whichever is
// smaller.
WaveFormat read_format(Recording& r)
{
    WaveChunkWalk walk;
    wave_walk_start(&walk);
    WaveFormat format{};
    WaveReadError error{};
    std::uint64_t offset = 0;
    std::size_t count = static_cast<std::size_t>(r.size < READ_BYTES ? r.size : READ_BYTES);
    for (;;) {
        read_at(r, offset, count);
        const int status = wave_walk_chunks(&walk, buffer, count, offset, r.size, &format, &error);
        if (status == WAVE_READ_OK)
            return format;
        if (status == WAVE_READ_BAD) {
            char where[48];
            std::snprintf(where, sizeof where, "%llu", static_cast<unsigned long long>(error.offset));
            std::fprintf(stderr, "%s: %s: byte %s: %s\n", PROGRAM, r.name, where, error.reason);
            std::exit(EXIT_FAILURE);
        }
        // The next read_at would write need_count bytes into the fixed buffer, so a larger request
        // has to stop here.
        if (walk.need_count > READ_BYTES)
            fail("%s: %s", r.name, "a chunk before the samples is too long to read");
        offset = walk.need_offset;
        count = walk.need_count;
    }
}

// The measurement decides what is read: measure_next names a range of frames, the loop feeds it in
// pieces, and an empty range ends the run. Ranges need not follow one another, which is why every
// read seeks.
void feed_recording(Recording& r, const WaveFormat& format)
{
    const std::size_t align = static_cast<std::size_t>(format.block_align);
    // Pieces hold whole frames, so none is split between two feeds. With a block_align of 6,
    // 1048576 / 6 gives 174762 frames, or 1048572 bytes, and the last 4 bytes of the buffer stay
    // unused. A block_align of zero would divide by zero.
    const std::size_t piece_frames = READ_BYTES / align;
    for (;;) {
        const MeasureRange range = measure_next();
        if (range.frame_count == 0)
            return;
        std::uint64_t frame = range.first_frame;
        const std::uint64_t end = range.first_frame + range.frame_count;
        while (frame < end) {
            const std::uint64_t left = end - frame;
            const std::size_t frames = static_cast<std::size_t>(left < piece_frames ? left : piece_frames);
            read_at(r, format.data_offset + frame * align, frames * align);
            measure_feed(buffer, frames);
            frame += frames;
            // Feeding a piece can change what is wanted, so the range is asked for again after
            // each one. If it is now empty or starts elsewhere, the rest of the old range is
            // dropped and the outer loop fetches the new one. This relies on measure_next giving
            // the same answer when nothing was fed in between.
            const MeasureRange next = measure_next();
            if (next.frame_count == 0 || next.first_frame != frame)
                break;
        }
    }
}

// Numbers as the CSV and the table write them: NaN as empty (or "-"), the
// infinities as "-inf" and "inf".
const char* number(char* out, std::size_t size, double v, const char* format, const char* none)
{
    if (std::isnan(v))
        std::snprintf(out, size, "%s", none);
    else if (std::isinf(v))
        std::snprintf(out, size, "%s", v < 0 ? "-inf" : "inf");
    else
        std::snprintf(out, size, format, v);
    // Returning the buffer lets the call stand as a printf argument. All arguments are evaluated
    // before printing starts, so each number on a line needs a buffer of its own.
    return out;
}

void print_summary(const MeasureResult& r, bool response)
{
    // Rounded first, so that a hair below zero prints as zero, not -0.0.
    const double ms = std::round(r.delay_ms * 1000.0) / 1000.0 + 0.0;
    if (r.delay_whole)
        std::printf("delay: %.0f samples (%.3f ms)\n", r.delay_frames, ms);
    else
        std::printf("delay: %.1f samples (%.3f ms)\n", std::round(r.delay_frames * 10.0) / 10.0 + 0.0, ms);
    // Adding 0.0 turns a negative zero into a positive one: -0.04 ppm becomes -0.4, rounds to -0,
    // and would print as -0.0 without it.
    std::printf("clock: %+.1f ppm\n", std::round(r.clock_ppm * 10.0) / 10.0 + 0.0);
    std::printf("polarity: %s\n", r.polarity < 0 ? "inverted" : "normal");
    std::printf("channel: ");
    // Bit c of the mask stands for channel c + 1, so a mask of binary 101 prints as "1,3". The
    // flag keeps the comma off the first number.
    bool first = true;
    for (int c = 0; c < 8; ++c)
        if (r.carrying & (1u << c)) {
            std::printf(first ? "%d" : ",%d", c + 1);
            first = false;
        }
    std::printf("\n");
    // Without --response, the measured channel is named only if another one carries the file too.
    // With channel 1 measured, a mask of binary 011 leaves bit 1 after its own is removed and the
    // line is printed; 001 leaves nothing.
    if (response) {
        std::printf("periods: %d found, %d averaged\n", r.periods_found, r.periods_averaged);
        if (r.response_top_hz < 22050.0)
            std::printf("exact to: %.1f Hz (the bins above, brought from the recording's clock, are left out)\n",
                        r.response_top_hz);
    }
    else if (r.channel != 0 && (r.carrying & ~(1u << (r.channel - 1))) != 0)
        std::printf("measured: channel %d\n", r.channel);
}

// A segment's band as the table and the CSV name it: "full", then 1 .. 31.
struct Label {
    char band[8];
    MeasureBand band_plan;
};
// The text lives inside the returned struct, so a pointer to it is good only as long as the
// caller's copy. Segment 0 keeps "full".
Label segment_label(int s)
{
    Label label{"full", measure_band(s)};
    if (s > 0)
        std::snprintf(label.band, sizeof label.band, "%d", s);
    return label;
}

// Writes one row per segment, with two different reasons for a missing one: the recording does not
// reach it, or it does and the match failed. The closing line lists both kinds together.
void print_table(const MeasureResult& r)
{
    std::printf("%7s %4s %10s %8s %10s %8s %8s %6s %7s %10s\n", "segment", "band", "nominal_hz", "level_db",
                "outside_db", "noise_db", "snr_db", "gate_s", "clipped", "dc_offset");
    for (int s = 0; s < MEASURE_SEGMENT_COUNT; ++s) {
        const MeasureSegment& g = r.segments[s];
        const Label label = segment_label(s);
        const char* band_name = label.band;
        const MeasureBand band = label.band_plan;
        if (!g.covered) {
            std::printf("%7d %4s %10s  missing: not in the recording\n", s, band_name, band.nominal_hz);
            continue;
        }
        if (!g.found) {
            std::printf("%7d %4s %10s  missing: no match where it should be (the file explains %.0f%% of the band there)\n",
                        s, band_name, band.nominal_hz, 100.0 * g.match);
            continue;
        }
        char level[24], outside[24], noise[24], snr[24];
        // The star takes the eighth character of the snr_db column, which is why the number gets
        // only seven. A NaN ratio compares false with 20 and gets no star; minus infinity gets
        // one.
        std::printf("%7d %4s %10s %8s %10s %8s %7s%s %6.2f %7llu %10.6f\n", s, band_name, band.nominal_hz,
                    number(level, sizeof level, g.level_db, "%.2f", "-"),
                    number(outside, sizeof outside, g.outside_db, "%.2f", "-"),
                    number(noise, sizeof noise, g.noise_db, "%.2f", "-"),
                    number(snr, sizeof snr, g.snr_db, "%.2f", "-"), g.snr_db < 20.0 ? "*" : " ", g.gate_start_s,
                    static_cast<unsigned long long>(g.clipped), g.dc_offset + 0.0);
    }
    // The separator starts as the lead-in and becomes a comma after the first number, so segments
    // 3 and 7 give "missing: segments 3, 7", and a full set prints nothing.
    const char* separator = "missing: segments ";
    bool any = false;
    for (int s = 0; s < MEASURE_SEGMENT_COUNT; ++s)
        if (!r.segments[s].found) {
            std::printf("%s%d", separator, s);
            separator = ", ";
            any = true;
        }
    if (any)
        std::printf("\n");
}

// A file the run writes (--csv, --response): written beside its name and
// put in its place only once complete and on the storage, as pinkgen writes
// pink3.wav, so that a failed run leaves the older file as it was and no
// temporary one. Lines are gathered in a buffer and written in large
// pieces; the first failure ends the run with the system's reason.
struct Output {
    // The struct counts the bytes waiting in output_buffer, which is shared, so only one Output
    // may be open at a time.
    int fd;
    const char* name;
    std::size_t used;
};
char output_buffer[1 << 16];

// Flushes the report first, so that it comes out ahead of the error. The reason is passed in
// already captured, because the flush may change errno. A temporary file that could not be removed
// is named, so that the user can delete it.
[[noreturn]] void fail_output(const char* name, const ErrorReason& reason)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot write %s: %s\n", PROGRAM, name, error_reason_text(reason));
    const OutputLeftover leftover = output_leftover();
    if (leftover.name)
        std::fprintf(stderr, "%s: could not remove %s: %s\n", PROGRAM, leftover.name,
                     error_reason_text(leftover.reason));
    std::exit(EXIT_FAILURE);
}

Output open_output(const char* name)
{
    const int fd = output_open_at(name);
    if (fd < 0)
        fail_output(name, error_reason(errno));
    return Output{fd, name, 0};
}

void write_buffer(Output& out)
{
    if (out.used > 0 && wave_write_bytes(out.fd, output_buffer, out.used) != 0) {
        // The reason is taken before output_abort, whose own system calls could replace errno.
        const ErrorReason reason = output_failure_reason(out.fd, errno);
        output_abort(out.fd);
        fail_output(out.name, reason);
    }
    out.used = 0;
}

void put(Output& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(Output& out, const char* format, ...)
{
    // The argument list is started anew in each pass, since vsnprintf uses it up. The fit test is
    // strict because of the terminating null: with 10 bytes of room a line of 10 characters
    // returns 10 but loses its last one, so it goes to the second pass.
    for (int pass = 0; pass < 2; ++pass) {
        va_list args;
        va_start(args, format);
        const std::size_t room = sizeof output_buffer - out.used;
        const int length = std::vsnprintf(output_buffer + out.used, room, format, args);
        va_end(args);
        // A line is far shorter than the buffer: where it does not fit, the
        // buffer is written and the line formatted again at its start.
        if (length >= 0 && static_cast<std::size_t>(length) < room) {
            out.used += static_cast<std::size_t>(length);
            return;
        }
        // Writes only the bytes counted in out.used, so the cut-off attempt behind them never
        // reaches the file.
        write_buffer(out);
    }
}

// Has to end every successful write: until then the last lines are only in the buffer and the file
// has not taken its final name.
void close_output(Output& out)
{
    write_buffer(out);
    if (output_commit(out.fd) != 0)
        fail_output(out.name, error_reason(errno));
}

void write_csv(const char* name, const MeasureResult& r)
{
    Output out = open_output(name);
    put(out, "segment,band,nominal_hz,level_db,outside_db,noise_db,snr_db,clipped,dc_offset\n");
    for (int s = 0; s < MEASURE_SEGMENT_COUNT; ++s) {
        const MeasureSegment& g = r.segments[s];
        const Label label = segment_label(s);
        const char* band_name = label.band;
        const MeasureBand band = label.band_plan;
        if (!g.found) {
            // Three values and six empty fields keep the nine columns of the heading.
            put(out, "%d,%s,%s,,,,,,\n", s, band_name, band.nominal_hz);
            continue;
        }
        char level[24], outside[24], noise[24], snr[24];
        put(out, "%d,%s,%s,%s,%s,%s,%s,%llu,%.7f\n", s, band_name, band.nominal_hz,
            number(level, sizeof level, g.level_db, "%.2f", ""), number(outside, sizeof outside, g.outside_db, "%.2f", ""),
            number(noise, sizeof noise, g.noise_db, "%.2f", ""), number(snr, sizeof snr, g.snr_db, "%.2f", ""),
            static_cast<unsigned long long>(g.clipped), g.dc_offset + 0.0);
    }
    close_output(out);
}

void write_response(const char* name)
{
    Output out = open_output(name);
    put(out, "hz,db,deg,noise_db\n");
    // Runs up to the Nyquist bin, 524288 / 2. Bin 0 is left out: the generator gives it weight 0,
    // so there is nothing in the file to measure a gain against.
    for (std::int32_t k = 1; k <= 262144; ++k) {
        const MeasureResponseBin bin = measure_response_bin(k);
        char db[24], deg[24], noise[24];
        put(out, "%.6f,%s,%s,%s\n", bin.hz, number(db, sizeof db, bin.db, "%.4f", ""),
            number(deg, sizeof deg, bin.degrees, "%.3f", ""), number(noise, sizeof noise, bin.noise_db, "%.2f", ""));
    }
    close_output(out);
}

void print_response(const MeasureResult& r)
{
    std::printf("%4s %10s %8s %8s\n", "band", "nominal_hz", "level_db", "noise_db");
    for (int b = 0; b < MEASURE_BAND_COUNT; ++b) {
        char level[24], noise[24];
        // response_bands counts from 0, while measure_band keeps 0 for the full band, hence b + 1
        // for the label and the frequency.
        std::printf("%4d %10s %8s %8s\n", b + 1, measure_band(b + 1).nominal_hz,
                    number(level, sizeof level, r.response_bands[b].level_db, "%.2f", "-"),
                    number(noise, sizeof noise, r.response_bands[b].noise_db, "%.2f", "-"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before any file of the run exists: a signal that ends the run removes
    // the temporary file first.
    output_install_signal_policy();
    const Arguments args = parse(argc, argv);
    Recording recording{std::ifstream(args.recording, std::ios::binary), 0, args.recording};
    if (!recording.file)
        fail("cannot read %s: %s", args.recording, std::strerror(errno));
    recording.file.seekg(0, std::ios::end);
    const std::streamoff size = recording.file.tellg();
    // tellg returns -1 on failure, which the cast below would turn into a huge size.
    if (size < 0)
        fail("cannot read %s: %s", args.recording, std::strerror(errno));
    recording.size = static_cast<std::uint64_t>(size);

    const WaveFormat format = read_format(recording);
    // Only a note: the run goes on with the samples that are there.
    if (format.data_size_past_end)
        std::fprintf(stderr, "%s: %s: the data chunk's size runs past the end of the file (as when written to a pipe): "
                             "read to the end\n", PROGRAM, args.recording);
    const MeasureOptions options{args.response ? MEASURE_RESPONSE : args.exact ? MEASURE_EXACT : MEASURE_SEGMENTS,
                                 args.channel};
    char reason[MEASURE_TEXT_BYTES];
    if (measure_begin(&format, &options, &reason) != 0)
        fail("%s: %s", args.recording, reason);
    // The result is read only after feeding has ended, when measure_next has nothing more to ask
    // for.
    feed_recording(recording, format);
    const MeasureResult& r = *measure_result();

    int status = EXIT_SUCCESS;
    // Nothing has been printed on standard output yet, so a recording without a usable result
    // leaves it empty.
    if (r.outcome == MEASURE_NOT_FOUND || r.outcome == MEASURE_REFUSED) {
        std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, args.recording, r.reason);
        std::exit(EXIT_FAILURE);
    }
    print_summary(r, args.response != nullptr);
    if (args.response) {
        // Here the summary is already printed; flushing it keeps it ahead of the reason on
        // standard error. No response file is opened in this case.
        if (r.outcome != MEASURE_ALL_FOUND) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, args.recording, r.reason);
            std::exit(EXIT_FAILURE);
        }
        print_response(r);
        write_response(args.response);
    } else {
        print_table(r);
        if (args.exact)
            std::printf("%s\n", r.exact_line);
        if (args.csv)
            write_csv(args.csv, r);
        // Decided after the table and the CSV are written, so an incomplete recording still yields
        // both, with status 1.
        if (r.outcome != MEASURE_ALL_FOUND || (args.exact && !r.exact_transparent))
            status = EXIT_FAILURE;
    }
    // ferror may report a write that failed long ago, with errno saying nothing about it. Clearing
    // errno first keeps an unrelated error out of the message, and EIO stands in when the flush
    // sets none.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("cannot write %s: %s", "standard output", std::strerror(errno != 0 ? errno : EIO));
    return status;
}
