#include "ui/driver_ir/sections.h"

#include "app/editing.h"
#include "app/measurements/driver_calibrations.h"
#include "base/log.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/calibration/spl_section.h"
#include "ui/filters/fields.h"

namespace korvel::ui {
namespace {

using app::IrWindow;
using project::MicCalibration;
using project::SoundcardCalibration;

/// A list of "None" and the library's entries, each drawn by `entry(calibration, selected)`. A click copies one.
template <class Calibration, class Entry>
bool calibration_choice(gui::Ui& ui, gui::Id id, std::optional<Calibration>& chosen,
                        const std::vector<Calibration>& library, Entry entry) {
    const std::string none = tr("None", "Aucune");
    const std::string shown = chosen ? chosen->name : none;
    bool picked = false;
    gui::combo_box(ui, id, shown, {.width = ui.available_width()}, [&] {
        if (gui::selectable(ui, !chosen, none)) {
            chosen.reset();
            picked = true;
        }
        for (const Calibration& calibration : library) {
            if (entry(calibration, chosen && chosen->name == calibration.name)) {
                chosen = calibration;
                picked = true;
            }
        }
    });
    return picked;
}

bool mic_calibration_choice(gui::Ui& ui, project::Driver& driver, const std::vector<MicCalibration>& library) {
    std::optional<MicCalibration>& chosen = driver.mic_calibration_full;
    gui::small_accent_label(ui, "Microphone");
    const bool changed =
        calibration_choice(ui, "mic_calibration", chosen, library, [&](const MicCalibration& mic, bool selected) {
            return gui::selectable(ui, selected,
                                   mic.serial_number ? sformat("{} (SN: {})", mic.name, *mic.serial_number) : mic.name);
        });
    if (library.empty())
        gui::ui_hint_label(ui, tr("No calibrations available. Import one in Settings -> Measurement Calibration.",
                                  "Aucune calibration disponible. Importez-en une dans Réglages -> Calibration de "
                                  "mesure."));
    if (changed)
        log::info("[Driver {}] Calibration changed to: {}", driver.id, chosen ? chosen->name : "None");
    return changed;
}

bool soundcard_entry(gui::Ui& ui, const project::Driver& driver, const SoundcardCalibration& card, bool selected) {
    gui::Response entry;
    ui.enabled_if(app::soundcard_calibration_fits(driver, card),
                  [&] { entry = gui::selectable(ui, selected, card.name); });
    if (!entry.enabled)
        entry.on_hover_help(trf("Measured at {:.0} Hz, while this driver's measurements are at {} Hz: a soundcard "
                                "calibration only corrects captures made at its own sample rate.",
                                "Mesurée à {:.0} Hz, alors que les mesures de ce haut-parleur sont à {} Hz\u00a0: une "
                                "calibration de carte son ne corrige que les captures faites à sa propre fréquence "
                                "d'échantillonnage.",
                                card.sample_rate, driver.init_fs),
                            "ir-management#soundcard");
    return entry;
}

bool soundcard_calibration_choices(gui::Ui& ui, project::Driver& driver,
                                   const std::vector<SoundcardCalibration>& library) {
    std::optional<SoundcardCalibration>& chosen = driver.soundcard_calibration_full;
    gui::small_accent_label(ui, tr("Soundcard", "Carte son"));
    const bool changed = calibration_choice(
        ui, "soundcard_calibration", chosen, library,
        [&](const SoundcardCalibration& card, bool selected) { return soundcard_entry(ui, driver, card, selected); });
    if (library.empty())
        gui::ui_hint_label(ui, tr("No calibrations available. Measure one in Settings -> Measurement Calibration.",
                                  "Aucune calibration disponible. Mesurez-en une dans Réglages -> Calibration de "
                                  "mesure."));
    if (changed)
        log::info("[Driver {}] Soundcard calibration changed to: {}", driver.id, chosen ? chosen->name : "None");
    return changed;
}

bool level_offset_row(gui::Ui& ui, gui::Form& form, const IrWindow& window) {
    constexpr std::string_view anchor = "ir-management#level-offset";
    const std::string help = trf(
        "Added to {}, calibrated or not: for a measurement taken at a level known to differ from the others' - "
        "with the preamp 6 dB higher, for example: -6 dB. It corrects the measurement, unlike the Gain, which goes "
        "into the filters.",
        "Ajouté à {}, calibrée ou non\u00a0: pour une mesure prise à un niveau dont on sait qu'il diffère des "
        "autres - avec le préampli 6 dB plus haut, par exemple\u00a0: -6 dB. Il corrige la mesure, à la différence "
        "du Gain, qui va dans les filtres.",
        window.room_calibration_mode() ? tr("this measurement", "cette mesure")
                                       : tr("every measurement of this driver", "chaque mesure de ce haut-parleur"));
    form.label(tr("Level offset", "Décalage de niveau")).on_hover_help(help, anchor);
    const auto signed_db = [](double db) { return user_format("{:+.1}", db); };
    return gui::numeric_field(ui, window.driver.level_offset_db,
                              within(app::level_offset_range_db,
                                     {.decimals = 1, .speed = 0.1, .unit = gui::FieldUnit::Db, .format = signed_db}))
        .on_hover_help(help, anchor);
}

bool level_section(gui::Ui& ui, const IrWindow& window) {
    bool changed = false;
    gui::small_accent_label(ui, tr("Level", "Niveau"));
    ui.form_grid("level_offset_grid", [&](gui::Form& form) { changed = level_offset_row(ui, form, window); });
    spl_calibration_section(ui,
                            {.change = {window.context.project, window.context.settings},
                             .changed = window.context.editing.changed,
                             .audio = window.context.audio,
                             .toasts = window.context.toasts,
                             .ir_sessions = window.context.sessions,
                             .windows = window.context.windows},
                            window.index);
    return changed;
}

} // namespace

bool measurement_calibration_section(gui::Ui& ui, const IrWindow& window) {
    const project::CalibrationLibraries& libraries = window.context.settings;
    bool changed = mic_calibration_choice(ui, window.driver, libraries.mic_calibrations);
    ui.space(4);
    changed |= soundcard_calibration_choices(ui, window.driver, libraries.soundcard_calibrations);
    ui.space(4);
    return level_section(ui, window) || changed;
}

} // namespace korvel::ui
