#pragma once

#include "app/splice/far_field_level.h"
#include "app/splice/first_reflection_finding.h"
#include "base/clock.h"
#include "gui/ui.h"
#include "project/splice.h"

#include <optional>

/// The far-field window of the splicing wizard: a plain time window on the raw on-axis capture, bounded by the
/// room's first reflection, with its time plot.
namespace korvel::ui {

struct FarFieldWindowInputs {
    const app::OnAxisCapture& capture;
    /// The search for the first reflection, once made: nothing while it has not been.
    const std::optional<app::FirstReflectionFinding>* finding;
    std::optional<Instant>& edited; ///< When the user last changed the window.
    Instant now;
};

/// The window's fields, the first-reflection readout and warning, and the plot; tells whether the user changed the
/// window.
bool show_far_field_window_grid(gui::Ui& ui, project::SpliceProject& splice, const FarFieldWindowInputs& inputs);

} // namespace korvel::ui
