#pragma once

#include "dsp/signal/types.h"
#include "gui/plot/plot.h"

#include <optional>

namespace korvel::ui {

/// The last step's preview: the magnitudes of the on-axis raw and spliced responses.
struct FinishPreviewCurves {
    gui::PlotCurveRef raw;
    gui::PlotCurveRef spliced;
};

/// The preview's curves of the two responses, or nothing once the calling thread is asked to stop: that is looked at
/// before each response is transformed and once both are, so a stopped preview ends without its transforms.
std::optional<FinishPreviewCurves> finish_preview_curves(const Samples& raw, const Samples& spliced, double fs);

} // namespace korvel::ui
