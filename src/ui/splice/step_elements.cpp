#include "app/editing.h"
#include "app/measurements/sweep_rules.h"
#include "app/splice/splice_capture.h"
#include "app/splice/splice_edits.h"
#include "base/format.h"
#include "base/language.h"
#include "capture/audio_manager.h"
#include "gui/gui.h"
#include "platform/file_dialogs.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/calibration/spl_measuring.h"
#include "ui/calibration/spl_section.h"
#include "ui/capture/capture_status.h"
#include "ui/capture/sweep_rows.h"
#include "ui/geometry/opening_editor.h"
#include "ui/splice/capture_window_panel.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"
#include "view/toasts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Step 1 of the splicing wizard: the elements that radiate, their settings, and their near-field captures.

namespace korvel::ui {
namespace {

using project::NearFieldElement;
using project::NearFieldElementKind;

constexpr float field_width = 84;

/// What the rows of the element list ask for; acted on once the list is drawn.
struct ElementRequests {
    std::optional<std::uint32_t> duplicate;
    std::optional<std::uint32_t> remove;
    std::optional<std::uint32_t> import;
};

NearFieldElement* find_element(project::SpliceProject& splice, std::optional<std::uint32_t> id) {
    if (!id)
        return nullptr;
    const auto found = std::ranges::find(splice.elements, *id, &NearFieldElement::id);
    return found == splice.elements.end() ? nullptr : &*found;
}

gui::FieldOptions sized(app::ValueRange range, gui::FieldOptions options) {
    options.min = range.min;
    options.max = range.max;
    options.width = field_width;
    return options;
}

/// The sweep and the output that every capture of the splice shares; true when the user changed one of them.
bool capture_settings_card(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    bool changed = false;
    project::SpliceProject& splice = step.splice;
    const project::AudioSettings& audio = step.context.settings.audio_settings;
    gui::collapsible_card(
        ui, "Capture settings (shared by all elements)",
        tr("Capture settings (shared by all elements)", "Réglages de capture (communs à tous les éléments)"), true,
        [&] {
            ui.row([&] {
                status_label(ui, gui::StatusKind::Warning,
                             tr("Same gain chain and sweep parameters for every near-field capture this session.",
                                "Même chaîne de gain et mêmes paramètres de balayage pour toutes les captures en champ "
                                "proche de cette session."));
                gui::help_marker(
                    ui,
                    tr("The relative levels between elements are physically meaningful for the splice. Changing the "
                       "input / mic-preamp gain or interface settings between captures invalidates them, and there is "
                       "no way to detect or correct for that afterwards.",
                       "Les niveaux relatifs des éléments ont un sens physique pour le raccordement. Changer le gain "
                       "d'entrée ou du préampli micro, ou les réglages de l'interface, entre deux captures les "
                       "invalide, et rien ne permet ensuite de le détecter ni de le corriger."),
                    "nearfield-splicing#what-you-need-before-starting");
            });
            project::SweepParameters& sweep = splice.sweep_params;
            ui.form_grid("nf_capture_settings_grid", [&](gui::Form& form) {
                changed |=
                    form.number(tr("Duration:", "Durée\u00a0:"), sweep.duration_seconds,
                                sized(app::sweep_duration_range_s, {.decimals = 1, .speed = 0.1, .suffix = " s"}))
                        .changed;
                changed |= form.number(tr("Level:", "Niveau\u00a0:"), sweep.level_db,
                                       sized(app::sweep_level_range_db,
                                             {.decimals = 1, .speed = 0.1, .unit = gui::FieldUnit::Db}))
                               .changed;
                splice.output_channel = app::usable_sweep_channel(splice.output_channel, audio);
                form.label(tr("Output Ch:", "Voie sortie\u00a0:"));
                changed |= channel_selector(ui, "nf_output_channel_selector", splice.output_channel,
                                            audio.output_channels, app::timing_reference_output(audio))
                               .changed;
                const SweepFrequencyRows rows = sweep_frequency_rows(ui, form, sweep, audio.sample_rate);
                changed |= rows.changed();
                rows.start.on_hover_help(
                    tr("Start well below the enclosure's tuning frequency so the decaying low-frequency slope is "
                       "captured correctly - the same start frequency is used for every element (driver, vent(s), "
                       "passive radiator(s)).",
                       "Commencez bien en dessous de la fréquence d'accord de l'enceinte pour capturer "
                       "correctement la pente décroissante dans le grave - la même fréquence de début sert à "
                       "chaque élément (haut-parleur, évent(s), radiateur(s) passif(s))."),
                    "sweep-measurements#start-frequency");
                rows.end.on_hover_help(
                    tr("End of the full-amplitude band. \"Auto\" = 1/48 octave below Nyquist.\nLower it to keep a "
                       "cone-breakup resonance out of the capture - no filter, the response stays flat up to "
                       "here.",
                       "Fin de la bande à pleine amplitude. «\u00a0Auto\u00a0» = 1/48 d'octave sous Nyquist.\n"
                       "Abaissez-la pour exclure de la capture une résonance de fractionnement de membrane - "
                       "pas de filtre, la réponse reste plate jusqu'ici."),
                    "sweep-measurements#end-frequency");
                changed |= form.number(tr("Averages:", "Moyennes\u00a0:"), sweep.averages,
                                       sized(app::sweep_averages_range, {.speed = 0.1}))
                               .changed;
            });
        });
    return changed;
}

/// The near-field input's own SPL calibration; true when one was applied.
bool spl_calibration_card(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    app::SpliceWindow& window = step.window;
    bool changed = false;
    gui::collapsible_card(
        ui, "SPL calibration (near field)", tr("SPL calibration (near field)", "Calibration SPL (champ proche)"), false,
        [&] {
            ui.with_id("nf_spl", [&] {
                ui.row([&] {
                    if (step.splice.spl_calibration)
                        small_text_label(ui, calibration_summary_text(*step.splice.spl_calibration));
                    else
                        small_text_label(ui, tr("Not calibrated", "Non calibré"));
                    gui::help_marker(ui,
                                     tr("Optional. With the near-field captures and the driver both "
                                        "SPL-calibrated, step 5 compares the predicted response's level with the "
                                        "one physics expects - a wrong Sd or distance, or a gain changed between "
                                        "captures, shows up there. Calibrate with the gain chain of the "
                                        "near-field captures, before the microphone goes up to the cone: a "
                                        "calibrator over the capsule, or the meter beside the microphone a metre "
                                        "or more from the speaker.",
                                        "Facultatif. Si les captures en champ proche et le haut-parleur sont tous "
                                        "deux calibrés en SPL, l'étape 5 compare le niveau de la réponse prédite "
                                        "à celui qu'attend la physique - un Sd ou une distance faux, ou un gain "
                                        "changé entre deux captures, s'y voient. Calibrez avec la chaîne de gain "
                                        "des captures en champ proche, avant d'approcher le micro de la "
                                        "membrane\u00a0: un calibreur sur la capsule, ou le sonomètre à côté du "
                                        "micro à un mètre ou plus de l'enceinte."),
                                     "nearfield-splicing#spl-calibration-optional");
                });
                ui.space(4);
                if (window.spl_panel.open)
                    spl_measuring_panel(
                        ui, step.context.audio, step.context.toasts, window.spl_panel, step.driver.mic_calibration_full,
                        step.splice.spl_calibration ? std::optional(step.splice.spl_calibration->full_scale_spl_db)
                                                    : std::nullopt,
                        [&] {
                            changed |=
                                app::apply_splice_spl_panel(step.driver, step.context.toasts, window, step.splice);
                        });
                else if (gui::button(ui,
                                     step.splice.spl_calibration ? tr("Calibrate again...", "Recalibrer...")
                                                                 : tr("Calibrate SPL...", "Calibrer le niveau SPL..."),
                                     {.enabled = !window.capture.measuring()}))
                    app::open_splice_spl_panel(step.splice, window);
            });
        });
    return changed;
}

bool add_buttons(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    bool added = false;
    const auto add = [&](const char* text, NearFieldElementKind kind) {
        if (ui.button(text)) {
            step.state().selected_element = app::add_splice_element(step.splice, kind);
            added = true;
        }
    };
    ui.row([&] {
        add(tr("+ Driver", "+ Haut-parleur"), NearFieldElementKind::Driver);
        add(tr("+ Vent", "+ Évent"), NearFieldElementKind::Vent);
        add(tr("+ Passive radiator", "+ Radiateur passif"), NearFieldElementKind::PassiveRadiator);
    });
    return added;
}

std::string element_row_label(const NearFieldElement& element) {
    return sformat("{} {}", element.raw_ir.empty() ? "○" : "✅", project::shown_element_label(element));
}

/// One element, its buttons starting `label_width` after the row, so that they line up with the other rows'.
void element_row(SpliceStep& step, NearFieldElement& element, float label_width, ElementRequests& requests) {
    gui::Ui& ui = step.ui;
    app::SpliceWindowState& state = step.state();
    const bool captured = !element.raw_ir.empty();
    ui.row([&] {
        const std::string label = element_row_label(element);
        if (gui::selectable(ui, state.selected_element == element.id, label))
            state.selected_element = element.id;
        ui.gap(label_width - ui.text_size(label).x);
        ui.enabled_if(captured,
                      tr("Capture or import this element first.", "Capturez ou importez d'abord cet élément."), [&] {
                          if (ui.button(tr("Configure window", "Configurer la fenêtre"))
                                  .on_hover_help(tr("View the measured IR and adjust its time window",
                                                    "Voir la RI mesurée et ajuster sa fenêtre temporelle"),
                                                 "nearfield-splicing#windowing-each-capture")) {
                              state.selected_element = element.id;
                              state.capture_window_element = element.id;
                              state.capture_window_edited = step.context.clock.now();
                          }
                      });
        const gui::ButtonOptions small{.text = {.size = gui::metrics::small_text}};
        if (element.kind != NearFieldElementKind::Driver && gui::button(ui, tr("Duplicate", "Dupliquer"), small))
            requests.duplicate = element.id;
        if (gui::button(ui, tr("Remove", "Supprimer"), small))
            requests.remove = element.id;
    });
}

bool element_list_card(SpliceStep& step, ElementRequests& requests) {
    gui::Ui& ui = step.ui;
    bool changed = false;
    gui::themed_card(ui, [&] {
        changed = add_buttons(step);
        if (step.splice.elements.empty()) {
            small_text_label(ui, tr("No near-field elements yet. Add the driver and any vent(s)/passive radiator(s) "
                                    "above.",
                                    "Aucun élément en champ proche. Ajoutez ci-dessus le haut-parleur et les "
                                    "éventuels évent(s)/radiateur(s) passif(s)."));
            return;
        }
        float label_width = 0;
        for (const NearFieldElement& element : step.splice.elements)
            label_width = std::max(label_width, ui.text_size(element_row_label(element)).x);
        ui.scroll_area("nf_element_list", {.max_height = 140, .shrink = true}, [&] {
            for (NearFieldElement& element : step.splice.elements)
                ui.with_id(gui::Id("nf_element").at(element.id),
                           [&] { element_row(step, element, label_width, requests); });
        });
    });
    return changed;
}

/// The distance and the frequency under which a near-field capture holds, for the element's area.
void near_field_validity(gui::Ui& ui, const NearFieldElement& element) {
    if (!(element.sd_cm2 > 0.0))
        return;
    const double radius_m = std::sqrt(element.sd_cm2 * 1e-4 / std::numbers::pi);
    const double distance_limit_mm = 0.11 * radius_m * 1000.0;
    double size_m = radius_m;
    if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening))
        size_m = std::max(std::hypot(slot->width_mm, slot->height_mm) * 0.0005, 1e-6);
    const double freq_limit_hz = 1.5 * 343.0 / (2.0 * std::numbers::pi * size_m);
    small_text_label(ui, trf("Near-field validity: d < {:.1} mm, f < {:.0} Hz (d < 0.11·a)",
                             "Validité du champ proche\u00a0: d < {:.1} mm, f < {:.0} Hz (d < 0,11·a)",
                             distance_limit_mm, freq_limit_hz));
    if (element.mic_distance_mm > distance_limit_mm)
        status_label(ui, gui::StatusKind::Warning,
                     tr("Mic distance exceeds the near-field validity limit for this Sd.",
                        "La distance du micro dépasse la limite de validité du champ proche pour ce Sd."));
}

bool element_grid(gui::Ui& ui, NearFieldElement& element) {
    bool changed = false;
    const gui::FieldOptions distance{.decimals = 1, .min = 0.0, .max = 500.0, .speed = 0.5, .suffix = " mm"};
    ui.form_grid("nf_element_grid", [&](gui::Form& form) {
        const bool driver = element.kind == NearFieldElementKind::Driver;
        changed |= form.number(driver ? tr("Mic distance to cone:", "Distance micro-membrane\u00a0:")
                                      : tr("Mic distance to baffle surface:", "Distance micro-baffle\u00a0:"),
                               element.mic_distance_mm, distance)
                       .changed;
        if (element.kind != NearFieldElementKind::Vent) {
            changed |=
                form.number(tr("Cap depth:", "Profondeur du cache-noyau\u00a0:"), element.apex_depth_mm, distance)
                    .changed;
            gui::help_marker(
                ui,
                tr("How far behind the cone's outer edge the point the microphone's distance is taken from lies: the "
                   "top of its dust cap. A cone reads louder up close than a flat piston moving the same air, by what "
                   "this depth says: with it, its level against a vent's or a passive radiator's and the SPL check are "
                   "right. 0 for a flat diaphragm or a cap that reaches the cone's edge. It need not be exact: 3 mm "
                   "change a 17 cm cone's level by 0.3 dB.",
                   "La distance, derrière le bord extérieur de la membrane, du point dont part la distance du "
                   "micro\u00a0: le sommet du cache-noyau. De près, une membrane paraît plus forte qu'un piston plat "
                   "qui déplace le même air, d'autant que le dit cette profondeur\u00a0: avec elle, son niveau face à "
                   "celui d'un évent ou d'un radiateur passif et le contrôle SPL sont justes. 0 pour une membrane "
                   "plate ou un cache qui atteint le bord. Nul besoin d'exactitude\u00a0: 3 mm changent de 0,3 dB le "
                   "niveau d'une membrane de 17 cm."),
                "nearfield-splicing#per-element-settings");
        }
        changed |= radiator_area_rows(form, element.kind, element.opening, element.sd_cm2);
    });
    return changed;
}

void capture_row(SpliceStep& step, NearFieldElement& element, ElementRequests& requests) {
    gui::Ui& ui = step.ui;
    app::SpliceWindow& window = step.window;
    const bool capturing = window.capture.measuring() && window.capturing_element == element.id;
    ui.row([&] {
        if (capturing) {
            ui.label(tr("Capturing...", "Capture..."));
            const double level_db = window.capture.displayed_input_level_db();
            status_label(ui, input_level_kind(level_db, window.capture.clipping_detected()),
                         user_format("{:+.1} dBFS", level_db));
            if (gui::kind_button(ui, gui::StatusKind::Danger, tr("Stop", "Arrêter")))
                window.capture.cancel();
            return;
        }
        const bool free =
            !window.capture.measuring() && !window.spl_panel.busy() && !step.context.audio.capture_active();
        if (gui::tinted_button(ui, tr("🎤 Measure", "🎤 Mesurer"), free)
                .disabled_tooltip(tr("A measurement is in progress.", "Une mesure est en cours.")))
            app::start_element_capture(
                {step.context.project, step.context.settings.audio_settings, step.context.audio, step.context.toasts},
                window, step.splice, element.id);
        if (gui::button(ui, tr("Import file...", "Importer un fichier..."), {.enabled = !window.capture.measuring()})
                .on_hover_help(
                    trf("Use a measurement file instead of measuring: WAV, TXT, TMD, CLIO or FRD, as in the IR "
                        "management window. It must be at the same sample rate as this driver's far-field "
                        "measurements and the other elements.\n{}",
                        "Utiliser un fichier de mesure au lieu de mesurer\u00a0: WAV, TXT, TMD, CLIO ou FRD, comme "
                        "dans la fenêtre de gestion des réponses impulsionnelles. Il doit être à la même fréquence "
                        "d'échantillonnage que les mesures en champ lointain de ce haut-parleur et les autres "
                        "éléments.\n{}",
                        tr(app::least_length_note(app::near_field_lowest_read_hz(step.splice)))),
                    "nearfield-splicing#capturing"))
            requests.import = element.id;
    });
    if (!capturing && window.last_capture_timing && window.last_capture_timing->belongs_to(element))
        gui::ui_hint_label(ui,
                           trf("Last capture: {}", "Dernière capture\u00a0: {}", tr(window.last_capture_timing->text)));
    sweep_status_line(ui, window.capture);
}

bool selected_element_section(SpliceStep& step, NearFieldElement& element, ElementRequests& requests) {
    gui::Ui& ui = step.ui;
    bool changed = false;
    ui.titled_card(project::shown_element_label(element), [&] {
        changed = element_grid(ui, element);
        near_field_validity(ui, element);
        status_label(ui, gui::StatusKind::Warning,
                     tr("Start the sweep well below the tuning frequency so the decaying low-frequency slope is "
                        "captured correctly.",
                        "Commencez le balayage bien en dessous de la fréquence d'accord pour capturer correctement la "
                        "pente décroissante dans le grave."));
        ui.space(4);
        capture_row(step, element, requests);
        if (!element.raw_ir.empty() &&
            ui.button(tr("View / edit time window", "Voir / modifier la fenêtre temporelle"))) {
            step.state().capture_window_element = element.id;
            step.state().capture_window_edited = step.context.clock.now();
        }
    });
    return changed;
}

bool capture_window_panel(SpliceStep& step) {
    app::SpliceWindowState& state = step.state();
    NearFieldElement* element = find_element(step.splice, state.capture_window_element);
    if (!element || element->raw_ir.empty()) {
        state.capture_window_element.reset();
        return false;
    }
    bool changed = false;
    gui::themed_card(step.ui,
                     [&] { changed = show_capture_window_plots(state, step.ui, *element, step.context.clock.now()); });
    return changed;
}

} // namespace

bool draw_step_elements(SpliceStep& step) {
    project::SpliceProject& splice = step.splice;
    app::SpliceWindowState& state = step.state();
    bool changed = capture_settings_card(step);
    changed |= spl_calibration_card(step);

    ElementRequests requests;
    changed |= element_list_card(step, requests);
    if (requests.duplicate) {
        if (const auto copy = project::duplicate_element(splice, *requests.duplicate)) {
            state.selected_element = copy;
            changed = true;
        }
    }
    if (requests.remove && app::remove_splice_element(splice, *requests.remove)) {
        if (state.selected_element == requests.remove)
            state.selected_element.reset();
        if (state.capture_window_element == requests.remove)
            state.capture_window_element.reset();
        changed = true;
    }

    changed |= capture_window_panel(step);
    if (NearFieldElement* selected = find_element(splice, state.selected_element))
        changed |= selected_element_section(step, *selected, requests);
    else
        small_text_label(step.ui, tr("Select an element above to measure and window it.",
                                     "Sélectionnez un élément ci-dessus pour le mesurer et le fenêtrer."));

    if (requests.import)
        app::import_element_file(step.context.project, step.context.editing, step.context.file_dialogs,
                                 step.context.toasts, step.driver_index, *requests.import);
    return changed;
}

} // namespace korvel::ui
