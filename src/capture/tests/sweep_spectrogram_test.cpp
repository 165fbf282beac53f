#include "capture/signal/sweep_spectrogram.h"

#include "base/language.h"
#include "capture/tests/support/distorted_capture.h"
#include "dsp/signal/units.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace korvel::capture {
namespace {

constexpr double fs = 48000.0;

std::shared_ptr<const SweepSpectrogramResult> map_of(const fixtures::DistortedCapture& capture) {
    const std::atomic<bool> cancel = false;
    std::optional<SweepSpectrogramOutcome> outcome = compute_sweep_spectrogram(
        capture.dist_ir, capture.raw_ir, {fs, capture.start_hz, capture.end_hz, capture.duration_s}, cancel);
    EXPECT_TRUE(outcome);
    const auto* result = std::get_if<std::shared_ptr<const SweepSpectrogramResult>>(&*outcome);
    EXPECT_TRUE(result);
    return result ? *result : nullptr;
}

/// The loudest level within three rows of `freq_hz` and two columns of `time_s`: the crest of a track, which a fast
/// sweep crosses in about a column at the top of the map.
double ridge_db(const SweepSpectrogramResult& map, double time_s, double freq_hz) {
    const double first = map.frequencies.front();
    const double last = map.frequencies.back();
    const auto row =
        std::lround(std::log(freq_hz / first) / std::log(last / first) * static_cast<double>(map.rows.rows - 1));
    const auto column = std::lround((time_s - map.time_start) / map.time_step);
    double loudest = -1000.0;
    for (long r = std::max(row - 3, 0L); r <= std::min(row + 3, static_cast<long>(map.rows.rows) - 1); ++r)
        for (long c = std::max(column - 2, 0L); c <= std::min(column + 2, static_cast<long>(map.columns) - 1); ++c)
            loudest = std::max(
                loudest, static_cast<double>(map.level(static_cast<std::size_t>(r), static_cast<std::size_t>(c))));
    return loudest;
}

TEST(SweepSpectrogram, TheSecondHarmonicRunsAtTwiceTheFundamentalAndItsLevelBelowIt) {
    const std::shared_ptr<const SweepSpectrogramResult> map = map_of(fixtures::distorted_capture(5.0));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->rows.rows, 1024U);
    EXPECT_NEAR(map->time_start, -0.1, 1.0 / fs);
    EXPECT_NEAR(map->frequencies.front(), 20.0, 1e-9);
    EXPECT_NEAR(map->frequencies.back(), 0.95 * fs / 2, 1e-6);
    const double rate = std::log(1000.0) / 5.0;
    for (const double time_s : {1.5, 2.5, 3.5}) {
        const double f1_hz = 20.0 * std::exp(rate * time_s);
        const double h1_db = ridge_db(*map, time_s, f1_hz);
        // 0.1 x² holds 0.05 cos 2ωt: H2 lies 20 log10 0.05 = 26.02 dB under H1, away from the sweep's fades.
        EXPECT_NEAR(h1_db - ridge_db(*map, time_s, 2.0 * f1_hz), 26.02, 1.0) << time_s << " s";
        // Off the tracks, half-way between them on a log scale, the map is much quieter.
        EXPECT_LT(ridge_db(*map, time_s, std::sqrt(2.0) * f1_hz), h1_db - 40.0) << time_s << " s";
        EXPECT_LE(h1_db, 0.0);
        EXPECT_GT(h1_db, -6.0);
    }
}

// The capture of a system that is flat over the sweep holds the played sweep's fades in its response: the map rebuilds
// what the microphone heard, the sweep at its full level from the high-pass at 80 Hz to the end of its flat part at
// 10 kHz, whatever the speed at which it sweeps through each band.
void expect_flat_fundamental(const fixtures::DistortedCapture& capture, const SweepSpectrogramResult& map) {
    const double rate = std::log(capture.end_hz / capture.start_hz) / capture.duration_s;
    for (const double freq_hz : {100.0, 160.0, 400.0, 1000.0, 3000.0, 6000.0, 10000.0}) {
        const double time_s = std::log(freq_hz / capture.start_hz) / rate;
        EXPECT_NEAR(ridge_db(map, time_s, freq_hz), 0.0, 1.0) << freq_hz << " Hz, " << capture.duration_s << " s";
    }
}

TEST(SweepSpectrogram, TheFundamentalOfAFlatCaptureIsFlatOverTheSweepsBand) {
    const fixtures::DistortedCapture capture = fixtures::distorted_capture(5.0);
    const std::shared_ptr<const SweepSpectrogramResult> map = map_of(capture);
    ASSERT_TRUE(map);
    expect_flat_fundamental(capture, *map);
}

// A flat system swept from 20 Hz to 20 kHz, y = x + 0.01 x² + 0.001 x³ at 0 dBFS: for x = sin ωt, x² holds 0.005 cos
// 2ωt and x³ holds 0.00025 sin 3ωt beside 0.00075 sin ωt, so that H2 and H3 lie 46.03 and 72.05 dB under the
// fundamental.
TEST(SweepSpectrogram, AFlatSystemReadsItsFundamentalAndHarmonicsAtTheirClosedForms) {
    const fixtures::DistortedCapture capture = fixtures::distorted_capture(
        {.duration_s = 2.0, .start_hz = 20.0, .end_hz = 20000.0, .square = 0.01, .cube = 0.001});
    const std::shared_ptr<const SweepSpectrogramResult> map = map_of(capture);
    ASSERT_TRUE(map);
    const double fundamental = 1.0 + 0.75 * 0.001;
    const double h2_db = 20 * std::log10(0.01 / 2 / fundamental);
    const double h3_db = 20 * std::log10(0.001 / 4 / fundamental);
    const double asked_start_hz = 20.0;
    const double top_hz = 0.7 * fs / 2;
    const double rate = std::log(capture.end_hz / capture.start_hz) / capture.duration_s;
    for (double freq_hz = 1.25 * asked_start_hz; freq_hz <= top_hz; freq_hz *= std::pow(2.0, 1.0 / 3.0)) {
        const double time_s = std::log(freq_hz / capture.start_hz) / rate;
        EXPECT_NEAR(ridge_db(*map, time_s, freq_hz), 0.0, 1.5) << freq_hz << " Hz";
        // The harmonics from an octave above the start, where the fundamental has reached its level.
        if (freq_hz < 2 * asked_start_hz)
            continue;
        if (2 * freq_hz <= top_hz) {
            EXPECT_NEAR(ridge_db(*map, time_s, 2 * freq_hz), h2_db, 0.5) << "H2 of " << freq_hz << " Hz";
        }
        if (3 * freq_hz <= top_hz) {
            EXPECT_NEAR(ridge_db(*map, time_s, 3 * freq_hz), h3_db, 0.5) << "H3 of " << freq_hz << " Hz";
        }
    }
}

// Below the start frequency the sweep was played faded in under a fourth-order high-pass, and the deconvolution
// faded its response in once more: the map takes out the second fade and shows the first, as the microphone heard it.
TEST(SweepSpectrogram, BelowItsStartTheSweepReadsAsItWasPlayed) {
    const fixtures::DistortedCapture capture = fixtures::distorted_capture(2.0);
    const std::shared_ptr<const SweepSpectrogramResult> map = map_of(capture);
    ASSERT_TRUE(map);
    const double asked_start_hz = 80.0; // Where the fade-in from 20 Hz ends, and the high-pass's corner.
    const double rate = std::log(capture.end_hz / capture.start_hz) / capture.duration_s;
    for (const double freq_hz : {40.0, 48.0, 55.0, 65.0, 80.0, 100.0, 140.0}) {
        const double progress = std::min(std::log2(freq_hz / capture.start_hz) / std::log2(asked_start_hz / 20.0), 1.0);
        const double fade = (1.0 - std::cos(std::numbers::pi * progress)) / 2.0;
        const double high_pass = 1.0 / std::sqrt(1.0 + std::pow(asked_start_hz / freq_hz, 8));
        const double time_s = std::log(freq_hz / capture.start_hz) / rate;
        // The band's width lifts the foot of a slope that steep a little.
        EXPECT_NEAR(ridge_db(*map, time_s, freq_hz), 20 * std::log10(fade * high_pass), 2.0) << freq_hz << " Hz";
    }
}

// The played sweep is kept from one map to the next: a map of another sweep must rebuild its own, and a map of the
// first sweep again must be the same as before.
TEST(SweepSpectrogram, EachMapIsOfItsOwnSweepWhenSweepsAlternate) {
    const fixtures::DistortedCapture five_s = fixtures::distorted_capture(5.0);
    const fixtures::DistortedCapture three_s = fixtures::distorted_capture(3.0);
    const std::shared_ptr<const SweepSpectrogramResult> first = map_of(five_s);
    const std::shared_ptr<const SweepSpectrogramResult> other = map_of(three_s);
    const std::shared_ptr<const SweepSpectrogramResult> again = map_of(five_s);
    ASSERT_TRUE(first && other && again);
    expect_flat_fundamental(three_s, *other);
    EXPECT_EQ(again->rows.values, first->rows.values);
    EXPECT_EQ(again->columns, first->columns);
}

TEST(SweepSpectrogram, RefusesASweepItCannotRebuild) {
    const dsp::Signal h{0.0, 1.0, 0.5};
    const std::atomic<bool> cancel = false;
    const double ratio = 2.0 * std::sqrt(2.0);
    struct Case {
        CapturedSweep sweep;
        bool usable;
    };
    const Case cases[] = {
        {{48000, 1000, 1000 * ratio, 1}, true},
        {{48000, 1000, 1000 * ratio * (1 - 1e-12), 1}, false},
        {{999, 10, 400, 1}, false},
        {{768000.5, 100, 20000, 1}, false},
        {{1000, 20, 500, 60}, true},
        {{1000, 20, 500, 60.0001}, false},
        {{1000, 20, 500, 0.0159}, false},
        {{48000, 20, 24001, 1}, false},
        {{48000, 0, 20000, 1}, false},
        {{48000, 20, std::nan(""), 1}, false},
        // Carried on to half the rate at its own pace, it would last over 120 s.
        {{48000, 1, 4, 40}, false},
    };
    const std::string refusal = "The sweep has no usable frequency range.";
    for (const Case& each : cases) {
        const std::optional<SweepSpectrogramOutcome> outcome = compute_sweep_spectrogram({}, h, each.sweep, cancel);
        ASSERT_TRUE(outcome);
        const Phrase* error = std::get_if<Phrase>(&*outcome);
        EXPECT_EQ(error && error->en == refusal, !each.usable)
            << each.sweep.sample_rate << " Hz, " << each.sweep.start_hz << " to " << each.sweep.end_hz << " Hz, "
            << each.sweep.duration_s << " s" << (error ? ": " + error->en : "");
    }
}

TEST(SweepSpectrogram, ASilentResponseIsRefusedAndACancelledOneGivesNothing) {
    const CapturedSweep sweep{48000, 20, 20000, 1};
    const std::atomic<bool> go = false;
    const std::optional<SweepSpectrogramOutcome> silent =
        compute_sweep_spectrogram(dsp::Signal(1000), dsp::Signal(4000), sweep, go);
    ASSERT_TRUE(silent);
    ASSERT_TRUE(std::holds_alternative<Phrase>(*silent));
    EXPECT_EQ(std::get<Phrase>(*silent).fr, "Le balayage reconstruit est silencieux.");

    dsp::Signal h(4000);
    h[2000] = 1.0;
    const std::atomic<bool> stop = true;
    EXPECT_FALSE(compute_sweep_spectrogram({}, h, sweep, stop));
}

TEST(SweepSpectrogram, LevelsAreCorrectedForTheBandAndTheHalfRate) {
    const std::vector<float> magnitudes{0.0f, 1.0f};
    const double q = 10;
    const double rate = 1.2;
    // Far below half the rate, only the band's width and the time the sweep spends in it count.
    const std::vector<float> low = sweep_spectrogram_levels_db(magnitudes, 1000.0, q, 48000.0, rate);
    const double chirp = rate * q * q / (dsp::two_pi * 1000.0);
    EXPECT_FLOAT_EQ(low[0], -600.0f);
    EXPECT_NEAR(low[1], 20 * std::log10(1000.0 / q * std::pow(1 + chirp * chirp, 0.25)), 1e-4);
    // A band centred on half the rate has half its window above it.
    const std::vector<float> top = sweep_spectrogram_levels_db(magnitudes, 24000.0, q, 48000.0, rate);
    const double top_chirp = rate * q * q / (dsp::two_pi * 24000.0);
    EXPECT_NEAR(top[1], 20 * std::log10(24000.0 / q * std::pow(1 + top_chirp * top_chirp, 0.25) / 2), 1e-4);
    for (const double x : {-3.0, -1.0, -0.2, 0.0, 0.5, 2.0, 6.0})
        EXPECT_NEAR(normal_cdf(x), 0.5 * std::erfc(-x / std::sqrt(2.0)), 1.5e-7) << x;
}

} // namespace
} // namespace korvel::capture
