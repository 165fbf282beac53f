#include "engine/driver/distortion_curves.h"

#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/units.h"

#include <cmath>

namespace korvel::engine {
namespace {

/// The calibrated magnitudes are not stored. A capture that was opened and not analysed again has no calibration.
std::span<const Samples> harmonic_magnitudes(const project::DistortionAnalysis& analysis) {
    return analysis.calibrated_harmonic_spectra.empty() ? analysis.harmonic_spectra
                                                        : analysis.calibrated_harmonic_spectra;
}

dsp::Curve relative_points(dsp::CurveView ratios, HDDisplayMode mode) {
    dsp::Curve points;
    points.reserve(ratios.size());
    for (const auto& [freq_hz, ratio] : ratios) {
        if (ratio > 0.0 && std::isfinite(ratio)) {
            const bool percent = mode == HDDisplayMode::Percent;
            points.push_back({freq_hz, percent ? std::log10(100.0 * ratio) : dsp::amplitude_to_db(ratio)});
        }
    }
    return points;
}

/// The level of the summed harmonics at the frequencies of `grid`.
dsp::Curve absolute_points(dsp::CurveView grid, std::span<const Samples> harmonics) {
    constexpr double silence = 1e-12;
    dsp::Curve points;
    points.reserve(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        double total = 0.0;
        for (const Samples& magnitudes : harmonics)
            total += i < magnitudes.size() ? magnitudes[i] : 0.0;
        if (total > silence && std::isfinite(total))
            points.push_back({grid[i].freq_hz, dsp::amplitude_to_db(total)});
    }
    return points;
}

dsp::Curve display_curve(const DistortionDisplay& display, dsp::CurveView ratios, std::span<const Samples> harmonics,
                         dsp::CurveView trim_reference) {
    dsp::Curve points = display.mode == HDDisplayMode::DbAbsolute ? absolute_points(ratios, harmonics)
                                                                  : relative_points(ratios, display.mode);
    if (display.smoothing_oct > 0.0)
        points = dsp::smooth_fractional_octave(std::move(points), display.smoothing_oct);
    if (display.trim)
        points = dsp::find_band_edges(points, trim_reference, *display.trim);
    return dsp::resample_plot_data(points);
}

} // namespace

dsp::Curve distortion_display_curve(const DistortionDisplay& display, const project::OffAxisMeasurement& measurement) {
    return display_curve(display, measurement.thd_raw, harmonic_magnitudes(measurement), measurement.display_magnitude);
}

std::vector<project::SharedCurve> harmonic_display_curves(const DistortionDisplay& display,
                                                          const project::OffAxisMeasurement& measurement) {
    const std::span<const Samples> magnitudes = harmonic_magnitudes(measurement);
    std::vector<project::SharedCurve> curves;
    for (std::size_t k = 0; k < measurement.hdn_raw.size(); ++k) {
        const auto own = k < magnitudes.size() ? magnitudes.subspan(k, 1) : std::span<const Samples>();
        curves.emplace_back(display_curve(display, measurement.hdn_raw[k], own, measurement.display_magnitude));
    }
    return curves;
}

} // namespace korvel::engine
