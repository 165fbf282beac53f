#pragma once

#include "app/filters/subject.h"
#include "ui/filters/correction_rows.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The contents of the FIR correction window of a driver or of the whole system.
CorrectionEdit fir_correction_window_body(gui::Ui& ui, app::KorvelApp& app, app::FilterSubject subject);

} // namespace korvel::ui
