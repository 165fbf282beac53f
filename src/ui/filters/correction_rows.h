#pragma once

#include "dsp/design/correction_settings.h"
#include "dsp/design/phase_correction.h"
#include "project/change.h"
#include "ui/filters/fields.h"

#include <cstddef>
#include <optional>
#include <span>

namespace korvel::ui {

/// What the rows of a correction need to know besides its record.
struct CorrectionPanelContext {
    Help help;
    std::optional<dsp::PhaseCorrectionStatus> phase_guard;
    double nyquist_hz = 0.0;
    std::size_t fir_taps = 0;
    bool legacy_tuning = false;
};

/// What the user did with a correction's panel.
struct CorrectionEdit {
    project::Change changed;
    bool configure_magnitude_target = false;
    bool configure_phase_target = false;
};

void correction_magnitude_rows(gui::Ui& ui, gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context,
                               CorrectionEdit& edit);

void correction_phase_rows(gui::Ui& ui, gui::Form& form, dsp::COR& cor, const CorrectionPanelContext& context,
                           CorrectionEdit& edit);

/// The width of a column that holds any label of those rows, and these others.
float correction_label_width(gui::Ui& ui, std::span<const Text> others);

} // namespace korvel::ui
