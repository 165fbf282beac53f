#include "gui/widgets/containers.h"
#include "ui/graphs/graph_card.h"
#include "ui/graphs/graphs.h"
#include "ui/graphs/toolbar.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

/// In the order of GraphType.
constexpr Text window_titles[] = {
    {"Frequency Response", "Réponse en fréquence"},
    {"HD", "DH"},
    {"Group Delay", "Retard de groupe"},
    {"Phase Response", "Réponse en phase"},
    {"Impulse Response", "Réponse impulsionnelle"},
    {"Step Response", "Réponse indicielle"},
    {"Energy-Time Curves", "Courbes énergie-temps"},
};

std::string window_title(const project::Project& project, const app::DetachedPlot& plot) {
    return sformat("{} ({})", tr(window_titles[std::size_t(plot.kind)]), display_mode_name(project, plot.display_mode));
}

/// The content of a detached plot's window: the plot alone, in the display mode of its entry.
void detached_plot_window(gui::Ui& ui, const GraphModel& model, const app::DetachedPlot& plot, DisplayCache& cache) {
    gui::themed_central_panel(ui, [&] {
        graph_card(ui, model, graph_sources(ui, model, plot.display_mode, cache), plot.kind, ui.available_height(),
                   std::nullopt);
    });
}

} // namespace

void detached_plot_windows(gui::Ui& ui, const WindowHost& host, app::GraphView& view, const project::Project& project,
                           FunctionRef<GraphModel()> model) {
    DisplayCache& cache = ui.memory<DisplayCache>("detached_graphs");
    // A copy, because the menu of a plot adds to the list.
    for (const app::DetachedPlot& plot : std::vector(view.detached_plots)) {
        bool open = true;
        show_window(ui, host, {windows::detached_graph, plot.id, window_title(project, plot)}, open,
                    [&] { detached_plot_window(ui, model(), plot, cache); });
        if (!open) {
            std::erase_if(view.detached_plots, [&](const app::DetachedPlot& other) { return other.id == plot.id; });
            ui.request_repaint();
        }
    }
    cache.end_frame();
}

} // namespace korvel::ui
