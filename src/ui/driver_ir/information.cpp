#include "ui/driver_ir/sections.h"

#include "app/editing.h"
#include "app/measurements/measurement_list.h"
#include "app/names.h"
#include "base/ellipsis.h"
#include "dsp/signal/units.h"
#include "gui/gui.h"
#include "project/project.h"

namespace korvel::ui {
namespace {

constexpr std::size_t max_note_characters = 1000;
constexpr std::size_t shown_name_characters = 30;

void name_field(gui::Form& form, const app::IrWindow& window) {
    const bool room = window.room_calibration_mode();
    const gui::Response field =
        form.text(room ? tr("Measurement Name:", "Nom de la mesure\u00a0:") : tr("Driver Name:", "Nom du HP\u00a0:"),
                  window.record.ir_name, {.width = gui::unbounded, .max_characters = app::max_name_characters})
            .on_hover_help(room ? tr("Custom name for this measurement", "Nom personnalisé de cette mesure")
                                : tr("Custom name for this driver", "Nom personnalisé de ce haut-parleur"),
                           "ir-management#driver-measurement-name");
    if (field.changed)
        app::apply_ir_name(window);
    else if (!field.focused) // Also follows undo, and a name that was given elsewhere.
        window.record.ir_name = window.driver.file_name.value_or(window.default_name());
}

void current_ir_state(gui::Ui& ui, const project::Driver& driver) {
    // As the driver's card says: measurements off its axis alone give it no response of its own.
    if (!app::has_ir_loaded(driver)) {
        gui::status_badge(ui, tr("None loaded", "Aucune"), ui.themed_text_style().text_muted);
        return;
    }
    gui::status_badge(ui, tr("✅ Loaded", "✅ Chargée"), ui.themed_text_style().success);
    if (driver.file_name)
        ui.label(sformat("({})", truncate_with_ellipsis(*driver.file_name, shown_name_characters)));
    gui::ui_hint_label(ui, user_format("({:.1}\u00a0ms,\u00a0{}\u00a0Hz)", app::ir_length_ms(driver), driver.init_fs));
}

/// The index of the largest sample, searched once for each buffer.
std::size_t peak_index(gui::Ui& ui, const Samples& ir) {
    struct Peak {
        std::uint64_t serial = 0;
        std::size_t index = 0;
    };
    Peak& peak = ui.memory<Peak>("ir_peak");
    if (peak.serial != ir.serial())
        peak = {ir.serial(), last_argmax(ir, absolute).value_or(0)};
    return peak.index;
}

} // namespace

void name_field_rows(gui::Ui& ui, const app::IrWindow& window) {
    ui.form_grid("name_grid", [&](gui::Form& form) {
        name_field(form, window);
        form.label(tr("Current IR:", "RI actuelle\u00a0:"));
        ui.wrapping_row([&] { current_ir_state(ui, window.driver); });
        const std::optional<app::StoredCaptureTiming>& kept = window.session.last_capture_timing;
        if (const Phrase* timing = kept ? kept->shown_for(window.driver) : nullptr) {
            form.label(tr("Last capture:", "Dernière capture\u00a0:"));
            gui::ui_hint_label(ui, tr(*timing));
        }
    });
}

void measurement_notes_section(gui::Ui& ui, const app::IrWindow& window) {
    std::string& notes = window.driver.measurement_notes;
    ui.label(tr("Hardware configuration and other details:", "Configuration matérielle et autres détails\u00a0:"));
    const char* hint = tr("Add notes about your measurement setup, hardware configuration, etc.\n(max 1000 characters)",
                          "Ajoutez des notes sur votre dispositif de mesure, la configuration matérielle, etc.\n"
                          "(1000 caractères max.)");
    window.context.editing.edit_reported |= gui::text_field(
        ui, notes, {.hint = hint, .width = gui::unbounded, .rows = 5, .max_characters = max_note_characters});
    gui::ui_hint_label(ui, trf("{}/{} characters", "{}/{} caractères", code_point_count(notes), max_note_characters));
}

void ir_info_rows(gui::Ui& ui, const project::Driver& driver) {
    if (driver.measurements.empty())
        return;
    const Samples& ir = driver.measurements.front().raw_spk_ir;
    ui.form_grid("ir_info_grid", [&](gui::Form& form) {
        form.value(tr("Samples:", "Échantillons\u00a0:"), sformat("{}", ir.size()));
        form.value(tr("Sample Rate:", "Fréq. d'échant.\u00a0:"), sformat("{} Hz", driver.init_fs));
        form.value(tr("Duration:", "Durée\u00a0:"), user_format("{:.1} ms", app::ir_length_ms(driver)));
        if (driver.ir_window_enabled)
            form.value(tr("Windowed Duration:", "Durée fenêtrée\u00a0:"),
                       user_format("{:.1} ms", app::windowed_duration_ms(driver)));
        if (ir.empty())
            return;
        const std::size_t peak = peak_index(ui, ir);
        form.value(tr("Peak Level:", "Niveau crête\u00a0:"),
                   ir[peak] == 0.0 ? "-∞ dB" : user_format("{:.1} dB", dsp::amplitude_to_db(std::abs(ir[peak]))));
        form.value(tr("Peak Time:", "Instant du pic\u00a0:"),
                   user_format("{:.3} ms", app::ir_length_ms(driver) * double(peak) / double(ir.size())));
    });
}

} // namespace korvel::ui
