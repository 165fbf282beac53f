#pragma once

#include "gui/ui.h"
#include "project/calibration.h"

namespace korvel::ui {

/// The level of full scale as seen through `mic`, and under it the reference and microphone that it was read with.
void calibration_summary_text(gui::Ui& ui, const project::SplCalibration& calibration,
                              const std::optional<project::MicCalibration>& mic);

} // namespace korvel::ui
