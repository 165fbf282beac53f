#pragma once

#include "ui/graphs/graphs.h"
#include "ui/graphs/model/graph.h"

namespace korvel::ui {

/// The list in which the plots of the main window are dragged by their titles.
inline constexpr gui::Id main_graphs_list{"main_graphs_reorder_list"};

/// What the graphs of the current window are made from.
GraphSources graph_sources(gui::Ui& ui, const GraphModel& model, project::DisplayMode mode, DisplayCache& cache);

/// A card `height` high with the title and the plot of one graph; with a `slot`, the title drags it within the list.
gui::Response graph_card(gui::Ui& ui, const GraphModel& model, const GraphSources& sources, project::GraphType kind,
                         float height, std::optional<std::size_t> slot);

} // namespace korvel::ui
