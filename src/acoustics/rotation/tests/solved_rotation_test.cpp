#include "acoustics/rotation/offaxis_rebuild.h"
#include "acoustics/solve/element_transfer.h"
#include "acoustics/solve/solve_computation.h"
#include "acoustics/solve/solve_store.h"
#include "dsp/signal/fft.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

// The rotation correction where the boundary elements have solved the enclosure: the solved field carries the
// measurements below 1250 Hz, the point source above, and both keep the reference point's level as measured.

namespace korvel::acoustics {
namespace {

constexpr double fs = 48'000.0;
constexpr std::size_t length_samples = 8192;
constexpr double latency_s = 0.003;
constexpr double mic_distance_mm = 1000.0;
constexpr double calculation_distance_mm = 2000.0;

/// A small vented box, so that its solve takes a moment: a cone above the front's centre and a port below it.
struct VentedBox {
    project::SpeakerGeometry geometry{.calculation_distance_mm = calculation_distance_mm};
    project::DriverSettings driver;

    VentedBox(double axis_depth_mm, double axis_lateral_mm) {
        project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{200, 300, 240}};
        enclosure.horizontal.axis_depth_mm = axis_depth_mm;
        enclosure.horizontal.axis_lateral_mm = axis_lateral_mm;
        enclosure.vertical.source = project::PoseSource::CopyOfHorizontal;
        geometry.enclosures = {enclosure};
        driver.enclosure_id = 1;
        driver.radiators = {{.id = 1,
                             .kind = project::NearFieldElementKind::Driver,
                             .position = project::OnFace{.v_mm = 30},
                             .sd_cm2 = 132.7},
                            {.id = 2,
                             .kind = project::NearFieldElementKind::Vent,
                             .position = project::OnFace{.v_mm = -100},
                             .sd_cm2 = 19.63}};
    }

    project::Enclosure& enclosure() { return geometry.enclosures[0]; }
};

/// The box's solve, computed once for every test here.
SharedTransfer solved_box() {
    static const SharedTransfer solved = [] {
        const VentedBox box(0.0, 0.0);
        const auto description = rotation_solve_query(box.geometry.enclosures[0], box.driver, Plane::Horizontal);
        EXPECT_TRUE(description);
        SolveProgress progress;
        auto result = compute_enclosure_solve(*description, true, progress);
        EXPECT_TRUE(result) << reason_log_text(result.error());
        return std::make_shared<const EnclosureTransfer>(std::move(result).value());
    }();
    return solved;
}

/// The correction of the horizontal plane as it stands once the solve has landed: built without asking the process's
/// store, which would start solving it on a thread of its own.
RotationPlane with_solve_landed(const VentedBox& box) {
    const bool were_enabled = boundary_elements_enabled.exchange(false);
    RotationField field = build_rotation_field(box.geometry, box.driver);
    boundary_elements_enabled = were_enabled;
    EXPECT_TRUE(field.horizontal && field.horizontal->solve);
    RotationPlane plane = *field.horizontal;
    plane.field = solved_box();
    return plane;
}

/// The response at one frequency.
dsp::Complex at_frequency(std::span<const double> ir, double freq_hz) {
    dsp::Complex sum{};
    for (std::size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar(1.0, -2.0 * std::numbers::pi * freq_hz * static_cast<double>(n) / fs);
    return sum;
}

/// A band-limited impulse that arrives as from 1 m.
dsp::Signal impulse() {
    std::vector<dsp::Complex> bins(length_samples / 2 + 1);
    const double delay = (latency_s + mic_distance_mm / 1000.0 / sound_speed_m_s) * fs;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double f = static_cast<double>(k) * fs / length_samples;
        const double taper =
            f <= 20'000.0 ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * std::min(f - 20'000.0, 3000.0) / 3000.0);
        bins[k] = std::polar(taper, -2.0 * std::numbers::pi * static_cast<double>(k) * delay / length_samples);
    }
    return dsp::irfft(std::move(bins), length_samples);
}

std::vector<double> third_octaves_hz(double from_hz, double to_hz) {
    std::vector<double> freqs;
    for (double f = from_hz; f <= to_hz * 1.0001; f *= std::pow(2.0, 1.0 / 3.0))
        freqs.push_back(f);
    return freqs;
}

// Turning about the reference point changes the on-axis response only by what the box itself does between the
// measured distance and the calculation distance: a few tenths of a decibel below the solve's top, nothing above, and
// no step where the solve hands over to the point source. With the correction off, the same response is carried to the
// calculation distance as a point source.
TEST(SolvedRotationCorrection, OnAxisTheCorrectionKeepsTheLevelWithTheSolveLanded) {
    VentedBox box(1.0, 0.0);
    const RotationPlane corrected = with_solve_landed(box);
    box.enclosure().correct_rotation = false;
    const RotationField carried = build_rotation_field(box.geometry, box.driver);
    ASSERT_TRUE(carried.horizontal);
    EXPECT_FALSE(carried.horizontal->solve) << "the correction off asks for no solve";

    const dsp::Signal measured = impulse();
    const std::vector<PlaneMeasurement> on_axis{{.response = measured, .nominal_angle_deg = 0.0}};
    const auto with_correction = rebuild_offaxis_plane(on_axis, corrected, fs, std::nullopt);
    const auto without = rebuild_offaxis_plane(on_axis, *carried.horizontal, fs, std::nullopt);
    ASSERT_TRUE(with_correction[0]);
    ASSERT_TRUE(without[0]) << "the cone lies above the reference point: its distances change";
    for (const double f : third_octaves_hz(20.0, 4000.0)) {
        const double on_db = 20.0 * std::log10(std::abs(at_frequency(*with_correction[0], f)));
        const double off_db = 20.0 * std::log10(std::abs(at_frequency(*without[0], f)));
        EXPECT_NEAR(on_db, off_db, 0.5) << f << " Hz";
        EXPECT_NEAR(off_db, 20.0 * std::log10(std::abs(at_frequency(measured, f))), 0.05) << f << " Hz";
    }
}

/// The microphone of the real measurement, 1 m in front of the reference point at 0°, turned about the table's axis
/// 60 mm behind the front and 25 mm to its right: a positive angle moves it to the left.
Vec3 real_microphone_mm(const Vec3& reference_mm, double angle_deg) {
    const Vec3 axis = reference_mm + Vec3{25.0, 0.0, -60.0};
    const Vec3 d = reference_mm + Vec3{0, 0, mic_distance_mm} - axis;
    const double a = angle_deg * std::numbers::pi / 180.0;
    return axis + Vec3{d.x * std::cos(a) - d.z * std::sin(a), d.y, d.x * std::sin(a) + d.z * std::cos(a)};
}

/// Where the microphone should have stood: on the circle of the calculation distance about the reference point.
Vec3 wanted_microphone_mm(const Vec3& reference_mm, double angle_deg) {
    const double a = angle_deg * std::numbers::pi / 180.0;
    return reference_mm + Vec3{-std::sin(a), 0.0, std::cos(a)} * calculation_distance_mm;
}

/// The box's pressure at a point, the cone and the port together, with the port's volume flow against the cone's as
/// above its tuning: what the solve says, read from its surface field at the point.
std::vector<dsp::Complex> box_field(const Vec3& point_mm, std::span<const double> freqs_hz) {
    constexpr std::array flows{std::pair{1u, 1.0}, std::pair{2u, -0.4}};
    std::vector<dsp::Complex> sum(freqs_hz.size());
    for (const auto& [element, flow] : flows) {
        const auto field = element_field_at_point(*solved_box(), element, point_mm, freqs_hz);
        EXPECT_TRUE(field);
        for (std::size_t k = 0; k < sum.size(); ++k)
            sum[k] += flow * (*field)[k];
    }
    return sum;
}

/// The response that the box gives at a point, up to 1250 Hz, after the latency.
dsp::Signal measured_at(const Vec3& point_mm) {
    std::vector<double> freqs_hz;
    for (std::size_t k = 1; static_cast<double>(k) * fs / length_samples <= solve_valid_below_hz; ++k)
        freqs_hz.push_back(static_cast<double>(k) * fs / length_samples);
    const std::vector<dsp::Complex> field = box_field(point_mm, freqs_hz);
    std::vector<dsp::Complex> bins(length_samples / 2 + 1);
    bins[0] = field[0].real(); // As the field tends to at 0 Hz, so that no step at 0 Hz rings through the response.
    for (std::size_t k = 0; k < field.size(); ++k)
        bins[k + 1] = field[k] * std::polar(1.0, -2.0 * std::numbers::pi * freqs_hz[k] * latency_s);
    return dsp::irfft(std::move(bins), length_samples);
}

// Measured about an axis 60 mm behind the front and 25 mm beside it, the box's cone and port are heard at each angle
// as the solved field heard on the circle of the calculation distance, at the reference point's level as measured,
// although the correction carries the port by the cone's field.
TEST(SolvedRotationCorrection, AboutAnotherAxisTheRebuildIsTheSolvedFieldOnTheCircle) {
    const VentedBox box(60.0, 25.0);
    const RotationPlane plane = with_solve_landed(box);
    const Vec3 reference_mm = enclosure_reference_point(box.geometry.enclosures[0]);
    const std::array angles_deg{0.0, 30.0, 60.0, 90.0, 135.0, 180.0, -90.0};
    std::vector<Vec3> points_mm;
    for (const double angle : angles_deg) {
        points_mm.push_back(real_microphone_mm(reference_mm, angle));
        points_mm.push_back(wanted_microphone_mm(reference_mm, angle));
    }
    prepare_transfers_at_points(*solved_box(), points_mm);

    std::vector<dsp::Signal> measured;
    std::vector<PlaneMeasurement> records;
    for (const double angle : angles_deg)
        measured.push_back(measured_at(real_microphone_mm(reference_mm, angle)));
    for (std::size_t i = 0; i < angles_deg.size(); ++i)
        records.push_back({.response = measured[i], .nominal_angle_deg = angles_deg[i]});
    const auto rebuilt = rebuild_offaxis_plane(records, plane, fs, std::nullopt);

    const std::vector<double> freqs_hz = third_octaves_hz(20.0, 1000.0);
    const double kept_level = calculation_distance_mm / mic_distance_mm;
    for (std::size_t i = 0; i < angles_deg.size(); ++i) {
        ASSERT_TRUE(rebuilt[i]) << angles_deg[i];
        const std::vector<dsp::Complex> expected =
            box_field(wanted_microphone_mm(reference_mm, angles_deg[i]), freqs_hz);
        for (std::size_t k = 0; k < freqs_hz.size(); ++k)
            EXPECT_NEAR(20.0 * std::log10(std::abs(at_frequency(*rebuilt[i], freqs_hz[k]))),
                        20.0 * std::log10(std::abs(expected[k]) * kept_level), 1.0)
                << angles_deg[i] << "° " << freqs_hz[k] << " Hz";
    }
}

// Where the solve hands over to the point source, from 1 to 1.25 kHz, the two agree off axis too: about an axis 60 mm
// behind the front and 25 mm beside it, the microphone at 30 and 60 degrees saw the box 1.9 and 3.7 degrees away from
// where it should have, which moves the level of this box by well under a decibel at 1 kHz; a solved part scaled apart
// from the point source would stand out of that bound, and a step would stand out between neighbouring points. Above
// the hand-over the two are one.
TEST(SolvedRotationCorrection, OffAxisTheSolveHandsOverToThePointSourceWithoutAStep) {
    const VentedBox box(60.0, 25.0);
    const RotationPlane solved = with_solve_landed(box);
    RotationPlane point_source = solved;
    point_source.field = nullptr;

    // A click as from 1 m, one sample long, whose spectrum is flat at every frequency.
    dsp::Signal click(length_samples);
    click[static_cast<std::size_t>(std::round((latency_s + mic_distance_mm / 1000.0 / sound_speed_m_s) * fs))] = 1.0;
    const std::vector<PlaneMeasurement> records{{.response = click, .nominal_angle_deg = 30.0},
                                                {.response = click, .nominal_angle_deg = 60.0}};
    const auto with_solve = rebuild_offaxis_plane(records, solved, fs, std::nullopt);
    const auto without_solve = rebuild_offaxis_plane(records, point_source, fs, std::nullopt);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].nominal_angle_deg);
        ASSERT_TRUE(with_solve[i] && without_solve[i]);
        // By how much the solve moves the point source's rebuild, on a grid of 1/48 octave.
        std::optional<double> previous_db;
        for (double f = 800.0; f <= 2000.0; f *= std::pow(2.0, 1.0 / 48.0)) {
            const double moved_db = 20.0 * std::log10(std::abs(at_frequency(*with_solve[i], f)) /
                                                      std::abs(at_frequency(*without_solve[i], f)));
            EXPECT_LT(std::abs(moved_db), f < solve_valid_below_hz ? 1.0 : 0.01) << f << " Hz";
            if (previous_db) {
                EXPECT_LT(std::abs(moved_db - *previous_db), 0.1) << f << " Hz";
            }
            previous_db = moved_db;
        }
    }
}

} // namespace
} // namespace korvel::acoustics
