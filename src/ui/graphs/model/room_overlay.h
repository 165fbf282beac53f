#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/room_findings.h"
#include "ui/graphs/model/graph.h"

#include <optional>
#include <string>

namespace korvel::ui {

/// What the magnitude and phase plots of a room calibration mark over frequency: its modes, its Schroeder frequency
/// and the dips of the surfaces near the loudspeaker.
struct RoomOverlay {
    std::optional<double> schroeder_hz;
    acoustics::SharedRoomAnalysis analysis;
    std::vector<acoustics::BoundaryDip> dips;
    bool show_modes = false;
    bool show_boundary_interference = false;
};

/// The overlay of the measurements' view of a room calibration with one of its switches on and an analysis at hand.
std::optional<RoomOverlay> room_overlay_data(const GraphSources& sources);

/// Adds the overlay's vertical lines to a graph.
void room_modes_overlay(Graph& graph, const RoomOverlay& overlay);

/// The lines that the read-out adds at 10^x Hz, each after a line feed; empty away from every mark.
std::string room_overlay_hover_text(const RoomOverlay& overlay, double x);

/// Both, for a graph of the frequency plots.
void add_room_overlay(Graph& graph, const GraphSources& sources);

} // namespace korvel::ui
