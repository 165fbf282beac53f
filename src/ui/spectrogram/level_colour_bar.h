#pragma once

#include "gui/ui.h"

namespace korvel::ui {

/// The step of the marks of a colour bar over a span of levels: 10, 5, 2 or 1 dB.
double level_bar_step_db(double span_db);

struct ColourBarOptions {
    float width = 75;
    bool six_db_line = false; ///< A grey line at -6 dB, where a sonogram draws its contours.
};

/// The narrow scale beside a time-frequency picture: the level colours from `lower_db` (blue) to `upper_db` (red), with
/// a mark at each whole step. It does not move.
void level_colour_bar(gui::Ui& ui, gui::Id id, double lower_db, double upper_db, float height,
                      const ColourBarOptions& options = {});

} // namespace korvel::ui
