#include "ui/fields/ordered_ends.h"

namespace korvel::ui {

gui::Response ordered_end_field(gui::Ui& ui, End end, const app::OrderedEnds& ends, double& low, double& high,
                                gui::FieldOptions options) {
    options.disable_default_switch = true;
    double value = end == End::Low ? low : high;
    gui::Response response = gui::numeric_field(ui, value, options);
    if (!response.changed)
        return response;
    const double low_before = low, high_before = high;
    if (end == End::Low)
        ends.set_low(low, high, value);
    else
        ends.set_high(low, high, value);
    response.changed = low != low_before || high != high_before;
    return response;
}

} // namespace korvel::ui
