#pragma once

#include "ui/splice/splice_step.h"

namespace korvel::ui {

/// The name of the driver's enclosure, whose values the splice shows read only, and the way to where it is edited:
/// the driver's IR window in polar mode.
void enclosure_reference_badge(gui::Ui& ui, const SpliceContext& context, std::size_t driver_index,
                               std::string_view enclosure_name);

} // namespace korvel::ui
