#pragma once

#include "app/state/window_state.h"
#include "project/project.h"

namespace korvel::ui {

/// A two-way loudspeaker in which every kind of filter is in use and has something to show.
project::Project filtered_loudspeaker();

/// One filter of each type, over and over, at rising frequencies.
std::vector<dsp::IIRFilter> assorted_filters(std::size_t count);

/// Opens every filter and target window of the first driver and of the whole system.
void open_all_filter_windows(app::WindowState& windows);

} // namespace korvel::ui
