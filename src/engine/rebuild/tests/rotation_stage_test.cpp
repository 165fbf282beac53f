#include "engine/rebuild/kept_measurements.h"
#include "engine/rebuild/placed_axes.h"
#include "engine/rebuild/rebuild.h"
#include "tests/support/sandbox.h"

#include "acoustics/solve/solve_store.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/peak_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

namespace korvel::engine {
namespace {

using project::Driver;

/// The axes that a driver alone in its enclosure is turned about.
acoustics::EstimatedAxes axes_of(const Driver& driver, const acoustics::RotationField& rotation) {
    return turntable_axes(std::span(&driver, 1), std::span(&rotation, 1)).at(0);
}

std::vector<std::optional<Samples>> rebuilt_alone(const Driver& driver, std::span<const Samples> timed,
                                                  const acoustics::RotationField& rotation) {
    return rebuild_rotation_planes(driver, timed, rotation, axes_of(driver, rotation));
}

std::vector<PlacedAxis> placed_alone(const Driver& driver, const acoustics::RotationField& rotation) {
    return placed_turntable_axes(axes_of(driver, rotation), rotation);
}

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
    const auto rotated = rebuilt_alone(f.driver, f.timed, f.rotation);
    ASSERT_EQ(rotated.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(rotated[i]) << i;
    EXPECT_FALSE(rotated[4]) << "off both planes";

    // The on-axis result is the horizontal plane's: the vertical plane alone gives the same 0°, so compare with it.
    acoustics::RotationField horizontal_only = f.rotation;
    horizontal_only.vertical.reset();
    const auto horizontal = rebuilt_alone(f.driver, f.timed, horizontal_only);
    EXPECT_TRUE(std::ranges::equal(rotated[0]->span(), horizontal[0]->span()));
    EXPECT_FALSE(horizontal[3]);
}

TEST(RotationStage, TheLengthsToResampleAreThoseThatItGives) {
    const Fixture f;
    const auto rotated = rebuilt_alone(f.driver, f.timed, f.rotation);
    const std::vector<std::size_t> lengths =
        lengths_to_resample(f.driver, f.timed, f.rotation, axes_of(f.driver, f.rotation));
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
    const auto rotated = rebuilt_alone(f.driver, f.timed, f.rotation);
    ASSERT_TRUE(rotated[1] && rotated[2]);
    EXPECT_TRUE(std::ranges::equal(rotated[1]->span(), rotated[2]->span()));

    f.driver.measurements[2].raw_spk_ir = impulse_at(700);
    const auto apart = rebuilt_alone(f.driver, f.timed, f.rotation);
    EXPECT_FALSE(std::ranges::equal(apart[1]->span(), apart[2]->span())) << "two measurements, two places";
}

TEST(RotationStage, NoEnclosureOrNoRateLeavesEveryResponseAsItIs) {
    Fixture f;
    for (const auto& output : rebuilt_alone(f.driver, f.timed, {}))
        EXPECT_FALSE(output);
    f.driver.init_fs = 0;
    for (const auto& output : rebuilt_alone(f.driver, f.timed, f.rotation))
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
    const std::vector<PlacedAxis> placed = placed_alone(driver, f.rotation);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].plane, acoustics::Plane::Horizontal);
    EXPECT_NEAR(placed[0].depth_mm, 60.0, 2.0);
    EXPECT_NEAR(placed[0].lateral_mm, 25.0, 2.0);

    // A pose that gives the axis is taken as it is.
    project::SpeakerGeometry described = geometry;
    described.enclosures[0].horizontal.axis_depth_mm = 60.0;
    EXPECT_TRUE(placed_alone(driver, acoustics::build_rotation_field(described, driver)).empty());
}

// A timing correction that moves each measurement apart does not move the axis: the rebuild turns about the one that
// is reported, and brings every angle onto the circle about the source, as far from it as the microphone stood.
TEST(RotationStage, TheRebuildTurnsAboutTheReportedAxisWhateverTheTimingCorrection) {
    const TurnedAboutAnUndescribedAxis f;
    ASSERT_EQ(placed_alone(f.driver, f.rotation).size(), 1u);
    std::vector<Samples> timed;
    std::vector<double> delays;
    for (std::size_t i = 0; i < f.driver.measurements.size(); ++i) {
        delays.push_back(static_cast<double>(i % 3) * 7.5);
        timed.emplace_back(dsp::delay_with_tail(f.driver.measurements[i].windowed_ir, delays.back()));
    }
    const auto rotated = rebuilt_alone(f.driver, timed, f.rotation);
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

/// A monopole's impulse response at some distance, 2 ms late (and `late_s` more) and band-limited to 20 kHz.
Samples monopole_at(double distance_m, double late_s = 0.0) {
    constexpr std::size_t n = 8192;
    std::vector<dsp::Complex> bins(n / 2 + 1);
    const double delay = (0.002 + late_s + distance_m / acoustics::sound_speed_m_s) * turned_fs;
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

constexpr double way_mm = 85.0;
constexpr int up_deg = 30;
const acoustics::Vec3 front_mm{0, 0, 125};

acoustics::Vec3 microphone_at(bool vertical, double angle_deg) {
    const double a = angle_deg * std::numbers::pi / 180.0;
    constexpr double r = turned_distance_mm;
    return front_mm + (vertical ? acoustics::Vec3{0, r * std::sin(a), r * std::cos(a)}
                                : acoustics::Vec3{-r * std::sin(a), 0, r * std::cos(a)});
}

/// By how many seconds a way's measurement arrives late: (way, vertical plane, angle).
using Lateness = std::function<double(std::size_t, bool, int)>;

/// Two ways of one enclosure, 85 mm above and below the front's centre, measured every 10 degrees about that centre in
/// both planes, in a pose that gives no axis; not rebuilt yet.
struct TwoWay {
    project::SpeakerGeometry geometry;
    std::vector<Driver> drivers;
    std::vector<acoustics::RotationField> rotations;
    std::size_t up = 0; ///< The measurement 30 degrees up, the same in both.

    explicit TwoWay(const Lateness& late_s = [](std::size_t, bool, int) { return 0.0; }) {
        project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{300, 400, 250}};
        enclosure.horizontal.mic_distance_mm = enclosure.vertical.mic_distance_mm = turned_distance_mm;
        geometry = {.enclosures = {enclosure}, .calculation_distance_mm = turned_distance_mm};
        for (const double v_mm : {way_mm, -way_mm}) {
            const std::size_t way = drivers.size();
            Driver& driver = drivers.emplace_back();
            driver.uid = way + 1;
            driver.init_fs = 48'000;
            driver.ir_window_enabled = false;
            driver.enclosure_id = 1;
            driver.measurements.clear();
            driver.radiators = {
                {.id = static_cast<std::uint32_t>(way + 1), .position = project::OnFace{.v_mm = v_mm}, .sd_cm2 = 50.0}};
            const acoustics::Vec3 way_at = front_mm + acoustics::Vec3{0, v_mm, 0};
            for (const bool vertical : {false, true})
                for (int angle = -180; angle < 180; angle += 10) {
                    if (vertical && angle == 0)
                        continue; // The on-axis measurement belongs to both planes.
                    if (vertical && angle == up_deg)
                        up = driver.measurements.size();
                    auto& m = driver.measurements.emplace_back();
                    (vertical ? m.vertical_angle : m.horizontal_angle) = angle;
                    m.raw_spk_ir = monopole_at(length(microphone_at(vertical, angle) - way_at) / 1000.0,
                                               late_s(way, vertical, angle));
                }
            rotations.push_back(acoustics::build_rotation_field(geometry, driver));
        }
    }

    /// The measurements windowed as they are, without a rebuild.
    TwoWay& windowed() {
        for (Driver& driver : drivers)
            for (auto& m : driver.measurements)
                m.windowed_ir = m.raw_spk_ir;
        return *this;
    }

    std::vector<Samples> responses(std::size_t way) const {
        std::vector<Samples> timed;
        for (const auto& m : drivers[way].measurements)
            timed.push_back(m.windowed_ir);
        return timed;
    }

    /// What a way is heard 30 degrees up once rebuilt about these axes.
    Samples heard_up(std::size_t way, const acoustics::EstimatedAxes& axes) const {
        const std::vector<Samples> timed = responses(way);
        const auto rotated = rebuild_rotation_planes(drivers[way], timed, rotations[way], axes);
        return rotated[up] ? *rotated[up] : timed[up];
    }
};

/// Where the two ways summed 30 degrees up have their notch.
constexpr double notch_hz = 2001.0;

/// A level against that of the two ways summed on the axis.
double relative_db(dsp::Complex sum) {
    const double on_axis_db = 20.0 * std::log10(2.0 / std::hypot(turned_distance_mm / 1000.0, way_mm / 1000.0));
    return 20.0 * std::log10(std::abs(sum)) - on_axis_db;
}

/// The free-field sum of the two ways 30 degrees up, in closed form.
double notch_db() {
    const double k = 2.0 * std::numbers::pi * notch_hz / acoustics::sound_speed_m_s;
    dsp::Complex expected{};
    for (const double v_mm : {way_mm, -way_mm}) {
        const double r_m = length(microphone_at(true, up_deg) - (front_mm + acoustics::Vec3{0, v_mm, 0})) / 1000.0;
        expected += std::polar(1.0 / r_m, -k * r_m);
    }
    return relative_db(expected);
}

double summed_db(const Samples& upper, const Samples& lower) {
    return relative_db(at_frequency(upper.span(), notch_hz) + at_frequency(lower.span(), notch_hz));
}

/// The solves are not what is tested: the point source stands in.
class WithoutSolves {
public:
    WithoutSolves() : were_enabled_(acoustics::boundary_elements_enabled.exchange(false)) {}
    WithoutSolves(const WithoutSolves&) = delete;
    WithoutSolves& operator=(const WithoutSolves&) = delete;
    ~WithoutSolves() { acoustics::boundary_elements_enabled = were_enabled_; }

private:
    bool were_enabled_;
};

// Two ways measured about the front's centre in both planes in a pose that gives no axis: each on its own reports the
// axis where the table turned, and the sum of what the correction rebuilt keeps the notch of the two ways 30 degrees
// up.
TEST(RotationStage, TheWaysOfAMultiWayTurnAboutOneAxisAndKeepTheirLobing) {
    const WithoutSolves point_sources;
    TwoWay two_way;
    two_way.windowed();
    std::vector<Samples> heard;
    for (std::size_t way = 0; way < 2; ++way) {
        const std::vector<PlacedAxis> placed = placed_alone(two_way.drivers[way], two_way.rotations[way]);
        ASSERT_EQ(placed.size(), 2u);
        for (const PlacedAxis& axis : placed) {
            EXPECT_NEAR(axis.depth_mm, 0.0, 0.5) << way;
            EXPECT_NEAR(axis.lateral_mm, 0.0, 0.5) << way;
        }
        heard.push_back(two_way.heard_up(way, axes_of(two_way.drivers[way], two_way.rotations[way])));
    }
    ASSERT_LT(notch_db(), -20.0);
    EXPECT_NEAR(summed_db(heard[0], heard[1]), notch_db(), 1.0);
}

// With the rotation correction off, the calculation distance that the graphs' line names still holds: two ways 120 mm
// above and below the front's centre, measured at 1 m on a table turning about the reference point, sum 20 and 90
// degrees up as two point sources do heard from 2 m about it, at the on-axis level as measured; as measured they lobe
// as from 1 m. The table is taken as turning about the reference point whatever axis the pose describes, and wherever
// the reference point lies on the front.
TEST(RotationStage, WithoutTheCorrectionTheWaysAreHeardFromTheCalculationDistance) {
    constexpr double apart_mm = 120.0;
    constexpr double measured_mm = 1000.0;
    constexpr double heard_mm = 2000.0;
    struct Case {
        const char* what;
        double axis_depth_mm;
        double axis_lateral_mm;
        double reference_v_mm;
    };
    constexpr std::array cases{Case{"the axis at the front's centre, the reference point there", 0.0, 0.0, 0.0},
                               Case{"an axis 60 mm behind the front and 25 mm above", 60.0, 25.0, 0.0},
                               Case{"the reference point 60 mm above the front's centre", 0.0, 0.0, 60.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project::Enclosure enclosure{.id = 1,
                                     .shape = project::Parallelepiped{300, 400, 250},
                                     .reference_v_mm = c.reference_v_mm,
                                     .correct_rotation = false};
        enclosure.vertical.axis_depth_mm = c.axis_depth_mm;
        enclosure.vertical.axis_lateral_mm = c.axis_lateral_mm;
        const project::SpeakerGeometry geometry{.enclosures = {enclosure}, .calculation_distance_mm = heard_mm};
        ASSERT_EQ(enclosure.vertical.mic_distance_mm, measured_mm);
        ASSERT_EQ(acoustics::calculation_distance_label(geometry.calculation_distance_mm),
                  "Calculation distance: 2000 mm");

        const acoustics::Vec3 reference_mm = front_mm + acoustics::Vec3{0, c.reference_v_mm, 0};
        const auto point_at = [&](double distance_mm, double angle_deg) {
            const double a = angle_deg * std::numbers::pi / 180.0;
            return reference_mm + acoustics::Vec3{0, std::sin(a), std::cos(a)} * distance_mm;
        };
        constexpr std::array angles_deg{0, 20, 90};
        // By angle: the two ways as rebuilt, and as measured.
        std::vector<std::vector<Samples>> heard_ir(angles_deg.size()), measured_ir(angles_deg.size());
        for (const double v_mm : {apart_mm, -apart_mm}) {
            Driver driver;
            driver.init_fs = 48'000;
            driver.enclosure_id = 1;
            driver.radiators = {{.id = 1, .position = project::OnFace{.v_mm = v_mm}, .sd_cm2 = 50.0}};
            driver.measurements.clear();
            std::vector<Samples> timed;
            for (const int angle : angles_deg) {
                auto& m = driver.measurements.emplace_back();
                m.vertical_angle = angle;
                m.raw_spk_ir = m.windowed_ir = monopole_at(
                    length(point_at(measured_mm, angle) - (front_mm + acoustics::Vec3{0, v_mm, 0})) / 1000.0);
                timed.push_back(m.windowed_ir);
            }
            const acoustics::RotationField rotation = acoustics::build_rotation_field(geometry, driver);
            ASSERT_TRUE(rotation.vertical && !rotation.vertical->solve);
            const auto rebuilt = rebuilt_alone(driver, timed, rotation);
            for (std::size_t i = 0; i < angles_deg.size(); ++i) {
                ASSERT_TRUE(rebuilt[i]) << angles_deg[i] << "°";
                heard_ir[i].push_back(*rebuilt[i]);
                measured_ir[i].push_back(timed[i]);
            }
        }

        // The closed form: two monopoles at 2 m, at the level that the reference point had at 1 m.
        const auto closed_form_db = [&](double angle_deg, double freq_hz) {
            const double k = 2.0 * std::numbers::pi * freq_hz / acoustics::sound_speed_m_s;
            dsp::Complex sum{};
            for (const double v_mm : {apart_mm, -apart_mm}) {
                const double r_m =
                    length(point_at(heard_mm, angle_deg) - (front_mm + acoustics::Vec3{0, v_mm, 0})) / 1000.0;
                sum += std::polar(1.0 / r_m, -k * r_m);
            }
            return 20.0 * std::log10(std::abs(sum) * heard_mm / measured_mm);
        };
        const auto summed_db = [](const std::vector<Samples>& ways, double freq_hz) {
            return 20.0 *
                   std::log10(std::abs(at_frequency(ways[0].span(), freq_hz) + at_frequency(ways[1].span(), freq_hz)));
        };
        double worst_as_measured_db = 0.0;
        // Sixth octaves, each on a bin of the measurements' length, where its spectrum is exact.
        constexpr double bin_hz = turned_fs / 8192;
        for (double sixth_hz = 200.0; sixth_hz <= 10'000.0; sixth_hz *= std::pow(2.0, 1.0 / 6.0)) {
            const double freq_hz = std::round(sixth_hz / bin_hz) * bin_hz;
            const double on_axis_db = closed_form_db(0, freq_hz);
            EXPECT_NEAR(summed_db(heard_ir[0], freq_hz), on_axis_db, 1.0) << freq_hz << " Hz";
            if (c.reference_v_mm == 0.0) {
                EXPECT_NEAR(summed_db(heard_ir[0], freq_hz), summed_db(measured_ir[0], freq_hz), 0.1)
                    << freq_hz << " Hz";
            }
            for (std::size_t i = 1; i < angles_deg.size(); ++i) {
                const double expected_db = closed_form_db(angles_deg[i], freq_hz);
                if (expected_db < on_axis_db - 30.0)
                    continue; // In a notch, where a level says little.
                EXPECT_NEAR(summed_db(heard_ir[i], freq_hz), expected_db, 1.0)
                    << angles_deg[i] << "° " << freq_hz << " Hz";
                worst_as_measured_db =
                    std::max(worst_as_measured_db, std::abs(summed_db(measured_ir[i], freq_hz) - expected_db));
            }
        }
        EXPECT_GT(worst_as_measured_db, 3.0) << "as measured, the ways lobe as from 1 m";
    }
}

/// The vertical times of flight of some ways run 12 µs late over part of their scan, as a latency that wandered would
/// leave them.
Lateness late_over_an_arc(std::set<std::size_t> ways) {
    return [ways = std::move(ways)](std::size_t way, bool vertical, int angle) {
        return ways.contains(way) && vertical && angle >= -150 && angle <= -40 ? 12e-6 : 0.0;
    };
}

std::optional<acoustics::Vec3> vertical_axis_mm(const acoustics::EstimatedAxes& axes) {
    return axes.vertical_m ? std::optional(*axes.vertical_m * 1000.0) : std::nullopt;
}

// On its own, the upper way would place the vertical axis millimetres off, and rebuilt each about its own axis the two
// ways lose their notch. They turned together: both are rebuilt about the enclosure's one axis, which the clean way
// holds near where the table turned, and they keep it.
TEST(RotationStage, TheWaysOfAnEnclosureAreRebuiltAboutItsOneAxis) {
    const WithoutSolves point_sources;
    TwoWay two_way(late_over_an_arc({0}));
    two_way.windowed();
    const auto own = [&](std::size_t way) { return axes_of(two_way.drivers[way], two_way.rotations[way]); };
    const auto own_upper_mm = vertical_axis_mm(own(0));
    const auto own_lower_mm = vertical_axis_mm(own(1));
    ASSERT_TRUE(own_upper_mm && own_lower_mm);
    EXPECT_GT(length(*own_upper_mm - *own_lower_mm), 2.0) << "the late times of flight move the upper way's axis";
    const double apart_db = summed_db(two_way.heard_up(0, own(0)), two_way.heard_up(1, own(1)));
    EXPECT_GT(std::abs(apart_db - notch_db()), 1.0) << "two axes spoil the notch";

    const std::vector<acoustics::EstimatedAxes> axes = turntable_axes(two_way.drivers, two_way.rotations);
    ASSERT_EQ(axes.size(), 2u);
    const auto one_mm = vertical_axis_mm(axes[0]);
    ASSERT_TRUE(one_mm);
    EXPECT_EQ(axes[0].vertical_m, axes[1].vertical_m);
    EXPECT_EQ(axes[0].horizontal_m, axes[1].horizontal_m);
    EXPECT_LT(length(*one_mm - *own_lower_mm), length(*one_mm - *own_upper_mm)) << "the clean way weighs more";
    for (std::size_t way = 0; way < 2; ++way)
        EXPECT_EQ(placed_turntable_axes(axes[way], two_way.rotations[way]).size(), 2u) << way;

    EXPECT_NEAR(summed_db(two_way.heard_up(0, axes[0]), two_way.heard_up(1, axes[1])), notch_db(), 1.0);
}

/// The contexts of the two ways' rebuilds, with a cache.
std::vector<MeasurementRebuildContext> cached_contexts(const TwoWay& two_way, const std::filesystem::path& folder) {
    std::vector<MeasurementRebuildContext> contexts;
    for (const acoustics::RotationField& rotation : two_way.rotations)
        contexts.push_back({.cache_folder = folder, .rotation = rotation});
    add_axis_inputs_of_others(two_way.drivers, contexts);
    return contexts;
}

/// Rebuilds the two ways together, and tells how many were read from the cache.
std::size_t rebuild_from(TwoWay& two_way, std::span<const MeasurementRebuildContext> contexts) {
    RebuildStatistics statistics;
    std::optional<std::vector<Driver>> rebuilt = rebuild_measurements(two_way.drivers, contexts, 48'000, statistics);
    EXPECT_TRUE(rebuilt);
    if (rebuilt)
        two_way.drivers = std::move(*rebuilt);
    return statistics.drivers_from_cache;
}

// The lower way's kept rebuild holds what the upper way gives their axis. The upper way is clean and places the axis
// where the table turned; measured again, its times of flight run late like the lower way's, which moves the axis: the
// lower way is then rebuilt about the new axis, as without a cache, rather than served as it was kept.
TEST(RotationStage, AChangeToOneWayRebuildsTheOtherAboutTheNewAxis) {
    const WithoutSolves point_sources;
    const TemporaryFolder root;
    TwoWay kept(late_over_an_arc({1}));
    const std::vector<MeasurementRebuildContext> kept_contexts = cached_contexts(kept, root / "measurements");
    ASSERT_EQ(rebuild_from(kept, kept_contexts), 0u);
    KeptMeasurementsWriter writer;
    writer.keep_rebuilt_measurements(kept.drivers, kept_contexts, 48'000, 100'000'000);
    writer.wait();
    TwoWay reopened(late_over_an_arc({1}));
    ASSERT_EQ(rebuild_from(reopened, cached_contexts(reopened, root / "measurements")), 2u);

    TwoWay measured_again(late_over_an_arc({0, 1}));
    EXPECT_EQ(rebuild_from(measured_again, cached_contexts(measured_again, root / "measurements")), 0u);
    TwoWay uncached(late_over_an_arc({0, 1}));
    rebuild_from(uncached, std::vector<MeasurementRebuildContext>{{.rotation = uncached.rotations[0]},
                                                                  {.rotation = uncached.rotations[1]}});
    const auto lower_up = [](const TwoWay& two_way) { return two_way.drivers[1].measurements[two_way.up].rebuilt_ir; };
    EXPECT_TRUE(std::ranges::equal(lower_up(measured_again).span(), lower_up(uncached).span()));
    EXPECT_FALSE(std::ranges::equal(lower_up(measured_again).span(), lower_up(kept).span()))
        << "the axis moved, and the lower way with it";
}

// A driver alone in its enclosure keeps the key it had, and an enclosure whose poses give their axes shares nothing. A
// driver spliced again at each rebuild gives the axis something that no key follows: the others are not kept.
TEST(RotationStage, OnlyAPlacedAxisJoinsTheKeysOfAnEnclosuresDrivers) {
    const WithoutSolves point_sources;
    TwoWay two_way;
    const std::vector<MeasurementRebuildContext> together = cached_contexts(two_way, "kept");
    EXPECT_EQ(together[0].axis_inputs_of_others.size(), 1u);
    EXPECT_NE(together[0].axis_inputs_of_others, together[1].axis_inputs_of_others);
    EXPECT_FALSE(together[0].axis_follows_a_splice);

    project::SpliceProject splice;
    splice.geometry = project::Sphere{100.0};
    splice.finalized = true;
    two_way.drivers[1].nearfield_splice = splice;
    const std::vector<MeasurementRebuildContext> spliced = cached_contexts(two_way, "kept");
    EXPECT_TRUE(spliced[0].axis_follows_a_splice);
    EXPECT_FALSE(spliced[1].axis_follows_a_splice) << "its own splice keeps it from the cache already";
    two_way.drivers[1].nearfield_splice.reset();

    std::vector<MeasurementRebuildContext> alone{{.cache_folder = "kept", .rotation = two_way.rotations[0]}};
    add_axis_inputs_of_others(std::span(two_way.drivers).first(1), alone);
    EXPECT_TRUE(alone[0].axis_inputs_of_others.empty());

    two_way.geometry.enclosures[0].horizontal.axis_depth_mm = 60.0;
    two_way.geometry.enclosures[0].vertical.axis_depth_mm = 60.0;
    for (std::size_t way = 0; way < 2; ++way)
        two_way.rotations[way] = acoustics::build_rotation_field(two_way.geometry, two_way.drivers[way]);
    for (const MeasurementRebuildContext& context : cached_contexts(two_way, "kept"))
        EXPECT_TRUE(context.axis_inputs_of_others.empty());
}

} // namespace
} // namespace korvel::engine
