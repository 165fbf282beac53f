#include "acoustics/rotation/offaxis_rebuild.h"

#include "acoustics/solve/element_transfer.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/peak_timing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double unchanged_m = 5e-5;
constexpr std::array identity_angles_deg{45.0, 90.0, 135.0, 180.0, -90.0, 0.0};

// An estimate of the source needs measurements spread over a wide enough arc, times of flight that agree with a
// rotation to within a few millimetres, and a source near the axis; anything else is not a turntable measurement.
constexpr std::size_t fewest_estimate_records = 3;
constexpr double narrowest_arc_deg = 60.0;
constexpr double largest_residual_m = 0.005;
constexpr double farthest_source_m = 0.5;
constexpr int gauss_newton_steps = 20;
// The drivers of one enclosure weigh by how firmly their times of flight place the axis; below this spread, two clean
// drivers weigh by the arcs they were measured over rather than by the last digits of their fits.
constexpr double finest_residual_m = 1e-4;

// ---- The estimate from the times of flight ----

/// Solves a 3 x 3 system by Cramer's rule; nothing when it is nearly singular.
std::optional<std::array<double, 3>> solve_3x3(const std::array<std::array<double, 3>, 3>& a,
                                               const std::array<double, 3>& b) {
    const auto det = [](const std::array<std::array<double, 3>, 3>& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    const double scale = std::abs(a[0][0] * a[1][1] * a[2][2]);
    if (!(std::abs(d) > 1e-12 * scale))
        return std::nullopt;
    std::array<double, 3> x{};
    for (std::size_t c = 0; c < 3; ++c) {
        auto m = a;
        for (std::size_t r = 0; r < 3; ++r)
            m[r][c] = b[r];
        x[c] = det(m) / d;
    }
    return x;
}

/// How firmly a fit places a point in the plane of rotation: the inverse of the covariance of its two coordinates
/// along the frame's first and second axes, in 1/m².
using PlaneInformation = std::array<std::array<double, 2>, 2>;

/// Where the times of flight of one driver put its source in a plane, and how firmly.
struct SourceFit {
    Vec3 heard_m;
    PlaneInformation information;
};

/// What a least-squares fit of a latency and a point knows of the point once the latency is let free: the Schur
/// complement of the latency in the normal matrix, over the variance of the residuals.
PlaneInformation point_information(const std::array<std::array<double, 3>, 3>& normal, double variance_m2) {
    PlaneInformation information{};
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t q = 0; q < 2; ++q)
            information[p][q] =
                (normal[p + 1][q + 1] - normal[p + 1][0] * normal[0][q + 1] / normal[0][0]) / variance_m2;
    return information;
}

/// The source of one plane, fitted to d_i = latency + |M_i - S| with S in the plane through the aim point.
std::optional<SourceFit> estimate_plane_source(std::span<const PlaneMeasurement> records, const MeasurementFrame& frame,
                                               double fs) {
    std::vector<Vec3> microphones;
    std::vector<double> travelled_m;
    double lowest_deg = 0.0, highest_deg = 0.0;
    for (const PlaneMeasurement& record : records) {
        if (record.response.empty())
            continue;
        microphones.push_back(rotated_source_position(frame, record.angle_deg()));
        travelled_m.push_back(dsp::ir_peak_position(record.response, fs) / fs * sound_speed_m_s);
        lowest_deg = std::min(lowest_deg, record.angle_deg());
        highest_deg = std::max(highest_deg, record.angle_deg());
    }
    if (microphones.size() < fewest_estimate_records || highest_deg - lowest_deg < narrowest_arc_deg)
        return std::nullopt;

    const Vec3& a1 = frame.first_axis;
    const Vec3& a2 = frame.second_axis;
    const auto source_at = [&](double u, double w) { return frame.aim_m + a1 * u + a2 * w; };
    double latency = 0.0;
    for (std::size_t i = 0; i < microphones.size(); ++i)
        latency += travelled_m[i] - length(microphones[i] - frame.aim_m);
    latency /= static_cast<double>(microphones.size());
    std::array<double, 3> x{latency, 0.0, 0.0};
    double residual_m = 0.0;
    std::array<std::array<double, 3>, 3> normal{};
    for (int step = 0; step < gauss_newton_steps; ++step) {
        normal = {};
        std::array<double, 3> rhs{};
        double squares = 0.0;
        const Vec3 source = source_at(x[1], x[2]);
        for (std::size_t i = 0; i < microphones.size(); ++i) {
            const Vec3 towards = microphones[i] - source;
            const double distance = length(towards);
            const double r = x[0] + distance - travelled_m[i];
            const std::array<double, 3> j{1.0, -dot(towards, a1) / distance, -dot(towards, a2) / distance};
            for (std::size_t p = 0; p < 3; ++p) {
                rhs[p] -= j[p] * r;
                for (std::size_t q = 0; q < 3; ++q)
                    normal[p][q] += j[p] * j[q];
            }
            squares += r * r;
        }
        residual_m = std::sqrt(squares / static_cast<double>(microphones.size()));
        const auto delta = solve_3x3(normal, rhs);
        if (!delta)
            return std::nullopt;
        for (std::size_t p = 0; p < 3; ++p)
            x[p] += (*delta)[p];
    }
    if (residual_m > largest_residual_m || std::hypot(x[1], x[2]) > farthest_source_m)
        return std::nullopt;
    const double count = static_cast<double>(microphones.size());
    const double variance_m2 =
        std::max(residual_m * residual_m * count / std::max(count - 3.0, 1.0), finest_residual_m * finest_residual_m);
    return SourceFit{.heard_m = source_at(x[1], x[2]), .information = point_information(normal, variance_m2)};
}

/// Where one driver's times of flight put the turntable axis of a plane, and how firmly.
struct AxisFit {
    Vec3 axis_m;
    PlaneInformation information;
};

std::optional<AxisFit> estimate_plane_axis(const RotationPlane& plane, std::span<const PlaneMeasurement> records,
                                           double fs) {
    const MeasurementFrame& frame = plane.frame;
    const std::optional<SourceFit> heard = estimate_plane_source(records, frame, fs);
    if (!heard)
        return std::nullopt;
    // The driver was heard at `heard_m` from the axis that the pose assumes; it stands where the geometry puts it, so
    // the table turned about a point as far from the assumed axis as the driver is from where it was heard, in the
    // plane of rotation.
    const Vec3 shift = plane.source_m - heard->heard_m;
    return AxisFit{.axis_m = frame.axis_m + frame.first_axis * dot(shift, frame.first_axis) +
                             frame.second_axis * dot(shift, frame.second_axis),
                   .information = heard->information};
}

/// The one axis of the drivers' fits: each fit's offset from the assumed axis, weighted by its information, as a
/// least-squares fit of all their times of flight together would place it. One fit is taken as it stands.
std::optional<Vec3> combined_axis(std::span<const AxisFit> fits, const MeasurementFrame& frame) {
    if (fits.empty())
        return std::nullopt;
    if (fits.size() == 1)
        return fits.front().axis_m;
    PlaneInformation total{};
    std::array<double, 2> weighted{};
    for (const AxisFit& fit : fits) {
        const Vec3 offset = fit.axis_m - frame.axis_m;
        const std::array<double, 2> along{dot(offset, frame.first_axis), dot(offset, frame.second_axis)};
        for (std::size_t p = 0; p < 2; ++p)
            for (std::size_t q = 0; q < 2; ++q) {
                total[p][q] += fit.information[p][q];
                weighted[p] += fit.information[p][q] * along[q];
            }
    }
    const double det = total[0][0] * total[1][1] - total[0][1] * total[1][0];
    if (!(det > 0.0))
        return std::nullopt;
    const double first = (total[1][1] * weighted[0] - total[0][1] * weighted[1]) / det;
    const double second = (total[0][0] * weighted[1] - total[1][0] * weighted[0]) / det;
    return frame.axis_m + frame.first_axis * first + frame.second_axis * second;
}

// ---- The rebuild ----

/// The distances from the source to where the microphone stood and to where it should have stood.
struct Places {
    Vec3 measured_m;
    Vec3 wanted_m;
};

Places places_at(const MeasurementFrame& turned, const ReferenceFrame& circle, double angle_deg) {
    return {rotated_source_position(turned, angle_deg), circle.point_at(angle_deg)};
}

/// How much farther than at the measured distance the rebuilt responses are heard: the level and the time of the
/// reference point at the measured distance are kept, whatever the radius of the circle.
double distance_change_m(const ReferenceFrame& circle) {
    return circle.radius_m - circle.mic_distance_m;
}

/// The gain that keeps the level of a source at the reference point as it was measured, whatever the radius of the
/// circle.
double kept_level(const ReferenceFrame& circle) {
    return circle.radius_m / circle.mic_distance_m;
}

bool leaves_unchanged(const RotationPlane& plane, const MeasurementFrame& turned, const ReferenceFrame& circle,
                      const Vec3& source_m) {
    if (plane.field || plane.floor_taken_out)
        return false;
    return std::ranges::all_of(identity_angles_deg, [&](double angle) {
        const Places places = places_at(turned, circle, angle);
        const double measured_m = length(places.measured_m - source_m);
        const double wanted_m = length(places.wanted_m - source_m);
        return std::abs(wanted_m - measured_m - distance_change_m(circle)) < unchanged_m &&
               std::abs(measured_m * circle.radius_m - wanted_m * circle.mic_distance_m) < unchanged_m * wanted_m;
    });
}

/// The solved field of the driver's cones at a point, at each frequency; nothing where the solve cannot say.
std::optional<std::vector<Complex>> solved_field(const RotationPlane& plane, const EnclosureTransfer& solved,
                                                 const Vec3& point_m, std::span<const double> freqs_hz) {
    std::vector<Complex> sum(freqs_hz.size());
    for (const RotationCone& cone : plane.cones) {
        const auto transfer = element_transfer_at_frequencies(solved, cone.element_index, point_m * 1000.0, freqs_hz);
        if (!transfer)
            return std::nullopt;
        const double distance = length(point_m - cone.centre_mm * 1e-3);
        for (std::size_t i = 0; i < freqs_hz.size(); ++i) {
            const double k = 2.0 * std::numbers::pi * freqs_hz[i] / sound_speed_m_s;
            sum[i] += cone.weight * (*transfer)[i] * std::polar(1.0 / distance, -k * distance);
        }
    }
    return sum;
}

/// The solve that speaks for where the microphone stood: over the floor when it lay there; none until that is solved.
const EnclosureTransfer* measured_side(const RotationPlane& plane) {
    if (!plane.field)
        return nullptr;
    if (!plane.floor_taken_out)
        return plane.field.get();
    return plane.floor_field.get();
}

/// By how many samples the response of a record is moved: the longer path to where the microphone should have stood.
double added_delay_samples(const ReferenceFrame& circle, const Places& places, const Vec3& source_m, double fs) {
    const double measured_m = length(places.measured_m - source_m);
    const double wanted_m = length(places.wanted_m - source_m);
    return (wanted_m - measured_m - distance_change_m(circle)) / sound_speed_m_s * fs;
}

/// A rebuilt response keeps its length and the tail that a later arrival pushes past its end.
std::size_t rebuilt_length(std::size_t samples, double delay_samples) {
    return samples + static_cast<std::size_t>(std::ceil(std::max(delay_samples, 0.0)));
}

dsp::Signal rebuild_one(std::span<const double> response, const RotationPlane& plane, const ReferenceFrame& circle,
                        const Places& places, const Vec3& source_m, double fs) {
    const double measured_m = length(places.measured_m - source_m);
    const double wanted_m = length(places.wanted_m - source_m);
    const double delay_samples = added_delay_samples(circle, places, source_m, fs);
    // A microphone on a rigid floor hears the source and its image at the same distance: twice the free field.
    const double floor_gain = plane.floor_taken_out ? 0.5 : 1.0;
    // The point source's field where the microphone should have stood, over its field where it stood.
    const double free_ratio = measured_m / wanted_m * floor_gain;
    const double gain = free_ratio * kept_level(circle);
    const std::size_t out_length = rebuilt_length(response.size(), delay_samples);
    const std::size_t n = std::bit_ceil(out_length + static_cast<std::size_t>(std::ceil(std::abs(delay_samples))) + 64);

    std::vector<Complex> bins = dsp::rfft_padded(response, n);
    for (Complex& bin : bins)
        bin *= gain;
    dsp::delay_bins(bins, n, delay_samples);

    if (const EnclosureTransfer* measured_field = measured_side(plane)) {
        // Below the solve's top the enclosure's own field replaces the point source: alone up to 1 kHz, blended into
        // it from there to 1.25 kHz.
        std::vector<double> freqs_hz;
        for (std::size_t k = 0; k < bins.size() && static_cast<double>(k) * fs / n < solve_valid_below_hz; ++k)
            freqs_hz.push_back(static_cast<double>(k) * fs / static_cast<double>(n));
        const auto at_measured = solved_field(plane, *measured_field, places.measured_m, freqs_hz);
        const auto at_wanted = solved_field(plane, *plane.field, places.wanted_m, freqs_hz);
        if (at_measured && at_wanted) {
            // The bins hold the point source's ratio with the reference point's level and time kept; the solved ratio
            // takes the place of that ratio alone, and keeps them too.
            for (std::size_t k = 1; k < freqs_hz.size(); ++k) {
                const double w = solved_weight(freqs_hz[k]);
                const Complex free_field = free_ratio * std::polar(1.0, -2.0 * std::numbers::pi * freqs_hz[k] *
                                                                            (wanted_m - measured_m) / sound_speed_m_s);
                bins[k] *= w * ((*at_wanted)[k] / (*at_measured)[k]) / free_field + (1.0 - w);
            }
        }
    }
    dsp::Signal rebuilt = dsp::irfft(std::move(bins), n);
    rebuilt.resize(out_length);
    return rebuilt;
}

} // namespace

double PlaneMeasurement::angle_deg() const {
    const double angle = measured_angle_deg.value_or(nominal_angle_deg);
    return mirrors_opposite ? -angle : angle;
}

EstimatedAxes estimate_turntable_axes(std::span<const DriverTimesOfFlight> drivers) {
    const auto estimate = [&](auto plane_of, auto records_of) -> std::optional<Vec3> {
        std::vector<AxisFit> fits;
        const MeasurementFrame* frame = nullptr;
        for (const DriverTimesOfFlight& driver : drivers) {
            const std::optional<RotationPlane>& plane = plane_of(driver.field);
            if (!(driver.fs > 0.0) || !plane || plane->axis_described || plane->frame.copy_of_horizontal)
                continue;
            frame = &plane->frame;
            if (auto fit = estimate_plane_axis(*plane, records_of(driver), driver.fs))
                fits.push_back(*fit);
        }
        return frame ? combined_axis(fits, *frame) : std::nullopt;
    };
    return {.horizontal_m = estimate(
                [](const RotationField& field) -> auto& { return field.horizontal; },
                [](const DriverTimesOfFlight& driver) { return driver.horizontal; }),
            .vertical_m = estimate(
                [](const RotationField& field) -> auto& { return field.vertical; },
                [](const DriverTimesOfFlight& driver) { return driver.vertical; })};
}

namespace {

/// Where the microphone stood for each record, and where it should have; nothing when the correction changes none.
std::optional<std::vector<Places>> corrected_places(std::span<const PlaneMeasurement> records,
                                                    const RotationPlane& plane, double fs,
                                                    std::optional<Vec3> estimated_axis_m) {
    if (!(fs > 0.0))
        return std::nullopt;
    // An estimate places the axis that the table turned about; the listening circle stays about the reference point,
    // so that the drivers of a system keep their places relative to one another.
    MeasurementFrame turned = plane.frame;
    if (estimated_axis_m && !plane.axis_described)
        turned.axis_m = *estimated_axis_m;
    const ReferenceFrame& circle = plane.frame.reference;
    if (leaves_unchanged(plane, turned, circle, plane.source_m))
        return std::nullopt;
    std::vector<Places> places;
    for (const PlaneMeasurement& record : records)
        places.push_back(places_at(turned, circle, record.angle_deg()));
    return places;
}

} // namespace

std::vector<std::optional<std::size_t>> offaxis_rebuilt_lengths(std::span<const PlaneMeasurement> records,
                                                                const RotationPlane& plane, double fs,
                                                                std::optional<Vec3> estimated_axis_m) {
    std::vector<std::optional<std::size_t>> lengths(records.size());
    const std::optional<std::vector<Places>> places = corrected_places(records, plane, fs, estimated_axis_m);
    if (!places)
        return lengths;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].response.empty())
            lengths[i] = rebuilt_length(records[i].response.size(),
                                        added_delay_samples(plane.frame.reference, (*places)[i], plane.source_m, fs));
    }
    return lengths;
}

std::vector<std::optional<dsp::Signal>> rebuild_offaxis_plane(std::span<const PlaneMeasurement> records,
                                                              const RotationPlane& plane, double fs,
                                                              std::optional<Vec3> estimated_axis_m) {
    std::vector<std::optional<dsp::Signal>> rebuilt(records.size());
    const std::optional<std::vector<Places>> corrected = corrected_places(records, plane, fs, estimated_axis_m);
    if (!corrected)
        return rebuilt;
    const std::vector<Places>& places = *corrected;
    const ReferenceFrame& circle = plane.frame.reference;
    const Vec3& source_m = plane.source_m;
    if (const EnclosureTransfer* measured_field = measured_side(plane)) {
        std::vector<Vec3> measured_mm, wanted_mm;
        for (const Places& place : places)
            measured_mm.push_back(place.measured_m * 1000.0), wanted_mm.push_back(place.wanted_m * 1000.0);
        if (measured_field == plane.field.get()) {
            measured_mm.insert(measured_mm.end(), wanted_mm.begin(), wanted_mm.end());
        } else {
            prepare_transfers_at_points(*plane.field, wanted_mm);
        }
        prepare_transfers_at_points(*measured_field, measured_mm);
    }
    parallel_for(records.size(), [&](std::size_t i) {
        if (!records[i].response.empty())
            rebuilt[i] = rebuild_one(records[i].response, plane, circle, places[i], source_m, fs);
    });
    return rebuilt;
}

} // namespace korvel::acoustics
