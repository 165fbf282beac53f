#include "ui/calibration/spl_section.h"

#include "app/calibration/spl_panel.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/ir_session.h"
#include "gui/gui.h"
#include "project/settings/settings.h"
#include "ui/calibration/spl_measuring.h"

namespace korvel::ui {
namespace {

using project::SplCalibration;

gui::Response tinted_remove_button(gui::Ui& ui, gui::Color tint) {
    const auto tinted = [&](float opacity) {
        return gui::ButtonColours{tint.faded(opacity), ui.themed_text_style().hovered.stroke, tint};
    };
    return gui::button(ui, tr("Remove", "Supprimer"), {.hovered = tinted(0.18f), .pressed = tinted(0.3f)});
}

} // namespace

std::string calibration_summary_text(const SplCalibration& spl) {
    std::string text = spl.method == project::SplCalibrationMethod::Calibrator
                           ? trf("Calibrator {:.1} dB SPL at {:.0} Hz", "Calibreur {:.1} dB SPL à {:.0} Hz",
                                 spl.reference_spl_db, spl.reference_freq_hz)
                           : trf("Sound level meter {:.1} {}", "Sonomètre {:.1} {}", spl.reference_spl_db,
                                 spl_weighting_name(spl.weighting));
    text += trf(", recorded at {:.1} dBFS", ", enregistré à {:.1} dBFS", spl.measured_level_dbfs);
    if (spl.mic_calibration_name)
        text += trf(" with {}", " avec {}", *spl.mic_calibration_name);
    return spl.date.empty() ? text : text + ", " + spl.date;
}

namespace {

void calibration_controls(gui::Ui& ui, const SplSection& section, std::size_t index) {
    const app::MeasurementChange& change = section.change;
    const bool room = change.project.is_room_calibration();
    const SplCalibration& spl = *change.project.speakers[index].spl_calibration;
    const std::string units_help = trf(
        "On: the measurements Korvel captured are in dB SPL. Off: in digital units, 0 dB being a full-scale sine "
        "at the input. Applies to every {}.",
        "Activé\u00a0: les mesures capturées par Korvel sont en dB SPL. Désactivé\u00a0: en unités numériques, 0 dB "
        "étant une sinusoïde pleine échelle à l'entrée. S'applique à chaque {}.",
        room ? tr("measurement", "mesure") : tr("driver", "haut-parleur"));
    bool enabled = spl.enabled;
    if (gui::labelled_toggle(ui, enabled, tr("Show in dB SPL", "Afficher en dB SPL"))
            .on_hover_help(units_help, "ir-management#using-it"))
        section.changed |= app::set_spl_calibration_enabled_for_all(change, enabled);

    if (change.project.drivers().size() > 1 &&
        ui.button(room ? tr("Apply to all measurements", "Appliquer à toutes les mesures")
                       : tr("Apply to all drivers", "Appliquer à tous les HP"))
            .on_hover_help(tr("Right when they are measured through the same microphone, preamp gain and input.",
                              "À faire quand le micro, le gain du préampli et l'entrée sont les mêmes pour tous."),
                           "ir-management#using-it"))
        section.changed |= app::apply_spl_calibration_to_all(change, section.toasts, spl);

    if (tinted_remove_button(ui, ui.themed_text_style().error))
        section.changed |= app::set_spl_calibration(change, index, std::nullopt);
}

/// The open panel of a driver, which hands what it finds to the driver.
void driver_spl_panel(gui::Ui& ui, const SplSection& section, std::size_t driver_index) {
    const project::Driver& driver = section.change.project.speakers[driver_index];
    app::SplPanel& panel = section.ir_sessions[driver_index].spl_panel;
    spl_measuring_panel(
        ui, section.audio, section.toasts, panel, driver.mic_calibration_full, app::applied_full_scale_spl_db(driver),
        [&] { section.changed |= app::apply_spl_panel(panel, section.change, section.toasts, driver_index); });
}

void calibration_details(gui::Ui& ui, const project::Driver& driver, const project::AudioSettings& audio) {
    ui.label(user_format("0 dBFS = {:.1} dB SPL", *app::applied_full_scale_spl_db(driver)), {.bold = true});
    gui::ui_hint_label(ui, calibration_summary_text(*driver.spl_calibration));
    if (app::input_chain_changed(driver, audio))
        gui::kind_label(ui, gui::StatusKind::Warning,
                        tr("The input chain changed since the calibration: calibrate again.",
                           "La chaîne d'entrée a changé depuis la calibration\u00a0: recalibrez."));
    if (app::has_only_imported_measurements(driver))
        gui::ui_hint_label(ui, tr("Imported measurements: not calibrated", "Mesures importées\u00a0: non calibrées"))
            .on_hover_help(
                tr("Imported measurements: the SPL calibration only applies to measurements Korvel captures.",
                   "Mesures importées\u00a0: la calibration SPL ne s'applique qu'aux mesures capturées par "
                   "Korvel."),
                "ir-management#what-is-calibrated");
}

} // namespace

void spl_calibration_section(gui::Ui& ui, const SplSection& section, std::size_t driver_index) {
    const project::Driver& driver = section.change.project.speakers[driver_index];
    if (driver.spl_calibration)
        ui.wrapping_row([&] { calibration_controls(ui, section, driver_index); });
    if (driver.spl_calibration)
        calibration_details(ui, driver, section.change.settings.audio_settings);
    else
        gui::ui_hint_label(ui, tr("No SPL calibration", "Pas de calibration SPL"))
            .on_hover_help(
                tr("Not calibrated: measurements are in digital units, 0 dB being a full-scale sine at the input.",
                   "Non calibré\u00a0: les mesures sont en unités numériques, 0 dB étant une sinusoïde pleine échelle "
                   "à l'entrée."),
                "ir-management#spl-calibration");
    ui.space(4);

    if (section.ir_sessions[driver_index].spl_panel.open)
        ui.with_id("driver_spl", [&] { driver_spl_panel(ui, section, driver_index); });
    else if (ui.button(driver.spl_calibration ? tr("Calibrate again...", "Recalibrer...")
                                              : tr("Calibrate SPL...", "Calibrer le niveau SPL..."))
                 .on_hover_help(tr("Ties the input level to a sound pressure, with an acoustic calibrator or a sound "
                                   "level meter.",
                                   "Relie le niveau d'entrée à une pression acoustique, avec un calibreur acoustique "
                                   "ou un sonomètre."),
                                "ir-management#calibrating"))
        app::open_spl_panel(section.ir_sessions, section.change.project, section.windows, driver_index);
}

} // namespace korvel::ui
