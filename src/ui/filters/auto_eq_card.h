#pragma once

#include "engine/auto_eq/runner.h"
#include "ui/filters/iir_context.h"

namespace korvel::ui {

/// The parameters of an Auto EQ, and the buttons that start and stop it.
engine::AutoEqRequest auto_eq_card_content(gui::Ui& ui, dsp::AutoEqFilters& auto_eq, const IirPanelContext& context);

} // namespace korvel::ui
