#include "gui/plot/tests/support/plot_page.h"

#include "base/format.h"
#include "gui/plot/plot.h"
#include "gui/widgets/containers.h"

#include <random>

namespace korvel::gui {
namespace {

template <class Level>
std::vector<PlotPoint> over_frequency(Level level_at) {
    std::vector<PlotPoint> points;
    for (double log_hz = 1; log_hz < 4.38; log_hz += 0.002)
        points.push_back({log_hz, level_at(std::pow(10.0, log_hz))});
    return points;
}

/// Of a fourth-order Linkwitz-Riley low-pass, at a frequency relative to its corner.
double low_pass_db(double ratio) {
    return -20 * std::log10(1 + std::pow(ratio, 4));
}

std::string level_readout(const PlotHover& hover) {
    return sformat("{}\n{:.0} Hz\n{:.1} dB", hover.name, std::pow(10.0, hover.point.x), hover.point.y);
}

void crossover_plot(Ui& ui, float height) {
    Plot plot(ui, "crossover",
              {.height = height,
               .x = frequency_axis(),
               .y = value_axis("Magnitude [dB]"),
               .legend = Legend{anchor::bottom_right, 0.92f},
               .readout = level_readout});
    const Color violet = Color::rgb(170, 110, 230);
    plot.band({std::log10(45.0), std::log10(70.0)}, {"Out of reach", violet.faded(0.15f), violet.faded(0.6f)});
    plot.line(over_frequency([](double hz) { return low_pass_db(30 / hz) + low_pass_db(hz / 300); }), {"Woofer"});
    plot.line(over_frequency([](double hz) { return low_pass_db(300 / hz) + low_pass_db(hz / 2500); }), {"Midrange"});
    plot.line(over_frequency([](double hz) { return low_pass_db(2500 / hz); }), {"Tweeter"});
    plot.line(over_frequency([](double hz) { return 6 - 2 * std::log10(hz); }),
              {.name = "Target", .style = dashed(10)});
    plot.line(over_frequency([](double hz) { return hz > 700 && hz < 1100 ? std::nan("") : -30 + 3 * std::log10(hz); }),
              {.name = "With a gap", .style = dotted(6)});
    plot.vertical_line(std::log10(200.0), {"Schroeder frequency", Color::rgb(50, 175, 165), 2, dashed(8)});
    const Color red = Color::rgb(255, 100, 100);
    plot.markers(std::vector<PlotPoint>{{1.5, 3}, {2.5, 1}, {4, -2}}, {"Control points", red, 5});
    plot.markers(std::vector<PlotPoint>{{2.5, 1}}, {.color = red, .radius = 9, .filled = false});
    if (!plot_memory(ui, "crossover"))
        plot.set_y_range({-50, 10});
    plot.show();
}

PlotCurveRef decaying_noise() {
    std::minstd_rand random(7);
    std::normal_distribution<double> gauss;
    std::vector<double> values(1'000'000);
    for (std::size_t index = 50'000; index < values.size(); ++index)
        values[index] = 0.15 * gauss(random) * std::exp(-double(index) / 250'000);
    values[400'000] = 1;
    const Samples samples(std::move(values));
    return std::make_shared<const PlotCurve>(samples, SampledValues{samples, -50, 0.001});
}

void noise_plot(Ui& ui, float height) {
    static const PlotCurveRef noise = decaying_noise();
    Plot plot(ui, "noise",
              {.height = height,
               .x = time_axis(),
               .y = value_axis("Amplitude"),
               .legend = legend_while_hovered(),
               .readout = [](const PlotHover& at) { return sformat("{:.3} ms\n{:.4}", at.point.x, at.point.y); }});
    plot.line(noise, {"A million points", curve_colour(1)});
    plot.show();
}

Texture beam_picture() {
    Image image{.width = 256, .height = 128};
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const float off_axis = float(row - 64) / (150 - float(column) / 2);
            const float level = std::exp(-3 * off_axis * off_axis);
            image.pixels.push_back(Color::from_linear_hsv(0.67f * (1 - level), 0.95f, 0.1f + 0.7f * level));
        }
    }
    return std::make_shared<const Image>(std::move(image));
}

void picture_plot(Ui& ui, float height) {
    static const Texture beam = beam_picture();
    PlotOptions options{.height = height, .x = frequency_axis(), .y = value_axis("Angle [°]")};
    options.x.margin = options.y.margin = 0;
    Plot plot(ui, "picture", options);
    plot.image(beam, {{2, 4.3}, {-180, 180}});
    plot.show();
}

} // namespace

void plot_page(Ui& ui) {
    const float height = std::clamp(ui.available_height(), 500.0f, 1000.0f) - 100;
    flow_section_card(ui, "Lines, markers and bands", [&] { crossover_plot(ui, 0.55f * height); });
    ui.columns(2, [&](std::size_t column) {
        if (column == 0)
            flow_section_card(ui, "A million points", [&] { noise_plot(ui, 0.45f * height); });
        else
            flow_section_card(ui, "A picture", [&] { picture_plot(ui, 0.45f * height); });
    });
}

} // namespace korvel::gui
