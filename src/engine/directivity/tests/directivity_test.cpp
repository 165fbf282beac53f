#include "dsp/signal/spectrum.h"
#include "engine/directivity/revised_power.h"
#include "engine/directivity/spatial_average.h"
#include "engine/driver/tests/support/measured_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

namespace korvel::engine {
namespace {

using namespace fixtures;

/// The magnitude at an angle from the axis, in degrees.
using Pattern = std::function<double(int)>;

double cosine(int angle_deg) {
    return std::abs(std::cos(angle_deg * dsp::radians_per_degree));
}

VirtualDriver orbits(const Pattern& pattern, int step_deg, bool with_vertical = true) {
    VirtualDriver source;
    for (int angle = -180; angle <= 180; angle += step_deg) {
        const project::SharedCurve curve{{100.0, pattern(std::abs(angle))}, {1000.0, pattern(std::abs(angle))}};
        source.push_back({{angle, 0}, curve});
        if (with_vertical)
            source.push_back({{0, angle}, curve});
    }
    return source;
}

TEST(Cta2034, OmnidirectionalAndCosineSources) {
    EXPECT_NEAR(value_at(directivity_index(orbits([](int) { return 0.5; }, 10)), 500.0), 0.0, 1e-12);

    const VirtualDriver dipole = orbits(cosine, 10);
    EXPECT_NEAR(db_at(*listening_window(dipole), 500.0), -0.433, 1e-3);
    EXPECT_NEAR(db_at(sound_power(dipole), 500.0), -4.416, 1e-3);
    EXPECT_NEAR(value_at(directivity_index(dipole), 500.0), 3.983, 1e-3);

    const std::array bounce_powers{0.73995, 0.41667, 0.88652, 0.27943, 1.0 / 3};
    const EarlyReflectionBounces bounces = early_reflection_bounces(dipole);
    for (std::size_t i = 0; i < bounces.size(); ++i)
        EXPECT_NEAR(std::pow(value_at(*bounces[i], 500.0), 2), bounce_powers[i], 1e-4) << i;
    EXPECT_NEAR(db_at(*early_reflections(dipole), 500.0), -2.748, 1e-3);
    EXPECT_NEAR(value_at(*early_reflections_di(dipole), 500.0), 2.315, 2e-3);
    EXPECT_NEAR(db_at(*weighted_in_room_response(dipole, pir_weights), 500.0), -2.997, 2e-3);
}

TEST(Cta2034, SoundPowerWeightsFollowTheSpacing) {
    const auto share_of = [](int angle_deg, int step_deg, bool with_vertical) {
        const VirtualDriver source = orbits([=](int angle) { return angle == angle_deg; }, step_deg, with_vertical);
        return std::pow(value_at(sound_power(source), 500.0), 2);
    };
    // The standard's table gives each of its 70 directions a share; four lie at 40 degrees.
    for (const bool with_vertical : {true, false}) {
        EXPECT_NEAR(share_of(0, 10, with_vertical) / share_of(40, 10, with_vertical), 0.000604486 / (4 * 0.014989611),
                    1e-8);
    }
    EXPECT_NEAR(share_of(180, 5, true) / share_of(120, 5, true), 0.000151456 / (4 * 0.009643288), 1e-9);
    EXPECT_NEAR(share_of(0, 15, true) / share_of(90, 15, true),
                std::asin(0.01703709) / (4 * (dsp::pi - 2 * std::asin(0.98296291))), 1e-7);
}

TEST(Cta2034, SparseSourcesGiveWhatTheyCan) {
    const auto flat = [](double magnitude) { return project::SharedCurve{{100.0, magnitude}}; };
    VirtualDriver source{{{0, 0}, flat(1.0)}};
    EXPECT_EQ(directivity_index(source), (dsp::Curve{{100.0, 0.0}}));

    source.push_back({{360, 0}, flat(9.0)}); // On axis again.
    source.push_back({{31, 10}, flat(9.0)}); // Outside the window, and on no orbit.
    source.push_back({{0, 180}, flat(3.0)});
    EXPECT_EQ(value_at(*listening_window(source), 100.0), 1.0);
    EXPECT_NEAR(value_at(sound_power(source), 100.0), std::sqrt(5.0), 1e-12);
    EXPECT_EQ(directivity_index(source), (dsp::Curve{{100.0, 0.0}}));
    EXPECT_FALSE(early_reflections_di(source));
    EXPECT_FALSE(weighted_in_room_response(source, pir_weights));
    EXPECT_NEAR(value_at(*weighted_in_room_response(source, pir_revised_weights), 100.0), std::sqrt(4.6), 1e-12);
    EXPECT_EQ(directivity_index(flat(1.0), flat(1e-3)), (dsp::Curve{{100.0, 25.0}}));
}

TEST(SpatialAverage, ResponsesOfMixedLengthsShareOneGrid) {
    // Every direction has the same comb, so mixing up frequencies would show.
    std::vector<AngleSum> sums;
    for (const AngleCurve& direction : orbits(cosine, 10)) {
        dsp::Signal ir = pulse(0, direction.magnitude_curve[0].value, sums.size() % 3 == 1 ? 5000 : 500);
        ir[8] = 0.5 * ir[0];
        sums.push_back({direction.angles, ir});
    }
    const FilterChain filters{{dsp::peaking_biquad(3000.0, 3.0, 1.0, rate)}, {1.0, 0.0, 1.0}};
    const dsp::Curve comb = dsp::magnitude_spectrum(apply_filter_chain(sums[36].samples, filters), rate, 8192);

    const VirtualDriver source = filtered_magnitudes(sums, filters, {rate, 1024});
    const dsp::Curve in_room = *spatial_average(SpatialReference::PredictedInRoom, sums, filters, rate, 1024);
    EXPECT_EQ(source.front().angles, AnglePair{});
    for (const double freq_hz : {750.0, 3000.0, 6000.0}) {
        EXPECT_NEAR(db_at(*listening_window(source), freq_hz) - db_at(comb, freq_hz), -0.433, 1e-3);
        EXPECT_NEAR(value_at(directivity_index(source), freq_hz), 3.983, 1e-3);
        EXPECT_NEAR(db_at(in_room, freq_hz) - db_at(comb, freq_hz), -2.997, 2e-3);
    }
}

TEST(SpatialAverage, OnlyRevisedWeightsTakeTheRevisedPowerThroughTheFilters) {
    const std::vector<AngleSum> sums{{{0, 0}, pulse(0)}};
    const FilterChain doubling{.fir_taps = {2.0}};
    const dsp::Curve power{{100.0, 1.0}, {10000.0, 0.01}};
    const auto at_1k = [&](const InRoomWeights& weights) {
        return value_at(*cta_curve_from_sums(weights, sums, doubling, rate, 16384, power), 1000.0);
    };
    EXPECT_NEAR(at_1k(pir_revised_weights), 2.0 * std::sqrt(0.1 + 0.9 * 0.1), 1e-5);
    EXPECT_NEAR(at_1k({0.100000001, 0.0, 0.9}), 2.0, 1e-6);
    EXPECT_FALSE(listening_window_from_sums(sums, {}, rate, 16384));
}

TEST(SpatialAverage, ADriversRevisedInRoomResponseTakesItsPowerOverTheSphere) {
    // A dipole radiates a third of its on-axis power over the sphere; the orbits' weighting says -4.416 dB.
    const VirtualDriver dipole = orbits(cosine, 10);
    const std::optional<dsp::Curve> power = driver_sound_power_revised(dipole);
    ASSERT_TRUE(power);
    EXPECT_NEAR(power->front().freq_hz, 100.0, 1e-9);
    EXPECT_NEAR(10.0 * std::log10(value_at(*power, 500.0) * 3.0), 0.0, 0.05);

    std::vector<AngleSum> sums;
    for (const AngleCurve& direction : dipole)
        sums.push_back({direction.angles, pulse(0, direction.magnitude_curve[0].value)});
    const double window_power = std::pow(10.0, -0.433 / 10.0);
    const dsp::Curve revised = *spatial_average(SpatialReference::PredictedInRoomRevised, sums, {}, rate, 4096);
    EXPECT_NEAR(db_at(revised, 1000.0), 10.0 * std::log10(0.1 * window_power + 0.9 / 3.0), 0.03);
    const dsp::Curve without_model = *spatial_average(SpatialReference::PredictedInRoomRevised, sums, {}, rate, 4096,
                                                      LoudspeakerRevisedPower(dsp::CurveView()));
    EXPECT_NEAR(db_at(without_model, 1000.0), 10.0 * std::log10(0.1 * window_power + 0.9 * std::pow(10.0, -0.4416)),
                2e-3)
        << "a loudspeaker without its revised sound power takes that of the orbits";
    EXPECT_FALSE(driver_sound_power_revised({}));
}

/// Monopoles in a box of 300 × 500 × 300 mm as the ways of a loudspeaker, one cone each at these heights on its
/// front, measured every 10° on both orbits through filters that leave them as they are.
project::Project monopoles_at(std::span<const double> heights_mm) {
    project::Project project = project::default_project();
    const std::uint32_t box = project.speaker_geometry.add_enclosure("Box");
    project.speaker_geometry.find_enclosure(box)->shape = project::Parallelepiped{300, 500, 300};
    project.speaker_geometry.system_reference = box;
    project.n_speakers = static_cast<std::uint32_t>(heights_mm.size());
    project.speakers.resize(heights_mm.size());
    const project::SharedCurve flat{{10.0, 1.0}, {24'000.0, 1.0}};
    for (std::size_t i = 0; i < heights_mm.size(); ++i) {
        project::Driver& driver = project.speakers[i];
        driver.enclosure_id = box;
        driver.radiators = {{.id = project.speaker_geometry.take_id(),
                             .position = project::OnFace{.v_mm = heights_mm[i]},
                             .sd_cm2 = 50.0}};
        driver.measurements.clear();
        for (int angle = -170; angle <= 180; angle += 10) {
            for (const AnglePair angles : {AnglePair{angle, 0}, AnglePair{0, angle}}) {
                project::OffAxisMeasurement& measured = measure(driver, angles, {});
                measured.filtered_ir = pulse(100);
                measured.filtered_magnitude = flat;
            }
        }
    }
    return project;
}

TEST(RevisedPower, TwoWaysAddWithTheirSpacingOverTheSphereWhereTheOrbitsCannotTell) {
    constexpr double spacing_m = 0.17;
    const std::array one_height{0.0};
    const std::array two_heights{1e3 * spacing_m / 2, -1e3 * spacing_m / 2};
    const dsp::Curve alone = sound_power_revised_for_drivers(monopoles_at(one_height));
    const dsp::Curve together = sound_power_revised_for_drivers(monopoles_at(two_heights));
    ASSERT_FALSE(alone.empty());
    ASSERT_EQ(alone.size(), together.size());

    // The plain sound power of the pair from its orbits, in closed form: twice the amplitude all round the horizontal
    // orbit, the two arrivals apart by d sin(angle) on the vertical one.
    const auto plain_power = [&](double freq_hz) {
        const double k = 2.0 * std::numbers::pi * freq_hz / 343.0;
        VirtualDriver pair;
        for (int angle = -170; angle <= 180; angle += 10) {
            const double apart = k * spacing_m * std::sin(angle * dsp::radians_per_degree);
            const double vertical = 2.0 * std::abs(std::cos(apart / 2.0));
            pair.push_back({{angle, 0}, project::SharedCurve{{freq_hz / 2, 2.0}, {freq_hz * 2, 2.0}}});
            pair.push_back({{0, angle}, project::SharedCurve{{freq_hz / 2, vertical}, {freq_hz * 2, vertical}}});
        }
        return std::pow(value_at(sound_power(pair), freq_hz), 2.0);
    };
    double plain_miss_db = 0.0;
    for (std::size_t k = 0; k < alone.size(); ++k) {
        const double f = alone[k].freq_hz;
        if (f < 100.0 || f > 10'000.0)
            continue;
        const double kd = 2.0 * std::numbers::pi * f / 343.0 * spacing_m;
        const double expected_db = 10.0 * std::log10(2.0 * (1.0 + std::sin(kd) / kd));
        EXPECT_NEAR(10.0 * std::log10(together[k].value / alone[k].value), expected_db, 0.1) << f;
        plain_miss_db = std::max(plain_miss_db, std::abs(10.0 * std::log10(plain_power(f)) - expected_db));
    }
    EXPECT_GT(plain_miss_db, 1.0) << "the orbits alone cannot see how far apart the ways are";
}

TEST(RevisedPower, AWayWithNoPlaceOnItsEnclosureLeavesTheLoudspeakerWithout) {
    const std::array heights{85.0, -85.0};
    project::Project project = monopoles_at(heights);
    project.speakers[1].radiators.clear();
    EXPECT_TRUE(sound_power_revised_for_drivers(project).empty());
    project.speakers[1].enabled = false;
    EXPECT_FALSE(sound_power_revised_for_drivers(project).empty()) << "a driver that is off does not count";
}

TEST(AngleSums, DriversAreLinedUpByTheirDelayCompensation) {
    std::vector<project::Driver> drivers(3);
    for (project::Driver& driver : drivers)
        driver.measurements[0].filtered_ir = {1.0};
    drivers[1].delay_compensation_ms = 1.0;
    drivers[1].measurement_at_or_insert(-10, 0).filtered_ir = {3.0};
    drivers[0].measurement_at_or_insert(40, 0);
    drivers[2].delay_compensation_ms = 5.0;
    drivers[2].enabled = false;
    drivers[2].measurement_at_or_insert(20, 0).filtered_ir = {1.0};

    const std::vector<AngleSum> sums = angle_sums(drivers, AngleScope::All, rate);
    dsp::Signal on_axis = pulse(48, 1.0, 49);
    on_axis[0] = 1.0;
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[0].samples, Samples{3.0});
    EXPECT_EQ(sums[1].samples, Samples(on_axis));
    EXPECT_TRUE(sums[2].samples.empty());
    EXPECT_EQ(build_virtual_driver(drivers, {}, {rate, 1024})->size(), 2u);
    EXPECT_NEAR(value_at(total_listening_window(drivers, {}, {rate, 16384}), 0.0), std::sqrt(6.5), 1e-9);
}

} // namespace
} // namespace korvel::engine
