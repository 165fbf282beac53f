#pragma once

#include "app/parts.h"
#include "base/function_ref.h"
#include "gui/ui.h"
#include "project/calibration.h"

#include <optional>

namespace korvel::app {
class SplPanel;
} // namespace korvel::app

namespace korvel::ui {

/// "dB(A)", "dB(C)" or "dB(Z)".
std::string_view spl_weighting_name(project::SplWeighting weighting);

/// The SPL panel of a calibration, with the method and its values, the live reading and the buttons: read through
/// `mic`, shown against the calibration now in force, and handed to `apply` when the user applies it.
void spl_measuring_panel(gui::Ui& ui, capture::AudioManager& audio, view::Toasts& toasts, app::SplPanel& panel,
                         const std::optional<project::MicCalibration>& mic, std::optional<double> full_scale_db,
                         FunctionRef<void()> apply);

} // namespace korvel::ui
