#include "acoustics/splice/first_reflection.h"

#include "acoustics/splice/matching.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::acoustics {
namespace {

constexpr double fs = 48'000.0;

/// An impulse 10 ms in, and a copy 12 dB lower `delay_ms` after it.
dsp::Signal impulse_and_echo(double delay_ms, double at_ms = 10.0) {
    dsp::Signal ir(9600);
    const auto direct = static_cast<std::size_t>(std::round(at_ms * fs / 1000.0));
    ir[direct] = 1.0;
    ir[direct + static_cast<std::size_t>(std::round(delay_ms * fs / 1000.0))] = std::pow(10.0, -12.0 / 20.0);
    return ir;
}

TEST(FirstReflection, AnEchoTwelveDecibelsDown) {
    const dsp::Signal ir = impulse_and_echo(3.0);
    const dsp::SignalView captures[] = {ir, ir};
    const auto found = detect_first_reflection(captures, fs, {});
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->found);
    EXPECT_NEAR(found->delay_ms, 3.0, 0.05);
    EXPECT_NEAR(found->level_db, -12.0, 1.0);
    EXPECT_NEAR(found->direct_ms, 10.0, 0.05);
    EXPECT_EQ(found->agreement, 1.0) << "two identical captures count once, and it shows";
    EXPECT_GT(found->probability, 0.5);

    const double known[] = {3.0};
    const auto explained = detect_first_reflection(captures, fs, known);
    ASSERT_TRUE(explained);
    EXPECT_FALSE(explained->found) << "an event that the geometry explains is not the room's";
    EXPECT_NEAR(explained->direct_ms, 10.0, 0.05);
}

TEST(FirstReflection, NothingToDetect) {
    const dsp::Signal silent(4800);
    const dsp::SignalView none[] = {silent};
    EXPECT_FALSE(detect_first_reflection(none, fs, {}));
    EXPECT_FALSE(detect_first_reflection({}, fs, {}));
    const dsp::Signal ir = impulse_and_echo(3.0);
    const dsp::SignalView one[] = {ir};
    EXPECT_FALSE(detect_first_reflection(one, 0.0, {}));
}

TEST(FirstReflection, Quantiles) {
    EXPECT_EQ(quantile({}, 0.5), 0.0);
    EXPECT_EQ(quantile({3, 1, 2}, 0.5), 2.0);
    EXPECT_EQ(quantile({4, 1, 2, 3}, 0.5), 2.5);
    EXPECT_NEAR(quantile({0, 10}, 0.9), 9.0, 1e-12);
}

/// A source before the middle of a face's lower edge, the microphone before its middle: the path over the edge.
TEST(FirstReflection, EdgeDiffractionDelays) {
    const std::array<mesh::Vec3, 4> corners{{{-0.2, -0.2, 0}, {0.2, -0.2, 0}, {0.2, 0.2, 0}, {-0.2, 0.2, 0}}};
    const mesh::Vec3 source{0, 0, 0};
    const mesh::Vec3 microphone{0, 0, 1};
    const auto delays = edge_diffraction_delays(source, microphone, corners, 1.0);
    for (const double delay : delays)
        EXPECT_NEAR(delay, (0.2 + std::hypot(0.2, 1.0) - 1.0) / 343.0, 1e-9);
}

/// The floor 1 m under a microphone 2 m away returns the sound 2.4152 ms late, which bounds the far field's window to
/// 414 Hz and up.
TEST(FirstReflection, TheNearestSurfaceBoundsTheBlend) {
    project::SpliceProject splice;
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 2000};
    splice.far_field_boundary_mm = 1000;
    splice.far_field_window_stop_ms = 50;
    dsp::Signal ir(4800);
    ir[0] = 1.0;
    const double delay_ms = (std::sqrt(4.0 * 1000.0 * 1000.0 + 2000.0 * 2000.0) - 2000.0) / 343.0;
    EXPECT_NEAR(delay_ms, 2.4152, 1e-4);
    EXPECT_NEAR(valid_blend_range(splice, ir, fs).first, 1000.0 / delay_ms, 1e-9);
    EXPECT_NEAR(valid_blend_range(splice, ir, fs).first, 414.0, 0.1);
}

} // namespace
} // namespace korvel::acoustics
