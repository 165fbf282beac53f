#include "app/dsp3/eq_curve.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {

using namespace dsp3;

namespace {

constexpr double log_span = 3.6020599913279625; // log10(40000 / 10)

bool identity(const EqBiquad& biquad) {
    return biquad == EqBiquad{};
}

} // namespace

const std::array<double, eq_curve_points>& eq_curve_freqs() {
    static const std::array<double, eq_curve_points> freqs = [] {
        std::array<double, eq_curve_points> f{};
        for (std::size_t k = 0; k < f.size(); ++k)
            f[k] = eq_curve_min_hz * std::pow(4000.0, static_cast<double>(k) / (eq_curve_points - 1));
        return f;
    }();
    return freqs;
}

EqCurves eq_curves(const InputEq& eq) {
    EqCurves curves;
    curves.total.assign(eq_curve_points, 0.0);
    const auto& freqs = eq_curve_freqs();
    for (std::size_t i = 0; i < eq_section_count; ++i) {
        const auto biquad = eq_section_biquad(eq.sections[i]);
        if (!biquad || identity(*biquad))
            continue;
        std::vector<double> level(eq_curve_points);
        for (std::size_t k = 0; k < eq_curve_points; ++k) {
            level[k] = biquad_magnitude_db(*biquad, freqs[k]);
            curves.total[k] += level[k];
        }
        curves.sections[i] = std::move(level);
    }
    return curves;
}

double eq_gain_range_db(const InputEq& eq, const std::vector<double>& total) {
    double largest = 0.0;
    for (const EqSection& section : eq.sections)
        if (const auto* band = std::get_if<EqBand>(&section); band && std::isfinite(band->gain_db))
            largest = std::max(largest, std::abs(band->gain_db));
    for (const double level : total)
        if (std::isfinite(level))
            largest = std::max(largest, std::abs(level));
    return std::clamp(3.0 * std::ceil((largest + 1.0) / 3.0), 15.0, 30.0);
}

std::optional<EqBand> displayed_band(const EqSection& section, std::size_t index) {
    if (const auto* band = std::get_if<EqBand>(&section))
        return *band;
    if (std::holds_alternative<EqOff>(section)) {
        EqBand band = default_eq_band(index);
        band.enabled = false;
        return band;
    }
    return std::nullopt;
}

std::optional<EqPoint> eq_point_position(const InputEq& eq, std::size_t index) {
    const auto band = displayed_band(eq.sections.at(index), index);
    if (!band)
        return std::nullopt;
    return EqPoint{band->freq_hz, band->gain_db};
}

std::vector<std::size_t> eq_point_order(const InputEq& eq, std::optional<std::size_t> top) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < eq_section_count; ++i)
        if (i != top && eq_point_position(eq, i))
            order.push_back(i);
    if (top && *top < eq_section_count && eq_point_position(eq, *top))
        order.push_back(*top);
    return order;
}

double round_significant(double value, int digits) {
    if (!std::isfinite(value) || value <= 0.0)
        return value;
    // Dividing by a power of ten, not multiplying by its inverse, gives the double nearest the decimal.
    const int decimals = digits - 1 - static_cast<int>(std::floor(std::log10(value)));
    if (decimals >= 0) {
        const double scale = std::pow(10.0, decimals);
        return std::round(value * scale) / scale;
    }
    const double step = std::pow(10.0, -decimals);
    return std::round(value / step) * step;
}

float EqPlotGeometry::x_of(double freq_hz) const {
    return left + width * static_cast<float>((std::log10(freq_hz) - 1.0) / log_span);
}

float EqPlotGeometry::y_of(double gain_db) const {
    return top + 0.5F * height - 0.5F * height * static_cast<float>(gain_db / range_db);
}

double EqPlotGeometry::freq_at(float x) const {
    return std::pow(10.0, 1.0 + log_span * (x - left) / width);
}

double EqPlotGeometry::gain_at(float y) const {
    return range_db * (top + 0.5 * height - y) / (0.5 * height);
}

EqBand dragged_band(const EqBand& anchor, float dx, float dy, bool q_mode, bool fine, const EqPlotGeometry& plot) {
    const float scale = fine ? 0.2F : 1.0F;
    dx *= scale;
    dy *= scale;
    EqBand band = anchor;
    if (q_mode) {
        if (std::abs(dy) >= 0.5F) {
            const double q = std::clamp(anchor.q, eq_edit_min_q, eq_edit_max_q) * std::exp2(-dy / 60.0);
            band.q = std::clamp(round_significant(std::clamp(q, eq_edit_min_q, eq_edit_max_q), fine ? 3 : 2),
                                eq_edit_min_q, eq_edit_max_q);
        }
    } else {
        if (std::abs(dx) >= 0.5F) {
            const double freq =
                std::clamp(plot.freq_at(plot.x_of(anchor.freq_hz) + dx), eq_edit_min_hz, eq_edit_max_hz);
            band.freq_hz = round_significant(freq, fine ? 4 : 3);
        }
        if (std::abs(dy) >= 0.5F) {
            const double gain =
                std::clamp(plot.gain_at(plot.y_of(anchor.gain_db) + dy), -eq_edit_max_gain_db, eq_edit_max_gain_db);
            const double per_db = fine ? 100.0 : 10.0;
            band.gain_db = std::round(gain * per_db) / per_db;
        }
    }
    if (band.freq_hz != anchor.freq_hz || band.q != anchor.q || band.gain_db != anchor.gain_db)
        band.enabled = true;
    return band;
}

} // namespace korvel::app
