#include "ui/distortion_ir/distortion_ir_plot.h"

#include "base/format.h"
#include "base/language.h"
#include "gui/plot/plot.h"
#include "ui/graphs/model/window_envelope.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::ui {
namespace {

using project::OffAxisMeasurement;

constexpr std::array<std::string_view, 6> harmonic_names{"H2", "H3", "H4", "H5", "H6", "H7"};
constexpr std::array<float, 5> harmonic_hues{0.0f, 0.16f, 0.55f, 0.75f, 0.41f};
constexpr std::size_t most_ungated_points = 6000;
constexpr float least_plot_height = 100;
constexpr float dot_spacing = 3;

/// Where harmonic `index` peaks in its slice: as stored, or else half-way between it and the next harmonic in the
/// deconvolved response.
double peak_sample(const OffAxisMeasurement& measurement, std::size_t index, double fs) {
    if (index < measurement.harmonic_peak_samples.size())
        return measurement.harmonic_peak_samples[index];
    const double log_span = std::log(measurement.ess_end_freq_hz / measurement.ess_start_freq_hz);
    if (!(std::abs(log_span) > 1e-12))
        return 0.0;
    const auto harmonic = static_cast<double>(index);
    return fs * measurement.ess_duration_seconds * (std::log(harmonic + 3) - std::log(harmonic + 2)) / (2 * log_span);
}

double largest_magnitude(std::span<const double> samples) {
    double largest = 0.0;
    for (const double sample : samples)
        largest = std::max(largest, std::abs(sample));
    return largest;
}

/// The height of the tallest peak: that of the line that reaches farthest from 0, upwards if it goes up at all.
double tallest_peak(const std::vector<DistortionIrLine>& lines) {
    const DistortionIrLine* tallest = nullptr;
    double reach = -1.0;
    for (const DistortionIrLine& line : lines)
        for (const gui::PlotPoint& point : line.points)
            if (std::abs(point.y) > reach) {
                reach = std::abs(point.y);
                tallest = &line;
            }
    if (!tallest)
        return 0.0;
    double highest = -std::numeric_limits<double>::infinity();
    for (const gui::PlotPoint& point : tallest->points)
        highest = std::max(highest, point.y);
    return highest > 0.0 ? highest : reach;
}

} // namespace

std::string harmonic_name(std::size_t index) {
    return std::string(index < harmonic_names.size() ? harmonic_names[index] : "R");
}

gui::Color harmonic_colour(std::size_t index) {
    return gui::Color::from_linear_hsv(harmonic_hues[index % harmonic_hues.size()], 0.85f, 0.65f);
}

std::vector<DistortionIrLine> distortion_ir_lines(const OffAxisMeasurement& measurement, double fs, bool normalise,
                                                  std::optional<double> highlight) {
    std::vector<DistortionIrLine> lines;
    std::vector<DistortionIrLine> ungated;
    const double ms_per_sample = 1000.0 / fs;
    for (std::size_t k = 0; k < measurement.harmonic_slices.size(); ++k) {
        const Samples& slice = measurement.harmonic_slices[k];
        const double largest = largest_magnitude(slice.span());
        const double scale = normalise && largest > 0.0 ? 1.0 / largest : 1.0;
        const double peak_ms = peak_sample(measurement, k, fs) * ms_per_sample;
        DistortionIrLine line{harmonic_name(k), {}, harmonic_colour(k), false};
        line.points.reserve(slice.size());
        for (std::size_t j = 0; j < slice.size(); ++j)
            line.points.push_back({static_cast<double>(j) * ms_per_sample - peak_ms, slice[j] * scale});
        lines.push_back(std::move(line));

        if (!highlight || k >= measurement.harmonic_view_data.size() || k >= measurement.harmonic_side_data.size())
            continue;
        const Samples& raw = measurement.harmonic_view_data[k];
        const double offset = measurement.harmonic_side_data[k];
        const std::size_t step = std::max<std::size_t>(raw.size() / most_ungated_points, 1);
        DistortionIrLine dotted{"", {}, harmonic_colour(k).faded(static_cast<float>(*highlight)), true};
        for (std::size_t j = 0; j < raw.size(); j += step)
            dotted.points.push_back({(static_cast<double>(j) - offset) * ms_per_sample, raw[j] * scale});
        ungated.push_back(std::move(dotted));
    }
    std::ranges::move(ungated, std::back_inserter(lines));
    return lines;
}

gui::PlotBounds distortion_ir_data_bounds(const std::vector<DistortionIrLine>& lines) {
    gui::PlotBounds bounds;
    for (const DistortionIrLine& line : lines)
        for (const gui::PlotPoint& point : line.points) {
            if (std::isfinite(point.x))
                bounds.x.include(point.x);
            if (std::isfinite(point.y))
                bounds.y.include(point.y);
        }
    return bounds;
}

std::pair<app::AxisBounds, app::AxisBounds> fitted_distortion_view(const gui::PlotBounds& data) {
    const double time_margin = 0.02 * data.x.span();
    const double level_margin = data.y.span() > 0.0 ? 0.1 * data.y.span() : 0.1;
    return {{data.x.min - time_margin, data.x.max + time_margin},
            {data.y.min - level_margin, data.y.max + level_margin}};
}

void distortion_ir_plot(gui::Ui& ui, app::DistortionIrWindow& window, const DistortionPlotInput& input) {
    const std::vector<DistortionIrLine> lines =
        distortion_ir_lines(input.measurement, input.fs, window.normalise, input.highlight);
    const gui::PlotBounds data = distortion_ir_data_bounds(lines);
    if (window.fit_view && data.x.max > data.x.min) {
        std::tie(window.x_bounds, window.y_bounds) = fitted_distortion_view(data);
        window.fit_view = false;
    }

    gui::Plot plot(ui, "distortion_ir_plot",
                   {.height = std::max(ui.available_height(), least_plot_height),
                    .x = gui::time_axis(),
                    .y = gui::value_axis(tr("Amplitude", "Amplitude")),
                    .legend = gui::Legend{},
                    .readout = [](const gui::PlotHover& hover) {
                        return hover.name.empty()
                                   ? user_format("{:.3} ms\n{:.4}", hover.point.x, hover.point.y)
                                   : user_format("{}\n{:.3} ms\n{:.4}", hover.name, hover.point.x, hover.point.y);
                    }});
    for (const DistortionIrLine& line : lines)
        plot.line(line.points, {.name = line.name,
                                .color = line.colour,
                                .width = line.dotted ? 1.0f : 1.5f,
                                .style = line.dotted ? gui::dotted(dot_spacing) : gui::LineStyle{}});
    if (input.highlight) {
        const dsp::HarmonicWindow& gate = input.harmonic_window;
        const PlacedWindow placed{
            .open_ms = {gate.start_ms, gate.stop_ms}, .fades_in = true, .adaptive = gate.smart, .fs = input.fs};
        for (const GraphLine& envelope :
             window_envelope_curves(placed, data.x, tallest_peak(lines), static_cast<float>(*input.highlight)))
            plot.line(envelope.points, envelope.look);
    }
    if (window.x_bounds)
        plot.set_x_range({window.x_bounds->first, window.x_bounds->second});
    if (window.y_bounds)
        plot.set_y_range({window.y_bounds->first, window.y_bounds->second});
    const gui::PlotResponse shown = plot.show();
    if (shown.reset) {
        window.x_bounds.reset();
        window.y_bounds.reset();
        window.fit_view = true;
        return;
    }
    const gui::PlotBounds view = shown.transform.bounds();
    window.x_bounds = app::AxisBounds{view.x.min, view.x.max};
    window.y_bounds = app::AxisBounds{view.y.min, view.y.max};
}

} // namespace korvel::ui
