#include "app/korvel_app.h"
#include "gui/widgets/containers.h"
#include "ui/graphs/graph_card.h"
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
void detached_plot_window(gui::Ui& ui, app::KorvelApp& app, const app::DetachedPlot& plot, DisplayCache& cache) {
    gui::themed_central_panel(ui, [&] {
        const GraphModel model = graph_model(app);
        graph_card(ui, model, graph_sources(ui, model, plot.display_mode, cache), plot.kind, ui.available_height(),
                   std::nullopt);
    });
}

} // namespace

GraphModel graph_model(app::KorvelApp& app) {
    GraphModel model{.project = app.project,
                     .state = app,
                     .view = app.graphs,
                     .totals = app.engine.totals(),
                     .directivity = app.engine.directivity(),
                     .auto_eq_targets = app.engine.auto_eq_targets(),
                     .now = app.clock.now()};
    const project::Project& project = app.project;
    if (project.is_room_calibration() &&
        (project.show_room_modes || project.show_boundary_interference || project.show_schroeder)) {
        if (const acoustics::RoomAnalysisKey key = acoustics::room_analysis_key(project); !key.empty())
            model.room_analysis = ensure_room_analysis(app.engine.room_analysis, key, app.wake_up);
    }
    return model;
}

void detached_plot_windows(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app) {
    DisplayCache& cache = ui.memory<DisplayCache>("detached_graphs");
    // A copy, because the menu of a plot adds to the list.
    for (const app::DetachedPlot& plot : std::vector(app.graphs.detached_plots)) {
        bool open = true;
        show_window(ui, host, {windows::detached_graph, plot.id, window_title(app.project, plot)}, open,
                    [&] { detached_plot_window(ui, app, plot, cache); });
        if (!open) {
            std::erase_if(app.graphs.detached_plots,
                          [&](const app::DetachedPlot& other) { return other.id == plot.id; });
            ui.request_repaint();
        }
    }
    cache.end_frame();
}

} // namespace korvel::ui
