#include "acoustics/splice/coupling_matrices.h"

#include "acoustics/solve/solve_records.h"
#include "dsp/signal/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double pi = std::numbers::pi;

double wavenumber(double freq_hz) {
    return 2.0 * pi * freq_hz / sound_speed_m_s;
}

} // namespace

double piston_on_axis_ratio(const std::variant<double, std::pair<double, double>>& piston, double distance_m,
                            double freq_hz) {
    if (freq_hz <= 0.0)
        return 1.0;
    const double z = std::max(distance_m, 0.0);
    const double k = wavenumber(freq_hz);
    if (const auto* radius = std::get_if<double>(&piston)) {
        const double x = k * (std::sqrt(*radius * *radius + z * z) - z) / 2.0;
        return std::abs(x) < 1e-9 ? 1.0 : std::abs(std::sin(x) / x);
    }
    const auto [p, q] = std::get<std::pair<double, double>>(piston);
    if (p <= 0.0 || q <= 0.0)
        return 1.0;
    // The static integral of 1/r over the rectangle.
    const double i0 = 2.0 * pi * slot_near_field_length(p, q, z);
    if (i0 <= 0.0)
        return 1.0;
    constexpr int cells = 24;
    double c = 0.0;
    double s = 0.0;
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const double x = (i + 0.5) * p / cells;
            const double y = (j + 0.5) * q / cells;
            const double rij = std::sqrt(x * x + y * y + z * z);
            if (rij <= 1e-9)
                continue;
            c += (std::cos(k * rij) - 1.0) / rij;
            s -= std::sin(k * rij) / rij;
        }
    }
    const double area = 4.0 * (p / cells) * (q / cells);
    return std::hypot(area * c + i0, area * s) / i0;
}

double NearFieldCorrection::at(double freq_hz) const {
    if (values.empty() || top_hz <= 0.0)
        return 1.0;
    const double x = std::max(freq_hz, 0.0) / top_hz * 64.0;
    if (x >= 64.0)
        return values.back();
    const auto i = static_cast<std::size_t>(x);
    const double t = x - static_cast<double>(i);
    return t * values[i + 1] + (1.0 - t) * values[i];
}

std::optional<NearFieldCorrection> near_field_correction_table(const project::NearFieldElement& element) {
    if (element.sd_cm2 <= 0.0)
        return std::nullopt;
    std::variant<double, std::pair<double, double>> piston = element_piston_radius_m(element);
    if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening))
        piston = std::pair{slot->width_mm / 2000.0, slot->height_mm / 2000.0};
    const double top_hz = element_top_frequency_hz(element);
    if (!std::isfinite(top_hz) || top_hz == 0.0)
        return std::nullopt;
    NearFieldCorrection table{.values = {}, .top_hz = top_hz};
    const double z = element.mic_distance_mm / 1000.0;
    for (int i = 0; i <= 64; ++i)
        table.values.push_back(1.0 / std::max(piston_on_axis_ratio(piston, z, i * top_hz / 64.0), 0.25));
    return table;
}

double element_flow_scale(const project::NearFieldElement& element) {
    const double gain = std::pow(10.0, element.level_gain_db / 20.0);
    if (element.sd_cm2 <= 0.0)
        return gain;
    const double z = std::max(element.mic_distance_mm / 1000.0, 0.0);
    if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening)) {
        const double length = slot_near_field_length(slot->width_mm / 2000.0, slot->height_mm / 2000.0, z);
        return gain * element.sd_cm2 / (100.0 * std::max(length, 1e-8));
    }
    const double a = std::sqrt(element.sd_cm2 * 1e-4 / pi);
    const double s = std::max((std::sqrt(a * a + z * z) - z) / a, 1e-6);
    return gain * element.sd_cm2 / (100.0 * a * s) * std::pow(10.0, -cap_depth_boost_db(element) / 20.0);
}

Complex baffle_coupling_transfer(const CouplingElement& source, const Vec3& mic_point, double freq_hz) {
    const double k = wavenumber(freq_hz);
    Complex g = 0.0;
    for (const auto& [point, weight] : source.points) {
        const double r = length(mic_point - point);
        g += weight * std::polar(1.0 / std::max(r, 1e-6), -k * r);
    }
    g /= 2.0 * pi;
    const double m = length(mic_point - source.centre) / source.face_radius;
    const double rho = 1.0 / (1.0 + 0.47 * m);
    const double x = freq_hz / ((50.0 * m + 20.0) / source.face_radius);
    return g * Complex(rho, x) / Complex(1.0, x);
}

ComplexMatrix fitted_coupling_matrix(std::span<const CouplingElement> elements, const PairPaths& paths,
                                     double freq_hz) {
    const std::size_t n = elements.size();
    const double k = wavenumber(freq_hz);
    ComplexMatrix m(n);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            if (c == r) {
                m(r, r) = std::polar(elements[r].own_transfer, -2.0 * pi * freq_hz * elements[r].lag);
            } else if (paths[r][c].around) {
                const double l = paths[r][c].path_length;
                m(r, c) = std::polar(1.0 / (4.0 * pi * std::max(l, 1e-6)), -k * l);
            } else {
                m(r, c) = baffle_coupling_transfer(elements[c], elements[r].mic_point, freq_hz);
            }
        }
    }
    return m;
}

ComplexMatrix boundary_element_coupling_matrix(const SolvedCoupling& transfers, std::size_t bin,
                                               std::span<const CapFactors> caps, bool legacy_capture_reading) {
    const std::size_t n = transfers.size();
    ComplexMatrix m(n);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            const Complex t = transfers[c][r][bin - 1];
            if (c != r)
                m(r, c) = t;
            else if (!legacy_capture_reading && caps[r].lag != 1.0)
                m(r, r) = std::polar(caps[r].gain * std::abs(t), caps[r].lag * std::arg(t));
            else
                m(r, r) = caps[r].gain * t;
        }
    }
    return m;
}

std::vector<std::vector<Complex>> own_readings(std::span<const CouplingElement> elements,
                                               std::span<const project::NearFieldElement> near_field,
                                               std::span<const CapFactors> caps,
                                               const std::optional<project::EnclosureGeometry>& shape,
                                               std::span<const double> freqs_hz) {
    std::vector<std::vector<Complex>> out;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const auto& element = near_field[elements[e].element_index];
        const auto correction = near_field_correction_table(element);
        // Read with the element's own lag, even when the captures are read the earlier way.
        const double lag = near_field_lag(element, shape);
        std::vector<Complex> readings;
        for (const double f : freqs_hz) {
            const double c = correction ? correction->at(f) : 1.0;
            readings.push_back(std::polar(elements[e].own_transfer * caps[e].gain / c, -2.0 * pi * f * lag));
        }
        out.push_back(std::move(readings));
    }
    return out;
}

std::optional<std::vector<Complex>> solve_complex_system(ComplexMatrix m, std::vector<Complex> b) {
    const std::size_t n = m.n;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t r = i + 1; r < n; ++r)
            if (std::abs(m(r, i)) >= std::abs(m(pivot, i)))
                pivot = r;
        if (!(std::abs(m(pivot, i)) >= 1e-300))
            return std::nullopt;
        if (pivot != i) {
            for (std::size_t c = 0; c < n; ++c)
                std::swap(m(i, c), m(pivot, c));
            std::swap(b[i], b[pivot]);
        }
        for (std::size_t r = i + 1; r < n; ++r) {
            const Complex factor = m(r, i) / m(i, i);
            for (std::size_t c = i; c < n; ++c)
                m(r, c) -= factor * m(i, c);
            b[r] -= factor * b[i];
        }
    }
    std::vector<Complex> x(n);
    for (std::size_t i = n; i-- > 0;) {
        Complex sum = b[i];
        for (std::size_t c = i + 1; c < n; ++c)
            sum -= m(i, c) * x[c];
        x[i] = sum / m(i, i);
    }
    return x;
}

std::optional<std::vector<Complex>> fitted_coupling_at(std::span<const Complex> captures,
                                                       std::span<const CouplingElement> elements,
                                                       const PairPaths& paths, double freq_hz) {
    const ComplexMatrix m = fitted_coupling_matrix(elements, paths, freq_hz);
    const auto flows = solve_complex_system(m, {captures.begin(), captures.end()});
    if (!flows)
        return std::nullopt;
    std::vector<Complex> out(m.n);
    for (std::size_t r = 0; r < m.n; ++r)
        for (std::size_t c = 0; c < m.n; ++c)
            if (c != r)
                out[r] += m(r, c) * (*flows)[c];
    return out;
}

std::optional<std::vector<Complex>>
boundary_element_coupling_at(std::span<const Complex> captures, const SolvedCoupling& transfers, std::size_t bin,
                             std::span<const CapFactors> caps, bool legacy_capture_reading,
                             std::span<const Complex> own, std::span<const Complex> weights) {
    const ComplexMatrix m = boundary_element_coupling_matrix(transfers, bin, caps, legacy_capture_reading);
    const auto flows = solve_complex_system(m, {captures.begin(), captures.end()});
    if (!flows)
        return std::nullopt;
    std::vector<Complex> out(m.n);
    for (std::size_t r = 0; r < m.n; ++r) {
        const Complex kept = legacy_capture_reading ? m(r, r) * (*flows)[r] * weights[r] : own[r] * (*flows)[r];
        out[r] = captures[r] - kept;
    }
    return out;
}

std::vector<Complex> minimum_phase_from_magnitude(std::span<const double> magnitudes, std::size_t n) {
    std::vector<Complex> buffer(n);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = std::log(std::max(magnitudes[std::min(i, n - i)], 1e-300));
    dsp::inverse_fft_plan(n).process(buffer);
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || i == n / 2)
            buffer[i] *= scale;
        else if (i < n / 2)
            buffer[i] *= 2.0 * scale;
        else
            buffer[i] = 0.0;
    }
    dsp::forward_fft_plan(n).process(buffer);
    for (auto& bin : buffer)
        bin = std::exp(bin);
    return buffer;
}

} // namespace korvel::acoustics
