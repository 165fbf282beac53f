#include "acoustics/rotation/offaxis_rebuild.h"
#include "acoustics/solve/solve_store.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/peak_timing.h"

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <numbers>
#include <tuple>

namespace korvel::acoustics {
namespace {

constexpr double fs = 48'000.0;
constexpr std::size_t length_samples = 8192;
constexpr double latency_s = 0.002;
constexpr double distance_mm = 2000.0;
constexpr double forward_mm = 60.0; // Of the monopole, in front of the turntable axis.
constexpr double beside_mm = 25.0;  // And to its left, or below it in the vertical plane.
constexpr double top_hz = 20'000.0;

/// A monopole's impulse response at some distance: its delay and 1/r, band-limited to 23 kHz.
dsp::Signal monopole_at(double distance_m) {
    const std::size_t n = length_samples;
    std::vector<dsp::Complex> bins(n / 2 + 1);
    const double delay = (latency_s + distance_m / sound_speed_m_s) * fs;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double f = static_cast<double>(k) * fs / n;
        const double taper = f <= top_hz     ? 1.0
                             : f >= 23'000.0 ? 0.0
                                             : 0.5 + 0.5 * std::cos(std::numbers::pi * (f - top_hz) / 3000.0);
        bins[k] = std::polar(taper / distance_m, -2.0 * std::numbers::pi * static_cast<double>(k) * delay / n);
    }
    return dsp::irfft(std::move(bins), n);
}

/// The microphone of the real measurement, turned about the real axis: a positive angle moves it to the left in the
/// horizontal plane and up in the vertical one.
Vec3 real_microphone_mm(const Vec3& monopole, const Vec3& axis, Plane plane, double angle_deg) {
    const Vec3 d = monopole + Vec3{0, 0, distance_mm} - axis;
    const double a = angle_deg * std::numbers::pi / 180.0;
    if (plane == Plane::Horizontal)
        return axis + Vec3{d.x * std::cos(a) - d.z * std::sin(a), d.y, d.x * std::sin(a) + d.z * std::cos(a)};
    return axis + Vec3{d.x, d.y * std::cos(a) + d.z * std::sin(a), -d.y * std::sin(a) + d.z * std::cos(a)};
}

struct Measured {
    std::vector<double> angles_deg;
    std::vector<dsp::Signal> responses;
    std::vector<PlaneMeasurement> records() const {
        std::vector<PlaneMeasurement> out;
        for (std::size_t i = 0; i < angles_deg.size(); ++i)
            out.push_back({.response = responses[i], .nominal_angle_deg = angles_deg[i]});
        return out;
    }
};

/// A box whose front centre holds the monopole, measured every 10° over a half turn on either side.
struct Turntable {
    project::SpeakerGeometry geometry{.calculation_distance_mm = distance_mm};
    project::DriverSettings driver;
    Vec3 monopole_mm{0, 0, 125};
    Measured planes[2];

    explicit Turntable(bool offsets_given) {
        project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{300, 400, 250}};
        for (project::MeasurementPose* pose : {&enclosure.horizontal, &enclosure.vertical}) {
            pose->mic_distance_mm = distance_mm;
            pose->axis_depth_mm = offsets_given ? forward_mm : 0.0;
            pose->axis_lateral_mm = offsets_given ? beside_mm : 0.0;
        }
        geometry.enclosures = {enclosure};
        driver.enclosure_id = 1;
        for (const Plane plane : {Plane::Horizontal, Plane::Vertical}) {
            const Vec3 beside = plane == Plane::Horizontal ? Vec3{beside_mm, 0, 0} : Vec3{0, beside_mm, 0};
            const Vec3 axis = monopole_mm + beside - Vec3{0, 0, forward_mm};
            Measured& measured = planes[static_cast<int>(plane)];
            for (double angle = -180.0; angle < 180.0; angle += 10.0) {
                const Vec3 microphone = real_microphone_mm(monopole_mm, axis, plane, angle);
                measured.angles_deg.push_back(angle);
                measured.responses.push_back(monopole_at(length(microphone - monopole_mm) / 1000.0));
            }
        }
    }
};

std::vector<dsp::Complex> spectrum(const dsp::Signal& signal) {
    return dsp::rfft_padded(signal, 16384);
}

/// The largest level difference between two responses up to 20 kHz.
double worst_difference_db(const dsp::Signal& actual, const dsp::Signal& expected) {
    const auto a = spectrum(actual);
    const auto e = spectrum(expected);
    double worst_db = 0.0;
    for (std::size_t k = 1; static_cast<double>(k) * fs / 16384 <= top_hz; ++k)
        worst_db = std::max(worst_db, std::abs(20.0 * std::log10(std::abs(a[k]) / std::abs(e[k]))));
    return worst_db;
}

TEST(RotationCorrection, EveryMeasurementOfAMonopoleBecomesTheOnAxisOne) {
    const Turntable table(true);
    const RotationField field = build_rotation_field(table.geometry, table.driver);
    ASSERT_TRUE(field.horizontal && field.vertical);
    for (const auto& [plane, measured] :
         {std::pair{&*field.horizontal, &table.planes[0]}, std::pair{&*field.vertical, &table.planes[1]}}) {
        const auto records = measured->records();
        const auto rebuilt = rebuild_offaxis_plane(records, *plane, fs, std::nullopt);
        const auto on_axis = monopole_at(distance_mm / 1000.0);
        const auto expected = spectrum(on_axis);
        const double expected_peak = dsp::ir_peak_position(on_axis, fs);
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_TRUE(rebuilt[i]) << measured->angles_deg[i];
            const auto actual = spectrum(*rebuilt[i]);
            double worst_db = 0.0;
            for (std::size_t k = 1; static_cast<double>(k) * fs / 16384 <= top_hz; ++k)
                worst_db = std::max(worst_db, std::abs(20.0 * std::log10(std::abs(actual[k]) / std::abs(expected[k]))));
            EXPECT_LT(worst_db, 0.05) << measured->angles_deg[i];
            EXPECT_NEAR(dsp::ir_peak_position(*rebuilt[i], fs), expected_peak, 1.0) << measured->angles_deg[i];
        }
    }
}

// With the microphone on a rigid floor 300 mm below the box, the source's image lies as far from it as the source:
// every measurement hears twice the free field, and comes out of the rebuild as the free field on the circle.
TEST(RotationCorrection, AMicrophoneOnTheFloorIsRebuiltInFreeSpace) {
    Turntable table(true);
    project::Enclosure& enclosure = table.geometry.enclosures[0];
    enclosure.floor_mm = 300.0;
    enclosure.horizontal.mic_on_floor = true;
    const RotationField field = build_rotation_field(table.geometry, table.driver);
    ASSERT_TRUE(field.horizontal && field.horizontal->floor_taken_out);
    EXPECT_FALSE(field.vertical->floor_taken_out);
    EXPECT_NE(field.horizontal->summary(),
              build_rotation_field(Turntable(true).geometry, table.driver).horizontal->summary());

    const Vec3 axis = table.monopole_mm + Vec3{beside_mm, 0, -forward_mm};
    const Vec3 on_floor{0, -200.0 - 300.0, table.monopole_mm.z + distance_mm};
    Measured measured;
    for (double angle = -180.0; angle < 180.0; angle += 10.0) {
        const double a = angle * std::numbers::pi / 180.0;
        const Vec3 d = on_floor - axis;
        const Vec3 microphone =
            axis + Vec3{d.x * std::cos(a) - d.z * std::sin(a), d.y, d.x * std::sin(a) + d.z * std::cos(a)};
        dsp::Signal doubled = monopole_at(length(microphone - table.monopole_mm) / 1000.0);
        for (double& sample : doubled)
            sample *= 2.0;
        measured.angles_deg.push_back(angle);
        measured.responses.push_back(std::move(doubled));
    }
    const auto records = measured.records();
    const auto rebuilt = rebuild_offaxis_plane(records, *field.horizontal, fs, std::nullopt);
    const dsp::Signal free_field = monopole_at(distance_mm / 1000.0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        ASSERT_TRUE(rebuilt[i]) << measured.angles_deg[i];
        EXPECT_LT(worst_difference_db(*rebuilt[i], free_field), 0.05) << measured.angles_deg[i];
        EXPECT_NEAR(dsp::ir_peak_position(*rebuilt[i], fs), dsp::ir_peak_position(free_field, fs), 1.0);
    }
}

TEST(RotationCorrection, TheTimesOfFlightPlaceTheAxisWhenNoneIsGiven) {
    const Turntable table(false);
    const RotationField field = build_rotation_field(table.geometry, table.driver);
    ASSERT_TRUE(field.horizontal && field.vertical);
    const auto horizontal = table.planes[0].records();
    const auto vertical = table.planes[1].records();
    const EstimatedAxes axes =
        estimate_turntable_axes(std::array{DriverTimesOfFlight{horizontal, vertical, field, fs}});
    ASSERT_TRUE(axes.horizontal_m && axes.vertical_m);
    // The table turned 60 mm behind the monopole and 25 mm beside it; only the offsets within each plane count.
    const Vec3 across_mm = *axes.horizontal_m * 1000.0;
    const Vec3 up_mm = *axes.vertical_m * 1000.0;
    EXPECT_NEAR(across_mm.x, beside_mm, 1.0);
    EXPECT_NEAR(across_mm.z, table.monopole_mm.z - forward_mm, 1.0);
    EXPECT_NEAR(up_mm.y, beside_mm, 1.0);
    EXPECT_NEAR(up_mm.z, table.monopole_mm.z - forward_mm, 1.0);

    // Turned about the axis so placed, every measurement of the offset monopole becomes the one on axis.
    const dsp::Signal on_axis = monopole_at(distance_mm / 1000.0);
    for (const auto& [plane, records, axis] : {std::tuple{&*field.horizontal, &horizontal, axes.horizontal_m},
                                               std::tuple{&*field.vertical, &vertical, axes.vertical_m}}) {
        const auto rebuilt = rebuild_offaxis_plane(*records, *plane, fs, axis);
        for (std::size_t i = 0; i < records->size(); ++i) {
            ASSERT_TRUE(rebuilt[i]) << (*records)[i].nominal_angle_deg;
            EXPECT_LT(worst_difference_db(*rebuilt[i], on_axis), 0.1) << (*records)[i].nominal_angle_deg;
        }
    }
}

// Two monopoles 85 mm above and below the front centre, measured on a table turning about the front centre, in the
// pose that describes no axis: the axis that the times of flight place is the one they turned about, so that the
// correction keeps the sum's lobing where the free field puts it.
TEST(RotationCorrection, AMultiWayKeepsItsLobingWhenNoAxisIsGiven) {
    const bool solves_were_enabled = boundary_elements_enabled.exchange(false);
    project::SpeakerGeometry geometry{.calculation_distance_mm = distance_mm};
    project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{300, 400, 250}};
    enclosure.horizontal.mic_distance_mm = enclosure.vertical.mic_distance_mm = distance_mm;
    geometry.enclosures = {enclosure};
    const Vec3 front_centre_mm{0, 0, 125};
    const Vec3 microphone_mm = front_centre_mm + Vec3{0, 0, distance_mm};
    const auto microphone_at = [&](Plane plane, double angle_deg) {
        const double a = angle_deg * std::numbers::pi / 180.0;
        const Vec3 d = microphone_mm - front_centre_mm;
        return front_centre_mm + (plane == Plane::Horizontal ? Vec3{-d.z * std::sin(a), 0, d.z * std::cos(a)}
                                                             : Vec3{0, d.z * std::sin(a), d.z * std::cos(a)});
    };

    constexpr double way_mm = 85.0;
    constexpr double angle_deg = 30.0;
    std::vector<dsp::Signal> heard;
    for (const double v_mm : {way_mm, -way_mm}) {
        project::DriverSettings driver;
        driver.enclosure_id = 1;
        driver.radiators = {{.id = 1, .position = project::OnFace{.v_mm = v_mm}, .sd_cm2 = 50.0}};
        const Vec3 way = front_centre_mm + Vec3{0, v_mm, 0};
        Measured planes[2];
        for (const Plane plane : {Plane::Horizontal, Plane::Vertical})
            for (double angle = -180.0; angle < 180.0; angle += 10.0) {
                planes[static_cast<int>(plane)].angles_deg.push_back(angle);
                planes[static_cast<int>(plane)].responses.push_back(
                    monopole_at(length(microphone_at(plane, angle) - way) / 1000.0));
            }
        const RotationField field = build_rotation_field(geometry, driver);
        ASSERT_TRUE(field.horizontal && field.vertical && !field.vertical->axis_described);
        const auto horizontal = planes[0].records();
        const auto vertical = planes[1].records();
        const EstimatedAxes axes =
            estimate_turntable_axes(std::array{DriverTimesOfFlight{horizontal, vertical, field, fs}});
        ASSERT_TRUE(axes.vertical_m);
        const auto rebuilt = rebuild_offaxis_plane(vertical, *field.vertical, fs, axes.vertical_m);
        const auto at =
            static_cast<std::size_t>(std::ranges::find(planes[1].angles_deg, angle_deg) - planes[1].angles_deg.begin());
        heard.push_back(rebuilt[at] ? *rebuilt[at] : planes[1].responses[at]);
    }
    boundary_elements_enabled = solves_were_enabled;

    // The free-field sum of the two monopoles at 30 degrees up, near its notch at 2 kHz.
    const Vec3 listener = microphone_at(Plane::Vertical, angle_deg);
    const std::size_t bin = 683; // 2001 Hz of a 16384-point transform
    const double freq_hz = static_cast<double>(bin) * fs / 16384;
    const double k = 2.0 * std::numbers::pi * freq_hz / sound_speed_m_s;
    dsp::Complex expected{};
    for (const double v_mm : {way_mm, -way_mm}) {
        const double r_m = length(listener - (front_centre_mm + Vec3{0, v_mm, 0})) / 1000.0;
        expected += std::polar(1.0 / r_m, -k * r_m);
    }
    const double on_axis_db = 20.0 * std::log10(2.0 / std::hypot(distance_mm / 1000.0, way_mm / 1000.0));
    const double expected_db = 20.0 * std::log10(std::abs(expected)) - on_axis_db;
    ASSERT_LT(expected_db, -20.0);
    const auto a = spectrum(heard[0]);
    const auto b = spectrum(heard[1]);
    const double actual_db = 20.0 * std::log10(std::abs(a[bin] + b[bin])) - on_axis_db;
    EXPECT_NEAR(actual_db, expected_db, 1.0);
}

TEST(RotationCorrection, TurningAboutTheReferencePointChangesNothing) {
    Turntable table(false);
    const auto records = table.planes[0].records();
    // Whatever the calculation distance: the level and time at the reference point are kept as measured.
    for (const double distance_mm : {2000.0, 3000.0}) {
        table.geometry.calculation_distance_mm = distance_mm;
        const RotationField field = build_rotation_field(table.geometry, table.driver);
        for (const auto& rebuilt : rebuild_offaxis_plane(records, *field.horizontal, fs, std::nullopt))
            EXPECT_FALSE(rebuilt) << distance_mm;
    }
    // Without the correction the table is taken as having turned about the reference point: at the distance it was
    // measured from nothing changes, and without a calculation distance nothing is rebuilt at all.
    table.geometry.enclosures[0].correct_rotation = false;
    table.geometry.calculation_distance_mm = distance_mm;
    const RotationField carried = build_rotation_field(table.geometry, table.driver);
    ASSERT_TRUE(carried.horizontal && carried.vertical);
    for (const auto& rebuilt : rebuild_offaxis_plane(records, *carried.horizontal, fs, std::nullopt))
        EXPECT_FALSE(rebuilt);
    table.geometry.calculation_distance_mm.reset();
    EXPECT_TRUE(build_rotation_field(table.geometry, table.driver).empty());
}

} // namespace
} // namespace korvel::acoustics
