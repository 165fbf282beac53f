#include "ui/driver_ir/ir_plot_content.h"

#include "base/language.h"
#include "base/numeric.h"
#include "gui/plot/axis.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr float impulse_line_width = 1.5f;

} // namespace

std::string ir_window_magnitude_hover(const gui::PlotHover& hover) {
    return user_format("{:.0} Hz\n{:.1} dB", gui::frequency_at_axis_x(hover.point.x), hover.point.y);
}

std::string ir_window_phase_hover(const gui::PlotHover& hover) {
    return user_format("{:.0} Hz\n{:.1}°", gui::frequency_at_axis_x(hover.point.x), hover.point.y);
}

gui::SampledValues ir_time_points(std::span<const double> samples, std::size_t first, std::size_t count, double fs) {
    const double step_ms = 1000.0 / fs;
    const std::size_t from = std::min(first, samples.size());
    return {samples.subspan(from, std::min(count, samples.size() - from)), static_cast<double>(from) * step_ms,
            step_ms};
}

std::optional<GraphLine> ir_window_impulse_line(const Samples& ir, double fs, double start_ms, double stop_ms) {
    if (ir.size() == 0 || !(fs > 0.0 && std::isfinite(fs)))
        return std::nullopt;
    const auto sample_at = [fs](double ms) { return saturate_cast<std::size_t>(std::floor(ms * fs / 1000.0)); };
    const std::size_t first = sample_at(start_ms);
    const std::size_t end = std::min(sample_at(stop_ms), ir.size());
    if (first >= end)
        return std::nullopt;
    return GraphLine{std::make_shared<const gui::PlotCurve>(ir, ir_time_points(ir.span(), first, end - first, fs)),
                     {.name = tr("Impulse Response", "Réponse impulsionnelle"), .width = impulse_line_width}};
}

} // namespace korvel::ui
