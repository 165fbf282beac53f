#pragma once

#include "engine/auto_eq/runner.h"
#include "ui/filters/iir_context.h"

namespace korvel::ui {

/// The filters of the selected tab, one to a row; nothing when there are none. Adds to what `request` asks for.
void iir_filter_list_card(gui::Ui& ui, const app::FilterChain& chain, const IirPanelContext& context,
                          engine::AutoEqRequest& request);

} // namespace korvel::ui
