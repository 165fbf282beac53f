#include "ui/graphs/model/frequency_curves.h"

#include "base/language.h"
#include "dsp/signal/units.h"

namespace korvel::ui {
namespace {

constexpr gui::LineStyle raw_style = gui::dashed(3);

double scaled(double value, ValueScale scale) {
    switch (scale) {
    case ValueScale::Decibels: return dsp::amplitude_to_db(value);
    case ValueScale::Milliseconds: return 1000 * value;
    case ValueScale::AsIs: break;
    }
    return value;
}

RawPreview raw_sum(const GraphSources& sources) {
    const engine::Totals& totals = sources.totals;
    const char* name = sources.project.is_room_calibration() ? tr("Average (raw)", "Moyenne (brute)")
                                                             : tr("Sum (raw)", "Somme (brute)");
    return {.magnitude = totals.sum_resp_pts,
            .phase = totals.sum_phase_pts,
            .group_delay = totals.sum_gd_pts,
            .look = {.name = name, .color = sources.foreground(), .style = raw_style}};
}

} // namespace

gui::PlotRange frequency_window(const project::FrequencyAxis& axis) {
    return {axis.freq_axis_min_hz, axis.freq_axis_max_hz};
}

std::vector<gui::PlotPoint> log_frequency_points(dsp::CurveView curve, const gui::PlotRange& window_hz,
                                                 ValueScale scale, double offset) {
    std::vector<gui::PlotPoint> points;
    points.reserve(curve.size());
    for (const auto& [freq_hz, value] : curve)
        if (window_hz.contains(freq_hz))
            points.push_back({gui::frequency_axis_x(freq_hz), scaled(value, scale) + offset});
    return points;
}

gui::PlotCurveRef frequency_curve(const GraphSources& sources, const project::SharedCurve& curve, ValueScale scale,
                                  double offset) {
    const gui::PlotRange window = frequency_window(sources.settings);
    const auto convert = [&] {
        return std::make_shared<const gui::PlotCurve>(log_frequency_points(curve, window, scale, offset));
    };
    return sources.cache.get("frequency curve", convert, curve, window.min, window.max, int(scale), offset);
}

std::optional<RawPreview> raw_preview(const GraphSources& sources) {
    const std::optional<app::FilterWindow>& window = sources.view.focused_filter_window;
    if (!sources.shows_speakers() || !sources.settings.show_raw_filter_preview || !window ||
        !app::filter_window_active(sources.project, sources.windows, *window))
        return std::nullopt;
    if (window->is_global())
        return raw_sum(sources);

    const project::Driver* driver = sources.driver(window->driver);
    if (!driver || !driver->enabled)
        return std::nullopt;
    const project::OffAxisMeasurement* measured = sources.displayed_measurement(*driver);
    if (!measured || (window->kind == app::FilterWindowKind::Iir && driver->active_iir_sections().empty()))
        return std::nullopt;
    return RawPreview{.driver = driver,
                      .magnitude = measured->raw_magnitude,
                      .phase = measured->raw_phase,
                      .group_delay = measured->raw_group_delay,
                      .look = {.name = trf("{} (raw)", "{} (brut)", sources.curves.slots[window->driver].label),
                               .color = gui::curve_colour(window->driver),
                               .style = raw_style}};
}

std::string level_hover_label(const GraphSources& sources, const gui::PlotHover& hover) {
    const double freq_hz = frequency_at(hover.point);
    // A mark over the whole height has a frequency and no level: the pointer's height would read as one.
    if (hover.on_vertical)
        return sources.detached ? user_format("{}\n{:.1} Hz", hover.name, freq_hz)
                                : user_format("{}\n{:4.2} Hz", hover.name, freq_hz);
    return sources.detached ? user_format("{:.1} Hz\n{:.1} dB", freq_hz, hover.point.y)
                            : user_format("{}\n{:4.2} Hz\n{:4.2} dB", hover.name, freq_hz, hover.point.y);
}

} // namespace korvel::ui
