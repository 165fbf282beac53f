#include "dsp/design/correction_stages.h"

#include "base/parallel.h"
#include "dsp/design/iir_set.h"
#include "dsp/design/polarity.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/biquad.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel::dsp::design_fixtures {
namespace {

CorrectionInput input_for(const COR& cor, SignalView impulse, std::size_t n_taps = 4096) {
    return {.cor = cor, .impulse_response = impulse, .n_taps = n_taps, .fs = fs, .fft_len = 32768};
}

CorrectionStages corrections(const COR& cor, SignalView impulse, std::size_t n_taps = 4096) {
    return design_driver_corrections(input_for(cor, impulse, n_taps), {});
}

/// The level of a FIR at 1 kHz over that at 10 kHz.
double midrange_db(SignalView taps) {
    return level_db_at(taps, 1000.0) - level_db_at(taps, 10000.0);
}

TEST(MagnitudeCorrection, FlattensAPeakAtAnyLength) {
    const Signal impulse = impulse_through({peak(1000.0, 6.0, 1.0)});
    for (const std::size_t n_taps : {4096UZ, 65536UZ}) {
        const MagnitudeStage stage = corrections({}, impulse, n_taps).magnitude;
        ASSERT_EQ(stage.taps.size(), n_taps);
        EXPECT_EQ(first_peak_index(stage.taps), n_taps / 2 - 1);
        for (const double freq_hz : semitones(100.0, 10000.0)) {
            EXPECT_NEAR(level_db_at(impulse, freq_hz) + level_db_at(stage.taps, freq_hz), stage.overlay[0].value, 0.15);
        }
    }
}

TEST(MagnitudeCorrection, ActsByItsStrengthAndOnlyWithinItsBand) {
    const Signal impulse = impulse_through({peak(1000.0, 6.0, 2.0), peak(100.0, 6.0, 2.0)});
    const Signal taps = corrections({.strength = 0.5, .f_min = 400.0, .f_max = 12000.0}, impulse).magnitude.taps;
    EXPECT_NEAR(midrange_db(taps), -3.0, 0.15);
    EXPECT_NEAR(level_db_at(taps, 100.0), 0.0, 0.01);

    const Signal gain = corrections({.strength = 0.0, .gain = 6.0, .f_max = 8000.0}, impulse).magnitude.taps;
    EXPECT_NEAR(level_db_at(gain, 7900.0), 6.0, 0.01);
    EXPECT_NEAR(std::abs(response_at(gain, 8000.0 * std::exp2(0.125))), (1.0 + db_to_amplitude(6.0)) / 2.0, 0.001);
    EXPECT_NEAR(level_db_at(gain, 9600.0), 0.0, 0.01);
}

TEST(MagnitudeCorrection, TheTargetsPassesActInFullButItsPeaksByTheStrength) {
    COR cor{.strength = 0.5};
    cor.target_curve_config.filters = {high_pass(FilterType::LinkwitzRiley, 200.0, 4), peak(1000.0, 6.0, 2.0)};
    const Signal taps = corrections(cor, impulse_through({}), 16384).magnitude.taps;
    EXPECT_NEAR(level_db_at(taps, 200.0), -6.0, 0.2);
    EXPECT_NEAR(midrange_db(taps), 3.0, 0.1);
}

TEST(MagnitudeCorrection, TheLegacyTuningOnlyCutsAndByAtMostItsRange) {
    const COR cor{.db_range = 4.0};
    const Signal impulse = impulse_through({peak(1000.0, 9.0, 1.0)});
    CorrectionInput input = input_for(cor, impulse);
    input.legacy_tuning = true;
    const MagnitudeStage stage = design_driver_corrections(input, {}).magnitude;
    EXPECT_NEAR(level_db_at(stage.taps, 1000.0), -4.0, 0.05);
    EXPECT_NEAR(level_db_at(stage.taps, 10000.0), 0.0, 0.01);
    EXPECT_TRUE(stage.overlay.empty());
}

/// A cookbook low- or high-pass section.
SecondOrderSection pass_section(bool high, double freq_hz, double q) {
    const double w = 2.0 * std::numbers::pi * freq_hz / fs;
    const double cos_w = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double outer = (high ? 1.0 + cos_w : 1.0 - cos_w) / 2.0;
    return normalized({outer, high ? -2.0 * outer : 2.0 * outer, outer, 1.0 + alpha, -2.0 * cos_w, 1.0 - alpha});
}

/// A woofer at -9 dB that rolls off below 55 Hz and above 6 kHz, with a bump at 900 Hz and a peak at 4.2 kHz.
Signal rolling_off_woofer() {
    Signal pulse(8192, 0.0);
    pulse[0] = db_to_amplitude(-9.0);
    return sosfilt(pulse, Cascade{pass_section(true, 55.0, 0.8), peaking_biquad(900.0, 3.0, 1.5, fs),
                                  peaking_biquad(4200.0, 6.0, 4.0, fs), pass_section(false, 6000.0, 0.7)});
}

// The level that the response is brought to is its mean in dB over the band's bins, which lie evenly in frequency:
// a roll-off inside the band lowers it, unless the band or a pass of the target leaves the roll-off out. The levels
// are those of the same woofer through scipy.
TEST(MagnitudeCorrection, TheLevelIsTheMeanOverTheBandWhereTheTargetPasses) {
    const Signal woofer = rolling_off_woofer();
    COR keeps_roll_off;
    keeps_roll_off.target_curve_config.filters = {low_pass(FilterType::Butterworth, 6000.0, 2)};
    struct Case {
        const char* name;
        COR cor;
        double level_db;
    };
    const Case cases[] = {
        {"flat over the audio band", {}, -21.55},
        {"flat up to the crossover", {.f_max = 2000.0}, -7.98},
        {"target that keeps the roll-off", keeps_roll_off, -7.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MagnitudeStage stage = corrections(c.cor, woofer, 16384).magnitude;
        ASSERT_FALSE(stage.overlay.empty());
        EXPECT_NEAR(stage.overlay.front().value, c.level_db, 0.01);
        for (const double freq_hz : {300.0, 1000.0}) {
            EXPECT_NEAR(level_db_at(woofer, freq_hz) + level_db_at(stage.taps, freq_hz), c.level_db, 0.1) << freq_hz;
        }
    }
}

TEST(CorrectionStages, EachSeesTheStagesBeforeIt) {
    const Signal impulse = impulse_through({});
    const Cascade boost = evaluate_iir_filters(peak(1000.0, 6.0, 1.0), fs);
    COR cor;
    CorrectionInput input = input_for(cor, impulse);
    input.sections = boost;
    EXPECT_NEAR(midrange_db(design_global_corrections(input, {}).magnitude.taps), -6.0, 0.15);
    cor.calculation_order = {Stage::Magnitude, Stage::Iir, Stage::Phase};
    EXPECT_NEAR(midrange_db(design_global_corrections(input, {}).magnitude.taps), 0.0, 0.01);

    cor = {.phase_enabled = true,
           .calculation_order = {{Stage::Phase, Stage::Iir, Stage::Magnitude}},
           .phase_n_taps = 512};
    input.response_provider = [&](CascadeView sections, SignalView fir) {
        EXPECT_EQ(sections.size(), 1);
        EXPECT_EQ(fir.size(), 512);
        return magnitude_spectrum(impulse_through({peak(1000.0, -3.0, 1.0)}), fs, 32768);
    };
    EXPECT_NEAR(midrange_db(design_driver_corrections(input, {}).magnitude.taps), 3.0, 0.15);
}

TEST(CorrectionStages, WhatIsOffOrCannotBeDesignedIsEmpty) {
    const COR cor{.phase_enabled = true, .phase_amount = 0.0};
    const Signal impulse = impulse_through({});
    EXPECT_TRUE(design_driver_corrections(input_for(cor, impulse), {.correction_on = false}).magnitude.taps.empty());
    EXPECT_FALSE(corrections(cor, impulse).phase.status);
    EXPECT_TRUE(design_global_corrections(input_for(cor, impulse), {}).phase.status);
    EXPECT_TRUE(corrections({.mag_enabled = false, .phase_enabled = true}, {}).phase.taps.empty());
}

constexpr PhaseCorrectionParams whole_band{.fft_len = 32768, .smoothing_octaves = 1.0 / 12, .n_taps = 4095};

/// The phase in degrees that a correction leaves, without the delays of the two peaks.
double residual_deg(SignalView impulse, SignalView taps, double freq_hz) {
    return degrees_per_radian * std::arg(response_at(impulse, freq_hz, last_peak_index(impulse)) *
                                         response_at(taps, freq_hz, taps.size() / 2));
}

TEST(PhaseCorrection, UndoesAnAllPassEvenWhenLongerThanTheTransform) {
    const Signal impulse = impulse_through({all_pass(2000.0)}, 50);
    for (const std::size_t n_taps : {4095UZ, 65535UZ}) {
        PhaseCorrectionParams params = whole_band;
        params.n_taps = n_taps;
        const PhaseCorrectionDesign design = design_phase_correction(impulse, params, {{}, 2.0}, {}, fs, nullptr);
        EXPECT_EQ(design.status, PhaseCorrectionStatus(PhaseCorrectionApplied{false, 0.0, 20000.0}));
        EXPECT_TRUE(design.error_ranges.empty());
        EXPECT_DOUBLE_EQ(design.latency_s, static_cast<double>(n_taps / 2) / fs);
        for (const double freq_hz : semitones(200.0, 10000.0)) {
            EXPECT_NEAR(residual_deg(impulse, design.taps, freq_hz), 0.0, 5.0) << freq_hz;
        }
    }
}

TEST(PhaseCorrection, AimsAtItsTargetAndOffset) {
    const TargetCurveConfig target{.points = {{20.0, 40.0}, {20000.0, -20.0}}};
    PhaseCorrectionParams params = whole_band;
    params.offset_deg = 10.0;
    const Signal impulse = impulse_through({}, 30);
    const PhaseCorrectionDesign design = design_phase_correction(impulse, params, {}, {}, fs, &target);
    EXPECT_NEAR(residual_deg(impulse, design.taps, 2000.0), 10.0, 0.5);
    ASSERT_FALSE(design.excess_phase_points.empty());
    EXPECT_NEAR(design.excess_phase_points.back().value, 0.0, 1e-6);
}

TEST(PhaseCorrection, KeepsThePolarityOfAnInvertedDriver) {
    const Signal inverted = impulse_through({}, 30, -1.0);
    const auto centre_tap = [&](std::optional<bool> polarity) {
        return design_phase_correction(inverted, whole_band, {}, polarity, fs, nullptr).taps[2047];
    };
    EXPECT_NEAR(centre_tap(std::nullopt), 1.0, 1e-6);
    EXPECT_NEAR(centre_tap(false), -1.0, 1e-6);
}

TEST(PhaseCorrection, RaisesItsLowEdgeOrGivesUpWhenTheTapsAreTooFew) {
    const Signal impulse = impulse_through({all_pass(60.0), all_pass(3000.0)}, 50);
    PhaseCorrectionParams params = whole_band;
    params.n_taps = 511;
    const auto design = [&](double limit_db) {
        return design_phase_correction(impulse, params, {{}, limit_db}, {}, fs, nullptr);
    };
    const PhaseCorrectionDesign raised = design(1.0);
    const auto applied = std::get<PhaseCorrectionApplied>(raised.status);
    EXPECT_TRUE(applied.raised_low_edge);
    for (const double freq_hz : semitones(20.0, 19000.0)) {
        EXPECT_NEAR(level_db_at(raised.taps, freq_hz), 0.0, 1.001) << freq_hz;
    }
    ASSERT_FALSE(raised.error_ranges.empty());
    EXPECT_LT(raised.error_ranges.back().f_end, 300.0);
    EXPECT_GT(raised.error_ranges.front().group_delay_s, raised.latency_s);
    ThreadPool("single", 1).run([&] { EXPECT_EQ(design(1.0).taps, raised.taps); });

    params.f_max = 200.0;
    const PhaseCorrectionDesign dropped = design(1e-9);
    EXPECT_GT(std::get<PhaseCorrectionSuppressed>(dropped.status).best_deviation_db, 1e-9);
    EXPECT_EQ(dropped.taps, impulse_through({}, 255, 1.0, 511));
}

TEST(Polarity, IgnoresDelayAndMinimumPhase) {
    // Its largest sample has the opposite sign of its first.
    const std::vector band{high_pass(FilterType::Butterworth, 3000.0, 4), low_pass(FilterType::Butterworth, 6000.0, 2),
                           peak(4000.0, 12.0, 3.0)};
    const Signal upright = impulse_through(band, 100);
    const Signal inverted = impulse_through(band, 7, -2.0);
    const Curve reference = magnitude_spectrum(upright, fs, 0);
    EXPECT_FALSE(detect_inverted_polarity(upright, fs, reference, 20.0, 20000.0));
    EXPECT_TRUE(detect_inverted_polarity(inverted, fs, reference, 20.0, 20000.0));
    EXPECT_TRUE(detect_inverted_polarity(Signal{-1.0}, fs, Curve{{0.0, 1.0}}, 0.0, 20000.0));
    EXPECT_TRUE(detect_combined_inverted_polarity(std::vector<SignalView>{upright, {}, inverted}, fs, 20.0, 20000.0));
    EXPECT_FALSE(detect_combined_inverted_polarity({}, fs, 20.0, 20000.0));
}

} // namespace
} // namespace korvel::dsp::design_fixtures
