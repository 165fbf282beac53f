#pragma once

#include "ui/splice/splice_step.h"

/// The last card of the splice's level step: each element's near-field level, or the drivers and the passive
/// elements summed, beside the predicted on-axis response.
namespace korvel::ui {

void show_response_section(SpliceStep& step, bool has_group);

} // namespace korvel::ui
