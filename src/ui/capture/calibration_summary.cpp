#include "ui/capture/calibration_summary.h"

#include "engine/rebuild/spl_level.h"
#include "gui/gui.h"

namespace korvel::ui {
namespace {

std::string reference_text(const project::SplCalibration& calibration) {
    if (calibration.method == project::SplCalibrationMethod::Calibrator)
        return trf("Calibrator {:.1} dB SPL at {:.0} Hz", "Calibreur {:.1} dB SPL à {:.0} Hz",
                   calibration.reference_spl_db, calibration.reference_freq_hz);
    return trf("Sound level meter {:.1} dB({})", "Sonomètre {:.1} dB({})", calibration.reference_spl_db,
               "ACZ"[static_cast<std::size_t>(calibration.weighting)]);
}

} // namespace

void calibration_summary_text(gui::Ui& ui, const project::SplCalibration& calibration,
                              const std::optional<project::MicCalibration>& mic) {
    ui.label(sformat("0 dBFS = {:.1} dB SPL",
                     engine::effective_full_scale_spl_db(calibration, mic).value_or(calibration.full_scale_spl_db)));
    gui::ui_hint_label(ui, trf("{}, microphone calibration: {}", "{}, calibration du micro\u00a0: {}",
                               reference_text(calibration),
                               calibration.mic_calibration_name.value_or(tr("none", "aucune"))));
}

} // namespace korvel::ui
