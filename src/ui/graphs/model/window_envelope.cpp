#include "ui/graphs/model/window_envelope.h"

#include "base/numeric.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/time_window.h"
#include "ui/graphs/model/time_spans.h"

namespace korvel::ui {
namespace {

using Points = std::vector<gui::PlotPoint>;

constexpr double fade_ms = dsp::time_window_fade_ms;
constexpr int fade_steps = 12;

constexpr double opaque_s = 3;
constexpr double fading_s = 2;
constexpr float least_opacity = 0.05f;

constexpr float strongest_alpha = 220;
constexpr float weakest_alpha = 45;

/// The window's fade, from 1 down to 0 as `progress` goes from 0 to 1, and flat beyond.
double falling(double progress) {
    return dsp::half_cosine_fall(std::clamp(progress, 0.0, 1.0));
}

Points plain_points(const PlacedWindow& window, const gui::PlotRange& extent_ms) {
    std::vector<double> times{extent_ms.min, extent_ms.max};
    for (const double edge : {window.open_ms.min, window.open_ms.max})
        for (int step = 0; step <= fade_steps; ++step)
            times.push_back(edge + fade_ms * step / fade_steps);
    std::ranges::sort(times);

    Points points;
    for (const double time : times)
        if (extent_ms.contains(time) && (points.empty() || time - points.back().x >= 1e-9))
            points.push_back({time, falling((time - window.open_ms.max) / fade_ms)});
    return points;
}

/// The bands form a staircase: each carries the flat top of the one before it on to its own, longer fade.
std::vector<Points> adaptive_points(const PlacedWindow& window, const gui::PlotRange& extent_ms) {
    std::vector<Points> bands;
    double previous_fade_start = 0;
    for (const dsp::AdaptiveWindowBand& band : dsp::adaptive_window_bands(window.fs)) {
        const double fade_start = window.open_ms.max + band.extension_ms - band.taper_ms / 2;
        Points points;
        if (!bands.empty()) {
            points.push_back({previous_fade_start, 1});
        } else {
            if (extent_ms.min < window.open_ms.min)
                points.push_back({extent_ms.min, 1});
            for (int step = 0; step <= fade_steps; ++step)
                if (const double time = window.open_ms.min + fade_ms * step / fade_steps; time < fade_start)
                    points.push_back({time, 1});
        }
        for (int step = 0; step <= fade_steps; ++step)
            points.push_back({fade_start + band.taper_ms * step / fade_steps, falling(double(step) / fade_steps)});
        bands.push_back(std::move(points));
        previous_fade_start = fade_start;
    }
    return bands;
}

/// The measurement before its window, under the driver's curve and as high as that.
gui::PlotCurveRef measurement_curve(const GraphSources& sources, const project::Driver& driver,
                                    const gui::PlotBounds& under) {
    const project::OffAxisMeasurement* measured = sources.displayed_measurement(driver);
    const double peak = measured ? peak_magnitude(sources, measured->source_ir()) : 0;
    if (!(peak > 0) || driver.init_fs == 0)
        return nullptr;
    const auto fs = double(driver.init_fs);
    const double shift = -plot_offset_ms(driver) / 1000 * fs;
    const SampleSpan samples{
        saturate_cast<std::size_t>(under.x.min / 1000 * fs + shift),
        std::min(saturate_cast<std::size_t>(std::ceil((under.x.max + fade_ms) / 1000 * fs + shift)),
                 measured->source_ir().size())};
    return time_curve(sources, measured->source_ir(), {samples, shift, fs}, under.y.max / peak);
}

} // namespace

std::optional<float> window_edit_highlight(Duration since_edit) {
    const auto opacity = float(std::min(1.0, 1 - (to_seconds(since_edit) - opaque_s) / fading_s));
    if (!(opacity > least_opacity))
        return std::nullopt;
    return opacity;
}

double plot_offset_ms(const project::Driver& driver) {
    return (driver.plays_fir() ? driver.delay_ms : 0) + driver.time_delay_ms - driver.delay_compensation_ms;
}

std::vector<GraphLine> window_envelope_curves(const PlacedWindow& window, const gui::PlotRange& extent_ms,
                                              double height, float opacity) {
    if (!window.open_ms.valid())
        return {};
    std::vector<Points> bands =
        window.adaptive ? adaptive_points(window, extent_ms) : std::vector<Points>{plain_points(window, extent_ms)};
    std::vector<GraphLine> lines;
    for (Points& points : bands) {
        for (auto& [time, value] : points)
            value *= height * (window.fades_in ? 1 - falling((time - window.open_ms.min) / fade_ms) : 1);
        const float depth = lines.empty() ? 0 : float(lines.size()) / float(bands.size() - 1);
        const auto alpha = saturate_cast<std::uint8_t>(std::lerp(strongest_alpha, weakest_alpha, depth) * opacity);
        lines.push_back({std::make_shared<const gui::PlotCurve>(std::move(points)),
                         {.color = gui::Color::rgba(230, 40, 40, alpha)}});
    }
    return lines;
}

void window_envelope_overlay(Graph& graph, const GraphSources& sources, bool with_measurement) {
    const std::optional<app::IrWindowHighlight>& highlight = sources.view.ir_window_highlight;
    if (!highlight || !sources.shows_speakers())
        return;
    const std::optional<float> shown = window_edit_highlight(sources.now - highlight->since);
    const project::Driver* driver = sources.driver(highlight->driver);
    const auto line =
        std::ranges::find_if(graph.lines, [&](const GraphLine& drawn) { return drawn.look.tag == highlight->driver; });
    if (!shown || !driver || !driver->ir_window_enabled || line == graph.lines.end())
        return;
    const float opacity = *shown;

    const gui::PlotBounds curve = line->points->bounds();
    const double offset_ms = plot_offset_ms(*driver);
    const PlacedWindow window{.open_ms = {driver->window_start_ms + offset_ms, driver->window_stop_ms + offset_ms},
                              .fades_in = driver->window_start_ms > 0,
                              .adaptive = driver->smart_window,
                              .fs = double(driver->init_fs)};
    if (!(curve.y.max > 0) || !window.open_ms.valid())
        return;
    for (GraphLine& envelope : window_envelope_curves(window, curve.x, curve.y.max, opacity))
        graph.add(std::move(envelope.points), std::move(envelope.look));
    if (with_measurement)
        graph.add(measurement_curve(sources, *driver, curve),
                  {.color = gui::curve_colour(highlight->driver).faded(opacity), .style = gui::dashed(5)});
    graph.fading = true;
}

} // namespace korvel::ui
