#include "ui/spectrogram/spectrogram_layer.h"

#include "base/language.h"

#include <cmath>

namespace korvel::ui {
namespace {

constexpr float group_delay_width = 1.0f;
constexpr std::size_t least_line_points = 2;

} // namespace

std::vector<gui::PlotPoint> group_delay_points(std::span<const dsp::CurvePoint> curve, bool frequency_vertical) {
    std::vector<gui::PlotPoint> points;
    points.reserve(curve.size());
    for (const dsp::CurvePoint& point : curve)
        if (point.freq_hz > 0.0) {
            const double log_hz = std::log10(point.freq_hz);
            points.push_back(frequency_vertical ? gui::PlotPoint{point.value, log_hz}
                                                : gui::PlotPoint{log_hz, point.value});
        }
    return points;
}

std::vector<GraphLine> spectrogram_group_delay_lines(const SpectrogramLayer& layer) {
    std::vector<GraphLine> lines;
    for (const std::span<const dsp::CurvePoint> piece : layer.group_delay) {
        std::vector<gui::PlotPoint> points = group_delay_points(piece, layer.frequency_vertical);
        if (points.size() < least_line_points)
            continue;
        lines.push_back({std::make_shared<const gui::PlotCurve>(std::move(points)),
                         {.name = lines.empty() ? tr("Group Delay", "Retard de groupe") : "",
                          .color = layer.group_delay_colour,
                          .width = group_delay_width}});
    }
    return lines;
}

void spectrogram_image_layer(gui::Plot& plot, const SpectrogramLayer& layer) {
    if (layer.view) {
        plot.set_x_range(layer.view->x);
        plot.set_y_range(layer.view->y);
    }
    plot.image(layer.picture, layer.area);
    for (const GraphLine& line : spectrogram_group_delay_lines(layer))
        plot.line(line.points, line.look);
}

} // namespace korvel::ui
