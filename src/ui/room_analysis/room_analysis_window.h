#pragma once

#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_analysis_cache.h"
#include "app/parts.h"
#include "gui/ui.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::ui {

struct WindowHost;

/// What the Room Analysis window reads and changes besides the application's windows: its flag, the room calibration
/// whose room it edits, and the analysis of its positions.
struct RoomAnalysisWindowContext {
    bool& open;
    project::Project& project;
    acoustics::RoomAnalysisCache& analyses;
    app::Editing& editing;            ///< Told of an edit of the room.
    const WakeUp& wake_up;            ///< Called when an analysis is made.
    std::uint64_t project_number = 0; ///< Of the project put in place, whose room the plots show.
};

/// The Room Analysis window of a room calibration, while its flag is set; outside one the flag is cleared. The
/// analysis is computed on the background pool whenever the positions change, and the last one is shown meanwhile.
void show_room_analysis_window(gui::Ui& ui, const WindowHost& host, const RoomAnalysisWindowContext& context);

/// One line for each position: its decay time of a metric in a band, or why it has none.
std::vector<std::string> decay_time_position_labels(std::span<const acoustics::PositionAnalysis> positions,
                                                    double band_hz, acoustics::DecayMetric metric);

} // namespace korvel::ui
