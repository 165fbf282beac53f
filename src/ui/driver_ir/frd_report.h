#pragma once

#include "app/measurements/frd_conversion.h"
#include "gui/ui.h"

namespace korvel::ui {

/// Fills a window with what a frequency-response file lacks, and with advice.
void frd_quality_report(gui::Ui& ui, const app::FrdQuality& quality, double sample_rate);

} // namespace korvel::ui
