#pragma once

#include "app/filters/value_range.h"
#include "gui/ui.h"
#include "gui/widgets/number_field.h"

#include <string_view>
#include <utility>

/// The fields of a range's two ends. Each shows its end on a copy, and what is typed or dragged is set through the
/// pair's rule, which pushes the other end out of the way. Typed text counts on Enter or when the field loses focus,
/// so that the first digits of a number push nothing.
namespace korvel::ui {

/// Which end a field sets.
enum class End { Low, High };

/// The number field of one end of `low` and `high`, set through `ends`; changed when either end moved.
gui::Response ordered_end_field(gui::Ui& ui, End end, const app::OrderedEnds& ends, double& low, double& high,
                                gui::FieldOptions options);

/// The fields of both ends, as a toolbar shows a range.
struct EndFields {
    gui::Response low;
    gui::Response high;

    [[nodiscard]] bool changed() const { return low.changed || high.changed; }
    [[nodiscard]] bool committed() const { return low.committed() || high.committed(); }
};

/// Both ends side by side, "to" between them, each field over its end's bounds; `options` give the low end's look,
/// `high_speed` the high end's drag speed.
EndFields ordered_end_fields(gui::Ui& ui, const app::OrderedEnds& ends, double& low, double& high,
                             const gui::FieldOptions& options, double high_speed);

/// Both ends as two rows of a form, each under its label and over its end's bounds, `options` giving their look;
/// true when either end moved.
bool ordered_end_rows(gui::Ui& ui, gui::Form& form, const app::OrderedEnds& ends, double& low, double& high,
                      std::pair<std::string_view, std::string_view> labels, const gui::FieldOptions& options);

} // namespace korvel::ui
