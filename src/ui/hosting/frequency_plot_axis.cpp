#include "ui/hosting/frequency_plot_axis.h"

#include "app/settings/settings_table.h"

namespace korvel::ui {

gui::Axis frequency_plot_axis() {
    gui::Axis axis = gui::frequency_axis();
    axis.limits = {gui::frequency_axis_x(app::frequency_axis_ends.low_bounds.min),
                   gui::frequency_axis_x(app::frequency_axis_ends.high_bounds.max)};
    return axis;
}

} // namespace korvel::ui
