#pragma once

#include "acoustics/room/room_analysis.h"
#include "gui/ui.h"

#include <string>
#include <vector>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

struct WindowHost;

/// The Room Analysis window of a room calibration, while its flag is set; outside one the flag is cleared. The
/// analysis is computed on the background pool whenever the positions change, and the last one is shown meanwhile.
void show_room_analysis_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

/// One line for each position: its decay time of a metric in a band, or why it has none.
std::vector<std::string> decay_time_position_labels(std::span<const acoustics::PositionAnalysis> positions,
                                                    double band_hz, acoustics::DecayMetric metric);

} // namespace korvel::ui
