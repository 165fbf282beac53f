#include "ui/driver_ir/frd_window.h"

#include "app/measurements/import_batch.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/driver_ir/dialogs.h"
#include "ui/driver_ir/frd_report.h"
#include "ui/filters/fields.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using app::FrdConverter;
using gui::FieldUnit;
using gui::StatusKind;

constexpr std::string_view timing_anchor = "ir-management#timing";
constexpr float group_gap = 16;

/// What an extrapolation list says of its "Roll-off".
struct RollOffHelp {
    Text text;
    std::string_view anchor;
};

void warning_sign(gui::Ui& ui, std::string_view text, std::string_view anchor) {
    gui::kind_label(ui, StatusKind::Warning, "⚠").on_hover_help(text, anchor);
}

std::string target_text(app::AnglePair angles) {
    if (angles.horizontal != 0)
        return sformat("Horizontal {}°", angles.horizontal);
    return angles.vertical != 0 ? sformat("Vertical {}°", angles.vertical) : tr("On-axis (0°)", "Dans l'axe (0°)");
}

void frd_target_summary(gui::Ui& ui, FrdConverter& converter) {
    ui.label(target_text(converter.angles), {.bold = true});
    const app::FrdQuality& quality = converter.quality;
    if (quality.points_in_band == 0)
        return;
    ui.space(group_gap);
    ui.label(trf("Data Quality: {} / {} frequency points ({:.1}% coverage)",
                 "Qualité des données\u00a0: {} / {} points de fréquence ({:.1}\u00a0% de couverture)",
                 quality.points_in_band, quality.expected_points, quality.coverage_percent));
    if (quality.is_dense())
        gui::status_badge(ui, tr("Good", "Bonne"), ui.themed_text_style().success);
    else if (quality.coverage_percent >= 20.0)
        gui::status_badge(ui, tr("Moderate", "Moyenne"), ui.themed_text_style().warning);
    else
        gui::status_badge(ui, tr("Low", "Faible"), ui.themed_text_style().error);
    converter.quality_window_open |= ui.button(tr("ℹ Info", "ℹ Infos"));
}

void conversion_parameter_row(gui::Ui& ui, FrdConverter& converter) {
    app::FrdConversionOptions& options = converter.options;
    gui::field_label(ui, tr("Sample Rate:", "Fréq. d'échant.\u00a0:"));
    ui.enabled_if(!converter.sample_rate_fixed, [&] {
        const gui::Response rate = import_rate_choice(ui, "frd_sample_rate", options.sample_rate);
        if (converter.sample_rate_fixed)
            rate.on_hover_help(tr("Fixed to the sample rate of this driver's other measurements.",
                                  "Fixée à la fréquence d'échantillonnage des autres mesures de ce haut-parleur."),
                               "ir-management#sample-rate");
    });

    ui.space(group_gap);
    gui::field_label(ui, tr("Delay:", "Retard\u00a0:"));
    gui::numeric_field(ui, options.delay_ms,
                       {.decimals = 3, .min = 0, .max = app::max_frd_delay_ms, .speed = 0.1, .unit = FieldUnit::Ms});
    const double ringing_ms = converter.quality.pre_ring_duration_ms;
    if (!options.minimum_phase && converter.quality.pre_rings() && ringing_ms > options.delay_ms)
        warning_sign(ui,
                     trf("Pre-ringing ({:.1} ms) exceeds delay ({:.1} ms).\nIncrease delay to {:.1} ms or enable "
                         "Minimum Phase.",
                         "La pré-oscillation ({:.1} ms) dépasse le retard ({:.1} ms).\nAugmentez le retard à {:.1} ms "
                         "ou activez Phase minimale.",
                         ringing_ms, options.delay_ms, std::ceil(ringing_ms * 1.01)),
                     "ir-management#delay-compensation");

    ui.space(group_gap);
    gui::checkbox(ui, options.minimum_phase, tr("Minimum Phase", "Phase minimale"))
        .on_hover_help(tr("Apply Hilbert transform to make IR causal and eliminate pre-ringing",
                          "Appliquer la transformée de Hilbert pour rendre la RI causale et supprimer la "
                          "pré-oscillation"),
                       "ir-management#minimum-phase-transformation");
}

void extrapolation_choice(gui::Ui& ui, gui::Id id, const char* label, bool& roll_off, const RollOffHelp& help) {
    const char* constant = tr("Constant", "Constante");
    const char* falling = tr("Roll-off", "Atténuation");
    gui::field_label(ui, label);
    gui::combo_box(ui, id, roll_off ? falling : constant, [&] {
        gui::selectable_value(ui, roll_off, false, constant)
            .on_hover_help(tr("Extend with constant value (flat)", "Prolonger par une valeur constante (à plat)"),
                           help.anchor);
        gui::selectable_value(ui, roll_off, true, falling).on_hover_help(help.text, help.anchor);
    });
}

void extrapolation_rows(gui::Ui& ui, app::FrdConversionOptions& options) {
    extrapolation_choice(ui, "dc_extrap_mode", "DC", options.dc_roll_off,
                         {{"Fall at 12 dB/octave toward DC, or faster where the response already falls faster",
                           "Chuter de 12 dB/octave vers le DC, ou plus vite si la réponse chute déjà plus vite"},
                          "ir-management#dc-extrapolation"});
    ui.space(group_gap);
    extrapolation_choice(
        ui, "hf_extrap_mode", tr("High Frequency:", "Hautes fréquences\u00a0:"), options.hf_roll_off,
        {{"Fall at 12 dB/octave above the last point, or more gently where the response already falls more gently",
          "Chuter de 12 dB/octave au-delà du dernier point, ou plus doucement si la réponse chute déjà plus doucement"},
         "ir-management#high-frequency-extrapolation"});
}

void timing_row(gui::Ui& ui, FrdConverter& converter) {
    static constexpr gui::Option<bool> timings[] = {{false, {"Kept", "Conservé"}}, {true, {"Removed", "Retiré"}}};
    const bool minimum_phase = converter.options.minimum_phase;
    bool removed = converter.timing_removed || minimum_phase;
    ui.enabled_if(!minimum_phase, [&] {
        const gui::Response choice = gui::segmented(ui, removed, timings);
        if (choice)
            converter.timing_removed = removed;
        if (minimum_phase)
            choice.on_hover_help(tr("A minimum-phase response has no time of flight.",
                                    "Une réponse en phase minimale n'a pas de temps de vol."),
                                 timing_anchor);
    });
    gui::help_marker(
        ui,
        tr("Kept: the files carry their time of flight (measured with a timing reference, delay not removed). The "
           "enclosure set in the IR Management window corrects them.\n\nRemoved: the files were exported without their "
           "delay (or are minimum phase). Korvel rebuilds each measurement's time of flight from the enclosure - where "
           "the drivers are and where the microphone was - then corrects them like the others.\n\nApplies to all of "
           "this driver's measurements. Positions are never entered here: they come from the enclosure.",
           "Conservé\u00a0: les fichiers portent leur temps de vol (mesurés avec une référence temporelle, retard non "
           "retiré). L'enceinte définie dans la fenêtre Gestion des RI les corrige.\n\nRetiré\u00a0: les fichiers ont "
           "été exportés sans leur retard (ou sont en phase minimale). Korvel reconstruit le temps de vol de chaque "
           "mesure à partir de l'enceinte - la place des haut-parleurs et celle du micro - puis les corrige comme les "
           "autres.\n\nVaut pour toutes les mesures de ce haut-parleur. Les positions ne se saisissent jamais "
           "ici\u00a0: elles viennent de l'enceinte."),
        timing_anchor);

    const double offset_ms = converter.driver_offset_ms;
    if (removed && offset_ms > converter.options.delay_ms)
        warning_sign(ui,
                     trf("Delay ({:.2} ms) is shorter than the time the rebuilt timing can move a measurement earlier "
                         "({:.2} ms): the closest angles would start before 0. Increase Delay to at least {:.2} ms.",
                         "Le délai ({:.2} ms) est plus court que l'avance que le timing reconstruit peut donner à une "
                         "mesure ({:.2} ms)\u00a0: les angles les plus proches commenceraient avant 0. Augmenter le "
                         "délai à au moins {:.2} ms.",
                         converter.options.delay_ms, offset_ms, std::ceil(offset_ms * 100.0) / 100.0),
                     timing_anchor);
}

void display_parameter_rows(gui::Ui& ui, app::FrdDisplay& display, double ir_length_ms) {
    const auto field = [&](const char* label, double& value, app::ValueRange range, double speed, FieldUnit unit) {
        gui::field_label(ui, label);
        gui::numeric_field(ui, value,
                           within(range, {.decimals = unit == FieldUnit::Ms ? 3 : 0, .speed = speed, .unit = unit}));
        ui.space(group_gap);
    };
    field(tr("IR Start:", "Début RI\u00a0:"), display.ir_start_ms, {0, display.ir_stop_ms - 0.1}, 0.1, FieldUnit::Ms);
    field(tr("IR Stop:", "Fin RI\u00a0:"), display.ir_stop_ms, {display.ir_start_ms + 0.1, ir_length_ms}, 1,
          FieldUnit::Ms);
    field(tr("Freq Min:", "Fréq. min\u00a0:"), display.freq_min_hz, {1, display.freq_max_hz - 1}, 1, FieldUnit::Hz);
    field(tr("Freq Max:", "Fréq. max\u00a0:"), display.freq_max_hz, {display.freq_min_hz + 1, 48000}, 10,
          FieldUnit::Hz);
    gui::checkbox(ui, display.wrap_phase, tr("Wrap Phase", "Replier la phase"));
    ui.space(group_gap);
    gui::checkbox(ui, display.remove_delay_phase, tr("Remove Delay Phase", "Retirer la phase du retard"))
        .on_hover_help(tr("Remove linear phase component from delay", "Retirer la phase linéaire due au retard"),
                       "ir-management#remove-delay-phase");
}

void settings_rows(gui::Ui& ui, gui::Form& form, FrdConverter& converter, const WakeUp& wake_up) {
    const auto section = [&](const char* title, gui::Body controls) {
        gui::small_accent_label(ui, title);
        ui.wrapping_row(controls);
        ui.end_row();
    };
    const app::FrdConversionOptions before = converter.options;
    form.row(tr("Target measurement:", "Mesure visée\u00a0:"), [&] { frd_target_summary(ui, converter); });
    ui.end_row();
    section(tr("Conversion parameters —", "Paramètres de conversion —"),
            [&] { conversion_parameter_row(ui, converter); });
    section("Extrapolation —", [&] { extrapolation_rows(ui, converter.options); });
    section("Timing —", [&] { timing_row(ui, converter); });
    section(tr("Display parameters —", "Paramètres d'affichage —"), [&] {
        display_parameter_rows(ui, converter.display, double(converter.ir.size()) * 1000.0 / before.sample_rate);
    });
    if (converter.options != before)
        app::start_frd_conversion(converter, wake_up);
}

void show_frd_converter(gui::Ui& ui, const app::IrWindow& window, FrdConverter& converter, FrdPlots& plots) {
    filter_heading(ui, windows::frd_converter.title, driver_tag(window.context.project, {window.index}));
    if (!converter.file_name.empty())
        gui::ui_hint_label(ui, trf("File: {}", "Fichier\u00a0: {}", converter.file_name));
    ui.gap();
    ui.titled_card([&] {
        ui.form_grid("frd_settings",
                     [&](gui::Form& form) { settings_rows(ui, form, converter, window.context.wake_up); });
    });
    plots.show(ui, converter);
}

} // namespace

void frd_to_ir_converter_window(gui::Ui& ui, const WindowHost& host, const app::IrWindow& window, FrdPlots& plots) {
    if (!window.session.frd_converter) {
        plots = {};
        return;
    }
    FrdConverter& converter = *window.session.frd_converter;
    app::land_frd_conversion(converter);
    app::follow_driver_rate(converter, window.driver);

    bool open = true;
    bool apply = false;
    const auto footer = [&](bool) {
        apply = gui::tinted_button(ui, tr("Use This Impulse Response", "Utiliser cette réponse impulsionnelle"),
                                   !converter.failed)
                    .disabled_tooltip(tr("The file has fewer than two usable frequency points.",
                                         "Le fichier a moins de deux points de fréquence utilisables."));
        open = !gui::outlined_button(ui, tr("Cancel", "Annuler")) && !apply;
    };
    show_dialog_window(
        ui, host, {windows::frd_converter, window.index}, open,
        [&] { show_frd_converter(ui, window, converter, plots); }, footer);

    if (apply)
        app::use_converted_ir(window);
    else if (!open)
        app::abandon_import_batch(window);
    else
        show_window(ui, host, {windows::frd_info, window.index}, converter.quality_window_open,
                    [&] { frd_quality_report(ui, converter.quality, converter.options.sample_rate); });
}

} // namespace korvel::ui
