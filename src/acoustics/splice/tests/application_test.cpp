#include "acoustics/splice/application.h"

#include "acoustics/splice/far_field.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/time_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::Driver;
using project::NearFieldElement;
using project::OffAxisMeasurement;
using project::SpliceProject;

constexpr double pi = std::numbers::pi;
constexpr std::size_t rate = 48'000;

/// A Hann pulse of `width` samples starting at `at`.
Samples hann_pulse(std::size_t at, std::size_t width, double gain, std::size_t length = rate / 2) {
    std::vector<double> samples(length);
    for (std::size_t i = 0; i < width; ++i)
        samples[at + i] = gain * (0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(width)));
    return Samples(std::move(samples));
}

/// A cone at the pole of a sphere of 100 mm, captured by itself; the far field a pulse 3 ms late, windowed to 10 ms,
/// its level that of the cone's obliquity toward the microphone.
/// The buffers of the spliced responses: the rebuild windows the responses again when one of them is new.
std::vector<std::uint64_t> spliced_serials(const Driver& driver) {
    std::vector<std::uint64_t> serials;
    for (const OffAxisMeasurement& m : driver.measurements)
        serials.push_back(m.spliced_ir.serial());
    return serials;
}

Driver spliced_driver(std::span<const std::pair<int, int>> angles) {
    Driver driver;
    driver.init_fs = rate;
    driver.measurements.clear();
    for (const auto& [h, v] : angles) {
        OffAxisMeasurement m;
        m.horizontal_angle = h;
        m.vertical_angle = v;
        const double cos_theta = std::cos(h * pi / 180.0) * std::cos(v * pi / 180.0);
        m.raw_spk_ir = hann_pulse(144, 24, 0.8 * (1.0 + cos_theta) / 2.0);
        driver.measurements.push_back(m);
    }
    SpliceProject splice;
    splice.geometry = project::Sphere{100.0};
    NearFieldElement cone;
    cone.label = "Cone";
    cone.position = project::OnSphere{0.0, 0.0};
    cone.sample_rate = rate;
    cone.raw_ir = hann_pulse(144, 24, 1.0); // in time with the far field, as the matching would set it
    cone.window_stop_ms = 100.0;
    splice.elements.push_back(cone);
    splice.far_field_window_start_ms = 0.0;
    splice.far_field_window_stop_ms = 10.0;
    splice.transition_start_hz = 60.0;
    splice.transition_stop_hz = 150.0;
    splice.blend_range_unlocked = true;
    splice.predicted_level_gain_db = 20.0 * std::log10(0.8); // the far field's level below the baffle step
    driver.nearfield_splice = splice;
    return driver;
}

std::vector<dsp::Complex> spectrum(std::span<const double> samples) {
    return dsp::rfft_padded(samples.first(std::min(samples.size(), far_field_length)), far_field_length);
}

double db(dsp::Complex value) {
    return 20.0 * std::log10(std::abs(value));
}

/// The far-field window written out: a 0.5 ms raised-cosine fade-in from `start_ms` and fade-out from `stop_ms`.
double far_field_window_at(double t_ms, double start_ms, double stop_ms) {
    double gain = 1.0;
    if (start_ms > 0.0 && t_ms <= start_ms)
        return 0.0;
    if (start_ms > 0.0 && t_ms - start_ms < 0.5)
        gain *= 0.5 - 0.5 * std::cos(2.0 * pi * (t_ms - start_ms));
    if (t_ms > stop_ms)
        gain *= t_ms - stop_ms < 0.5 ? 0.5 + 0.5 * std::cos(2.0 * pi * (t_ms - stop_ms)) : 0.0;
    return gain;
}

/// Bin `k` of the `far_field_length`-point transform, summed directly.
dsp::Complex dft_bin(std::span<const double> samples, std::size_t k) {
    dsp::Complex sum = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0)
            sum += samples[i] * std::polar(1.0, -2.0 * pi * static_cast<double>(k * i % far_field_length) /
                                                    static_cast<double>(far_field_length));
    return sum;
}

/// Above the transition band every spliced response is its measurement's own windowed capture; below it, the
/// prediction at the splice's level. Each measurement holds, besides the direct sound, a late arrival across the
/// window's fade-out, so that the window's shape shows above the band.
///
/// The stored response is cut after its peak, at half a second here, and the cut takes away what the blend spreads
/// before time zero (the end of the circular impulse). That spread grows with what the far field holds in the band and
/// the prediction does not: an arrival in the window's fade-in, 2 ms before the direct sound, leaves up to 0.4 dB of
/// difference in the dips it makes above the band, where the whole impulse would agree exactly. The measurements
/// here hold nothing before the direct sound.
TEST(SpliceApplication, EachMeasurementKeepsItsFarFieldAboveTheBand) {
    std::vector<std::pair<int, int>> angles;
    for (int h = -90; h <= 90; h += 5)
        angles.emplace_back(h, 0);
    std::ranges::rotate(angles, std::ranges::find(angles, std::pair{0, 0}));
    Driver driver = spliced_driver(angles);
    ASSERT_EQ(driver.measurements.size(), 37u);
    constexpr double start_ms = 1.0;
    constexpr double stop_ms = 10.0;
    driver.nearfield_splice->far_field_window_start_ms = start_ms;
    driver.nearfield_splice->far_field_window_stop_ms = stop_ms;
    for (OffAxisMeasurement& m : driver.measurements) {
        std::vector<double> samples(m.raw_spk_ir.span().begin(), m.raw_spk_ir.span().end());
        const Samples late = hann_pulse(475, 48, 0.3);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] += late.span()[i];
        m.raw_spk_ir = Samples(std::move(samples));
    }
    const auto count = apply_splice_to_measurements(driver, driver.nearfield_splice->geometry,
                                                    SpliceTransferModel::EdgeModel, false, false);
    ASSERT_EQ(count, angles.size());
    EXPECT_TRUE(driver.nearfield_splice->finalized);

    const double bin_hz = static_cast<double>(rate) / far_field_length;
    for (const OffAxisMeasurement& m : driver.measurements) {
        ASSERT_FALSE(m.spliced_ir.empty());
        const auto spliced = spectrum(m.spliced_ir.span());
        std::vector<double> windowed(m.raw_spk_ir.span().begin(), m.raw_spk_ir.span().end());
        for (std::size_t i = 0; i < windowed.size(); ++i)
            windowed[i] *= far_field_window_at(static_cast<double>(i) * 1000.0 / rate, start_ms, stop_ms);
        std::vector<std::pair<std::size_t, double>> expected_db;
        double peak_db = -300.0;
        for (double f = 200.0; f < 20'000.0; f *= 1.07) {
            const auto k = static_cast<std::size_t>(std::round(f / bin_hz));
            expected_db.emplace_back(k, db(dft_bin(windowed, k)));
            peak_db = std::max(peak_db, expected_db.back().second);
        }
        for (const auto& [k, level_db] : expected_db) {
            if (level_db > peak_db - 40.0) {
                EXPECT_NEAR(db(spliced[k]), level_db, 0.1)
                    << m.horizontal_angle << "/" << m.vertical_angle << " at " << k * bin_hz << " Hz";
            }
        }
    }
    const auto on_axis = spectrum(driver.measurements[0].spliced_ir.span());
    const auto cone = spectrum(driver.nearfield_splice->elements[0].raw_ir.span());
    for (const double f : {5.0, 20.0, 40.0}) {
        const auto k = static_cast<std::size_t>(std::round(f / bin_hz));
        EXPECT_NEAR(db(on_axis[k]), db(cone[k] * 0.8 * baffle_step_factor(0.1, f)), 0.1) << f;
    }
}

/// Captures at another rate than the measurements refuse the application and take every splice back.
TEST(SpliceApplication, ElementsAtAnotherRateAreRefused) {
    const std::vector<std::pair<int, int>> angles{{0, 0}, {30, 0}};
    Driver driver = spliced_driver(angles);
    driver.measurements[1].spliced_ir = hann_pulse(0, 4, 1.0, 100);
    driver.nearfield_splice->finalized = true;
    driver.nearfield_splice->elements[0].sample_rate = 96'000;
    EXPECT_FALSE(apply_splice_to_measurements(driver, driver.nearfield_splice->geometry, SpliceTransferModel::EdgeModel,
                                              false, false));
    EXPECT_FALSE(driver.nearfield_splice->finalized);
    EXPECT_TRUE(driver.measurements[1].spliced_ir.empty());
}

/// An application that splices nothing still empties the responses spliced before, and so has them windowed again;
/// the splice stays finalized as it was.
TEST(SpliceApplication, SplicingNothingEmptiesAndInvalidates) {
    const std::vector<std::pair<int, int>> angles{{0, 0}, {30, 0}};
    Driver driver = spliced_driver(angles);
    ASSERT_EQ(apply_splice_to_measurements(driver, driver.nearfield_splice->geometry, SpliceTransferModel::EdgeModel,
                                           false, false),
              2u);
    driver.nearfield_splice->far_field_window_stop_ms = 0.0;
    EXPECT_EQ(apply_splice_to_measurements(driver, driver.nearfield_splice->geometry, SpliceTransferModel::EdgeModel,
                                           false, false),
              0u);
    EXPECT_TRUE(driver.measurements[0].spliced_ir.empty());
    EXPECT_TRUE(driver.measurements[1].spliced_ir.empty());
    EXPECT_TRUE(driver.nearfield_splice->finalized);

    const std::vector<std::uint64_t> emptied = spliced_serials(driver);
    EXPECT_EQ(apply_splice_to_measurements(driver, driver.nearfield_splice->geometry, SpliceTransferModel::EdgeModel,
                                           false, false),
              0u);
    EXPECT_EQ(spliced_serials(driver), emptied) << "nothing changed this time";
}

TEST(SpliceApplication, RemovingTheSplice) {
    const std::vector<std::pair<int, int>> angles{{0, 0}, {30, 0}};
    Driver driver = spliced_driver(angles);
    apply_splice_to_measurements(driver, driver.nearfield_splice->geometry, SpliceTransferModel::EdgeModel, false,
                                 false);
    EXPECT_TRUE(splice_is_active(driver));
    EXPECT_EQ(remove_splice_from_measurements(driver), 2u);
    EXPECT_FALSE(driver.nearfield_splice->finalized);
    EXPECT_FALSE(splice_is_active(driver));
    EXPECT_EQ(remove_splice_from_measurements(driver), 0u);
}

/// A refresh repeats the method of the application: the edge model here, since it was applied without solves.
TEST(SpliceApplication, RefreshRepeatsTheApplication) {
    const std::vector<std::pair<int, int>> angles{{0, 0}};
    Driver driver = spliced_driver(angles);
    driver.nearfield_splice->applied_with_boundary_elements = false;
    driver.nearfield_splice->applied_as_flows = true;
    EXPECT_EQ(refresh_splice_prediction(driver, driver.nearfield_splice->geometry), 1u);
    EXPECT_FALSE(driver.nearfield_splice->awaiting_solve);
    Driver none;
    EXPECT_FALSE(refresh_splice_prediction(none, std::nullopt));
}

TEST(SpliceApplication, TheTurntableReadingGivesTheDirection) {
    OffAxisMeasurement m;
    m.horizontal_angle = 30;
    m.measured_angle_deg = 28.5;
    EXPECT_EQ(measurement_direction(m), (std::pair{28.5, 0.0}));
    m.horizontal_angle = 0;
    m.vertical_angle = 15;
    EXPECT_EQ(measurement_direction(m), (std::pair{0.0, 28.5}));
    m.horizontal_angle = 10;
    EXPECT_EQ(measurement_direction(m), (std::pair{10.0, 15.0}));
}

} // namespace
} // namespace korvel::acoustics
