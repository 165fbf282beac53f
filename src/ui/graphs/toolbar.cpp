#include "ui/graphs/toolbar.h"

#include "gui/gui.h"
#include "ui/graphs/angle_picker.h"
#include "ui/graphs/graphs_dropdown.h"
#include "ui/graphs/view_switch.h"

namespace korvel::ui {
namespace {

using project::DisplayMode;
using project::ProjectView;

constexpr float separator_spacing = 4;

struct ModeButton {
    Text label;
    Text help;
};

/// In the order of DisplayMode.
constexpr ModeButton mode_buttons[] = {
    {{"FIR", "FIR"}, {"Show only FIR filter responses (F).", "Afficher uniquement les réponses des filtres FIR (F)."}},
    {{"IIR", "IIR"}, {"Show only IIR filter responses (F).", "Afficher uniquement les réponses des filtres IIR (F)."}},
    {{"FIR+IIR", "FIR+IIR"},
     {"Show combined FIR+IIR filter responses (F).", "Afficher les réponses combinées des filtres FIR+IIR (F)."}},
    {{"Drivers", "HP"},
     {"Switch to driver visualization mode (D).", "Passer en mode d'affichage par haut-parleur (D)."}},
};

constexpr ModeButton measurements_button{
    {"Measurements", "Mesures"},
    {"Switch to measurement visualization mode (D).", "Passer en mode d'affichage par mesure (D)."}};

constexpr ViewSwitch sync_switch{&ProjectView::sync_x_axis,
                                 {"Sync X-axis", "Synchro axe X"},
                                 {"Synchronize X-axis across all frequency and time domain plots (X).",
                                  "Synchroniser l'axe X de tous les graphes fréquentiels et temporels (X)."},
                                 "graph-interaction#x-axis-synchronization"};

constexpr ViewSwitch normalize_switch{
    &ProjectView::norm_irs,
    {"Normalize", "Normaliser"},
    {"Normalize impulse and step responses for better comparison (N).",
     "Normaliser les réponses impulsionnelles et indicielles pour faciliter la comparaison (N)."},
    "graph-interaction#impulse-step-response-normalization"};

constexpr ViewSwitch focus_switch{
    &ProjectView::focus_on_sum_ir,
    {"Focus on Summed Response", "Centrer sur la réponse sommée"},
    {"Use the summed impulse response boundaries for all IR/Step time plots (S).",
     "Utiliser les bornes de la réponse impulsionnelle sommée pour tous les graphes temporels RI/indicielle (S)."},
    "graph-interaction#focus-on-summed-response-1"};

constexpr ViewSwitch phase_switches[] = {
    {&ProjectView::unwrap_phase,
     {"Unwrap Phase", "Dérouler la phase"},
     {"Unwrap phase or wrap to [-π, π] (U).", "Dérouler la phase ou l'enrouler sur [-π, π] (U)."},
     "graph-interaction#unwrap-phase-1"},
    {&ProjectView::time_centered_phase,
     {"Remove time of flight rotations", "Retirer la rotation du temps de vol"},
     {"Removes the common group delay from all phase responses, making phases easier to compare and align. (C)",
      "Retire le retard de groupe commun de toutes les réponses en phase, pour les comparer et les aligner plus "
      "facilement. (C)"},
     "graph-interaction#remove-time-of-flight-rotations-1"},
};

/// A labelled choice of one index.
struct IndexChoice {
    gui::Id id;
    Text label;
    std::span<const Text> entries;
    Text help;
    const char* anchor;
};

constexpr Text hd_units[] = {
    {"Percent (%)", "Pourcentage (%)"}, {"dB (relative)", "dB (relatif)"}, {"dB (absolute)", "dB (absolu)"}};

constexpr IndexChoice hd_choice{"HDDisplayMode",
                                {"HD", "DH"},
                                hd_units,
                                {"Select the display mode for harmonic distortion values.",
                                 "Choisir le mode d'affichage des valeurs de distorsion harmonique."},
                                "graph-interaction#hd-display-mode-loudspeaker-design-hypex-mode-only"};

constexpr Text smoothings[] = {{"None", "Aucun"},
                               {"1/48 octave", "1/48 d'octave"},
                               {"1/24 octave", "1/24 d'octave"},
                               {"1/12 octave", "1/12 d'octave"},
                               {"1/6 octave", "1/6 d'octave"},
                               {"1/3 octave", "1/3 d'octave"},
                               {"ERB", "ERB"}};

constexpr IndexChoice smoothing_choice{"Smoothing",
                                       {"Smoothing", "Lissage"},
                                       smoothings,
                                       {"Select the smoothing level applied to the frequency response.",
                                        "Choisir le niveau de lissage appliqué à la réponse en fréquence."},
                                       "graph-interaction#fractional-octave-smoothing"};

const ModeButton& mode_button(const project::Project& project, DisplayMode mode) {
    const bool measurements = mode == DisplayMode::Speakers && project.is_room_calibration();
    return measurements ? measurements_button : mode_buttons[std::size_t(mode)];
}

/// A button that drops down a list of switches, which stays open while they are used.
gui::Response switch_list(gui::Ui& ui, gui::Id id, std::string_view title, gui::Body switches) {
    return gui::combo_box(ui, id, title, {.max_height = 600, .stay_open = true}, switches);
}

/// Gives the entry that was clicked, even the current one. With a reason why it is unavailable, it is disabled.
std::optional<std::size_t> index_choice(gui::Ui& ui, const IndexChoice& choice, std::size_t& current,
                                        std::string_view unavailable) {
    current = std::min(current, choice.entries.size() - 1);
    std::optional<std::size_t> chosen;
    const auto entries = [&] {
        for (std::size_t index = 0; index < choice.entries.size(); ++index)
            if (gui::selectable(ui, index == current, choice.entries[index]))
                chosen = index;
    };
    ui.row([&] {
        ui.enabled_if(unavailable.empty(), [&] {
            ui.label(choice.label).disabled_tooltip(unavailable);
            gui::combo_box(ui, choice.id, choice.entries[current], entries)
                .on_hover_help(choice.help, choice.anchor)
                .disabled_tooltip(unavailable);
        });
    });
    return chosen;
}

void display_mode_selector(gui::Ui& ui, project::Project& project) {
    gui::segmented_choice(ui, {}, false, [&] {
        for (std::size_t index = 0; index < std::size(mode_buttons); ++index) {
            const ModeButton& button = mode_button(project, DisplayMode(index));
            gui::selectable_value(ui, project.display_mode, DisplayMode(index), button.label)
                .on_hover_help(button.help, "graph-interaction#display-mode-selection");
        }
    });
}

void view_group(gui::Ui& ui, const GraphModel& model) {
    display_mode_selector(ui, model.project);
    ui.separator(separator_spacing);
    switch_list(ui, "graph_types_selector", tr("Graphs", "Graphes"), [&] { graphs_dropdown(ui, model); });
    if (!model.project.is_room_calibration()) {
        ui.separator(separator_spacing);
        model.changed |= angle_picker_row(ui, model.project, model.state.settings);
    }
}

void time_domain_options(gui::Ui& ui, const GraphModel& model) {
    switch_list(ui, "time_domain_options", tr("Time Domain", "Domaine temporel"), [&] {
        view_switch_row(ui, model, normalize_switch);
        view_switch_row(ui, model, focus_switch);
    });
}

void phase_options_combo(gui::Ui& ui, const GraphModel& model) {
    const project::Project& project = model.project;
    const auto switches = [&] {
        for (const ViewSwitch& row : phase_switches)
            view_switch_row(ui, model, row);
    };
    ui.enabled_if(project.show_phase, [&] {
        switch_list(ui, "phase_options", tr("Phase Options", "Options de phase"), switches)
            .disabled_tooltip(tr("Enable the Phase graph to access phase display options",
                                 "Activez le graphe de phase pour accéder aux options d'affichage de la phase"));
    });
}

std::string_view why_no_hd_choice(const project::Project& project) {
    if (project.is_room_calibration())
        return tr("Harmonic distortion is only available in Loudspeaker Design and Hypex FusionAmp modes",
                  "La distorsion harmonique n'est disponible qu'en modes Conception d'enceinte et Hypex FusionAmp");
    if (project.display_mode != DisplayMode::Speakers)
        return tr("HD display mode is only available in Drivers mode",
                  "Le mode d'affichage DH n'est disponible qu'en mode HP");
    if (!project.show_thd)
        return tr("HD display mode is only available when HD graph is visible",
                  "Le mode d'affichage DH n'est disponible que lorsque le graphe DH est visible");
    return {};
}

std::string_view why_no_smoothing(const project::Project& project) {
    if (project.display_mode != DisplayMode::Speakers)
        return tr("Smoothing is only available in Drivers mode", "Le lissage n'est disponible qu'en mode HP");
    return {};
}

void plot_options(gui::Ui& ui, const GraphModel& model) {
    view_switch_row(ui, model, sync_switch);
    time_domain_options(ui, model);
    phase_options_combo(ui, model);
}

void curve_options(gui::Ui& ui, const GraphModel& model) {
    project::Project& project = model.project;
    if (const auto unit = index_choice(ui, hd_choice, project.hd_display_mode, why_no_hd_choice(project)))
        model.changed |= app::set_hd_display_mode(project, *unit);
    if (const auto smoothing = index_choice(ui, smoothing_choice, project.smooth_idx, why_no_smoothing(project))) {
        project.smooth_idx = *smoothing;
        model.changed |= project::Change::Filters;
    }
}

} // namespace

const char* display_mode_name(const project::Project& project, DisplayMode mode) {
    return tr(mode_button(project, mode).label);
}

void graph_toolbar_rows(gui::Ui& ui, const GraphModel& model) {
    float& single_row_width = ui.memory<float>("graph_toolbar_single_row_width");
    const float available = ui.available_width();
    const bool two_rows = single_row_width > available;

    // The options go to the second row together; where that is too narrow as well, they continue on a third.
    float width = 2 * (separator_spacing + 2 * ui.style().item_spacing.x);
    gui::toolbar_flow_layout(ui, [&](gui::Toolbar& toolbar) {
        width += toolbar.item([&] { view_group(ui, model); }).rect.width();
        if (two_rows)
            ui.end_row();
        width += toolbar.item([&] { plot_options(ui, model); }).rect.width();
        width += toolbar.item([&] { curve_options(ui, model); }).rect.width();
    });
    single_row_width = width;
    if ((width > available) != two_rows)
        ui.request_relayout();
}

} // namespace korvel::ui
