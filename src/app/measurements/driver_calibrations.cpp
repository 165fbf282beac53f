#include "app/measurements/driver_calibrations.h"

#include "base/language.h"
#include "base/log.h"
#include "engine/engine.h"
#include "engine/rebuild/spl_level.h"
#include "project/project.h"
#include "view/toasts.h"

namespace korvel::app {

bool soundcard_calibration_fits(const project::Driver& driver, const project::SoundcardCalibration& calibration) {
    return std::abs(calibration.sample_rate - static_cast<double>(driver.init_fs)) < 0.5 || !has_ir(driver);
}

project::Change drop_unfit_soundcard_calibration(const MeasurementChange& change, view::Toasts& toasts,
                                                 project::Driver& driver) {
    std::optional<project::SoundcardCalibration>& calibration = driver.soundcard_calibration_full;
    if (!calibration || soundcard_calibration_fits(driver, *calibration))
        return project::Change::None;
    const EnglishScope users_language(false);
    toasts.warning(
        phrase(
            "Soundcard calibration '{}' was measured at {:.0} Hz — this driver's measurements are at {} Hz, so it no "
            "longer applies and has been cleared. Measure a calibration at {} Hz to correct this driver.",
            "La calibration de carte son «\u00a0{}\u00a0» a été mesurée à {:.0} Hz — les mesures de ce haut-parleur "
            "sont à {} Hz, elle ne s'applique donc plus et a été retirée. Mesurez une calibration à {} Hz pour "
            "corriger ce haut-parleur.",
            calibration->name, calibration->sample_rate, driver.init_fs, driver.init_fs),
        view::until_closed);
    calibration.reset();
    log::info("[Driver {}] Soundcard calibration changed to: None", driver.id);
    return mark_measurements_changed(change);
}

bool has_only_imported_measurements(const project::Driver& driver) {
    return has_ir(driver) && std::ranges::none_of(driver.measurements, [](const project::MeasuredInput& measurement) {
               return measurement.ir_captured_via_software && !measurement.raw_spk_ir.empty();
           });
}

std::optional<double> applied_full_scale_spl_db(const project::DriverSettings& driver) {
    const auto& spl = driver.spl_calibration;
    if (!spl)
        return std::nullopt;
    return engine::effective_full_scale_spl_db(*spl, driver.mic_calibration_full).value_or(spl->full_scale_spl_db);
}

bool input_chain_changed(const project::DriverSettings& driver, const project::AudioSettings& audio) {
    const auto& spl = driver.spl_calibration;
    return spl && (spl->input_channel != audio.measurement_input_channel ||
                   spl->input_gain_compensation_db != audio.input_gain_compensation_db ||
                   !engine::effective_full_scale_spl_db(*spl, driver.mic_calibration_full));
}

std::string spl_calibration_date() {
    return local_time_text("%Y-%m-%d %H:%M");
}

project::Change set_spl_calibration(const MeasurementChange& change, std::size_t driver_index,
                                    std::optional<project::SplCalibration> calibration) {
    change.project.speakers[driver_index].spl_calibration = std::move(calibration);
    return mark_measurements_changed(change);
}

project::Change apply_spl_calibration_to_all(const MeasurementChange& change, view::Toasts& toasts,
                                             const project::SplCalibration& calibration) {
    for (project::Driver& driver : change.project.drivers())
        driver.spl_calibration = calibration;
    const project::Change changed = mark_measurements_changed(change);
    // The toast is for the user, also when the assistant, which works in English, asked for it.
    const EnglishScope users_language(false);
    const Text subjects = change.project.is_room_calibration() ? Text{"all measurements", "toutes les mesures"}
                                                               : Text{"all drivers", "tous les haut-parleurs"};
    toasts.success(phrase("SPL calibration applied to {}: 0 dBFS = {:.1} dB SPL",
                          "Calibration SPL appliquée à {}\u00a0: 0 dBFS = {:.1} dB SPL", subjects,
                          calibration.full_scale_spl_db));
    return changed;
}

project::Change set_spl_calibration_enabled_for_all(const MeasurementChange& change, bool enabled) {
    for (project::Driver& driver : change.project.drivers())
        if (driver.spl_calibration)
            driver.spl_calibration->enabled = enabled;
    return mark_measurements_changed(change);
}

} // namespace korvel::app
