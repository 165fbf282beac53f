#include "acoustics/splice/radiation_model.h"

#include "acoustics/splice/bin_rotation.h"

#include "acoustics/geometry/face_outline.h"
#include "acoustics/solve/solve_records.h"
#include "acoustics/splice/coupling_elements.h"
#include "base/overloaded.h"
#include "bem/lanes.h"
#include "dsp/signal/spectrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::Parallelepiped;

constexpr double pi = std::numbers::pi;
constexpr double sound_speed_mm_s = sound_speed_m_s * 1000.0;

Vec3 unit(const Vec3& v) {
    const double l = length(v);
    return l > 0.0 ? v * (1.0 / l) : Vec3{};
}

/// The cosine of the angle between two directions; 0 for a zero-length one.
double cosine(const Vec3& a, const Vec3& b) {
    const double l = length(a) * length(b);
    return l > 0.0 ? std::clamp(dot(a, b) / l, -1.0, 1.0) : 0.0;
}

double obliquity(double cos_theta) {
    return std::max((1.0 + cos_theta) / 2.0, 0.0);
}

std::vector<QuadraturePoint> source_points(const PlacedElement& element) {
    if (element.radiator.rectangular)
        return element_quadrature_points(element.point_mm, element.normal,
                                         SlotOutline{element.radiator.a_m * 1000.0, element.radiator.b_m * 1000.0,
                                                     element.radiator.u_axis, element.radiator.v_axis});
    return element_quadrature_points(element.point_mm, element.normal, element.radiator.a_m * 1000.0);
}

double equivalent_baffle_radius_m(const project::EnclosureGeometry& shape) {
    return std::visit(Overloaded{
                          [](const project::Sphere& sphere) { return sphere.radius_mm / 1000.0; },
                          [](const Parallelepiped& box) { return std::sqrt(box.width_mm * box.height_mm * 1e-6 / pi); },
                          [](const project::HexahedronParams&) { return 0.0; },
                      },
                      shape);
}

} // namespace

std::optional<dsp::Signal> face_diffraction_impulse(const project::EnclosureGeometry& shape,
                                                    const project::ElementPosition& position,
                                                    const PlacedElement& element, const Vec3& far_mm,
                                                    const project::BaffleEdgeTreatment& edge, double fs) {
    const auto* on_face = std::get_if<project::OnFace>(&position);
    if (!on_face)
        return std::nullopt;
    const auto outline = enclosure_face_outline(shape, on_face->face, edge);
    if (!outline)
        return std::nullopt;
    const Vec3 face_normal = std::holds_alternative<Parallelepiped>(shape)
                                 ? box_face_normal(std::get<Parallelepiped>(shape), on_face->face)
                                 : element.normal;
    return edge_diffraction_impulse(element.point_mm, element.normal, element.radiator, far_mm, *outline, fs,
                                    face_normal);
}

double face_baffle_radius_m(const project::EnclosureGeometry& shape) {
    return equivalent_baffle_radius_m(shape);
}

std::optional<PlacedElement> place_element(const project::NearFieldElement& element,
                                           const project::EnclosureGeometry& shape) {
    if (!element.position)
        return std::nullopt;
    const auto point = element_point_on_enclosure(*element.position, shape);
    const auto normal = element_normal_on_enclosure(*element.position, shape);
    if (!point || !normal)
        return std::nullopt;
    PlacedElement placed{.point_mm = *point, .normal = *normal, .radiator = {}};
    const auto* on_face = std::get_if<project::OnFace>(&*element.position);
    const auto* slot = std::get_if<project::RectangleOpening>(&element.opening);
    if (on_face && slot && std::holds_alternative<Parallelepiped>(shape)) {
        const auto [u, v] = box_face_axes(std::get<Parallelepiped>(shape), on_face->face);
        placed.radiator = {.rectangular = true,
                           .a_m = slot->width_mm / 2000.0,
                           .b_m = slot->height_mm / 2000.0,
                           .u_axis = u,
                           .v_axis = v};
    } else {
        placed.radiator.a_m = element.sd_cm2 > 0.0 ? std::sqrt(element.sd_cm2 * 1e-4 / pi) : 0.0;
    }
    return placed;
}

// A rational approximation after the classic tables: eight digits up to 8, the asymptotic form above.
namespace {

using dsp::Complex;

/// J1 below 8, as a ratio of polynomials: of one value, or of each lane of a vector alike.
template <class Value>
Value bessel_j1_near(Value x) {
    const Value y = x * x;
    const Value num =
        x * (72362614232.0 +
             y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * -30.16036606)))));
    const Value den =
        144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
    return num / den;
}

/// 2 J1(x) / x times `factor` at x = `step` times each bin from `first` to `last`, all of them below 8.
void disc_directivity_near(double step, double factor, std::size_t first, std::size_t last, std::span<double> out) {
    bem::with_widest_lanes([&]<class Lanes>() {
        constexpr std::size_t lanes = bem::lane_count<Lanes>;
        std::size_t bin = first;
        for (; bin + lanes <= last; bin += lanes) {
            const Lanes x =
                step * bem::gather<Lanes>([&](std::size_t lane) { return static_cast<double>(bin + lane); });
            const Lanes value = factor * bessel_j1_near(x) / x;
            std::memcpy(&out[bin], &value, sizeof value);
        }
        for (; bin < last; ++bin) {
            const double x = step * static_cast<double>(bin);
            out[bin] = factor * bessel_j1_near(x) / x;
        }
    });
}

constexpr double bessel_phase = 2.356194491;

/// J1 at and above 8, from the cosine and sine of x less its phase.
double bessel_j1_far(double ax, Complex turn) {
    const double z = 8.0 / ax;
    const double y = z * z;
    const double p = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * -0.240337019e-6)));
    const double q =
        0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
    return std::sqrt(0.636619772 / ax) * (turn.real() * p - z * turn.imag() * q);
}

} // namespace

double bessel_j1(double x) {
    const double ax = std::abs(x);
    if (ax < 8.0)
        return bessel_j1_near(x);
    const double xx = ax - bessel_phase;
    const double value = bessel_j1_far(ax, {std::cos(xx), std::sin(xx)});
    return x < 0.0 ? -value : value;
}

double element_directivity(const Vec3& point_mm, const Vec3& normal, const Vec3& far_mm,
                           const ElementRadiator& radiator, double freq_hz) {
    const Vec3 toward = far_mm - point_mm;
    const double cos_theta = cosine(normal, toward);
    double piston = 1.0;
    if (freq_hz > 0.0) {
        const double k = 2.0 * pi * freq_hz / sound_speed_m_s;
        if (radiator.rectangular) {
            const Vec3 d = unit(toward);
            const auto sinc = [](double x) { return std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x; };
            piston =
                sinc(k * radiator.a_m * dot(radiator.u_axis, d)) * sinc(k * radiator.b_m * dot(radiator.v_axis, d));
        } else if (radiator.a_m > 0.0) {
            const double sin_theta = std::sqrt(std::max(1.0 - cos_theta * cos_theta, 0.0));
            const double x = k * radiator.a_m * sin_theta;
            piston = std::abs(x) < 1e-6 ? 1.0 : 2.0 * bessel_j1(x) / x;
        }
    }
    return (1.0 + cos_theta) / 2.0 * piston;
}

GridDirectivity::GridDirectivity(const Vec3& point_mm, const Vec3& normal, const Vec3& far_mm,
                                 const ElementRadiator& radiator, double bin_hz)
    : radiator_(radiator) {
    const Vec3 toward = far_mm - point_mm;
    const double cos_theta = cosine(normal, toward);
    obliquity_ = (1.0 + cos_theta) / 2.0;
    const double k_per_bin = 2.0 * pi * bin_hz / sound_speed_m_s;
    if (radiator.rectangular) {
        const Vec3 d = unit(toward);
        step_u_ = k_per_bin * radiator.a_m * dot(radiator.u_axis, d);
        step_v_ = k_per_bin * radiator.b_m * dot(radiator.v_axis, d);
    } else if (radiator.a_m > 0.0) {
        step_u_ = k_per_bin * radiator.a_m * std::sqrt(std::max(1.0 - cos_theta * cos_theta, 0.0));
    }
}

std::vector<double> GridDirectivity::along_bins(std::size_t count) const {
    std::vector<double> out(count, obliquity_);
    if (radiator_.rectangular) {
        // The sines step along the bins by rotation, as the arguments do.
        BinRotation along_u(step_u_, 0.0);
        BinRotation along_v(step_v_, 0.0);
        const auto sinc = [](double t, double sine) { return std::abs(t) < 1e-9 ? 1.0 : sine / t; };
        for (std::size_t bin = 0; bin < count; ++bin) {
            const double sin_x = along_u.next().imag();
            const double sin_y = along_v.next().imag();
            if (bin == 0)
                continue;
            const double x = step_u_ * static_cast<double>(bin);
            const double y = step_v_ * static_cast<double>(bin);
            out[bin] = obliquity_ * sinc(x, sin_x) * sinc(y, sin_y);
        }
        return out;
    }
    if (radiator_.a_m <= 0.0)
        return out;
    // x = k a sin θ grows with the bin and never turns negative: the bins where it is too small to count, then those
    // below 8, then those of the asymptotic form, which turns the phase by rotation from the block it starts in.
    const auto x_of = [&](std::size_t bin) { return step_u_ * static_cast<double>(bin); };
    // The first bin from `from` on where x is no longer below `limit`.
    const auto end_below = [&](std::size_t from, double limit) {
        std::size_t low = from;
        std::size_t high = std::max(from, count);
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (x_of(middle) < limit)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const std::size_t near = std::min(end_below(1, 1e-6), count);
    const std::size_t far = end_below(near, 8.0);
    const double factor = obliquity_ * 2.0;
    disc_directivity_near(step_u_, factor, near, far, out);
    if (far >= count)
        return out;
    const std::size_t block = far - far % BinRotation::reseed_every;
    BinRotation beyond(step_u_, bessel_phase, block);
    for (std::size_t bin = block; bin < far; ++bin)
        beyond.next();
    for (std::size_t bin = far; bin < count; ++bin) {
        const Complex turn = beyond.next();
        const double x = x_of(bin);
        out[bin] = factor * bessel_j1_far(x, turn) / x;
    }
    return out;
}

double baffle_step_factor(double radius_m, double freq_hz) {
    if (freq_hz <= 0.0)
        return 2.0;
    const double kb = std::max(2.0 * pi * freq_hz / sound_speed_m_s * radius_m, 1e-9);
    return 1.0 + 1.0 / (1.0 + 1.0 / (kb * kb));
}

dsp::Signal edge_diffraction_impulse(const Vec3& point_mm, const Vec3& normal, const ElementRadiator& radiator,
                                     const Vec3& far_mm, std::span<const Segment> outline, double fs,
                                     const Vec3& face_normal, int samples_per_edge, std::size_t length) {
    dsp::Signal h(length, 0.0);
    const PlacedElement element{point_mm, normal, radiator};
    const std::vector<QuadraturePoint> sources = source_points(element);

    struct EdgeSample {
        Vec3 point;
        double ds;
    };
    std::vector<EdgeSample> samples;
    for (const auto& [start, end] : outline) {
        const double edge_length = mesh::length(end - start);
        if (edge_length < 1e-6)
            continue;
        for (int j = 0; j < samples_per_edge; ++j)
            samples.push_back({start + (end - start) * ((j + 0.5) / samples_per_edge), edge_length / samples_per_edge});
    }

    double reference = std::max(mesh::length(far_mm - point_mm), 1e-6);
    if (dot(far_mm - point_mm, normal) < 0.0 && !samples.empty()) {
        double shortest = std::numeric_limits<double>::infinity();
        for (const EdgeSample& s : samples)
            shortest = std::min(shortest, mesh::length(s.point - point_mm) + mesh::length(far_mm - s.point));
        if (std::isfinite(shortest))
            reference = shortest;
    }

    double k_norm = 0.0;
    for (const EdgeSample& s : samples)
        for (const auto& [q, weight] : sources)
            if (const double r = mesh::length(s.point - q); r >= 1e-6)
                k_norm += obliquity(cosine(s.point - q, normal)) * weight * s.ds / r;
    if (k_norm < 1e-12)
        return h;

    for (const EdgeSample& s : samples) {
        const double u = mesh::length(far_mm - s.point);
        if (u < 1e-6)
            continue;
        const double w = cosine(far_mm - s.point, face_normal);
        for (const auto& [q, weight] : sources) {
            const double r = mesh::length(s.point - q);
            const double extra = u + r - reference;
            if (r < 1e-6 || extra < 0.0)
                continue;
            const double index = std::round(extra / sound_speed_mm_s * fs);
            if (index < 0.0 || index >= static_cast<double>(length))
                continue;
            h[static_cast<std::size_t>(index)] +=
                weight * (0.5 / k_norm) * obliquity(cosine(s.point - q, normal)) * -w * s.ds * reference / (r * u);
        }
    }
    return h;
}

double diffraction_level_at(const project::EnclosureGeometry& shape, const project::ElementPosition& position,
                            const PlacedElement& element, const Vec3& far_mm, const project::BaffleEdgeTreatment& edge,
                            double fs, double freq_hz) {
    dsp::Complex sum = element_directivity(element.point_mm, element.normal, far_mm, element.radiator, freq_hz);
    if (const auto impulse = face_diffraction_impulse(shape, position, element, far_mm, edge, fs)) {
        for (std::size_t n = 0; n < impulse->size(); ++n)
            if ((*impulse)[n] != 0.0)
                sum += (*impulse)[n] * std::polar(1.0, -2.0 * pi * freq_hz * static_cast<double>(n) / fs);
    }
    return 20.0 * std::log10(std::max(2.0 * std::abs(sum), 1e-9));
}

} // namespace korvel::acoustics
