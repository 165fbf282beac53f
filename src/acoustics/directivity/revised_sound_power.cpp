#include "acoustics/directivity/revised_sound_power.h"

#include "acoustics/solve/solve_records.h"
#include "base/parallel.h"
#include "bem/kernel.h"
#include "bem/lanes.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/peak_timing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr std::size_t direction_count = 3000;
constexpr double golden_turn_rad = 10.166407384630519; // 2 pi times the golden ratio.
constexpr double points_per_octave = 48.0;
constexpr double lowest_grid_hz = 10.0;
constexpr double lowest_revised_hz = 20.0;
constexpr double highest_share_of_nyquist = 0.98;

/// A curve's power at a frequency, linear in log frequency between its points and held beyond its ends.
double power_at(dsp::CurveView curve, double freq_hz) {
    const auto above = std::ranges::upper_bound(curve, freq_hz, {}, &dsp::CurvePoint::freq_hz);
    if (above == curve.begin())
        return curve.front().value * curve.front().value;
    if (above == curve.end())
        return curve.back().value * curve.back().value;
    const dsp::CurvePoint& low = *(above - 1);
    const dsp::CurvePoint& high = *above;
    if (!(low.freq_hz > 0.0) || !(high.freq_hz > low.freq_hz))
        return high.value * high.value;
    const double t = std::log(freq_hz / low.freq_hz) / std::log(high.freq_hz / low.freq_hz);
    return (1.0 - t) * low.value * low.value + t * high.value * high.value;
}

/// Adds the mirror image of an orbit measured on one side only.
void complete_by_symmetry(std::vector<std::pair<double, std::size_t>>& orbit) {
    const bool has_positive = std::ranges::any_of(orbit, [](const auto& p) { return p.first > 0.0; });
    const bool has_negative = std::ranges::any_of(orbit, [](const auto& p) { return p.first < 0.0; });
    if (has_positive == has_negative)
        return;
    const std::size_t count = orbit.size();
    for (std::size_t i = 0; i < count; ++i)
        if (orbit[i].first != 0.0 && std::abs(orbit[i].first) != 180.0)
            orbit.emplace_back(-orbit[i].first, orbit[i].second);
}

/// The complex response of an impulse response at the grid frequencies: its spectrum with the bulk delay taken out,
/// read between bins, and the delay put back exactly.
std::vector<Complex> response_on_grid(std::span<const double> ir, std::span<const double> grid_hz, double fs) {
    const std::size_t n = std::max<std::size_t>(std::bit_ceil(2 * std::max<std::size_t>(ir.size(), 1)), 4096);
    std::vector<Complex> bins = dsp::rfft_padded(ir, n);
    const double delay_samples = std::round(dsp::ir_peak_position(ir, fs));
    dsp::delay_bins(bins, n, -delay_samples);
    std::vector<Complex> out;
    out.reserve(grid_hz.size());
    for (const double f : grid_hz) {
        const double position = f * static_cast<double>(n) / fs;
        const std::size_t k = std::min(static_cast<std::size_t>(position), bins.size() - 2);
        const double t = position - static_cast<double>(k);
        const Complex value = (1.0 - t) * bins[k] + t * bins[k + 1];
        out.push_back(value * std::polar(1.0, -2.0 * std::numbers::pi * f * delay_samples / fs));
    }
    return out;
}

} // namespace

const std::vector<Vec3>& sound_power_directions() {
    static const std::vector<Vec3> directions = [] {
        std::vector<Vec3> out;
        for (std::size_t k = 0; k < direction_count; ++k) {
            const double index = static_cast<double>(k) + 0.5;
            const double u = 1.0 - 2.0 * index / static_cast<double>(direction_count);
            const double r = std::sqrt(std::max(1.0 - u * u, 0.0));
            const double phi = index * golden_turn_rad;
            out.push_back({r * std::sin(phi), u, r * std::cos(phi)});
        }
        return out;
    }();
    return directions;
}

std::vector<double> revised_grid(double low_hz, double high_hz) {
    const double low = std::max(low_hz, lowest_grid_hz);
    std::vector<double> grid;
    if (!(high_hz > low))
        return grid;
    const auto count = static_cast<std::size_t>(std::floor(points_per_octave * std::log2(high_hz / low))) + 1;
    for (std::size_t k = 0; k < count; ++k)
        grid.push_back(low * std::exp2(static_cast<double>(k) / points_per_octave));
    return grid;
}

std::optional<RevisedSoundPowerModel> RevisedSoundPowerModel::build(std::span<const OrbitCurve> measurements,
                                                                    std::span<const double> grid_hz) {
    RevisedSoundPowerModel model;
    model.grid_hz_.assign(grid_hz.begin(), grid_hz.end());
    std::vector<std::pair<double, std::size_t>> horizontal, vertical;
    std::optional<std::size_t> on_axis;
    for (const OrbitCurve& measurement : measurements) {
        if (measurement.magnitude.size() < 2 || (measurement.horizontal_deg != 0.0 && measurement.vertical_deg != 0.0))
            continue;
        const std::size_t index = model.powers_.size();
        std::vector<double> powers;
        for (const double f : grid_hz)
            powers.push_back(power_at(measurement.magnitude, f));
        model.powers_.push_back(std::move(powers));
        if (measurement.vertical_deg == 0.0)
            horizontal.emplace_back(measurement.horizontal_deg, index);
        if (measurement.horizontal_deg == 0.0) {
            vertical.emplace_back(measurement.vertical_deg, index);
            if (measurement.vertical_deg == 0.0 && !on_axis)
                on_axis = index;
        }
    }
    if (!on_axis || horizontal.size() < 2 || grid_hz.empty())
        return std::nullopt;
    if (vertical.size() < 2)
        vertical = horizontal;
    complete_by_symmetry(horizontal);
    complete_by_symmetry(vertical);
    const auto sorted = [](std::vector<std::pair<double, std::size_t>> orbit) {
        std::ranges::sort(orbit);
        std::vector<OrbitPoint> points;
        for (const auto& [angle, index] : orbit)
            points.push_back({angle, index});
        return points;
    };
    model.horizontal_ = sorted(std::move(horizontal));
    model.vertical_ = sorted(std::move(vertical));
    model.on_axis_ = *on_axis;
    return model;
}

std::pair<std::array<std::size_t, 2>, double> RevisedSoundPowerModel::around(std::span<const OrbitPoint> orbit,
                                                                             double angle_deg) const {
    const auto above = std::ranges::upper_bound(orbit, angle_deg, {}, &OrbitPoint::angle_deg);
    if (above != orbit.begin() && above != orbit.end()) {
        const OrbitPoint& low = *(above - 1);
        const double t = (angle_deg - low.angle_deg) / (above->angle_deg - low.angle_deg);
        return {{low.measurement, above->measurement}, t};
    }
    // Across ±180°, from the last measured angle round to the first.
    const OrbitPoint& last = orbit.back();
    const OrbitPoint& first = orbit.front();
    const double span = first.angle_deg + 360.0 - last.angle_deg;
    const double from_last =
        angle_deg >= last.angle_deg ? angle_deg - last.angle_deg : angle_deg + 360.0 - last.angle_deg;
    return {{last.measurement, first.measurement}, span > 0.0 ? from_last / span : 0.0};
}

RevisedSoundPowerModel::Weights RevisedSoundPowerModel::weights_of(const Vec3& direction) const {
    const double theta_deg = std::acos(std::clamp(direction.z, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    const double across = direction.x * direction.x + direction.y * direction.y;
    const double horizontal_share = across > 0.0 ? direction.x * direction.x / across : 1.0;
    // Positive horizontal angles turn toward -x, positive vertical ones toward +y.
    const auto [h, th] = around(horizontal_, direction.x < 0.0 ? theta_deg : -theta_deg);
    const auto [v, tv] = around(vertical_, direction.y > 0.0 ? theta_deg : -theta_deg);
    const double vertical_share = 1.0 - horizontal_share;
    return {{h[0], h[1], v[0], v[1]},
            {horizontal_share * (1.0 - th), horizontal_share * th, vertical_share * (1.0 - tv), vertical_share * tv}};
}

double RevisedSoundPowerModel::power(std::size_t frequency, const Weights& weights) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        sum += weights.weight[i] * powers_[weights.measurement[i]][frequency];
    return sum;
}

std::vector<double> RevisedSoundPowerModel::mean_power(std::span<const Vec3> directions) const {
    std::vector<double> mean(grid_hz_.size());
    if (directions.empty())
        return mean;
    std::vector<Weights> weights;
    for (const Vec3& direction : directions)
        weights.push_back(weights_of(direction));
    for (std::size_t k = 0; k < grid_hz_.size(); ++k) {
        double sum = 0.0;
        for (const Weights& w : weights)
            sum += power(k, w);
        mean[k] = sum / static_cast<double>(directions.size());
    }
    return mean;
}

namespace {

/// Adds to the pressure in each direction that of a way: its on-axis response times its relative amplitude there, and
/// turned by how much earlier it arrives there. The directions go through the widest vectors of the processor.
void add_way_pressure(Complex on_axis, double omega, std::span<const double> amplitude, std::span<const double> lead_s,
                      std::span<double> real, std::span<double> imaginary) {
    bem::with_widest_lanes([&]<class Lanes>() {
        constexpr std::size_t width = bem::lane_count<Lanes>;
        const std::size_t whole = amplitude.size() / width * width;
        for (std::size_t d = 0; d < whole; d += width) {
            const bem::Complex<Lanes> turn = bem::sin_cos(bem::load_lanes<Lanes>(lead_s, d, 0.0) * omega);
            const Lanes scale = bem::load_lanes<Lanes>(amplitude, d, 0.0);
            const Lanes re = (turn.re * on_axis.real() - turn.im * on_axis.imag()) * scale;
            const Lanes im = (turn.im * on_axis.real() + turn.re * on_axis.imag()) * scale;
            for (std::size_t lane = 0; lane < width; ++lane) {
                real[d + lane] += re[lane];
                imaginary[d + lane] += im[lane];
            }
        }
        for (std::size_t d = whole; d < amplitude.size(); ++d) {
            const Complex pressure = on_axis * std::polar(amplitude[d], omega * lead_s[d]);
            real[d] += pressure.real();
            imaginary[d] += pressure.imag();
        }
    });
}

} // namespace

std::optional<dsp::Curve> compute_sound_power_revised(std::span<const RevisedWay> ways, double fs) {
    if (ways.empty() || !(fs > 0.0))
        return std::nullopt;
    const std::vector<double> grid = revised_grid(lowest_revised_hz, highest_share_of_nyquist * fs / 2.0);
    const std::vector<Vec3>& directions = sound_power_directions();

    struct Way {
        RevisedSoundPowerModel model;
        std::vector<Complex> on_axis;
        std::vector<RevisedSoundPowerModel::Weights> weights; ///< By direction.
        std::vector<double> lead_s;                           ///< By direction: how much earlier it arrives there.
    };
    std::vector<Way> prepared;
    for (const RevisedWay& way : ways) {
        auto model = RevisedSoundPowerModel::build(way.curves, grid);
        if (!model || way.on_axis_ir.empty())
            return std::nullopt;
        Way ready{std::move(*model), response_on_grid(way.on_axis_ir, grid, fs), {}, {}};
        for (const Vec3& direction : directions) {
            ready.weights.push_back(ready.model.weights_of(direction));
            ready.lead_s.push_back(dot(direction, way.position_m) / sound_speed_m_s);
        }
        prepared.push_back(std::move(ready));
    }

    dsp::Curve power(grid.size());
    parallel_for(grid.size(), [&](std::size_t k) {
        const double omega = 2.0 * std::numbers::pi * grid[k];
        const std::size_t count = directions.size();
        // The pressure in each direction, the ways added one after the other.
        std::vector<double> real(count), imaginary(count), amplitude(count);
        for (const Way& way : prepared) {
            const double axis = way.model.on_axis_power(k);
            for (std::size_t d = 0; d < count; ++d)
                amplitude[d] = axis > 0.0 ? std::sqrt(way.model.power(k, way.weights[d]) / axis) : 0.0;
            add_way_pressure(way.on_axis[k], omega, amplitude, way.lead_s, real, imaginary);
        }
        double sum = 0.0;
        for (std::size_t d = 0; d < count; ++d)
            sum += real[d] * real[d] + imaginary[d] * imaginary[d];
        power[k] = {grid[k], sum / static_cast<double>(count)};
    });
    return power;
}

} // namespace korvel::acoustics
