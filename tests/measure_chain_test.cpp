// SPDX-License-Identifier: MIT
// pinkgen-measure on recordings of the file through chains that sox makes
// from pinkgen's own file inside the test: the band levels against what
// numpy works out from the file and the filters' coefficients
// (measure_expectation.py), the delay, clock, polarity and channel; the
// noise floor behind a ringing filter; the --exact verdicts; the refusals.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "measure.h"
#include "run_pinkgen.h"
#include "wave_reader.h"

namespace {

// Biquads by their coefficients b0 b1 b2 a0 a1 a2 (RBJ's forms, to 12
// digits), as sox's `biquad` and the expectation both take them.
constexpr char HIGH_PASS_45[] = "0.995476663888 -1.99095332778 0.995476663888 1 -1.99093286749 0.990973788059";
constexpr char PEAK_100[] = "1.0049940107 -1.98976246154 0.984970422541 1 -1.98976246154 0.989964433242";
constexpr char LOW_PASS_14K[] = "0.429083114544 0.858166229088 0.429083114544 1 0.500185542096 0.216146916081";
// +12 dB at 25 Hz, Q 10: it rings for about a second.
constexpr char RESONANCE_25[] = "1.00026606272 -1.99980881265 0.999555435884 1 -1.99980881265 0.999821498608";
// +18 dB at 1 kHz, Q 74: its ring, 35 dB down 0.25 s after band 18 ends,
// is 10 dB above -60 dBFS white noise in the band until 0.48 s, then below it.
constexpr char RING_1K[] = "1.00236279619 -1.97906124256 0.996956604618 1 -1.97906124256 0.999319400805";
// The same filters at 48 kHz.
constexpr char HIGH_PASS_45_48K[] = "0.99584342002 -1.99168684004 0.99584342002 1 -1.99166956314 0.991704116943";
constexpr char PEAK_100_48K[] = "1.0045901428 -1.99060545945 0.986185871263 1 -1.99060545945 0.990776014062";
constexpr char LOW_PASS_14K_48K[] = "0.373976424675 0.74795284935 0.373976424675 1 0.307565162767 0.188340535933";
constexpr char RESONANCE_25_48K[] = "1.00024444698 -1.99982529228 0.999591553622 1 -1.99982529228 0.999836000603";

std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

struct Shell {
    int status;
    std::string out;
    std::string err;
};

// Runs a command line under sh, its standard output and error captured.
Shell run(const std::string& command, const std::string& folder)
{
    const std::string out_path = folder + "/.out";
    const std::string err_path = folder + "/.err";
    const std::string line = "cd " + shell_quote(folder) + " && { " + command + " ; } > " + shell_quote(out_path) +
                             " 2> " + shell_quote(err_path);
    const int status = std::system(line.c_str());
    Shell result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

// Replaces every {name} of `text`.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [name, value] : values) {
        const std::string key = "{" + name + "}";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// The value after "name: " on its line of the summary.
std::string summary(const std::string& out, const std::string& name)
{
    const std::string key = "\n" + name + ": ";
    const std::size_t at = ("\n" + out).find(key);
    if (at == std::string::npos)
        return "(none)";
    const std::size_t from = at + key.size() - 1;
    return out.substr(from, out.find('\n', from) - from);
}

// The pinned file and a white noise of -60 dBFS rms (uniform, sox's own,
// repeatable), made once for the tests of a process.
class MeasureFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TempFolder();
        if (std::string(SOX_PATH).empty() || std::string(SOX_PATH).find("NOTFOUND") != std::string::npos)
            return;
        const Shell made = run(shell_quote(PINKGEN_PATH) + " > /dev/null && " + shell_quote(SOX_PATH) +
                                   " -R -n -r 44100 -c 1 -b 16 -D noise.wav synth 412.43 whitenoise vol 0.001732",
                               folder->path);
        ready = made.status == 0;
        setup_error = made.err;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        if (std::string(SOX_PATH).empty() || std::string(SOX_PATH).find("NOTFOUND") != std::string::npos)
            SKIP_WITHOUT_CAPABILITY("sox is not installed (tools/install-deps --test installs it)");
        ASSERT_TRUE(ready) << "the pinned file or the noise could not be made: " << setup_error;
    }
    // Makes the recording by `commands` ({sox}, {pink}, {noise}, {tmp},
    // {out}), and measures it with `options`.
    Shell measure(const std::string& commands, const std::string& options, const std::string& recording = "rec.wav")
    {
        const std::string path = folder->path;
        const std::string made_by = fill(commands, {{"sox", shell_quote(SOX_PATH)}, {"pink", "pink3.wav"},
                                                    {"noise", "noise.wav"}, {"tmp", "tmp.wav"}, {"out", recording}});
        if (!commands.empty()) {
            const Shell made = run(made_by, path);
            EXPECT_EQ(made.status, 0) << made_by << ": " << made.err;
        }
        Shell result = run(shell_quote(MEASURE_PATH) + " " + recording + " " + options, path);
        run("rm -f tmp.wav " + shell_quote(recording == "pink3.wav" ? "" : recording), path);
        return result;
    }
    static TempFolder* folder;
    static bool ready;
    static std::string setup_error;
};
TempFolder* MeasureFixture::folder = nullptr;
bool MeasureFixture::ready = false;
std::string MeasureFixture::setup_error;

struct Chain {
    const char* name;
    const char* commands;
    double rate;                      // of the biquads
    double gain_db;
    std::vector<const char*> biquads;
    // Bands 2 to 30 come within 0.0001 dB of the expectation (the slow
    // resonance's band 2 within 0.0005), at 44.1, 48 and 96 kHz and with
    // the clocks off; the CSV's two decimals add their rounding.
    double tolerance_db;              // bands 2 to 30
    double band_31_tolerance_db;      // negative: not checked (the rate's own filter takes it)
    const char* delay;                // the summary's start of the line
    double clock_ppm;
    const char* polarity;
    const char* channel;
    bool noise;                       // the noise floor is -60 dBFS white
    // The segments that the recording does not hold, as the table's last
    // line lists them; empty: all 32 are there.
    const char* missing = "";
};

const Chain CHAINS[] = {
    {"gain", "{sox} -D {pink} {out} vol -6dB", 44100, -6.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "1", false},
    {"inversion", "{sox} -D {pink} {out} vol -1", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "inverted", "1", false},
    {"second_channel", "{sox} {pink} {out} remix 0 1", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "2",
     false},
    {"both_channels", "{sox} {pink} {out} remix 1 1", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "1,2",
     false},
    {"rate_48k", "{sox} {pink} -b 24 {out} rate 48k", 48000, 0.0, {}, 0.002, -1.0, "0.0 samples", 0.0, "normal", "1",
     false},
    {"rate_96k", "{sox} {pink} -b 24 {out} rate 96k", 96000, 0.0, {}, 0.002, -1.0, "0.0 samples", 0.0, "normal", "1",
     false},
    {"clock_slow", "{sox} {pink} -b 24 {out} speed 1.0002", 44100, 0.0, {}, 0.002, -1.0, "0.0 samples", -200.0, "normal",
     "1", false},
    {"clock_fast_48k", "{sox} {pink} -b 24 {out} speed 0.9995 rate 48k", 48000, 0.0, {}, 0.002, -1.0, "0.0 samples",
     500.3, "normal", "1", false},
    {"lead_in", "{sox} {pink} {out} pad 1234567s", 44100, 0.0, {}, 0.002, 0.002, "1234567 samples (27994.717 ms)", 0.0,
     "normal", "1", false},
    {"noise", "{sox} -D -m -v 1 {pink} -v 1 {noise} {out}", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "1",
     true},
    {"bits_24", "{sox} {pink} -b 24 {out}", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "1", false},
    {"float", "{sox} {pink} -e floating-point -b 32 {out}", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "1",
     false},
    {"dither", "{sox} {pink} -e floating-point -b 32 {tmp} && {sox} {tmp} -b 16 {out}", 44100, 0.0, {}, 0.002, 0.002,
     "0 samples", 0.0, "normal", "1", false},
    // The low-pass's response peaks one sample late.
    {"filters", "{sox} {pink} -b 24 {out} vol -9dB biquad {hp} biquad {peak} biquad {lp}", 44100, -9.0,
     {HIGH_PASS_45, PEAK_100, LOW_PASS_14K}, 0.002, 0.002, "1 samples", 0.0, "normal", "1", false},
    {"resonance", "{sox} {pink} -b 24 {out} biquad {res}", 44100, 0.0, {RESONANCE_25}, 0.002, 0.002, "0 samples", 0.0,
     "normal", "1", false},
    {"filters_48k", "{sox} {pink} -b 24 {out} vol -9dB rate 48k biquad {hp48} biquad {peak48} biquad {lp48} pad 0.37",
     // The low-pass's response peaks 0.8 samples late.
     48000, -9.0, {HIGH_PASS_45_48K, PEAK_100_48K, LOW_PASS_14K_48K}, 0.002, -1.0, "17760.8 samples (370.017 ms)", 0.0,
     "normal", "1", false},
    {"resonance_48k", "{sox} {pink} -b 24 {out} rate 48k biquad {res48}", 48000, 0.0, {RESONANCE_25_48K}, 0.002, -1.0,
     "0.0 samples", 0.0, "normal", "1", false},
    // Cut at the front: located from the first segment held, the delay
    // still segment 0's start, before the recording (taken back from the
    // 1 kHz band's place: with the filters, their delay there), the clock
    // taken from the narrow bands that come first. Cut at the end.
    {"front_cut", "{sox} {pink} {out} trim 20", 44100, 0.0, {}, 0.002, 0.002, "-882000 samples (-20000.000 ms)", 0.0,
     "normal", "1", false, "0, 1"},
    {"front_cut_filters", "{sox} {pink} -b 24 {out} trim 30 vol -9dB biquad {hp} biquad {peak} biquad {lp} pad 1234s",
     44100, -9.0, {HIGH_PASS_45, PEAK_100, LOW_PASS_14K}, 0.002, 0.002, "-1321764 samples", 0.0, "normal", "1", false,
     "0, 1, 2"},
    {"front_cut_clock_48k", "{sox} {pink} -b 24 {out} trim 100 speed 0.9995 rate 48k", 48000, 0.0, {}, 0.002, -1.0,
     "-4802401.", 500.3, "normal", "1", false, "0, 1, 2, 3, 4, 5, 6, 7"},
    {"end_cut", "{sox} {pink} {out} trim 0 300", 44100, 0.0, {}, 0.002, 0.002, "0 samples", 0.0, "normal", "1", false,
     "23, 24, 25, 26, 27, 28, 29, 30, 31"},
    {"ring_and_noise",
     "{sox} {pink} -b 24 {tmp} vol -9dB biquad {ring} && {sox} -m -v 1 {tmp} -v 1 {noise} -b 24 {out}", 44100, -9.0,
     {RING_1K}, 0.002, 0.002, "0 samples", 0.0, "normal", "1", true},
};

void PrintTo(const Chain& chain, std::ostream* out)
{
    *out << chain.name;
}

class ChainTest : public MeasureFixture, public ::testing::WithParamInterface<Chain> {};

TEST_P(ChainTest, ReadsTheChain)
{
    const Chain& chain = GetParam();
    const std::string commands =
        fill(chain.commands, {{"hp", HIGH_PASS_45}, {"peak", PEAK_100}, {"lp", LOW_PASS_14K}, {"res", RESONANCE_25},
                              {"ring", RING_1K}, {"hp48", HIGH_PASS_45_48K}, {"peak48", PEAK_100_48K},
                              {"lp48", LOW_PASS_14K_48K}, {"res48", RESONANCE_25_48K}});
    const Shell measured = measure(commands, "--csv rec.csv");
    const std::string missing = chain.missing;
    ASSERT_EQ(measured.status, missing.empty() ? 0 : 1) << measured.out << measured.err;
    EXPECT_EQ(summary(measured.out, "missing"), missing.empty() ? "(none)" : "segments " + missing);
    std::vector<bool> held(32, true);
    for (const std::string& number : split(missing, ','))
        held.at(static_cast<std::size_t>(std::stoi(number))) = false;
    EXPECT_EQ(summary(measured.out, "delay").rfind(chain.delay, 0), 0u) << summary(measured.out, "delay");
    EXPECT_EQ(summary(measured.out, "polarity"), chain.polarity);
    EXPECT_EQ(summary(measured.out, "channel"), chain.channel);
    const double clock = std::strtod(summary(measured.out, "clock").c_str(), nullptr);
    EXPECT_NEAR(clock, chain.clock_ppm, 0.15) << summary(measured.out, "clock");

    std::string expectation = "/usr/bin/python3 " + shell_quote(EXPECTATION_SCRIPT) + " pink3.wav " +
                              std::to_string(static_cast<int>(chain.rate)) + " --gain " + std::to_string(chain.gain_db);
    for (const char* biquad : chain.biquads) {
        std::string commas = biquad;
        for (char& c : commas)
            if (c == ' ')
                c = ',';
        expectation += " --biquad " + commas;
    }
    if (chain.noise)
        expectation += " --noise noise.wav";
    const Shell expected = run(expectation, folder->path);
    ASSERT_EQ(expected.status, 0) << expected.err;

    std::istringstream csv(read_file(folder->path + "/rec.csv"));
    std::istringstream want(expected.out);
    std::string row;
    ASSERT_TRUE(std::getline(csv, row));
    EXPECT_EQ(row, "segment,band,nominal_hz,level_db,outside_db,noise_db,snr_db,clipped,dc_offset");
    for (int s = 0; s < 32; ++s) {
        ASSERT_TRUE(std::getline(csv, row)) << "segment " << s;
        const std::vector<std::string> fields = split(row, ',');
        ASSERT_EQ(fields.size(), 9u) << row;
        std::string expected_row;
        ASSERT_TRUE(std::getline(want, expected_row)) << expected.out;
        const std::vector<std::string> expected_fields = split(expected_row, ' ');
        ASSERT_EQ(expected_fields.size(), 3u) << expected_row;
        ASSERT_EQ(expected_fields[0], std::to_string(s));
        const double level = std::strtod(expected_fields[1].c_str(), nullptr);
        const double noise = std::strtod(expected_fields[2].c_str(), nullptr);
        EXPECT_EQ(fields[1], s == 0 ? "full" : std::to_string(s));
        if (!held[static_cast<std::size_t>(s)]) {
            EXPECT_EQ(fields[3], "") << "segment " << s;
            continue;
        }
        double tolerance = s == 31 ? chain.band_31_tolerance_db : s >= 2 ? chain.tolerance_db : 0.05;
        // The first segment held, where the clock is off, is read at the
        // clock that its own narrow band gives.
        if (s > 0 && !held[static_cast<std::size_t>(s - 1)] && chain.clock_ppm != 0.0)
            tolerance = std::max(tolerance, 0.02);
        if (tolerance >= 0.0) {
            EXPECT_NEAR(std::strtod(fields[3].c_str(), nullptr), level, tolerance + 0.005) << "segment " << s;
        }
        // The noise: white noise of -60 dBFS reads its own level within
        // 1 dB in bands 14 to 30 (the lower bands have fewer degrees of
        // freedom in 0.7 s of silence: band 5's reading spreads by +-3 dB),
        // band 18 too behind the ringing filter, whose ring the gate leaves
        // out (read from 0.25 s, it reads 6 dB more).
        if (chain.noise && s >= 14 && s <= 30) {
            EXPECT_NEAR(std::strtod(fields[5].c_str(), nullptr), noise, 1.0) << "segment " << s;
        }
        EXPECT_EQ(fields[7], "0") << "segment " << s;
    }
    std::remove((folder->path + "/rec.csv").c_str());
    // Where the gate opened, for the ringing filter's band: the table's
    // gate_s column, after the first 0.233 s block of the silence.
    if (chain.noise && !chain.biquads.empty()) {
        const std::size_t at = measured.out.find("\n     18   18 ");
        ASSERT_NE(at, std::string::npos);
        std::istringstream row18(measured.out.substr(at + 1, measured.out.find('\n', at + 1) - at - 1));
        std::vector<std::string> columns;
        for (std::string column; row18 >> column;)
            columns.push_back(column);
        ASSERT_GE(columns.size(), 8u);
        EXPECT_EQ(columns[7], "0.48") << measured.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainTest, ::testing::ValuesIn(CHAINS),
                         [](const ::testing::TestParamInfo<Chain>& row) { return std::string(row.param.name); });

struct ExactCase {
    const char* name;
    const char* commands;   // empty: the file itself
    long long first;        // the first sample that differs; -1: none
    const char* what;       // what changed, after "differs from sample N: "
};

const ExactCase EXACT_CASES[] = {
    {"identical", "", -1, ""},
    {"bits_24", "{sox} {pink} -b 24 {out}", -1, ""},
    {"float", "{sox} {pink} -e floating-point -b 32 {out}", -1, ""},
    {"gain", "{sox} -D {pink} {out} vol -6dB", 0, "gain -6.00 dB"},
    {"half", "{sox} -D {pink} {out} vol 0.5", 0, "gain -6.02 dB"},
    {"inversion", "{sox} -D {pink} {out} vol -1", 0, "polarity inverted"},
    {"dither", "{sox} {pink} -e floating-point -b 32 {tmp} && {sox} -R {tmp} -b 16 {out}", 3, "added noise of +/-1 LSB"},
    {"resampled", "{sox} {pink} -b 24 {out} rate 48k rate 44100", 0, "none of these (filtered or resampled)"},
    {"truncated", "{sox} {pink} {out} trim 0 8820000s", 8820000, "the end (truncated at sample 8820000)"},
    {"lead_in", "{sox} {pink} -b 24 {out} pad 4321s", -1, ""},
    {"cut_at_the_front", "{sox} {pink} {out} trim 20s", 0, "the start (the recording begins at sample 20)"},
};

void PrintTo(const ExactCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExactTest : public MeasureFixture, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactTest, NamesWhatChanged)
{
    const ExactCase& c = GetParam();
    const bool itself = c.commands[0] == '\0';
    const Shell measured = measure(c.commands, "--exact", itself ? "pink3.wav" : "rec.wav");
    EXPECT_EQ(measured.status, c.first < 0 ? 0 : 1) << measured.out << measured.err;
    // The verdict is the line after the table.
    const std::size_t end = measured.out.rfind('\n', measured.out.size() - 2);
    const std::string line = measured.out.substr(end + 1, measured.out.size() - end - 2);
    if (c.first < 0)
        EXPECT_EQ(line, "bit-transparent");
    else
        EXPECT_EQ(line, "differs from sample " + std::to_string(c.first) + ": " + c.what);
}

INSTANTIATE_TEST_SUITE_P(Exact, ExactTest, ::testing::ValuesIn(EXACT_CASES),
                         [](const ::testing::TestParamInfo<ExactCase>& row) { return std::string(row.param.name); });

struct Refusal {
    const char* name;
    const char* commands;   // make {out}
    const char* options;
    int status;
    const char* says;       // in standard error, or in standard output for the missing segments
};

const Refusal REFUSALS[] = {
    {"noise_only", "{sox} {noise} {out}", "", 1, "no trace of the file in the recording (its best match: correlation"},
    {"silence", "{sox} -n -r 44100 -b 16 -c 1 {out} trim 0 60", "", 1, "no trace of the file"},
    {"another_file", "{sox} {pink} {out} reverse", "", 1, "no trace of the file"},
    {"some_missing", "{sox} {pink} {out} trim 0 200", "", 1, "missing: segments 15, 16, 17,"},
    {"channel_without_it", "{sox} {pink} {out} remix 0 1", "--channel 1", 1, "no trace of the file in channel 1"},
    {"no_channel_3", "{sox} {pink} {out} remix 0 1", "--channel 3", 1, "has no channel 3"},
    {"truncated_header", "head -c 30 {pink} > {out}", "", 1, "byte "},
    {"not_a_wave", "echo 'segment,band' > {out}", "", 1, "byte 0"},
    {"no_such_file", "", "", 1, "cannot read rec.wav"},
    {"no_recording", "", "--exact", 2, "usage:"},
    {"unknown_option", "{sox} {pink} {out}", "--loud", 2, "unknown option"},
    {"bad_channel", "{sox} {pink} {out}", "--channel 9", 2, "--channel takes a channel number"},
    {"csv_unwritable", "{sox} {pink} {out}", "--csv /dev/full", 1, "cannot write /dev/full"},
    {"response_of_the_file", "{sox} {pink} {out}", "--response resp.csv", 1, "period"},
};

void PrintTo(const Refusal& r, std::ostream* out)
{
    *out << r.name;
}

class RefusalTest : public MeasureFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, SaysWhyAndFails)
{
    const Refusal& r = GetParam();
    const std::string name = r.name;
    const std::string recording = name == "no_recording" ? "" : "rec.wav";
    const Shell measured = measure(r.commands, r.options, recording);
    EXPECT_EQ(measured.status, r.status) << measured.out << measured.err;
    EXPECT_NE((measured.err + measured.out).find(r.says), std::string::npos) << measured.out << measured.err;
    run("rm -f resp.csv", folder->path);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

// The CSV is written as pinkgen writes its file: a run that fails leaves
// the older CSV byte for byte and nothing else in its folder, whether the
// storage is full (a full tmpfs, mounted in the test's own mount
// namespace) or a write, the flush or the rename fails (the fault library,
// on the unnamed way and on the named one); a symlink at the name is
// replaced by the new file, and the file it points to is kept.
TEST_F(MeasureFixture, CsvFailuresKeepTheOlderFile)
{
    struct Case {
        const char* name;
        bool full_storage;
        const char* faults;     // PINKGEN_FAULTS for the preloaded fault library; empty: none
        bool symlink;           // the name is a symlink to kept.csv
        int status;
        const char* reason;     // after "cannot write out/rec.csv: "; empty: none
    };
    const Case cases[] = {
        {"storage full", true, "", false, 1, "No space left on device"},
        {"write of nothing", false, "write_zero_after=100", false, 1, "Input/output error"},
        {"flush refused", false, "fdatasync=EIO", false, 1, "Input/output error"},
        {"rename refused on the named way", false, "tmpfile=EOPNOTSUPP,rename=EIO", false, 1, "Input/output error"},
        {"symlink at the name", false, "", true, 0, ""},
        {"symlink at the name, named way", false, "tmpfile=EOPNOTSUPP", true, 0, ""},
    };
    const std::string older = "an older CSV\n";
    std::string left_out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.faults[0] != '\0' && !can_inject_faults()) {
            left_out += std::string(left_out.empty() ? "" : "; ") + c.name +
                        ": the fault library reaches only a native dynamic build";
            continue;
        }
        TempFolder work;
        const std::string out = work.path + "/out";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        std::unique_ptr<PrivateMounts> mounts;
        bool mounted = false;
        if (c.full_storage) {
            mounts = std::make_unique<PrivateMounts>(out);
            if (!mounts->ready)
                SKIP_WITHOUT_CAPABILITY(mounts->reason);
            mounted = run("mount -t tmpfs -o size=1m tmpfs out", work.path).status == 0;
            if (!mounted)
                SKIP_WITHOUT_CAPABILITY("this machine refuses to mount a tmpfs");
        }
        std::vector<std::string> entries = {"rec.csv"};
        if (c.symlink) {
            write_file(out + "/kept.csv", older);
            ASSERT_EQ(symlink("kept.csv", (out + "/rec.csv").c_str()), 0);
            entries = {"kept.csv", "rec.csv"};
        } else {
            write_file(out + "/rec.csv", older);
        }
        if (c.full_storage) {
            run("dd if=/dev/zero of=out/filler bs=4k > /dev/null 2>&1", work.path);
            entries = {"filler", "rec.csv"};
        }
        std::string command =
            shell_quote(MEASURE_PATH) + " " + shell_quote(folder->path + "/pink3.wav") + " --csv out/rec.csv";
        if (c.faults[0] != '\0')
            command = "PINKGEN_FAULTS=" + std::string(c.faults) + " LD_PRELOAD=" + shell_quote(FAULT_LIBRARY_PATH) +
                      " " + command;
        const Shell measured = run(command, work.path);
        EXPECT_EQ(measured.status, c.status) << measured.err;
        std::vector<std::string> found = folder_entries(out);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, entries);
        if (c.status != 0) {
            EXPECT_EQ(measured.err, std::string("pinkgen-measure: cannot write out/rec.csv: ") + c.reason + "\n");
            EXPECT_EQ(read_file(out + "/rec.csv"), older);
        } else {
            struct stat seen {};
            ASSERT_EQ(lstat((out + "/rec.csv").c_str(), &seen), 0);
            EXPECT_TRUE(S_ISREG(seen.st_mode));
            EXPECT_EQ(read_file(out + "/rec.csv").rfind("segment,band,", 0), 0u);
            EXPECT_EQ(read_file(out + "/kept.csv"), older);
        }
        if (mounted) {
            EXPECT_EQ(run("umount out", work.path).status, 0);
        }
    }
    if (!left_out.empty())
        GTEST_SKIP() << "rows left out: " << left_out;
}

// Clipping at the recording's full scale, and a DC offset as a fraction of
// it: 12 dB more takes every segment's peaks (10589 to 20102) past 32767;
// sox's dcshift adds its value to every sample.
TEST_F(MeasureFixture, CountsClippingAndDc)
{
    struct Case {
        const char* commands;
        bool clipped;
        double dc_offset;
        double dc_tolerance;   // clipping leaves a little DC where a segment's peaks are lopsided
    };
    const Case cases[] = {
        {"{sox} -D {pink} {out} vol 12dB", true, 0.0, 1e-3},
        {"{sox} {pink} -b 24 {out} dcshift 0.01", false, 0.01, 1e-6},
        // sox clips a float output at 1.0 too; |x| >= 1 counts.
        {"{sox} {pink} -e floating-point -b 32 {out} vol 12dB", true, 0.0, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        const Shell measured = measure(c.commands, "--csv rec.csv");
        EXPECT_EQ(measured.status, 0) << measured.out << measured.err;
        std::istringstream csv(read_file(folder->path + "/rec.csv"));
        std::string row;
        std::getline(csv, row);
        int rows = 0;
        while (std::getline(csv, row)) {
            const std::vector<std::string> fields = split(row, ',');
            ASSERT_EQ(fields.size(), 9u) << row;
            ++rows;
            EXPECT_EQ(fields[7] != "0", c.clipped) << row;
            EXPECT_NEAR(std::strtod(fields[8].c_str(), nullptr), c.dc_offset, c.dc_tolerance) << row;
        }
        EXPECT_EQ(rows, 32);
        run("rm -f rec.csv", folder->path);
    }
}

// The analysis is fed in pieces of any size, as a page slicing a file would
// feed it: whole frames in pieces of 4099, and of 1, give the same result,
// bit for bit, as pieces of half a million; and one process measures one
// recording after another, as a page would.
TEST_F(MeasureFixture, PiecesOfAnySizeGiveTheSameResult)
{
    const std::string bytes = read_file(folder->path + "/pink3.wav");
    ASSERT_EQ(bytes.size(), 36376876u);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    WaveFormat format{};
    std::size_t needed = 0;
    WaveReadError error{};
    ASSERT_EQ(wave_read_header(data, bytes.size(), bytes.size(), &format, &needed, &error), WAVE_READ_OK);
    const MeasureOptions options{MEASURE_EXACT, 0};
    auto measure_in_pieces = [&](std::uint64_t piece) {
        char reason[MEASURE_TEXT_BYTES];
        EXPECT_EQ(measure_begin(&format, &options, &reason), 0) << reason;
        for (MeasureRange range = measure_next(); range.frame_count > 0; range = measure_next()) {
            const std::uint64_t count = std::min(piece, range.frame_count);
            measure_feed(data + format.data_offset + range.first_frame * 2, count);
        }
        return *measure_result();
    };
    const MeasureResult whole = measure_in_pieces(1 << 19);
    ASSERT_EQ(whole.outcome, MEASURE_ALL_FOUND);
    EXPECT_EQ(whole.exact_transparent, 1);
    for (std::uint64_t piece : {4099u, 1u}) {
        const MeasureResult pieces = measure_in_pieces(piece);
        EXPECT_EQ(pieces.outcome, whole.outcome) << piece << ": " << pieces.reason;
        EXPECT_STREQ(pieces.exact_line, whole.exact_line) << piece;
        for (int s = 0; s < MEASURE_SEGMENT_COUNT; ++s) {
            EXPECT_EQ(pieces.segments[s].level_db, whole.segments[s].level_db) << piece << ", segment " << s;
            EXPECT_EQ(pieces.segments[s].noise_db, whole.segments[s].noise_db) << piece << ", segment " << s;
            EXPECT_EQ(pieces.segments[s].position, whole.segments[s].position) << piece << ", segment " << s;
        }
    }
}

// Segment 0 looped three times through a chain: its response at the band
// centres against the filters' own.
TEST_F(MeasureFixture, ResponseOfTheLoop)
{
    const std::string commands = fill("{sox} {pink} {tmp} trim 0 524288s && {sox} {tmp} -b 24 {out} repeat 3 "
                                      "vol -9dB biquad {hp} biquad {peak} pad 1000s",
                                      {{"hp", HIGH_PASS_45}, {"peak", PEAK_100}});
    const Shell measured = measure(commands, "--response resp.csv");
    ASSERT_EQ(measured.status, 0) << measured.out << measured.err;
    EXPECT_EQ(summary(measured.out, "delay"), "1000 samples (22.676 ms)");
    EXPECT_EQ(summary(measured.out, "periods"), "4 found, 3 averaged");
    std::istringstream csv(read_file(folder->path + "/resp.csv"));
    std::string row;
    ASSERT_TRUE(std::getline(csv, row));
    EXPECT_EQ(row, "hz,db,deg,noise_db");
    // The filters' response, from their coefficients, at bins 12 (1 Hz),
    // 1189 (100 Hz) and 11889 (1000 Hz).
    const double pi = 3.141592653589793;
    auto filter_db = [&](int k) {
        double re = 1.0, im = 0.0;
        for (const char* biquad : {HIGH_PASS_45, PEAK_100}) {
            double c[6];
            std::istringstream in(biquad);
            for (double& v : c)
                in >> v;
            const double w = 2.0 * pi * k / 524288.0;
            const double nr = c[0] + c[1] * std::cos(w) + c[2] * std::cos(2 * w);
            const double ni = -c[1] * std::sin(w) - c[2] * std::sin(2 * w);
            const double dr = c[3] + c[4] * std::cos(w) + c[5] * std::cos(2 * w);
            const double di = -c[4] * std::sin(w) - c[5] * std::sin(2 * w);
            const double qr = (nr * dr + ni * di) / (dr * dr + di * di);
            const double qi = (ni * dr - nr * di) / (dr * dr + di * di);
            const double r2 = re * qr - im * qi;
            im = re * qi + im * qr;
            re = r2;
        }
        return 10.0 * std::log10(re * re + im * im) - 9.0;
    };
    int k = 0;
    while (std::getline(csv, row)) {
        ++k;
        if (k == 12 || k == 1189 || k == 11889) {
            const std::vector<std::string> fields = split(row, ',');
            ASSERT_EQ(fields.size(), 4u);
            EXPECT_NEAR(std::strtod(fields[1].c_str(), nullptr), filter_db(k), 0.01) << "bin " << k;
        }
    }
    EXPECT_EQ(k, 262144);
    run("rm -f resp.csv", folder->path);
}

// The same loop at 48 kHz with a clock 200 ppm fast: brought onto the
// file's clock, a gain of -9 dB at every bin up to where the
// interpolation's flat band ends, no bin above; a recording below the
// file's rate is refused. (Without the blend of the interpolation's phases
// the weakest bins read up to 0.1 dB off.)
TEST_F(MeasureFixture, ResponseFromAnotherClock)
{
    Shell measured = measure("{sox} {pink} {tmp} trim 0 524288s && {sox} {tmp} -b 24 {out} repeat 3 vol -9dB "
                             "speed 0.9998 rate 48k",
                             "--response resp.csv");
    ASSERT_EQ(measured.status, 0) << measured.out << measured.err;
    EXPECT_EQ(summary(measured.out, "clock"), "+200.0 ppm");
    EXPECT_EQ(summary(measured.out, "exact to").rfind("19183.", 0), 0u) << measured.out;
    std::istringstream csv(read_file(folder->path + "/resp.csv"));
    std::string row;
    std::getline(csv, row);
    int k = 0;
    double worst = 0.0;
    int empty_above = 0;
    int above = 0;
    while (std::getline(csv, row)) {
        ++k;
        const std::vector<std::string> fields = split(row, ',');
        ASSERT_EQ(fields.size(), 4u);
        if (k * 44100.0 / 524288.0 < 19180.0)
            worst = std::fmax(worst, std::fabs(std::strtod(fields[1].c_str(), nullptr) + 9.0));
        else if (k * 44100.0 / 524288.0 > 19190.0) {
            empty_above += fields[1].empty();
            ++above;
        }
    }
    // Each bin on its own, through sox's resamplers: within 0.05 dB.
    EXPECT_LT(worst, 0.05);
    EXPECT_EQ(empty_above, above);
    run("rm -f resp.csv", folder->path);
    measured = measure("{sox} {pink} {tmp} trim 0 524288s && {sox} {tmp} {out} repeat 3 rate 32k", "--response resp.csv");
    EXPECT_EQ(measured.status, 1);
    EXPECT_NE(measured.err.find("the response is refused"), std::string::npos) << measured.err;
    run("rm -f resp.csv", folder->path);
}

} // namespace
