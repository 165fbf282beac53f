#pragma once

#include "ui/splice/splice_step.h"

/// The frame of the splicing wizard: its header, the bar of the seven steps, the line of the enclosure's solve and the
/// body in which the current step draws itself.
namespace korvel::ui {

/// Draws the wizard for one frame; tells whether the user changed the splice.
bool show_splice_wizard(SpliceStep& step);

/// Whether the level step has anything to do: a vent or a passive radiator to level, or two elements to synchronise.
bool level_step_available(const project::SpliceProject& splice);

/// The entry of the step.
SpliceStepBody splice_step_body(project::SpliceWizardStep step);

} // namespace korvel::ui
