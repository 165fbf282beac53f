#pragma once

#include "app/filters/target_rules.h"
#include "gui/ui.h"

#include <vector>

namespace korvel::ui {

/// The card of the filters that shape a target; true when they changed.
bool show_target_filters(gui::Ui& ui, std::vector<dsp::IIRFilter>& filters, app::TargetRole role, double nyquist_hz);

} // namespace korvel::ui
