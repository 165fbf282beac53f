#include "base/language.h"
#include "ui/graphs/model/frequency_curves.h"

namespace korvel::ui {
namespace {

/// The automatic range always reaches this low, so that it shows 0 ms.
constexpr double highest_floor_ms = -0.1;

std::string group_delay_hover_label(const GraphSources& sources, const gui::PlotHover& hover) {
    const double freq_hz = frequency_at(hover.point);
    return sources.detached ? user_format("{:.1} Hz\n{:.3} ms", freq_hz, hover.point.y)
                            : user_format("{}\n{:4.2} Hz\n{:4.2} ms", hover.name, freq_hz, hover.point.y);
}

} // namespace

Graph group_delay_plot_lines(const GraphSources& sources) {
    Graph graph{
        .title = trf("Group Delays ({})", "Retards de groupe ({})", sources.curves.title),
        .y_axis = gui::value_axis(tr("Group Delay [ms]", "Retard de groupe [ms]")),
        .readout = std::bind_front(group_delay_hover_label, std::cref(sources)),
    };
    graph.y_axis.include = {0, 0};
    for (std::size_t index = 0; index < sources.curves.slots.size(); ++index)
        if (const engine::CurveSlot& slot = sources.curves.slots[index]; sources.shows(slot))
            graph.add(frequency_curve(sources, slot.gd_pts, ValueScale::Milliseconds), sources.look(index));

    const gui::PlotRange delays = graph.bounds().y;
    graph.automatic_y = gui::PlotRange{std::min(delays.min, highest_floor_ms), delays.max}.padded(automatic_margin);
    if (const auto raw = raw_preview(sources))
        graph.add(frequency_curve(sources, raw->group_delay, ValueScale::Milliseconds), raw->look);
    return graph;
}

} // namespace korvel::ui
