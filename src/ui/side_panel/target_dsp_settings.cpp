#include "ui/side_panel/target_dsp_settings.h"

#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_limits.h"
#include "app/filters/target_dsp.h"
#include "base/format.h"
#include "gui/gui.h"
#include "project/iir_q_platform.h"
#include "project/sample_rate_labels.h"
#include "ui/exports/iir_q_choices.h"
#include "ui/filters/fir_length_rows.h"

namespace korvel::ui {
namespace {

constexpr Text sample_rate_label{"Sampling frequency:", "Fréq. d'échantillonnage\u00a0:"};
constexpr Text peq_q_label{"PEQ Q:", "Q des PEQ\u00a0:"};
constexpr std::string_view constraints_anchor = "project-modes#hardware-constraints";
constexpr std::string_view peq_q_anchor = "driver-processing#peq-q";

void target_dsp_settings_row(Panel& panel) {
    static const std::vector<std::string> labels = project::sample_rate_labels();
    gui::Ui& ui = panel.ui;
    std::size_t fs_idx = panel.project.fs_idx;
    const auto entries = [&] {
        for (std::size_t index = 0; index < labels.size(); ++index) {
            if (gui::selectable_value(ui, fs_idx, index, labels[index]).clicked)
                panel.action = panel_action::SetSampleRate{index};
        }
    };
    const char* help =
        panel.project.is_room_calibration()
            ? tr("Set the sampling rate to match your target DSP.",
                 "Réglez la fréquence d'échantillonnage sur celle de votre DSP cible.")
            : tr("Set the sampling rate to match your target DSP. Needed for accurate filter response.",
                 "Réglez la fréquence d'échantillonnage sur celle de votre DSP cible. La réponse exacte des filtres en dépend.");
    setting_row(ui, sample_rate_label, [&] {
        ui.row([&] {
            gui::combo_box(ui, "sample_rate", labels.at(fs_idx), {.width = setting_field_width}, entries)
                .on_hover_help(help, "driver-processing#sample-rate");
            ui.gap(5);
            ui.label("Hz");
        });
    });
}

void iir_q_platform_combo(Panel& panel) {
    gui::Ui& ui = panel.ui;
    project::IirQPlatform platform = panel.project.iir_q_platform;
    setting_row(ui, peq_q_label, [&] {
        gui::combo_box(ui, "iir_q_platform", project::iir_q_platform_label(platform), {.width = ui.available_width()},
                       [&] {
                           if (iir_q_platform_choices(ui, platform))
                               panel.changed |= app::set_iir_q_platform(panel.project, platform);
                       })
            .on_hover_help(
                tr("The DSP you type the IIR filters into: the IIR windows show the Q of the peaks as it reads it, and the FQG export writes it. Korvel computes with the Audio EQ Cookbook's Q, and its coefficient exports do not depend on this choice.",
                   "Le DSP dans lequel vous saisissez les filtres IIR\u00a0: les fenêtres IIR affichent le Q des PEQ tel qu'il le lit, et l'export FQG l'écrit ainsi. Korvel calcule avec le Q de l'Audio EQ Cookbook, et ses exports de coefficients ne dépendent pas de ce choix."),
                peq_q_anchor);
    });
}

void locked_value(gui::Ui& ui, std::string_view value, gui::Color color, std::string_view why,
                  std::string_view anchor) {
    ui.row([&] {
          ui.label(value, {.color = color});
          ui.gap(5);
          lock_mark(ui);
      }).on_hover_help(why, anchor);
}

void fs_lock_row(gui::Ui& ui) {
    setting_row(ui, sample_rate_label, [&] {
        locked_value(ui, "93.75 kHz", ui.themed_text_style().text,
                     tr("Sampling frequency is locked to 93.75 kHz in Hypex FusionAmp mode.",
                        "La fréquence d'échantillonnage est verrouillée à 93,75 kHz en mode Hypex FusionAmp."),
                     constraints_anchor);
    });
}

void peq_q_lock_row(gui::Ui& ui) {
    setting_row(ui, peq_q_label, [&] {
        locked_value(
            ui, "Hypex Filter Design", ui.themed_text_style().text,
            tr("The PEQ Q is locked to Hypex Filter Design's in Hypex FusionAmp mode: the IIR windows show it as HFD reads it.",
               "Le Q des PEQ est verrouillé sur celui de Hypex Filter Design en mode Hypex FusionAmp\u00a0: les fenêtres IIR l'affichent tel que HFD le lit."),
            peq_q_anchor);
    });
}

void fusionamp_model_lock_row(gui::Ui& ui, const project::HypexFusionAmp& amplifier) {
    const std::string model = sformat("Hypex {} (FIR {})", project::device_model_name(amplifier.model),
                                      amplifier.fir_position == project::FirPosition::Input ? "IN" : "OUT");
    ui.separator();
    locked_value(ui, model, ui.themed_text_style().info,
                 tr("🔒 Driver count locked\nNumber of drivers is fixed based on the selected Hypex model.",
                    "🔒 Nombre de HP verrouillé\nLe nombre de haut-parleurs est fixé par le modèle Hypex choisi."),
                 constraints_anchor);
}

void per_driver_taps_switch(Panel& panel) {
    bool per_driver = panel.project.use_indiv_taps;
    if (gui::labelled_toggle(panel.ui, per_driver, tr("Per-driver tap lengths", "Longueur par HP"))
            .on_hover_help(tr("Switch between a single global tap length and individual lengths per driver.",
                              "Basculer entre une longueur de filtre commune et une longueur propre à chaque HP."),
                           "driver-processing#enable-per-driver-tap-lengths"))
        panel.changed |= app::set_per_driver_taps(panel.project, per_driver);
}

void fir_length_settings(Panel& panel) {
    per_driver_taps_switch(panel);
    if (panel.project.use_indiv_taps)
        return;
    tap_length_form(panel.ui, "global_fir_len_grid",
                    [&](gui::Form& form) { panel.changed |= shared_tap_length_rows(form, panel.project); });
}

} // namespace

void target_dsp_settings(Panel& panel) {
    gui::Ui& ui = panel.ui;
    const project::HypexFusionAmp* amplifier = panel.project.amplifier();
    panel_section_heading(ui, tr("Parameters", "Paramètres"));
    ui.titled_card(tr("Target DSP Settings", "Réglages du DSP cible"), [&] {
        ui.style().item_spacing.y = 6;
        if (amplifier) {
            fs_lock_row(ui);
            peq_q_lock_row(ui);
        } else {
            target_dsp_settings_row(panel);
            iir_q_platform_combo(panel);
        }
        if (app::has_driver_fir(panel.project))
            fir_length_settings(panel);
        if (amplifier)
            fusionamp_model_lock_row(ui, *amplifier);
    });
}

} // namespace korvel::ui
