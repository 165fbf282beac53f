#include "app/graph_view.h"
#include "app/settings/effects.h"
#include "app/settings/graph_sections.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/settings/tabs.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvel::ui {
namespace {

using app::GraphSection;
using app::setting;
using project::GraphType;

void display_section(const SettingsPage& page) {
    page.form("display_settings_grid", {}, [&](gui::Form& form) {
        page.ui.style().field_width = 220;
        form.label(tr("Plot resolution:", "Résolution des graphes\u00a0:"));
        page.choice(setting("plot_resolution"))
            .on_hover_help(tr("Adjust the number of frequency points used in plots.\nLower values improve performance "
                              "on slower systems.",
                              "Régler le nombre de points de fréquence des graphes.\nMoins de points améliore les "
                              "performances des machines lentes."),
                           "graphs-settings#plot-resolution");
    });
    page.ui.space(2);
    if (gui::labelled_toggle(page.ui, page.context.project.adaptive_crossover_smoothing,
                             tr("Steep crossover smoothing", "Lissage adapté aux pentes raides"))
            .on_hover_help(
                tr("Reduce smoothing near crossover frequencies to reveal steep filter slopes.\nThe strength of the "
                   "reduction scales with the filter order:\n• ≤ 12 dB/oct (LR2 / 2nd order): no reduction\n• 24 "
                   "dB/oct (LR4 / 4th order): ~50 % reduction\n• ≥ 36 dB/oct (LR6 / 6th-order Butterworth): full "
                   "reduction to 1/96 oct at Fc\n\nHas no effect on shallow crossovers where smoothing does not "
                   "distort the slope.\nNote: external measurements with uniform smoothing will show a gentler slope "
                   "near crossovers.",
                   "Réduire le lissage près des fréquences de coupure pour révéler les pentes raides.\nLa réduction "
                   "croît avec l'ordre du filtre\u00a0:\n• ≤ 12 dB/oct (LR2 / ordre 2)\u00a0: aucune réduction\n• 24 "
                   "dB/oct (LR4 / ordre 4)\u00a0: ~50 % de réduction\n• ≥ 36 dB/oct (LR6 / Butterworth d'ordre "
                   "6)\u00a0: réduction complète, à 1/96 d'octave à Fc\n\nSans effet sur les pentes douces, que le "
                   "lissage ne déforme pas.\nRemarque\u00a0: des mesures externes au lissage uniforme montreront une "
                   "pente plus douce près des coupures."),
                "graphs-settings#steep-crossover-smoothing"))
        app::report_filters_changed(page.context.table);
}

struct ThresholdColumn {
    Text title;
    Text help;
};

constexpr ThresholdColumn threshold_columns[] = {
    {{"Group Delay", "Retard de groupe"},
     {"Show group delay only where magnitude > (max + threshold)",
      "N'afficher le retard de groupe que là où magnitude > (max + seuil)"}},
    {{"Phase", "Phase"},
     {"Show phase only where magnitude > (max + threshold)",
      "N'afficher la phase que là où magnitude > (max + seuil)"}},
    {{"HD", "DH"},
     {"Show HD only where magnitude > (max + threshold)", "N'afficher la DH que là où magnitude > (max + seuil)"}},
};

struct ThresholdRow {
    Text label;
    std::string_view members[std::size(threshold_columns)];
};

constexpr ThresholdRow threshold_rows[] = {
    {{"Drivers:", "Haut-parleurs\u00a0:"}, {"drivers_gd", "drivers_phase", "drivers_hd"}},
    {{"IIR Filters:", "Filtres IIR\u00a0:"}, {"iir_gd", "iir_phase"}},
    {{"FIR Filters:", "Filtres FIR\u00a0:"}, {"fir_gd", "fir_phase"}},
    {{"FIR+IIR:", "FIR+IIR\u00a0:"}, {"fir_iir_gd", "fir_iir_phase"}},
};

void thresholds_grid(const SettingsPage& page) {
    page.form("gd_phase_thresholds_grid", {}, [&](gui::Form& form) {
        form.label("");
        for (const ThresholdColumn& column : threshold_columns)
            page.hint(column.title);
        for (const ThresholdRow& row : threshold_rows) {
            form.label(row.label);
            for (std::size_t column = 0; column < std::size(row.members) && !row.members[column].empty(); ++column)
                page.number(setting("truncation_thresholds_db", row.members[column]))
                    .on_hover_help(threshold_columns[column].help, "graphs-settings#truncation-thresholds");
        }
    });
}

void truncation_section(const SettingsPage& page) {
    const bool& enabled = page.context.settings.enable_gd_phase_truncation;
    page.ui.row([&] {
        page.toggle(setting("gd_phase_truncation"), tr("Enable truncation", "Activer la troncature"))
            .on_hover_help(tr("Truncate group delay and phase curves based on active filter cutoffs.\nWhen disabled, "
                              "full curves are displayed without frequency limits.",
                              "Tronquer les courbes de retard de groupe et de phase selon les coupures des filtres "
                              "actifs.\nSinon, les courbes sont affichées en entier, sans limite de fréquence."),
                           "graphs-settings#enable-truncation");
        if (!enabled)
            page.hint(tr("(showing full curves)", "(courbes affichées en entier)"));
    });
    if (!enabled)
        return;
    page.ui.space(2);
    page.hint(tr("Truncation Thresholds (dB below maximum):", "Seuils de troncature (dB sous le maximum)\u00a0:"));
    thresholds_grid(page);
}

void frequency_axis_section(const SettingsPage& page) {
    const project::FrequencyAxis& axis = page.context.settings;
    page.hint(tr("Default frequency range for every frequency-axis graph (Magnitude, Phase, Group Delay, HD, "
                 "Directivity Sonogram, Spectrogram):",
                 "Plage de fréquences par défaut de tous les graphes fréquentiels (magnitude, phase, retard de groupe, "
                 "DH, sonogramme de directivité, spectrogramme)\u00a0:"));
    page.form("freq_axis_bounds_grid", {}, [&](gui::Form& form) {
        form.label(tr("Min frequency (Hz):", "Fréquence min. (Hz)\u00a0:"));
        // Each end stops the gap short of the other.
        const app::OrderedEnds& ends = app::frequency_axis_ends;
        page.number(setting("freq_axis_min_hz"),
                    {.max = axis.freq_axis_max_hz - ends.gap, .disable_default_switch = true})
            .on_hover_help(tr("Lower frequency bound shown on every frequency-axis graph.",
                              "Fréquence la plus basse de tous les graphes fréquentiels."),
                           "graphs-settings#min-frequency-hz");
        form.label(tr("Max frequency (Hz):", "Fréquence max. (Hz)\u00a0:"));
        page.number(setting("freq_axis_max_hz"),
                    {.min = axis.freq_axis_min_hz + ends.gap, .speed = 50, .disable_default_switch = true})
            .on_hover_help(tr("Upper frequency bound shown on every frequency-axis graph.",
                              "Fréquence la plus haute de tous les graphes fréquentiels."),
                           "graphs-settings#max-frequency-hz");
    });
}

void magnitude_bounds_section(const SettingsPage& page) {
    page.hint(tr("Default Y-axis bounds for magnitude plots:",
                 "Bornes par défaut de l'axe Y des graphes de magnitude\u00a0:"));
    page.form("magnitude_bounds_grid", {}, [&](gui::Form& form) {
        form.label(tr("Drivers range (dB):", "Plage des haut-parleurs (dB)\u00a0:"));
        page.number(setting("drivers_range_db"))
            .on_hover_help(
                tr("Y-axis range for speaker magnitude plots (from max_response - range to max_response + 5 dB)",
                   "Plage de l'axe Y de la magnitude des haut-parleurs (du maximum - la plage au maximum + 5 dB)"),
                "graphs-settings#drivers-range-db");
        form.label(tr("Filters lower bound (dB):", "Borne basse des filtres (dB)\u00a0:"));
        page.number(setting("filters_lower_bound_db"))
            .on_hover_help(tr("Lower Y-axis bound for filter magnitude plots (FIR, IIR, FIR+IIR)",
                              "Borne basse de l'axe Y de la magnitude des filtres (FIR, IIR, FIR+IIR)"),
                           "graphs-settings#filters-lower-bound-db");
    });
}

void sonogram_section(const SettingsPage& page) {
    page.form("sonogram_settings_grid", {}, [&](gui::Form& form) {
        form.label(tr("Sonogram lower bound (dB):", "Borne basse du sonogramme (dB)\u00a0:"));
        page.number(setting("sonogram_lower_bound_db"))
            .on_hover_help(tr("Lower bound for directivity sonogram colorbar (range: -10 to -100 dB)",
                              "Borne basse de l'échelle de couleurs du sonogramme de directivité (de -10 à -100 dB)"),
                           "graphs-settings#sonogram-lower-bound-db");
        form.label(tr("Highlight sonogram clipping:", "Signaler l'écrêtage du sonogramme\u00a0:"));
        page.toggle(setting("sonogram_highlight_clipping"), "")
            .on_hover_help(tr("Show directivity-sonogram levels above the colormap maximum in off-white\ninstead of "
                              "saturating them to red. Makes it obvious where per-band\nnormalization pushes the "
                              "response above the reference level.",
                              "Montrer en blanc cassé les niveaux du sonogramme de directivité au-dessus du maximum "
                              "de l'échelle\nau lieu de les saturer en rouge. On voit ainsi où la normalisation par "
                              "bande\npousse la réponse au-dessus du niveau de référence."),
                           "graphs-settings#highlight-sonogram-clipping");
        form.label(tr("Sonogram normalization:", "Normalisation du sonogramme\u00a0:"));
        page.ui.style().field_width = 220;
        page.choice(setting("sonogram_normalization"))
            .on_hover_help(tr("Normalization mode applied to the directivity sonogram each time it opens.\nIt can "
                              "still be changed per-session from the sonogram's own toolbar.",
                              "Normalisation appliquée au sonogramme de directivité à chaque ouverture.\nElle peut "
                              "encore être changée le temps d'une session depuis la barre d'outils du sonogramme."),
                           "graphs-settings#sonogram-normalization");
    });
}

/// The sizes of the grid offered; a size that an edited state file holds instead is computed as the high one, and
/// shown so until another is chosen.
std::vector<app::SettingChoice> detail_choices(const SettingsPage& page, const app::Setting& detail) {
    std::vector<app::SettingChoice> choices(detail.choices.begin(), detail.choices.end());
    const double stored = detail.get(page.context.table);
    if (std::ranges::find(choices, stored, &app::SettingChoice::value) == choices.end())
        for (app::SettingChoice& choice : choices)
            if (choice.value == double(project::SpectrogramDefaults{}.spectrogram_resolution))
                choice.value = stored;
    return choices;
}

void spectrogram_section(const SettingsPage& page) {
    const app::Setting& detail = setting("spectrogram_detail");
    page.form("spectrogram_settings_grid", {}, [&](gui::Form& form) {
        form.label(tr("Spectrogram lower bound (dB):", "Borne basse du spectrogramme (dB)\u00a0:"));
        page.number(setting("spectrogram_lower_bound_db"))
            .on_hover_help(tr("Colormap lower bound the spectrogram opens with, and what its Reset\nbutton restores. "
                              "It also drives the automatic time crop. It can still\nbe changed per-session from the "
                              "spectrogram's own toolbar.",
                              "Borne basse de l'échelle de couleurs à l'ouverture du spectrogramme, et ce que son "
                              "bouton\nRéinit. rétablit. Elle règle aussi le recadrage automatique en temps. Elle "
                              "peut encore\nêtre changée le temps d'une session depuis la barre d'outils du "
                              "spectrogramme."),
                           "graphs-settings#spectrogram-lower-bound-db");
        page.ui.style().field_width = 220;
        form.label(tr("Spectrogram axes:", "Axes du spectrogramme\u00a0:"));
        page.choice(setting("spectrogram_axes"))
            .on_hover_help(tr("Axis layout the spectrogram opens with.\nTime × Freq: time on X, frequency on Y "
                              "(default).\nFreq × Time: frequency on X, time on Y.\nIt can still be swapped "
                              "per-session from the spectrogram's own toolbar.",
                              "Disposition des axes à l'ouverture du spectrogramme.\nTemps × Fréq\u00a0: le temps en "
                              "X, la fréquence en Y (par défaut).\nFréq × Temps\u00a0: la fréquence en X, le temps "
                              "en Y.\nElle peut encore être inversée le temps d'une session depuis la barre d'outils "
                              "du spectrogramme."),
                           "graphs-settings#spectrogram-axes");
        form.label(tr("Spectrogram detail:", "Détail du spectrogramme\u00a0:"));
        page.choice(detail, detail_choices(page, detail))
            .on_hover_help(tr("Spectrogram compute grid: frequency bins and time-point budget.\nHigher = more real "
                              "detail, but slower and more memory\n(Ultra ≈ 4× the compute time and ~256 MB per "
                              "recompute).",
                              "Grille de calcul du spectrogramme\u00a0: bandes de fréquence et nombre de points en "
                              "temps.\nPlus haut = plus de vrai détail, mais plus lent et plus gourmand en "
                              "mémoire\n(Ultra ≈ 4× le temps de calcul et ~256 Mo par calcul)."),
                           "graphs-settings#spectrogram-detail");
    });
}

void impulse_display_section(const SettingsPage& page) {
    page.toggle(setting("adaptive_ir_display"), tr("Enable adaptive display", "Activer l'affichage adaptatif"))
        .on_hover_help(tr("Automatically detect and display only the relevant portion of impulse/step responses",
                          "Détecter et n'afficher que la partie utile des réponses impulsionnelles et indicielles"),
                       "graphs-settings#enable-adaptive-display");
    if (!page.context.settings.enable_adaptive_ir_display)
        return;
    page.ui.space(2);
    page.form("ir_display_margins_grid", {}, [&](gui::Form& form) {
        const gui::FieldOptions field{
            .decimals = 1, .speed = 0.1, .format = [](double margin_ms) { return user_format("{:.1}", margin_ms); }};
        form.label(tr("Margin before (ms):", "Marge avant (ms)\u00a0:"));
        page.number(setting("ir_margin_before_ms"), field)
            .on_hover_help(tr("Time margin before signal start (in milliseconds)",
                              "Marge avant le début du signal (en millisecondes)"),
                           "graphs-settings#margin-before-ms");
        form.label(tr("Margin after (ms):", "Marge après (ms)\u00a0:"));
        page.number(setting("ir_margin_after_ms"), field)
            .on_hover_help(
                tr("Time margin after signal end (in milliseconds)", "Marge après la fin du signal (en millisecondes)"),
                "graphs-settings#margin-after-ms");
    });
}

void response_overlays_section(const SettingsPage& page) {
    page.toggle(setting("raw_response_overlay"),
                tr("Show raw response when filter windows are open",
                   "Afficher la réponse brute quand une fenêtre de filtre est ouverte"))
        .on_hover_help(tr("Show the unfiltered (raw) speaker response as a dashed overlay\nwhen FIR or IIR filter "
                          "windows are open.",
                          "Superposer en pointillés la réponse non filtrée (brute) du haut-parleur\nquand une fenêtre "
                          "de filtre FIR ou IIR est ouverte."),
                       "graphs-settings#show-raw-response-when-filter-windows-are-open");
}

/// A member of a group of switches, and its label.
struct Switch {
    std::string_view member;
    Text label;
};

/// In the order of GraphType.
constexpr Switch graphs[] = {
    {"frequency", {"📊 Frequency Response", "📊 Réponse en fréquence"}},
    {"hd", {"📉 HD", "📉 DH"}},
    {"group_delay", {"⏱ Group Delay", "⏱ Retard de groupe"}},
    {"phase", {"🔄 Phase", "🔄 Phase"}},
    {"impulse", {"⚡ Impulse Response", "⚡ Réponse impulsionnelle"}},
    {"step", {"📈 Step Response", "📈 Réponse indicielle"}},
    {"etc", {"〰 Energy-Time Curve", "〰 Courbe énergie-temps (ETC)"}},
};

constexpr Switch overlays[] = {
    {"sum", {"Sum / Average", "Somme / Moyenne"}},
    {"listening_window", {"Listening Window", "Fenêtre d'écoute"}},
    {"predicted_in_room", {"Predicted In-Room Response", "Réponse prédite en pièce"}},
    {"directivity_index", {"Directivity Index", "Indice de directivité"}},
    {"early_reflections", {"Early Reflections", "Premières réflexions"}},
    {"sound_power", {"Sound Power", "Puissance acoustique"}},
    {"early_reflections_di", {"Early Reflections DI", "DI des premières réflexions"}},
    {"pir_revised", {"PIR-R (revised)", "PIR-R (révisée)"}},
    {"early_pir_revised", {"PIR-R early (revised)", "PIR-R précoce (révisée)"}},
    {"er_bounces", {"ER directions", "Directions ER"}},
};

constexpr gui::Id order_list{"graph_order_settings_list"};

void graph_order_row(gui::Ui& ui, std::span<const GraphType> order, std::size_t index,
                     std::optional<gui::RowMove>& move) {
    if (gui::sort_arrow_icon(ui, true, index > 0))
        move = {index, index - 1};
    ui.gap(2);
    if (gui::sort_arrow_icon(ui, false, index + 1 < order.size()))
        move = {index, index + 1};
    gui::drag_handle(ui, order_list, index, graphs[std::to_underlying(order[index])].label)
        .on_hover_help(tr("Drag to reorder", "Glisser pour réordonner"), "graphs-settings#graph-order");
}

void graph_order_section(const SettingsPage& page) {
    gui::Ui& ui = page.ui;
    page.hint(tr("Drag the graphs to reorder them, or use the ⬆⬇ buttons:",
                 "Faites glisser les graphes pour les réordonner, ou utilisez les boutons ⬆⬇\u00a0:"));
    const std::vector<GraphType> order = page.context.settings.graph_order;
    std::optional<gui::RowMove> move;
    std::vector<gui::Rect> rows;
    for (std::size_t index = 0; index < order.size(); ++index)
        rows.push_back(ui.container({.flow = gui::Flow::Right, .fill_width = true}, [&] {
                             graph_order_row(ui, order, index, move);
                         }).rect);
    if (const std::optional<gui::RowMove> dropped = gui::drop_target(ui, order_list, rows))
        move = dropped;
    if (move)
        app::reorder_graph_list(page.context.settings.graph_order, order, move->from, move->to);
}

void default_visibility_section(const SettingsPage& page) {
    page.hint(tr("Select which graphs are shown by default in new projects:",
                 "Choisissez les graphes affichés par défaut dans les nouveaux projets\u00a0:"));
    for (const GraphType kind : page.context.settings.graph_order) {
        const Switch& graph = graphs[std::to_underlying(kind)];
        page.ui.with_id(graph.member, [&] { page.toggle(setting("new_project_graphs", graph.member), graph.label); });
    }
}

void default_overlays_section(const SettingsPage& page) {
    page.hint(tr("Select which overlay curves are shown by default in new projects (each project remembers its own "
                 "choice afterwards, from the Graphs dropdown in the graph toolbar):",
                 "Choisissez les courbes superposées par défaut dans les nouveaux projets (chaque projet garde ensuite "
                 "son propre choix, fait dans la liste Graphes de la barre d'outils)\u00a0:"));
    for (const Switch& overlay : overlays)
        page.toggle(setting("new_project_overlays", overlay.member), overlay.label);
}

struct Section {
    GraphSection id;
    void (*draw)(const SettingsPage&);
    Text title;
    Text reset_help;
};

constexpr Section sections[] = {
    {GraphSection::Display,
     display_section,
     {"Display", "Affichage"},
     {"Reset to 64k points (maximum quality), steep crossover smoothing on.",
      "Réinitialiser à 64k points (qualité maximale), lissage adapté aux pentes raides activé."}},
    {GraphSection::Truncation,
     truncation_section,
     {"Group Delay & Phase Truncation", "Troncature du retard de groupe et de la phase"},
     {"Reset truncation to enabled, all thresholds to -20 dB.", "Réactiver la troncature, tous les seuils à -20 dB."}},
    {GraphSection::FrequencyAxis,
     frequency_axis_section,
     {"Frequency Axis", "Axe des fréquences"},
     {"Reset to 10 Hz / 24000 Hz.", "Réinitialiser à 10 Hz / 24000 Hz."}},
    {GraphSection::MagnitudeBounds,
     magnitude_bounds_section,
     {"Magnitude Plot Bounds", "Bornes du graphe de magnitude"},
     {"Reset to 60 dB drivers range / -100 dB filters lower bound.",
      "Réinitialiser à 60 dB de plage pour les haut-parleurs / -100 dB de borne basse pour les filtres."}},
    {GraphSection::Sonogram,
     sonogram_section,
     {"Directivity Sonogram", "Sonogramme de directivité"},
     {"Reset to -30 dB lower bound, clipping highlight on, Global max. normalization.",
      "Réinitialiser\u00a0: borne basse à -30 dB, écrêtage signalé, normalisation Max. global."}},
    {GraphSection::Spectrogram,
     spectrogram_section,
     {"Spectrogram", "Spectrogramme"},
     {"Reset to -30 dB lower bound, Time × Freq axes, High (4096) detail.",
      "Réinitialiser\u00a0: borne basse à -30 dB, axes Temps × Fréq, détail Élevé (4096)."}},
    {GraphSection::ImpulseDisplay,
     impulse_display_section,
     {"Impulse/Step Response Display", "Affichage des réponses impulsionnelle/indicielle"},
     {"Reset to adaptive display on, 5 ms margin before, 10 ms margin after.",
      "Réinitialiser\u00a0: affichage adaptatif activé, 5 ms de marge avant, 10 ms après."}},
    {GraphSection::ResponseOverlays,
     response_overlays_section,
     {"Response Overlays", "Superpositions de réponses"},
     {"Reset to overlay on.", "Réactiver la superposition."}},
    {GraphSection::Order,
     graph_order_section,
     {"Graph Order", "Ordre des graphes"},
     {"Reset to Frequency, Phase, Group Delay, HD, Impulse, Step.",
      "Réinitialiser\u00a0: fréquence, phase, retard de groupe, DH, impulsion, échelon."}},
    {GraphSection::DefaultVisibility,
     default_visibility_section,
     {"Default Visibility", "Visibilité par défaut"},
     {"Reset to Frequency and Impulse shown, the rest hidden.",
      "Réinitialiser\u00a0: fréquence et impulsion affichées, le reste masqué."}},
    {GraphSection::DefaultOverlays,
     default_overlays_section,
     {"Default Overlays", "Superpositions par défaut"},
     {"Reset to Sum, Listening Window, Predicted In-Room Response and Directivity Index shown; Early Reflections, "
      "Sound Power and Early Reflections DI hidden.",
      "Réinitialiser\u00a0: somme, fenêtre d'écoute, réponse prédite en pièce et indice de directivité "
      "affichés\u00a0; premières réflexions, puissance acoustique et DI des premières réflexions masqués."}},
};
static_assert(project::FrequencyAxis{} == project::FrequencyAxis{10, 24000}, "the hover text above names them");

bool section_header_with_reset(gui::Ui& ui, const Section& section) {
    bool clicked = false;
    ui.row([&] {
        gui::with_themed_style(ui, section.title);
        ui.row_from_right([&] {
            const gui::ButtonOptions small{.text = {.size = gui::metrics::small_text}, .padding = gui::Vec2{6, 1}};
            clicked = gui::button(ui, tr("Reset", "Réinit."), small).tooltip(section.reset_help);
        });
    });
    ui.space(2);
    return clicked;
}

} // namespace

void graph_display_configuration(const SettingsPage& page) {
    gui::ui_section_heading(page.ui, tr("Graph Display Configuration", "Configuration de l'affichage des graphes"));
    for (const Section& section : sections)
        page.ui.titled_card([&] {
            if (section_header_with_reset(page.ui, section))
                app::reset_graph_section(page.context.table, section.id);
            section.draw(page);
        });
}

} // namespace korvel::ui
