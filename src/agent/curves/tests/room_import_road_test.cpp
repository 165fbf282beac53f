#include "agent/curves/tests/support/curve_rig.h"
#include "agent/measurements/tests/support/measurement_rig.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>
#include <regex>

namespace korvel::agent {
namespace {

using testing::HasSubstr;

constexpr std::uint32_t hall_rate = 96000;

/// Noise that decays by 60 dB in `t60_s`, over a floor `floor_db` under its start, from a direct sound at 10 ms.
dsp::Signal noise_decay(double t60_s, double length_s, double floor_db, std::uint32_t fs, unsigned seed = 3) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    dsp::Signal ir(static_cast<std::size_t>(length_s * fs));
    const std::size_t onset = fs / 100;
    const double floor = std::pow(10.0, floor_db / 20.0);
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double t = static_cast<double>(i) / fs - 0.01;
        ir[i] = 0.05 * gauss(random) * ((t >= 0.0 ? std::pow(10.0, -3.0 * t / t60_s) : 0.0) + floor);
    }
    ir[onset] = 1.0;
    return ir;
}

/// A direct sound at 10 ms and a copy of it `delay` samples later, between samples by a band-limited shift.
dsp::Signal direct_and_copy(double delay, double level_db, std::uint32_t fs) {
    dsp::Signal ir(fs / 2);
    const double onset = static_cast<double>(fs) / 100.0;
    const double amplitude = std::pow(10.0, level_db / 20.0);
    ir[static_cast<std::size_t>(onset)] = 1.0;
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double x = std::numbers::pi * (static_cast<double>(n) - onset - delay);
        ir[n] += amplitude * (std::abs(x) < 1e-12 ? 1.0 : std::sin(x) / x);
    }
    return ir;
}

/// The first number in `text` after `before`, which must be there.
double number_after(const std::string& text, const std::string& before) {
    const std::size_t at = text.find(before);
    EXPECT_NE(at, std::string::npos) << before << "\n" << text;
    if (at == std::string::npos)
        return std::nan("");
    std::smatch match;
    const std::string rest = text.substr(at + before.size());
    EXPECT_TRUE(std::regex_search(rest, match, std::regex(R"([-+]?[0-9]+(\.[0-9]+)?)"))) << before;
    return std::stod(match.str());
}

/// The first position's reflection-free zone: its time in ms and its level under the direct sound in dB.
std::pair<double, double> reflection_free_zone(const std::string& report) {
    const std::string section = report.substr(report.find("## Reflection-free zone"));
    const std::string line = section.substr(section.find("\n- "));
    return {number_after(line, ": "), number_after(line, " ms, ")};
}

/// The strongest row of the reflections table, "| 4.20 | 1.44 | +0.50 |": its delay in ms and its level.
std::pair<double, double> strongest_reflection(const std::string& report) {
    std::smatch match;
    const std::regex row(R"(\| Level \|\n\|---\|---\|---\|\n\| ([0-9.]+) \| [0-9.]+ \| ([-+][0-9.]+) \|)");
    if (!std::regex_search(report, match, row)) {
        ADD_FAILURE() << report;
        return {};
    }
    return {std::stod(match[1].str()), std::stod(match[2].str())};
}

/// The cells of the row of the mean table for a band, as "| 500 Hz | 6.02 | 6.01 | 5.99 |".
std::vector<double> mean_row(const std::string& report, std::string_view band) {
    const std::size_t at = report.find(sformat("\n| {} |", band));
    EXPECT_NE(at, std::string::npos) << band;
    std::vector<double> cells;
    const std::size_t cells_at = at + band.size() + 4; // from the bar after the band
    const std::string row = report.substr(cells_at, report.find('\n', cells_at) - cells_at);
    const std::regex cell(R"(\| ([0-9.]+) )");
    for (std::sregex_iterator it(row.begin(), row.end(), cell), end; it != end; ++it)
        cells.push_back(std::stod((*it)[1].str()));
    return cells;
}

/// A room position that the measurement tools import into and the curve tools analyse, each with its own slice.
struct RoomRoad : testing::Test, MeasurementRig {
    RoomRoad() : MeasurementRig(engine::fixtures::room({engine::fixtures::pulse(100)})) {}

    /// The answer of the import of one file into the position, ok or refused.
    std::string import(std::string_view name, const dsp::Signal& samples, std::uint32_t rate, std::uint16_t bits = 32) {
        EXPECT_TRUE(io::write_wav_file(folder / name, samples, {rate, 1, bits}));
        const std::string arguments =
            sformat(R"({{"driver": 1, "files": {}}})", Json(Json::Array{(folder / name).string()}).text());
        const Result<std::string> answer = call_unchecked("import_measurements", json(arguments));
        return answer ? *answer : answer.error();
    }

    /// The room analysis as the curve tools report it; a refusal fails the test.
    std::string room_analysis() {
        constexpr std::string_view arguments = R"({"time": "t30"})";
        const Reply reply = call_in(curve_tools(), curve_slice(*this), "get_room_analysis", arguments);
        if (!reply)
            report_unexpected_reply("get_room_analysis", arguments, "refused: " + reply.error());
        return reply.value_or("");
    }

    TemporaryFolder folder;
};

TEST_F(RoomRoad, SignalsOfKnownAnswersFromImportToAnalysis) {
    struct Row {
        std::string name;
        dsp::Signal samples;
        std::uint32_t rate;
        std::vector<std::string> in_import;
        std::vector<std::string> in_report; ///< None when the import is refused.
        std::function<void(const std::string&)> check = {};
    };
    dsp::Signal dc = noise_decay(0.5, 2.0, -70.0, 48000);
    for (double& sample : dc)
        sample += 0.1; // -20 dB under the peak
    dsp::Signal clipped = noise_decay(0.5, 2.0, -70.0, 48000);
    for (std::size_t i = 480; i < 490; ++i)
        clipped[i] = 1.0;
    dsp::Signal int_clipped = clipped;
    for (double& sample : int_clipped)
        sample = std::clamp(sample * 4.0, -1.0, 1.0);
    dsp::Signal over_long(30 * 48000 + 1);
    over_long[480] = 1.0;
    // Past full scale, but with no flat top; and a clipped capture brought down 6 dB after it was clipped.
    dsp::Signal loud_float = noise_decay(0.5, 2.0, -70.0, 48000);
    for (double& sample : loud_float)
        sample *= 4.0;
    dsp::Signal scaled_clipped = clipped;
    for (double& sample : scaled_clipped)
        sample *= 0.5;
    // A 2nd-order Butterworth low-pass (its closed-form impulse response) at full scale. At 100 Hz and 48 kHz its broad
    // top holds several samples within 8 codes of it, but no two within one; at 20 Hz and 96 kHz, 13 within one.
    const auto low_pass = [](double corner_hz, std::uint32_t fs) {
        dsp::Signal samples(fs);
        const double w0 = 2.0 * std::numbers::pi * corner_hz;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / fs;
            samples[n] = std::exp(-w0 * t / std::numbers::sqrt2) * std::sin(w0 * t / std::numbers::sqrt2);
        }
        const double top = std::ranges::max(samples);
        for (double& sample : samples)
            sample /= top;
        return samples;
    };

    // A copy 1.09 ms after the direct sound, at its level: the reflection-free zone ends there.
    const auto copy_row = [](std::string name, double level_db) {
        return Row{std::move(name),
                   direct_and_copy(105.0, level_db, hall_rate),
                   hall_rate,
                   {"→ on axis"},
                   {},
                   [level_db](const std::string& r) {
                       const auto [time_ms, under_db] = reflection_free_zone(r);
                       EXPECT_NEAR(time_ms, 1000.0 * 105.0 / hall_rate, 0.02);
                       EXPECT_NEAR(under_db, -level_db, 1.0);
                   }};
    };
    const std::vector<Row> rows{
        {"hall.wav",
         noise_decay(6.0, 10.0, -90.0, hall_rate),
         hall_rate,
         {"→ on axis"},
         {},
         [](const std::string& r) {
             for (const std::string_view band : {"500 Hz", "1 kHz"}) {
                 const std::vector<double> cells = mean_row(r, band);
                 ASSERT_EQ(cells.size(), 3U) << band;
                 // A single exponential decay: its Schroeder curve is one straight line from its top, so its first
                 // 10 dB give the T60 too. Read on 1 s of the decay alone, one draw's EDT scatters by about 3 % at
                 // 500 Hz (ten draws of this noise: 5.61 to 6.26 s, this one the lowest), where the whole response's
                 // cut at 2 s read it 18 % low.
                 EXPECT_NEAR(cells[0] / 6.0, 1.0, 0.08) << band << " EDT";
                 EXPECT_NEAR(cells[1] / 6.0, 1.0, 0.03) << band << " T20";
                 EXPECT_NEAR(cells[2] / 6.0, 1.0, 0.03) << band << " T30";
             }
         }},
        copy_row("copy_3.wav", -3.0),
        copy_row("copy_09.wav", -0.9),
        {"half.wav",
         direct_and_copy(201.5, -6.02, 48000),
         48000,
         {"→ on axis"},
         {},
         [](const std::string& r) {
             const auto [delay_ms, level] = strongest_reflection(r);
             EXPECT_NEAR(delay_ms, 1000.0 * 201.5 / 48000, 0.01);
             EXPECT_NEAR(level, 0.50, 0.05);
         }},
        {"noise.wav", noise_decay(0.5, 2.0, -70.0, 48000), 48000, {"→ on axis"}, {"## Room modes", "None found."}},
        {"short.wav",
         noise_decay(0.8, 0.3, -200.0, 48000),
         48000,
         {"→ on axis"},
         {"the response ends before the decay reaches -37 dB"}},
        {"silent.wav", dsp::Signal(48000), 48000, {"silent.wav: silent: every sample is zero"}, {}},
        {"long.wav",
         over_long,
         48000,
         {"long.wav: 30.0 s long (1440001 samples), while a room position keeps at most 30 s (1440000 samples)"},
         {}},
        {"int_clipped.wav",
         int_clipped,
         48000,
         {"int_clipped.wav: clipped: 10 samples in a row at full scale from 10.0 ms; measure again with less level"},
         {}},
        {"float_clipped.wav",
         clipped,
         48000,
         {"float_clipped.wav: clipped: 10 samples in a row at full scale from 10.0 ms; measure again with less level"},
         {}},
        {"float_scaled_clipped.wav",
         scaled_clipped,
         48000,
         {"float_scaled_clipped.wav: clipped: 10 samples in a row flat at its peak, -6.0 dB re full scale, from 10.0 "
          "ms; measure again with less level where it was clipped, before it was scaled (its top stands under full "
          "scale: the interface's input or a program that processed it cut it)"},
         {}},
        {"int_low_pass.wav", low_pass(100.0, 48000), 48000, {"→ on axis"}, {}},
        {"int_low_pass_20.wav", low_pass(20.0, hall_rate), hall_rate, {"→ on axis"}, {}},
        {"loud_float.wav", loud_float, 48000, {"→ on axis"}, {}},
        {"dc.wav", dc, 48000, {"dc.wav: a DC offset 20.8 dB under the main peak, removed"}, {"None found."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = import(row.name, row.samples, row.rate, row.name.starts_with("int_") ? 16 : 32);
        for (const std::string& text : row.in_import)
            EXPECT_THAT(answer, HasSubstr(text));
        if (answer.starts_with("Nothing imported"))
            continue;
        EXPECT_EQ(project.speakers[0].measurements[0].raw_spk_ir.size(), row.samples.size()) << "kept whole";
        const std::string report = room_analysis();
        for (const std::string& text : row.in_report)
            EXPECT_THAT(report, HasSubstr(text));
        if (row.check)
            row.check(report);
    }
}

} // namespace
} // namespace korvel::agent
