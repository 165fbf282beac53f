#include "ui/graphs/model/graph.h"

#include "app/measurements/measurement_list.h"
#include "base/language.h"

#include <algorithm>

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

namespace {

/// Whether the FIR view has a FIR to draw: the global one, or an enabled driver's outside room calibration, whose
/// positions have no filters of their own.
bool plays_a_fir(const GraphSources& sources) {
    const auto plays = [](const project::Driver& driver) { return driver.enabled && driver.plays_fir(); };
    return sources.curves.find(engine::CurveKind::GlobalFilter) != nullptr ||
           (!sources.project.is_room_calibration() && std::ranges::any_of(sources.project.drivers(), plays));
}

} // namespace

std::string empty_graph_text(project::GraphType kind, const GraphSources& sources) {
    if (std::ranges::none_of(sources.project.drivers(), app::has_ir))
        return sources.project.is_room_calibration()
                   ? tr("No measurement yet: Manage IR, on a position's card, imports or measures one.",
                        "Pas encore de mesure\u00a0: Gérer les RI, sur la carte d'une position, en importe ou en mesure "
                        "une.")
                   : tr("No measurement yet: Manage IR, on a driver's card, imports or measures one.",
                        "Pas encore de mesure\u00a0: Gérer les RI, sur la carte d'un haut-parleur, en importe ou en "
                        "mesure une.");
    if (kind == project::GraphType::THD)
        return tr("No harmonic distortion to show: only Korvel's own sweep, or a WAV file that Korvel exported with "
                  "Include distortion, carries the harmonics. An imported measurement has none.",
                  "Aucune distorsion harmonique à afficher\u00a0: seuls le balayage de Korvel, ou un fichier WAV que "
                  "Korvel a exporté avec Inclure la distorsion, portent les harmoniques. Une mesure importée n'en a "
                  "aucune.");
    if (sources.mode == project::DisplayMode::FirFilters && !plays_a_fir(sources))
        return sources.project.is_room_calibration()
                   ? tr("No FIR to show: the global FIR correction is off.",
                        "Aucun FIR à afficher\u00a0: la correction FIR globale est désactivée.")
                   : tr("No FIR to show: no driver has a FIR low-pass, high-pass or correction switched on, and the "
                        "global FIR correction is off.",
                        "Aucun FIR à afficher\u00a0: aucun haut-parleur n'a de passe-bas, de passe-haut ni de correction "
                        "FIR activé, et la correction FIR globale est désactivée.");
    return {};
}

Graph build_graph(project::GraphType kind, const GraphSources& sources) {
    constexpr std::array builders{magnitude_plot_lines, thd_plot_lines, group_delay_plot_lines, phase_plot_lines,
                                  impulse_graph,        step_graph,     energy_time_graph};
    Graph graph = builders.at(static_cast<std::size_t>(kind))(sources);
    if (graph.lines.empty())
        graph.empty_text = empty_graph_text(kind, sources);
    return graph;
}

} // namespace korvel::ui
