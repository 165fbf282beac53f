#include "base/language.h"
#include "ui/graphs/model/frequency_curves.h"

namespace korvel::ui {
namespace {

/// By `hd_display_mode`.
constexpr Text titles[] = {
    {"Harmonic Distortion (%)", "Distorsion harmonique (%)"},
    {"Harmonic Distortion (dB relative)", "Distorsion harmonique (dB relatif)"},
    {"Harmonic Distortion (dB absolute)", "Distorsion harmonique (dB absolu)"},
};

/// From H2 to H7.
constexpr gui::LineStyle harmonic_styles[] = {gui::dashed(10), gui::dashed(5),  gui::dotted(10),
                                              gui::dotted(5),  gui::dashed(10), gui::dashed(5)};

/// An axis of log10 of a percentage.
gui::Axis percent_axis() {
    return {.title = tr("HD [%]", "DH [%]"),
            .grid = gui::log_axis_grid_marks,
            .tick = gui::format_percent_log_tick,
            .logarithmic = true};
}

std::string percent_text(double percent) {
    if (percent < 0.01 || percent > 100)
        return user_format("{:.1e}", percent);
    return user_format("{:.{}}", percent, percent >= 10 ? 0 : percent >= 1 ? 1 : percent >= 0.1 ? 2 : 3);
}

std::string distortion_percent_hover_label(const GraphSources& sources, const gui::PlotHover& hover) {
    const double freq_hz = frequency_at(hover.point);
    const double percent = std::pow(10.0, hover.point.y);
    return sources.detached ? user_format("{:.1} Hz\n{:.2}%", freq_hz, percent)
                            : user_format("{}\n{:.2} Hz\n{}%", hover.name, freq_hz, percent_text(percent));
}

void add_driver(Graph& graph, const GraphSources& sources, std::size_t index) {
    const project::Driver* driver = sources.driver(index);
    const project::OffAxisMeasurement* measured = driver && driver->enabled ? driver->selected() : nullptr;
    if (!measured || !measured->ir_captured_via_software || measured->thd_curve.empty())
        return;
    const auto add = [&](const project::SharedCurve& curve, std::string_view label, gui::LineStyle style) {
        graph.add(frequency_curve(sources, curve, ValueScale::AsIs),
                  {.name = sformat("{} ({})", sources.curves.slots[index].label, label),
                   .color = gui::curve_colour(index),
                   .style = style});
    };
    add(measured->thd_curve, "THD", {});
    for (std::size_t k = 0; k < std::min(measured->hd_curves.size(), std::size(harmonic_styles)); ++k)
        add(measured->hd_curves[k], sformat("H{}", k + 2), harmonic_styles[k]);
}

} // namespace

Graph thd_plot_lines(const GraphSources& sources) {
    const std::size_t unit = std::min(sources.project.hd_display_mode, std::size(titles) - 1);
    const bool percent = unit == 0;
    Graph graph{
        .title = tr(titles[unit]),
        .y_axis = percent ? percent_axis() : gui::value_axis(tr("HD [dB]", "DH [dB]")),
        .legend_corner = gui::anchor::top_right,
        .readout = std::bind_front(percent ? distortion_percent_hover_label : level_hover_label, std::cref(sources)),
    };
    for (std::size_t index = 0; index < sources.curves.slots.size(); ++index)
        add_driver(graph, sources, index);
    graph.automatic_y = graph.bounds().y.padded(automatic_margin);
    return graph;
}

} // namespace korvel::ui
