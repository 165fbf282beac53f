#pragma once

#include "gui/ui.h"
#include "project/project.h"

namespace korvel::ui {

/// The entries of a "PEQ Q" combo box, each explaining its rule on hover; true when `current` changed.
bool iir_q_platform_choices(gui::Ui& ui, project::IirQPlatform& current);

} // namespace korvel::ui
