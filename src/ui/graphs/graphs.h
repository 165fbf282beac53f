#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "app/graph_view.h"
#include "app/state/app_state.h"
#include "base/function_ref.h"
#include "engine/auto_eq_targets.h"
#include "engine/directivity_curves.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// The parts of the application that the graphs read, and that their controls change.
struct GraphModel {
    project::Project& project;
    app::AppState& state;
    app::GraphView& view;
    const engine::Totals& totals;
    const engine::DirectivityCurves& directivity;
    const engine::AutoEqTargets& auto_eq_targets;
    Instant now;
    acoustics::SharedRoomAnalysis room_analysis; ///< While a room calibration shows one of its overlays.
    project::Change& changed;                    ///< What the controls changed, for the commit to recompute.
};

/// The toolbar and, under it, the plots that are switched on, in all the room that is available.
/// Returns the area of the plots.
gui::Rect graphs_column(gui::Ui& ui, const GraphModel& model);

/// One window for each detached plot of `view`. Each window draws its plot from the parts that `model` gives as it is
/// drawn.
void detached_plot_windows(gui::Ui& ui, const WindowHost& host, app::GraphView& view, const project::Project& project,
                           FunctionRef<GraphModel()> model);

} // namespace korvel::ui
