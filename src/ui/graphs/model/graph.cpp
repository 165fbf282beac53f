#include "ui/graphs/model/graph.h"

#include "base/language.h"

namespace korvel::ui {

const project::Driver* GraphSources::driver(std::size_t slot) const {
    const bool is_driver = slot < curves.slots.size() && curves.slots[slot].kind == engine::CurveKind::Driver;
    return is_driver && slot < project.drivers().size() ? &project.drivers()[slot] : nullptr;
}

const project::OffAxisMeasurement* GraphSources::displayed_measurement(const project::Driver& driver) const {
    return driver.find_measurement(angle.display_horizontal_angle, angle.display_vertical_angle);
}

gui::Line GraphSources::look(std::size_t slot) const {
    if (curves.slots[slot].kind != engine::CurveKind::Sum)
        return {.name = curves.slots[slot].label, .color = gui::curve_colour(slot), .tag = slot};
    const char* name = project.is_room_calibration() ? tr("Average", "Moyenne") : tr("Sum", "Somme");
    return {.name = name, .color = foreground(), .tag = slot};
}

void Graph::add(gui::PlotCurveRef points, gui::Line look) {
    if (points && points->size() > 0)
        lines.push_back({std::move(points), std::move(look)});
}

gui::PlotBounds Graph::bounds() const {
    gui::PlotBounds all;
    for (const GraphLine& line : lines) {
        all.x.include(line.points->bounds().x);
        all.y.include(line.points->bounds().y);
    }
    return all;
}

Graph build_graph(project::GraphType kind, const GraphSources& sources) {
    constexpr std::array builders{magnitude_plot_lines, thd_plot_lines, group_delay_plot_lines, phase_plot_lines,
                                  impulse_graph,        step_graph,     energy_time_graph};
    return builders.at(static_cast<std::size_t>(kind))(sources);
}

} // namespace korvel::ui
