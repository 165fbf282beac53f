#include "acoustics/solve/element_transfer.h"

#include "base/parallel.h"
#include "bem/field.h"
#include "mesh/mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace korvel::acoustics {
namespace {

constexpr double nearest_point_m = 0.001;
constexpr double under_floor_m = 1e-6;

using Key = std::array<std::int64_t, 4>;

Key key_of(std::uint64_t element, const Vec3& point_mm) {
    const auto hundredths = [](double mm) { return static_cast<std::int64_t>(std::round(mm * 100.0)); };
    return {static_cast<std::int64_t>(element), hundredths(point_mm.x), hundredths(point_mm.y), hundredths(point_mm.z)};
}

bool is_finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// The solved surface as a mesh, built once per solve under the cache's lock.
const mesh::Mesh& solved_mesh(const EnclosureTransfer& transfer) {
    auto& cache = *transfer.cache;
    const std::scoped_lock lock(cache.mutex);
    if (!cache.mesh) {
        auto mesh = std::make_shared<mesh::Mesh>();
        mesh->vertices = transfer.vertices_m;
        for (const auto& [a, b, c] : transfer.triangles)
            mesh->triangles.push_back({a, b, c});
        mesh->parts.resize(mesh->triangles.size());
        mesh->regions.resize(mesh->triangles.size());
        cache.mesh = std::move(mesh);
    }
    return *cache.mesh;
}

/// Whether the solve can speak for a point of its frame.
bool is_outside(const EnclosureTransfer& transfer, const mesh::Mesh& mesh, const Vec3& p) {
    if (transfer.floor && dot(transfer.floor->normal, p - transfer.floor->point_m) < -under_floor_m)
        return false;
    return !mesh.contains_point(p);
}

/// The transfers of every element at the points (solve frame), by point and then element.
std::vector<std::vector<std::vector<Complex>>> evaluate(const EnclosureTransfer& transfer, const mesh::Mesh& mesh,
                                                        std::span<const Vec3> points) {
    const std::size_t element_count = transfer.elements.size();
    std::vector<bem::SurfaceValues> surfaces;
    std::vector<double> ks;
    for (const auto& frequency : transfer.frequencies) {
        bem::SurfaceValues& surface =
            surfaces.emplace_back(bem::Matrix<bem::c64>(mesh.vertices.size(), element_count),
                                  bem::Matrix<bem::c64>(mesh.triangles.size(), element_count));
        for (std::size_t e = 0; e < element_count; ++e) {
            std::ranges::copy(frequency.pressures[e], surface.pressures.column(e).begin());
            std::ranges::copy(frequency.normal_derivatives[e], surface.normal_derivatives.column(e).begin());
        }
        ks.push_back(2.0 * std::numbers::pi * frequency.freq_hz / sound_speed_m_s);
    }
    // All the frequencies at once: far from the box, each point places the quadrature nodes only once.
    const std::vector<bem::Matrix<bem::c64>> fields = bem::field_at_points(mesh, surfaces, points, ks);
    std::vector out(points.size(), std::vector(element_count, std::vector<Complex>(transfer.frequencies.size())));
    for (std::size_t f = 0; f < transfer.frequencies.size(); ++f) {
        const double omega = 2.0 * std::numbers::pi * transfer.frequencies[f].freq_hz;
        for (std::size_t p = 0; p < points.size(); ++p) {
            for (std::size_t e = 0; e < element_count; ++e) {
                const double distance = length(points[p] - transfer.elements[e].centre_m);
                const Complex monopole = Complex(0.0, omega * air_density_kg_m3) *
                                         std::polar(1.0 / (4.0 * std::numbers::pi * distance), -ks[f] * distance);
                out[p][e][f] = fields[f](p, e) / monopole;
            }
        }
    }
    return out;
}

std::optional<std::size_t> position_of(const EnclosureTransfer& transfer, std::uint64_t element_index) {
    const auto found = std::ranges::find(transfer.elements, element_index, &EnclosureTransfer::Element::index);
    if (found == transfer.elements.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - transfer.elements.begin());
}

} // namespace

std::optional<TransferList> element_transfer_at_point(const EnclosureTransfer& transfer, std::uint64_t element_index,
                                                      const Vec3& point_mm) {
    const auto position = position_of(transfer, element_index);
    if (!position || !is_finite(point_mm))
        return std::nullopt;
    auto& cache = *transfer.cache;
    const Key key = key_of(element_index, point_mm);
    {
        const std::scoped_lock lock(cache.mutex);
        if (const auto found = cache.entries.find(key); found != cache.entries.end())
            return found->second;
    }
    const Vec3 p = transfer.to_solve_frame(point_mm);
    const mesh::Mesh& mesh = solved_mesh(transfer);
    if (length(p - transfer.elements[*position].centre_m) < nearest_point_m || !is_outside(transfer, mesh, p))
        return std::nullopt;
    const std::array points{p};
    auto values = std::move(evaluate(transfer, mesh, points)[0][*position]);
    auto shared = std::make_shared<const std::vector<Complex>>(std::move(values));
    const std::scoped_lock lock(cache.mutex);
    cache.entries[key] = shared;
    return shared;
}

void prepare_transfers_at_points(const EnclosureTransfer& transfer, std::span<const Vec3> points_mm) {
    auto& cache = *transfer.cache;
    const mesh::Mesh& mesh = solved_mesh(transfer);
    std::vector<Vec3> wanted_mm;
    std::vector<Vec3> wanted;
    {
        const std::scoped_lock lock(cache.mutex);
        std::set<Key> seen;
        for (const Vec3& point : points_mm) {
            if (!is_finite(point) || !seen.insert(key_of(0, point)).second)
                continue;
            const bool known = std::ranges::all_of(transfer.elements, [&](const auto& element) {
                return cache.entries.contains(key_of(element.index, point));
            });
            if (known)
                continue;
            wanted_mm.push_back(point);
            wanted.push_back(transfer.to_solve_frame(point));
        }
    }
    std::vector<std::size_t> kept;
    std::vector<Vec3> outside;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (is_outside(transfer, mesh, wanted[i]))
            kept.push_back(i), outside.push_back(wanted[i]);
    if (outside.empty())
        return;
    auto values = evaluate(transfer, mesh, outside);
    const std::scoped_lock lock(cache.mutex);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t e = 0; e < transfer.elements.size(); ++e) {
            const auto& element = transfer.elements[e];
            if (length(outside[i] - element.centre_m) < nearest_point_m)
                continue;
            cache.entries.try_emplace(key_of(element.index, wanted_mm[kept[i]]),
                                      std::make_shared<const std::vector<Complex>>(std::move(values[i][e])));
        }
    }
}

std::optional<std::vector<Complex>> element_transfer_at_frequencies(const EnclosureTransfer& transfer,
                                                                    std::uint64_t element_index, const Vec3& point_mm,
                                                                    std::span<const double> freqs_hz) {
    const auto list = element_transfer_at_point(transfer, element_index, point_mm);
    if (!list || (*list)->empty())
        return std::nullopt;
    const std::vector<Complex>& h = **list;
    std::vector<double> solved;
    for (const auto& frequency : transfer.frequencies)
        solved.push_back(frequency.freq_hz);
    std::vector<Complex> out;
    out.reserve(freqs_hz.size());
    for (const double f : freqs_hz) {
        if (f <= solved.front()) {
            const double x = std::clamp(f / solved.front(), 0.0, 1.0);
            out.push_back(x * h.front() + (1.0 - x));
        } else if (f >= solved.back()) {
            out.push_back(h.back());
        } else {
            const std::size_t i = static_cast<std::size_t>(std::ranges::upper_bound(solved, f) - solved.begin());
            const double t = std::log(f / solved[i - 1]) / std::log(solved[i] / solved[i - 1]);
            out.push_back(h[i - 1] + t * (h[i] - h[i - 1]));
        }
    }
    return out;
}

std::optional<std::vector<Complex>> element_field_at_point(const EnclosureTransfer& transfer,
                                                           std::uint64_t element_index, const Vec3& point_mm,
                                                           std::span<const double> freqs_hz) {
    const auto list = element_transfer_at_point(transfer, element_index, point_mm);
    const auto position = position_of(transfer, element_index);
    if (!list || !position || (*list)->empty())
        return std::nullopt;
    const std::vector<Complex>& h = **list;
    std::vector<double> log_f;
    for (const auto& frequency : transfer.frequencies)
        log_f.push_back(std::log(frequency.freq_hz));
    const std::size_t last = h.size() - 1;
    // The slope per ln f at each node: the first continues the extension below, the last is flat.
    const auto slope = [&](std::size_t i) {
        if (i == 0)
            return Complex(0.0, h[0].imag());
        if (i == last)
            return Complex(0.0, 0.0);
        return (h[i + 1] - h[i - 1]) / (log_f[i + 1] - log_f[i - 1]);
    };
    const double r_m = length(transfer.to_solve_frame(point_mm) - transfer.elements[*position].centre_m);
    const double first_hz = transfer.frequencies.front().freq_hz;
    std::vector<Complex> out;
    out.reserve(freqs_hz.size());
    for (const double f : freqs_hz) {
        Complex value;
        if (f <= first_hz || last == 0) {
            value = {h[0].real(), std::clamp(f / first_hz, 0.0, 1.0) * h[0].imag()};
        } else if (f >= transfer.frequencies.back().freq_hz) {
            value = h[last];
        } else {
            const double lf = std::log(f);
            const std::size_t i = static_cast<std::size_t>(std::ranges::upper_bound(log_f, lf) - log_f.begin());
            const double span = log_f[i] - log_f[i - 1];
            const double t = (lf - log_f[i - 1]) / span;
            const double t2 = t * t;
            const double t3 = t2 * t;
            value = (2 * t3 - 3 * t2 + 1) * h[i - 1] + (t3 - 2 * t2 + t) * span * slope(i - 1) +
                    (-2 * t3 + 3 * t2) * h[i] + (t3 - t2) * span * slope(i);
        }
        const double k = 2.0 * std::numbers::pi * f / sound_speed_m_s;
        out.push_back(value * std::polar(1.0 / (4.0 * std::numbers::pi * r_m), -k * r_m));
    }
    return out;
}

double solved_weight(double freq_hz) {
    constexpr double full_below_hz = 1000.0;
    if (freq_hz <= full_below_hz)
        return 1.0;
    if (freq_hz >= solve_valid_below_hz)
        return 0.0;
    const double other = (1.0 - std::cos(std::numbers::pi * std::log(freq_hz / full_below_hz) / std::log(1.25))) / 2.0;
    return 1.0 - other;
}

} // namespace korvel::acoustics
