#include "acoustics/splice/first_reflection.h"

#include "acoustics/splice/matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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

/// A capture cut while it still rings (a far-field response stored short, its direct sound near its start) reads what
/// silence after it would read: its envelope is that of a response silent around it, so that the loud end is not
/// wrapped back over the direct sound. Over cut lengths from 8 to 45 ms, direct sounds 0.3 to 3 ms in, tails 10 to 20
/// dB under the direct sound and three rates, the finding is the same with 100 ms of silence after the capture, within
/// what the band filter's start from rest at the cut leaves (a quarter of a decibel of level, one of prominence). A
/// transform only as long as the stretch read moved 8 events and lost 2, and their prominence by up to 6 dB.
TEST(FirstReflection, ACaptureCutWhileItRingsReadsAsIfSilenceFollowedIt) {
    std::mt19937 draw(11);
    std::normal_distribution<double> noise;
    int cases = 0;
    for (const double rate : {44'100.0, 48'000.0, 96'000.0})
        for (const double cut_ms : {8.0, 10.0, 15.0, 20.0, 30.0, 45.0})
            for (const double direct_at_ms : {0.3, 0.6, 1.0, 3.0})
                for (const double tail_db : {-10.0, -15.0, -20.0}) {
                    const auto at = [&](double ms) { return static_cast<std::size_t>(std::round(ms * rate / 1000.0)); };
                    dsp::Signal cut(at(direct_at_ms + cut_ms));
                    // A room's tail from 1 ms after the direct sound, falling 60 dB in half a second.
                    for (std::size_t i = at(direct_at_ms + 1.0); i < cut.size(); ++i)
                        cut[i] = noise(draw) * std::pow(10.0, (tail_db - 120.0 * static_cast<double>(i) / rate) / 20.0);
                    cut[at(direct_at_ms)] = 1.0;
                    dsp::Signal followed = cut;
                    followed.resize(cut.size() + at(100.0));
                    const dsp::SignalView alone[] = {cut};
                    const dsp::SignalView with_silence[] = {followed};
                    const auto read = detect_first_reflection(alone, rate, {});
                    const auto whole = detect_first_reflection(with_silence, rate, {});
                    SCOPED_TRACE(testing::Message() << rate << " Hz, cut " << cut_ms << " ms, direct sound at "
                                                    << direct_at_ms << " ms, tail " << tail_db << " dB");
                    ASSERT_TRUE(read && whole);
                    ASSERT_EQ(read->found, whole->found);
                    EXPECT_EQ(read->direct_ms, whole->direct_ms);
                    if (!whole->found)
                        continue;
                    EXPECT_EQ(read->delay_ms, whole->delay_ms);
                    EXPECT_NEAR(read->level_db, whole->level_db, 0.25);
                    EXPECT_NEAR(read->prominence_db, whole->prominence_db, 1.0);
                    EXPECT_NEAR(read->probability, whole->probability, 0.02);
                    ++cases;
                }
    EXPECT_GT(cases, 150) << "most draws find an event to compare";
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
