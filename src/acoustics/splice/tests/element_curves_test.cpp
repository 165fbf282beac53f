#include "acoustics/splice/element_curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::acoustics {
namespace {

project::NearFieldElement capture_at(std::size_t delay, std::size_t length, project::NearFieldElementKind kind) {
    std::vector<double> samples(length);
    samples[delay] = 1.0;
    project::NearFieldElement element;
    element.kind = kind;
    element.label = "Element";
    element.sd_cm2 = 300;
    element.mic_distance_mm = 5;
    element.working_capture = Samples(std::move(samples));
    element.sample_rate = 48'000;
    return element;
}

/// A capture longer than 65,536 samples sets the transform of all: the same delayed pulse, once short and once long,
/// adds up coherently at every bin.
TEST(NearFieldCurves, CapturesOfEveryLengthAddUpBinByBin) {
    using enum project::NearFieldElementKind;
    const std::vector elements{capture_at(100, 1000, Driver), capture_at(100, 70'000, Driver)};
    const auto both = combined_near_field_magnitude(elements);
    const auto long_one = combined_near_field_magnitude(std::span(&elements[1], 1));
    ASSERT_TRUE(both && long_one);
    ASSERT_EQ(both->size(), long_one->size());
    EXPECT_NEAR((*both)[1].freq_hz, 48'000.0 / 131'072, 1e-9);
    for (std::size_t k = 1; k < both->size(); k += 997)
        EXPECT_NEAR((*both)[k].value, 2.0 * (*long_one)[k].value, 1e-9 * (*long_one)[k].value) << k;

    EXPECT_FALSE(combined_near_field_magnitude(std::vector{project::NearFieldElement{}}));

    project::SpliceProject drivers_only;
    drivers_only.elements = elements;
    EXPECT_FALSE(driver_to_port_level_difference(drivers_only));
    drivers_only.elements[1].kind = Vent;
    EXPECT_NEAR(*driver_to_port_level_difference(drivers_only), 0.0, 1e-3);
}

/// The changed bins are those where the separation took out more than it left; nothing changed, no flags at all.
TEST(NearFieldCurves, ChangeFlags) {
    using enum project::NearFieldElementKind;
    const auto stored = capture_at(100, 1000, Driver);
    EXPECT_TRUE(separation_change_flags(std::array{ElementPair{&stored, &stored}}).empty());
    auto separated = stored;
    std::vector<double> quieter = stored.working_capture.to_vector();
    quieter[100] = 0.1; // 20 dB taken out everywhere
    separated.working_capture = Samples(std::move(quieter));
    const auto flags = separation_change_flags(std::array{ElementPair{&stored, &separated}});
    ASSERT_EQ(flags.size(), 32'769u);
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(std::all_of(flags.begin() + 1, flags.end(), [](bool f) { return f; }));
    const auto curve = element_curve(stored, separated);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->label, "Element");
    EXPECT_EQ(curve->changed, flags);
}

/// A short capture among long ones is transformed at their length: padded with zeros to theirs, it flags the same bins.
TEST(NearFieldCurves, ChangeFlagsOfCapturesOfMixedLengths) {
    using enum project::NearFieldElementKind;
    const auto with_pulse = [](std::size_t length, double gain) {
        auto element = capture_at(100, length, Driver);
        std::vector<double> samples = element.working_capture.to_vector();
        samples[100] = gain;
        element.working_capture = Samples(std::move(samples));
        return element;
    };
    // The short one loses 20 dB to the separation; the long one, at half its level, is left as it was.
    const auto short_stored = with_pulse(1000, 1.0), short_separated = with_pulse(1000, 0.1);
    const auto padded_stored = with_pulse(70'000, 1.0), padded_separated = with_pulse(70'000, 0.1);
    const auto long_one = with_pulse(70'000, 0.5);
    const auto mixed = separation_change_flags(
        std::array{ElementPair{&short_stored, &short_separated}, ElementPair{&long_one, &long_one}});
    const auto padded = separation_change_flags(
        std::array{ElementPair{&padded_stored, &padded_separated}, ElementPair{&long_one, &long_one}});
    ASSERT_FALSE(padded.empty());
    EXPECT_EQ(mixed, padded);
}

TEST(NearFieldCurves, SixthOctaveSmoothingAtTheEnds) {
    const std::vector<dsp::Complex> values{3.0, 1.0, 2.0, 4.0};
    const auto smoothed = smoothed_power_sixth_octave(values);
    ASSERT_EQ(smoothed.size(), 4u);
    EXPECT_EQ(smoothed[0], 1.0) << "bin 1 alone";
    EXPECT_EQ(smoothed[3], (4.0 + 16.0) / 2.0) << "bins 2 and 3, cut at the last";
}

} // namespace
} // namespace korvel::acoustics
