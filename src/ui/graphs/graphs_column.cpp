#include "gui/gui.h"
#include "ui/graphs/graph_card.h"
#include "ui/graphs/toolbar.h"

namespace korvel::ui {
namespace {

constexpr float column_margin = 8;
constexpr float card_gap = 6;
/// When the plots would get less than this each, the column scrolls.
constexpr float least_share = 100;

void main_graphs_panel(gui::Ui& ui, const GraphModel& model, float height) {
    if (!model.project.sync_x_axis)
        app::clear_shared_ranges(model.state.graph_state);
    std::vector<project::GraphType>& graph_order = model.state.settings.graph_order;
    const std::vector<project::GraphType> kinds = app::stacked_graphs(model.project, graph_order, model.view);
    const float share = std::max(std::floor((height + card_gap) / float(kinds.size())), least_share);

    DisplayCache& cache = ui.memory<DisplayCache>("main_graphs");
    const GraphSources sources = graph_sources(ui, model, model.project.display_mode, cache);
    std::vector<gui::Rect> cards;
    for (const project::GraphType kind : kinds) {
        ui.with_id(main_graphs_list.at(std::size_t(kind)),
                   [&] { cards.push_back(graph_card(ui, model, sources, kind, share - card_gap, cards.size()).rect); });
        if (cards.size() < kinds.size())
            ui.gap(card_gap);
    }
    cache.end_frame();

    if (const auto move = gui::drop_target(ui, main_graphs_list, cards)) {
        app::reorder_graph_list(graph_order, kinds, move->from, move->to);
        ui.request_repaint();
    }
}

} // namespace

gui::Rect graphs_column(gui::Ui& ui, const GraphModel& model) {
    const gui::Rect area = ui.available_rect();
    ui.painter().fill(area, ui.themed_text_style().central_fill);
    gui::Rect plots;
    ui.place(area.shrunk(column_margin), {}, [&] {
        gui::themed_card(ui, [&] { graph_toolbar_rows(ui, model); });
        ui.gap(card_gap);
        plots = ui.available_rect();
        ui.scroll_area("main_graphs", [&] { main_graphs_panel(ui, model, plots.height()); });
    });
    return plots;
}

} // namespace korvel::ui
