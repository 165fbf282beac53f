#pragma once

#include "app/filters/subject.h"
#include "app/parts.h"
#include "ui/filters/correction_rows.h"

namespace korvel::ui {

/// The contents of the FIR correction window of a driver or of the whole system.
CorrectionEdit fir_correction_window_body(gui::Ui& ui, project::Project& project, const project::Settings& settings,
                                          const engine::Engine& engine, app::FilterSubject subject);

} // namespace korvel::ui
