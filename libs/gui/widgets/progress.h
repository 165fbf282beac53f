#pragma once

#include "gui/ui.h"

namespace korvel::gui {

struct ProgressOptions {
    std::string_view text;
    float width = unbounded; ///< Limited to the available width.
    bool animate = false;    ///< Pulses and spins, to show that work goes on.
    std::optional<Color> fill;
};

/// A bar filled to `fraction`, which is kept within 0 to 1.
Response themed_progress_bar(Ui& ui, double fraction, const ProgressOptions& options = {});
/// A turning arc, for work of unknown length.
Response spinner(Ui& ui, float size = 16);

} // namespace korvel::gui
