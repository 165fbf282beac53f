#include "acoustics/splice/matching.h"

#include "acoustics/splice/far_field.h"
#include "dsp/signal/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::acoustics {
namespace {

dsp::ResponseCurve flat(std::initializer_list<std::pair<double, double>> points) {
    dsp::ResponseCurve out;
    for (const auto& [f, magnitude] : points)
        out.push_back({f, magnitude, 0.0});
    return out;
}

TEST(SpliceMatching, MedianLevelOffsetOverABand) {
    const auto first = flat({{10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}});
    const auto second = flat({{10, 100}, {20, 1}, {30, 10}, {40, 2}, {50, 1e3}, {60, 5}});
    // 20 to 50 Hz: 0, 20, 6.02 and 60 dB; the mean of the middle two.
    EXPECT_NEAR(*median_level_offset(first, second, 20, 50), (20.0 * std::log10(2.0) + 20.0) / 2.0, 1e-12);
    EXPECT_FALSE(median_level_offset(first, second, 20, 40)) << "three values";
    EXPECT_NEAR(*median_level_offset(first, second, 10, 50), 20.0, 1e-12) << "five values";
}

project::SpliceProject with_far_field_limits(std::optional<double> boundary_mm) {
    project::SpliceProject splice;
    splice.far_field_window_start_ms = 0.0;
    splice.far_field_window_stop_ms = 12.0;
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 1000};
    splice.far_field_boundary_mm = boundary_mm;
    return splice;
}

/// 10 ms of window after the peak leave 100 Hz; a boundary 1 m away at 1 m returns its reflection after 3.6 ms.
TEST(SpliceMatching, TheValidBlendRange) {
    std::vector<double> ir(960);
    ir[96] = 1.0; // 2 ms at 48 kHz
    EXPECT_EQ(valid_blend_range(with_far_field_limits(std::nullopt), ir, 48'000), std::pair(100.0, 1000.0));
    const auto [low, high] = valid_blend_range(with_far_field_limits(1000.0), ir, 48'000);
    EXPECT_NEAR(low, 1000.0 / ((std::sqrt(5.0) - 1.0) * 1000.0 / 343.0), 1e-9);
    EXPECT_NEAR(low, 277.0, 0.5);
    EXPECT_EQ(high, 1000.0) << "no element has an area";

    project::SpliceProject with_cone = with_far_field_limits(std::nullopt);
    project::NearFieldElement cone;
    cone.sd_cm2 = 300;
    cone.position = project::OnFace{};
    cone.working_capture = Samples{1.0};
    with_cone.elements.push_back(cone);
    EXPECT_NEAR(valid_blend_range(with_cone, ir, 48'000).second,
                1.5 * 343.0 / (2.0 * std::numbers::pi * std::sqrt(300e-4 / std::numbers::pi)), 1e-9);
}

/// An element heard 1 ms after the reference is advanced by 1 ms from wherever the reference itself was moved.
TEST(SpliceMatching, AutoSyncKeepsTheReferencesOwnOffset) {
    project::SpliceProject splice;
    for (const std::size_t at : {2400u, 2448u, 2400u}) {
        std::vector<double> ir(9600);
        ir[at] = 1.0;
        project::NearFieldElement element;
        element.raw_ir = Samples(std::move(ir));
        element.sample_rate = 48'000;
        splice.elements.push_back(element);
    }
    splice.elements[0].manual_sync_offset_ms = 0.5;
    splice.elements[2].sample_rate = 44'100;
    splice.elements[2].manual_sync_offset_ms = 7.0;
    auto_sync_elements(splice, 300.0);
    EXPECT_EQ(splice.elements[0].manual_sync_offset_ms, 0.5);
    EXPECT_NEAR(splice.elements[1].manual_sync_offset_ms, 0.5 - 1.0, 0.05);
    EXPECT_EQ(splice.elements[2].manual_sync_offset_ms, 7.0) << "another rate";
}

/// The transition band kept inside the allowed range, its stop at least 1 % above its start.
TEST(SpliceMatching, TheTransitionBandWithinItsRange) {
    project::SpliceProject splice;
    const struct {
        double start, stop, low, high, band_start, band_stop;
    } cases[] = {
        {200, 300, 50, 180, 180, 181.8},
        {60, 59, 5, 1000, 60, 60.6},
        {60, 150, 100, 100, 100, 101},
        {80, 120, 5, 1000, 80, 120},
    };
    for (const auto& c : cases) {
        splice.transition_start_hz = c.start;
        splice.transition_stop_hz = c.stop;
        const auto [start, stop] = clamped_transition_band(splice, {c.low, c.high});
        EXPECT_DOUBLE_EQ(start, c.band_start) << c.start;
        EXPECT_NEAR(stop, c.band_stop, 1e-9) << c.start;
    }
    std::vector<double> ir(960);
    ir[96] = 1.0;
    splice.far_field_window_stop_ms = 12.0;
    splice.blend_range_unlocked = true;
    EXPECT_EQ(allowed_blend_range(splice, ir, 48'000), std::pair(5.0, 1000.0));
    splice.blend_range_unlocked = false;
    EXPECT_EQ(allowed_blend_range(splice, ir, 48'000), std::pair(100.0, 1000.0));
}

dsp::Signal impulse_at(std::size_t at, double value = 1.0) {
    dsp::Signal out(4800);
    out[at] = value;
    return out;
}

/// The prediction an impulse at 10 samples, the far field the same impulse moved: the offset is the move, one sample
/// early reading as -1 sample rather than 131,071.
TEST(SpliceMatching, AutoTimeOffsetFollowsTheLag) {
    const double fs = 48'000;
    const auto prediction = dsp::ir_to_frequency_response(impulse_at(10), fs, far_field_length);
    EXPECT_NEAR(*auto_time_offset(prediction, impulse_at(154), std::nullopt, 0, 20, 60, 150, fs), 3.0, 1e-9);
    EXPECT_NEAR(*auto_time_offset(prediction, impulse_at(9), std::nullopt, 0, 20, 60, 150, fs), -1000.0 / fs, 1e-9);
    EXPECT_FALSE(auto_time_offset(prediction, impulse_at(154), std::nullopt, 5, 5, 60, 150, fs));
    EXPECT_FALSE(auto_time_offset(prediction, impulse_at(154), std::nullopt, 0, 20, 60, 150, 0));
}

} // namespace
} // namespace korvel::acoustics
