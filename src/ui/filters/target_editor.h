#pragma once

#include "ui/filters/fields.h"
#include "ui/filters/target_preview.h"

#include <optional>

namespace korvel::ui {

/// What the user did in the editor of a target.
struct TargetEditorResult {
    bool changed = false;
    bool import_requested = false;
    bool export_requested = false;
};

/// The points and filters of a target beside its preview. It fills its window.
TargetEditorResult show_target_curve_editor(gui::Ui& ui, dsp::TargetCurveConfig& config, const TargetView& view,
                                            const std::optional<DriverTag>& tag);

} // namespace korvel::ui
