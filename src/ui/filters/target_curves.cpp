#include "ui/filters/target_curves.h"

#include "base/language.h"
#include "dsp/design/target_curve.h"
#include "dsp/signal/curve.h"
#include "gui/plot/axis.h"

#include <cmath>
#include <limits>

namespace korvel::ui {
namespace {

constexpr std::size_t preview_points = 500;
constexpr double lowest_hz = 20.0;
constexpr double highest_hz = 20000.0;
constexpr double shown_depth_db = 60.0;

std::vector<double> preview_frequencies(double nyquist_hz) {
    return dsp::log_spaced_frequencies(preview_points, lowest_hz, clamp_to(nyquist_hz, lowest_hz + 1, highest_hz));
}

gui::PlotPoint crossing(gui::PlotPoint from, gui::PlotPoint to, double level) {
    return {std::lerp(from.x, to.x, (level - from.y) / (to.y - from.y)), level};
}

} // namespace

PlotPoints on_log_axis(dsp::CurveView curve) {
    PlotPoints points;
    points.reserve(curve.size());
    for (const dsp::CurvePoint& point : curve)
        if (point.freq_hz > 0)
            points.push_back({gui::frequency_axis_x(point.freq_hz), point.value});
    return points;
}

TargetCurves target_curves(const dsp::TargetCurveConfig& config, app::TargetRole role, double nyquist_hz) {
    const std::vector<double> freqs_hz = preview_frequencies(nyquist_hz);
    const auto plotted = [&](const std::vector<double>& values) {
        return on_log_axis(dsp::make_curve(freqs_hz, values));
    };
    const bool phase = app::is_phase(role);
    TargetCurves curves{plotted(phase ? dsp::target_phase_deg_at(config, freqs_hz)
                                      : dsp::target_curve_db_at(config, freqs_hz, 2 * nyquist_hz))};
    if (phase ? dsp::target_has_phase_filter(config) : dsp::target_has_magnitude_filter(config))
        curves.without_filters = plotted(dsp::target_points_db_at(config, freqs_hz));
    return curves;
}

PreviewRange preview_range(const TargetCurves& curves, std::span<const PreviewOverlay> overlays, app::TargetRole role) {
    gui::PlotRange values = app::is_phase(role) ? gui::PlotRange{-90, 90} : gui::PlotRange{-10, 0};
    values.include(gui::Series(curves.target).bounds().y);
    values.include(gui::Series(curves.without_filters).bounds().y);
    for (const PreviewOverlay& overlay : overlays)
        values.include(overlay.curve->bounds().y);
    const double floor = app::is_phase(role) ? -std::numeric_limits<double>::infinity() : values.max - shown_depth_db;
    values.min = std::max(values.min, floor);
    return {values.padded(0.1), floor};
}

std::vector<PlotPoints> split_curve_above_floor(std::span<const gui::PlotPoint> points, double floor) {
    std::vector<PlotPoints> runs;
    bool was_above = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool above = points[i].y >= floor;
        if (above && !was_above)
            runs.emplace_back();
        if (above != was_above && i > 0)
            runs.back().push_back(crossing(points[i - 1], points[i], floor));
        if (above)
            runs.back().push_back(points[i]);
        was_above = above;
    }
    return runs;
}

std::string preview_hover_label(gui::PlotPoint position, app::TargetRole role,
                                std::span<const PreviewOverlay> overlays) {
    const double freq_hz = gui::frequency_at_axis_x(position.x);
    std::string text = user_format("{:.0} Hz\n{:.1}{}", freq_hz, position.y, app::is_phase(role) ? "°" : " dB");
    for (const PreviewOverlay& overlay : overlays) {
        const dsp::PhaseStage& phase = overlay.design->phase;
        for (const dsp::PhaseErrorRange& band : phase.error_ranges)
            if (band.f_start <= freq_hz && freq_hz <= band.f_end)
                text += trf(
                    "\n{}: out of reach, {:.0}° off the target\nGroup delay asked around: {:.1} ms, phase FIR: ±{:.1} ms",
                    "\n{}\u00a0: hors de portée, à {:.0}° de la cible\nRetard de groupe demandé autour\u00a0: {:.1} ms, FIR de phase\u00a0: ±{:.1} ms",
                    overlay.name, band.max_error_deg, band.group_delay_s * 1000, phase.latency_s * 1000);
    }
    return text;
}

} // namespace korvel::ui
