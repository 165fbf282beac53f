#include "ui/fields/ordered_ends.h"

#include "base/language.h"
#include "gui/widgets/form.h"

#include <tuple>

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

EndFields ordered_end_fields(gui::Ui& ui, const app::OrderedEnds& ends, double& low, double& high,
                             const gui::FieldOptions& options, double high_speed) {
    EndFields fields;
    gui::FieldOptions low_options = options;
    low_options.min = ends.low_bounds.min;
    low_options.max = ends.low_bounds.max;
    fields.low = ordered_end_field(ui, End::Low, ends, low, high, low_options);
    ui.label(tr("to", "à"));
    gui::FieldOptions high_options = options;
    high_options.min = ends.high_bounds.min;
    high_options.max = ends.high_bounds.max;
    high_options.speed = high_speed;
    fields.high = ordered_end_field(ui, End::High, ends, low, high, high_options);
    return fields;
}

bool ordered_end_rows(gui::Ui& ui, gui::Form& form, const app::OrderedEnds& ends, double& low, double& high,
                      std::pair<std::string_view, std::string_view> labels, const gui::FieldOptions& options) {
    bool changed = false;
    for (const auto& [end, label, bounds] : {std::tuple{End::Low, labels.first, ends.low_bounds},
                                             std::tuple{End::High, labels.second, ends.high_bounds}}) {
        form.label(label);
        gui::FieldOptions field = options;
        field.min = bounds.min;
        field.max = bounds.max;
        changed |= ordered_end_field(ui, end, ends, low, high, field).changed;
    }
    return changed;
}

} // namespace korvel::ui
