#include "engine/rebuild/placed_axes.h"
#include "engine/rebuild/rebuild.h"

#include "acoustics/solve/solve_store.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/peak_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::engine {
namespace {

using project::Driver;

/// An impulse that arrives later the farther the angle is from the axis, so that each measurement differs.
Samples impulse_at(std::size_t position) {
    std::vector<double> ir(2048);
    ir[position] = 1.0;
    return Samples(std::move(ir));
}

struct Fixture {
    Driver driver;
    std::vector<Samples> timed;
    acoustics::RotationField rotation;

    Fixture() {
        driver.init_fs = 48'000;
        driver.enclosure_id = 1;
        const std::array<std::pair<int, int>, 5> angles{{{0, 0}, {30, 0}, {-30, 0}, {0, 10}, {20, 10}}};
        driver.measurements.resize(angles.size());
        for (std::size_t i = 0; i < angles.size(); ++i) {
            auto& m = driver.measurements[i];
            m.horizontal_angle = angles[i].first;
            m.vertical_angle = angles[i].second;
            m.raw_spk_ir = impulse_at(400 + 10 * i);
            m.windowed_ir = m.raw_spk_ir;
            timed.push_back(m.windowed_ir);
        }
        project::Enclosure enclosure{.id = 1};
        enclosure.horizontal.axis_depth_mm = enclosure.vertical.axis_depth_mm = 100.0;
        enclosure.horizontal.axis_lateral_mm = 40.0; // So that +30° and -30° stood apart.

        const project::SpeakerGeometry geometry{.enclosures = {enclosure}, .calculation_distance_mm = 1000.0};
        rotation = acoustics::build_rotation_field(geometry, driver);
    }
};

TEST(RotationStage, EachPlaneRebuildsItsMembersAndTheOnAxisOneKeepsTheHorizontalResult) {
    const Fixture f;
    const auto rotated = rebuild_rotation_planes(f.driver, f.timed, f.rotation);
    ASSERT_EQ(rotated.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(rotated[i]) << i;
    EXPECT_FALSE(rotated[4]) << "off both planes";

    // The on-axis result is the horizontal plane's: the vertical plane alone gives the same 0°, so compare with it.
    acoustics::RotationField horizontal_only = f.rotation;
    horizontal_only.vertical.reset();
    const auto horizontal = rebuild_rotation_planes(f.driver, f.timed, horizontal_only);
    EXPECT_TRUE(std::ranges::equal(rotated[0]->span(), horizontal[0]->span()));
    EXPECT_FALSE(horizontal[3]);
}

TEST(RotationStage, TheLengthsToResampleAreThoseThatItGives) {
    const Fixture f;
    const auto rotated = rebuild_rotation_planes(f.driver, f.timed, f.rotation);
    const std::vector<std::size_t> lengths = lengths_to_resample(f.driver, f.timed, f.rotation);
    ASSERT_EQ(lengths.size(), rotated.size());
    bool lengthened = false;
    for (std::size_t i = 0; i < rotated.size(); ++i) {
        EXPECT_EQ(lengths[i], rotated[i] ? rotated[i]->size() : f.timed[i].size()) << i;
        lengthened |= lengths[i] > f.timed[i].size();
    }
    EXPECT_TRUE(lengthened) << "a measurement heard later on the circle gets a longer tail";
}

TEST(RotationStage, AMirroredCopyIsRebuiltWhereItWasMeasured) {
    Fixture f;
    // -30° is the copy of +30° by symmetry: the same source response, and neither marked.
    f.driver.measurements[2].raw_spk_ir = f.driver.measurements[1].raw_spk_ir;
    f.timed[2] = f.timed[1];
    const auto rotated = rebuild_rotation_planes(f.driver, f.timed, f.rotation);
    ASSERT_TRUE(rotated[1] && rotated[2]);
    EXPECT_TRUE(std::ranges::equal(rotated[1]->span(), rotated[2]->span()));

    f.driver.measurements[2].raw_spk_ir = impulse_at(700);
    const auto apart = rebuild_rotation_planes(f.driver, f.timed, f.rotation);
    EXPECT_FALSE(std::ranges::equal(apart[1]->span(), apart[2]->span())) << "two measurements, two places";
}

TEST(RotationStage, NoEnclosureOrNoRateLeavesEveryResponseAsItIs) {
    Fixture f;
    for (const auto& output : rebuild_rotation_planes(f.driver, f.timed, {}))
        EXPECT_FALSE(output);
    f.driver.init_fs = 0;
    for (const auto& output : rebuild_rotation_planes(f.driver, f.timed, f.rotation))
        EXPECT_FALSE(output);
}

/// An impulse that arrives after `delay` samples, between samples: a windowed sinc.
Samples impulse_after(double delay) {
    std::vector<double> ir(4096);
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double t = static_cast<double>(n) - delay;
        if (std::abs(t) < 32.0)
            ir[n] = (t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t)) *
                    (0.5 + 0.5 * std::cos(std::numbers::pi * t / 32.0));
    }
    return Samples(std::move(ir));
}

constexpr double turned_fs = 48'000.0;
constexpr double turned_distance_mm = 2000.0;

/// A source at the front's centre, measured every 15 degrees on a table that turned 60 mm behind it and 25 mm to its
/// right, in a pose that gives no axis.
struct TurnedAboutAnUndescribedAxis {
    Driver driver;
    acoustics::RotationField rotation;

    TurnedAboutAnUndescribedAxis() {
        constexpr double fs = turned_fs;
        constexpr double distance_mm = turned_distance_mm;
        driver.init_fs = 48'000;
        driver.enclosure_id = 1;
        driver.measurements.clear();
        project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{300, 400, 250}};
        enclosure.horizontal.mic_distance_mm = distance_mm;
        enclosure.vertical.source = project::PoseSource::CopyOfHorizontal;
        geometry = {.enclosures = {enclosure}, .calculation_distance_mm = distance_mm};
        const acoustics::Vec3 source_mm{0, 0, 125};
        const acoustics::Vec3 axis_mm{25, 0, 65};
        for (int angle = -180; angle < 180; angle += 15) {
            const double a = angle * std::numbers::pi / 180.0;
            const acoustics::Vec3 d = source_mm + acoustics::Vec3{0, 0, distance_mm} - axis_mm;
            const acoustics::Vec3 microphone = axis_mm + acoustics::Vec3{d.x * std::cos(a) - d.z * std::sin(a), d.y,
                                                                         d.x * std::sin(a) + d.z * std::cos(a)};
            auto& m = driver.measurements.emplace_back();
            m.horizontal_angle = angle;
            m.raw_spk_ir = impulse_after(200.0 + length(microphone - source_mm) / 1000.0 / 343.0 * fs);
            m.windowed_ir = m.raw_spk_ir;
        }
        rotation = acoustics::build_rotation_field(geometry, driver);
    }

    project::SpeakerGeometry geometry;
};

// The times of flight place the axis where it stood, in the pose's own terms.
TEST(RotationStage, TheTimesOfFlightPlaceAnUndescribedAxisInThePosesTerms) {
    const TurnedAboutAnUndescribedAxis f;
    const Driver& driver = f.driver;
    const project::SpeakerGeometry& geometry = f.geometry;
    const std::vector<PlacedAxis> placed = placed_turntable_axes(driver, f.rotation);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].plane, acoustics::Plane::Horizontal);
    EXPECT_NEAR(placed[0].depth_mm, 60.0, 2.0);
    EXPECT_NEAR(placed[0].lateral_mm, 25.0, 2.0);

    // A pose that gives the axis is taken as it is.
    project::SpeakerGeometry described = geometry;
    described.enclosures[0].horizontal.axis_depth_mm = 60.0;
    EXPECT_TRUE(placed_turntable_axes(driver, acoustics::build_rotation_field(described, driver)).empty());
}

// A timing correction that moves each measurement apart does not move the axis: the rebuild turns about the one that
// is reported, and brings every angle onto the circle about the source, as far from it as the microphone stood.
TEST(RotationStage, TheRebuildTurnsAboutTheReportedAxisWhateverTheTimingCorrection) {
    const TurnedAboutAnUndescribedAxis f;
    ASSERT_EQ(placed_turntable_axes(f.driver, f.rotation).size(), 1u);
    std::vector<Samples> timed;
    std::vector<double> delays;
    for (std::size_t i = 0; i < f.driver.measurements.size(); ++i) {
        delays.push_back(static_cast<double>(i % 3) * 7.5);
        timed.emplace_back(dsp::delay_with_tail(f.driver.measurements[i].windowed_ir, delays.back()));
    }
    const auto rotated = rebuild_rotation_planes(f.driver, timed, f.rotation);
    const double on_circle = 200.0 + turned_distance_mm / 1000.0 / 343.0 * turned_fs;
    std::size_t moved = 0;
    for (std::size_t i = 0; i < rotated.size(); ++i) {
        // What the correction leaves as it is already stood on the circle.
        const Samples& heard = rotated[i] ? *rotated[i] : timed[i];
        moved += rotated[i].has_value();
        EXPECT_NEAR(dsp::ir_peak_position(heard.span(), turned_fs), on_circle + delays[i], 0.5)
            << f.driver.measurements[i].horizontal_angle;
    }
    EXPECT_GT(moved, rotated.size() / 2);
}

/// A monopole's impulse response at some distance, 2 ms late and band-limited to 20 kHz.
Samples monopole_at(double distance_m) {
    constexpr std::size_t n = 8192;
    std::vector<dsp::Complex> bins(n / 2 + 1);
    const double delay = (0.002 + distance_m / acoustics::sound_speed_m_s) * turned_fs;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double f = static_cast<double>(k) * turned_fs / n;
        const double taper =
            f <= 20'000.0 ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * std::min(f - 20'000.0, 3000.0) / 3000.0);
        bins[k] = std::polar(taper / distance_m, -2.0 * std::numbers::pi * static_cast<double>(k) * delay / n);
    }
    return Samples(dsp::irfft(std::move(bins), n));
}

/// The response at one frequency.
dsp::Complex at_frequency(std::span<const double> ir, double freq_hz) {
    dsp::Complex sum{};
    for (std::size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar(1.0, -2.0 * std::numbers::pi * freq_hz * static_cast<double>(n) / turned_fs);
    return sum;
}

// Two ways 85 mm above and below the front's centre, measured about that centre in both planes in a pose that gives
// no axis: both report the axis where the table turned, and the sum of what the correction rebuilt keeps the notch
// of the two ways 30 degrees up.
TEST(RotationStage, TheWaysOfAMultiWayTurnAboutOneAxisAndKeepTheirLobing) {
    const bool solves_were_enabled = acoustics::boundary_elements_enabled.exchange(false);
    constexpr double distance_mm = turned_distance_mm;
    constexpr double way_mm = 85.0;
    constexpr int up_deg = 30;
    project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{300, 400, 250}};
    enclosure.horizontal.mic_distance_mm = enclosure.vertical.mic_distance_mm = distance_mm;
    const project::SpeakerGeometry geometry{.enclosures = {enclosure}, .calculation_distance_mm = distance_mm};
    const acoustics::Vec3 front_mm{0, 0, 125};
    const auto microphone_at = [&](bool vertical, double angle_deg) {
        const double a = angle_deg * std::numbers::pi / 180.0;
        return front_mm + (vertical ? acoustics::Vec3{0, distance_mm * std::sin(a), distance_mm * std::cos(a)}
                                    : acoustics::Vec3{-distance_mm * std::sin(a), 0, distance_mm * std::cos(a)});
    };

    std::vector<Samples> heard;
    std::vector<std::vector<PlacedAxis>> placed;
    for (const double v_mm : {way_mm, -way_mm}) {
        Driver driver;
        driver.init_fs = 48'000;
        driver.enclosure_id = 1;
        driver.measurements.clear();
        driver.radiators = {{.id = 1, .position = project::OnFace{.v_mm = v_mm}, .sd_cm2 = 50.0}};
        const acoustics::Vec3 way_at = front_mm + acoustics::Vec3{0, v_mm, 0};
        std::size_t up = 0;
        for (const bool vertical : {false, true})
            for (int angle = -180; angle < 180; angle += 10) {
                if (vertical && angle == 0)
                    continue; // The on-axis measurement belongs to both planes.
                if (vertical && angle == up_deg)
                    up = driver.measurements.size();
                auto& m = driver.measurements.emplace_back();
                (vertical ? m.vertical_angle : m.horizontal_angle) = angle;
                m.raw_spk_ir = monopole_at(length(microphone_at(vertical, angle) - way_at) / 1000.0);
                m.windowed_ir = m.raw_spk_ir;
            }
        const acoustics::RotationField rotation = acoustics::build_rotation_field(geometry, driver);
        placed.push_back(placed_turntable_axes(driver, rotation));
        std::vector<Samples> timed;
        for (const auto& m : driver.measurements)
            timed.push_back(m.windowed_ir);
        const auto rotated = rebuild_rotation_planes(driver, timed, rotation);
        heard.push_back(rotated[up] ? *rotated[up] : timed[up]);
    }
    acoustics::boundary_elements_enabled = solves_were_enabled;

    // One axis for both, at the front's centre where the table turned.
    ASSERT_EQ(placed[0].size(), 2u);
    ASSERT_EQ(placed[1].size(), 2u);
    for (std::size_t plane = 0; plane < 2; ++plane)
        for (const auto& way : placed) {
            EXPECT_EQ(way[plane].plane, placed[0][plane].plane);
            EXPECT_NEAR(way[plane].depth_mm, 0.0, 0.5) << plane;
            EXPECT_NEAR(way[plane].lateral_mm, 0.0, 0.5) << plane;
        }

    // The free-field sum of the two ways at 30 degrees up, near its notch at 2 kHz, against the level on the axis.
    constexpr double freq_hz = 2001.0;
    const double k = 2.0 * std::numbers::pi * freq_hz / acoustics::sound_speed_m_s;
    dsp::Complex expected{};
    for (const double v_mm : {way_mm, -way_mm}) {
        const double r_m = length(microphone_at(true, up_deg) - (front_mm + acoustics::Vec3{0, v_mm, 0})) / 1000.0;
        expected += std::polar(1.0 / r_m, -k * r_m);
    }
    const double on_axis_db = 20.0 * std::log10(2.0 / std::hypot(distance_mm / 1000.0, way_mm / 1000.0));
    const double expected_db = 20.0 * std::log10(std::abs(expected)) - on_axis_db;
    ASSERT_LT(expected_db, -20.0);
    const double actual_db =
        20.0 * std::log10(std::abs(at_frequency(heard[0].span(), freq_hz) + at_frequency(heard[1].span(), freq_hz))) -
        on_axis_db;
    EXPECT_NEAR(actual_db, expected_db, 1.0);
}

} // namespace
} // namespace korvel::engine
