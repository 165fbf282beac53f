#pragma once

#include "app/filter_windows.h"
#include "gui/ui.h"
#include "project/project.h"

#include <optional>
#include <string_view>

namespace korvel::ui {

/// What the user did with the global filters' rows.
struct GlobalFilterEdit {
    bool changed = false;
    std::optional<app::FilterWindow> configure; ///< The window to open.
};

/// The "Global IIR" and "Global FIR" rows of a two-column grid: a switch and its "Configure" button. A reason why the
/// global FIR cannot be used disables its row.
GlobalFilterEdit global_filter_rows(gui::Ui& ui, project::Project& project, std::string_view fir_unavailable = {});

} // namespace korvel::ui
