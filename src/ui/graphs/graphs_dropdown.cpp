#include "ui/graphs/graphs_dropdown.h"

#include "acoustics/geometry/measurement_frame.h"
#include "gui/gui.h"
#include "ui/graphs/view_switch.h"

namespace korvel::ui {
namespace {

using project::GraphType;
using project::ProjectView;

constexpr const char* toggles_anchor = "graph-interaction#graph-visibility-toggles-graphs-dropdown";

/// In the order of GraphType.
constexpr ViewSwitch plot_switches[] = {
    {&ProjectView::show_freq,
     {"Magnitude", "Magnitude"},
     {"Toggle the display of frequency responses (M).", "Afficher/masquer les réponses en fréquence (M)."},
     toggles_anchor},
    {&ProjectView::show_thd,
     {"Harmonic Distortion", "Distorsion harmonique"},
     {"Toggle the display of harmonic distortion curves (K).",
      "Afficher/masquer les courbes de distorsion harmonique (K)."},
     toggles_anchor},
    {&ProjectView::show_gd,
     {"Group Delay", "Retard de groupe"},
     {"Toggle the display of group delays (G).", "Afficher/masquer les retards de groupe (G)."},
     toggles_anchor},
    {&ProjectView::show_phase,
     {"Phase", "Phase"},
     {"Toggle the display of phase response (P).", "Afficher/masquer la réponse en phase (P)."},
     toggles_anchor},
    {&ProjectView::show_impulse,
     {"Impulse Response", "Réponse impulsionnelle"},
     {"Toggle the display of impulse responses (I).", "Afficher/masquer les réponses impulsionnelles (I)."},
     toggles_anchor},
    {&ProjectView::show_step,
     {"Step Response", "Réponse indicielle"},
     {"Toggle the display of step responses (T).", "Afficher/masquer les réponses indicielles (T)."},
     toggles_anchor},
    {&ProjectView::show_etc,
     {"Energy-Time Curve", "Courbe énergie-temps (ETC)"},
     {"Toggle the display of the energy-time curves: each measurement's envelope in dB, where the reflections "
      "stand out (E).",
      "Afficher/masquer les courbes énergie-temps\u00a0: l'enveloppe de chaque mesure en dB, où les réflexions "
      "ressortent (E)."},
     "graph-interaction#energy-time-curves"},
};

constexpr ViewSwitch sum_switch{
    &ProjectView::show_sum, {"Sum", "Somme"}, {"Show the Sum curve.", "Afficher la courbe Somme."}, toggles_anchor};

constexpr ViewSwitch average_switch{&ProjectView::show_sum,
                                    {"Average", "Moyenne"},
                                    {"Show the Average curve.", "Afficher la courbe Moyenne."},
                                    toggles_anchor};

constexpr ViewSwitch reflection_free_zone_switch{
    &ProjectView::show_rfz,
    {"Reflection-free zone", "Zone sans réflexion"},
    {"Show the reflection-free zone over the energy-time curves: a dashed line 20 dB under each curve's direct "
     "sound for its first 20 ms, which a reflection should stay under.",
     "Afficher la zone sans réflexion sur les courbes énergie-temps\u00a0: une ligne pointillée 20 dB sous le son "
     "direct de chaque courbe pendant ses 20 premières ms, sous laquelle une réflexion devrait rester."},
    "room-analysis#reflection-free-zone"};

constexpr ViewSwitch room_overlay_switches[] = {
    {&ProjectView::show_room_modes,
     {"Room modes", "Modes de la pièce"},
     {"Show the room's modes under 250 Hz, fitted on all positions, as vertical lines: dashed where a mode rings 25 % "
      "longer than the room.",
      "Afficher les modes de la pièce sous 250 Hz, ajustés sur toutes les positions, en lignes verticales : en "
      "tirets là où un mode résonne 25 % plus longtemps que la pièce."},
     "room-analysis#modes"},
    {&ProjectView::show_schroeder,
     {"Schroeder frequency", "Fréquence de Schroeder"},
     {"Show the Schroeder frequency, once the room's dimensions are set in Room Analysis: the room's modes rule under "
      "it, a diffuse field above.",
      "Afficher la fréquence de Schroeder, une fois les dimensions de la pièce saisies dans l'analyse de la "
      "pièce : les modes de la pièce règnent en dessous, un champ diffus au-dessus."},
     "room-analysis#modes"},
    {&ProjectView::show_boundary_interference,
     {"Boundary interference", "Interférence de bord"},
     {"Show the dips that the surfaces near the loudspeaker dig, once its distances are set in Room Analysis.",
      "Afficher les creux que creusent les parois proches de l'enceinte, une fois ses distances saisies dans "
      "l'analyse de la pièce."},
     "room-analysis#findings"},
};

constexpr ViewSwitch standard_switches[] = {
    {&ProjectView::show_listening_window,
     {"Listening Window", "Fenêtre d'écoute"},
     {"Show the Listening Window curve (power average of the responses within ±30° horizontal and ±10° vertical).",
      "Afficher la courbe de la fenêtre d'écoute (moyenne en puissance des réponses entre ±30° horizontalement et "
      "±10° verticalement)."},
     "directivity-analysis#listening-window"},
    {&ProjectView::show_predicted_in_room,
     {"Predicted In-Room Response", "Réponse prédite en pièce"},
     {"Show the Predicted In-Room Response curve (CTA-2034-A: 12 % Listening Window, 44 % Early Reflections and 44 "
      "% Sound Power, combined on squared pressures).",
      "Afficher la courbe de réponse prédite en pièce (CTA-2034-A\u00a0: 12 % fenêtre d'écoute, 44 % premières "
      "réflexions et 44 % puissance acoustique, combinées en pressions au carré)."},
     "directivity-analysis#predicted-in-room-response"},
    {&ProjectView::show_di,
     {"Directivity Index", "Indice de directivité"},
     {"Show the Directivity Index curve (CTA-2034-A Sound Power DI: Listening Window minus Sound Power - how much "
      "the speaker focuses sound forward rather than radiating uniformly).",
      "Afficher la courbe d'indice de directivité (DI de puissance acoustique CTA-2034-A\u00a0: fenêtre d'écoute "
      "moins puissance acoustique - à quel point l'enceinte concentre le son vers l'avant plutôt que de rayonner "
      "uniformément)."},
     "directivity-analysis#directivity-index-di-prediction"},
    {&ProjectView::show_early_reflections,
     {"Early Reflections", "Premières réflexions"},
     {"Show the Early Reflections curve (power average of the floor, ceiling, front, side and rear wall "
      "first-reflection angles).",
      "Afficher la courbe des premières réflexions (moyenne en puissance des angles de première réflexion sol, "
      "plafond, mur avant, murs latéraux et mur arrière)."},
     "directivity-analysis#early-reflections-er"},
    {&ProjectView::show_sound_power,
     {"Sound Power", "Puissance acoustique"},
     {"Show the Sound Power curve (CTA-2034-A: power average of the horizontal and vertical polar measurements, "
      "each weighted by the part of the sphere it stands for).",
      "Afficher la courbe de puissance acoustique (CTA-2034-A\u00a0: moyenne en puissance des mesures polaires "
      "horizontales et verticales, chacune pondérée par la part de la sphère qu'elle représente)."},
     "directivity-analysis#sound-power-sp"},
    {&ProjectView::show_early_reflections_di,
     {"Early Reflections DI", "DI des premières réflexions"},
     {"Show the Early Reflections Directivity Index curve (Listening Window minus Early Reflections).",
      "Afficher la courbe d'indice de directivité des premières réflexions (fenêtre d'écoute moins premières "
      "réflexions)."},
     "directivity-analysis#early-reflections-di-erdi"},
};

constexpr ViewSwitch revised_switches[] = {
    {&ProjectView::show_pir_revised,
     {"PIR-R", "PIR-R"},
     {"Predicted In-Room Response, revised: 10 % Listening Window and 90 % Sound Power, combined on squared "
      "pressures (the steady state). Uses SP-R when every way's position is known, the CTA-2034 Sound Power "
      "otherwise.",
      "Réponse prédite en pièce, révisée\u00a0: 10 % fenêtre d'écoute et 90 % puissance acoustique, combinées en "
      "pressions au carré (le régime établi). Utilise SP-R quand la position de chaque voie est connue, la "
      "puissance acoustique de la CTA-2034 sinon."},
     "directivity-analysis#pir-r-the-steady-state"},
    {&ProjectView::show_early_pir_revised,
     {"PIR-R early", "PIR-R précoce"},
     {"Early In-Room Response, revised: 40 % Listening Window, 40 % Early Reflections and 20 % Sound Power, "
      "combined on squared pressures (the direct sound and the first reflections). Uses SP-R when every way's "
      "position is known, the CTA-2034 Sound Power otherwise.",
      "Réponse précoce en pièce, révisée\u00a0: 40 % fenêtre d'écoute, 40 % premières réflexions et 20 % puissance "
      "acoustique, combinées en pressions au carré (le son direct et les premières réflexions). Utilise SP-R quand "
      "la position de chaque voie est connue, la puissance acoustique de la CTA-2034 sinon."},
     "directivity-analysis#pir-r-early-the-direct-sound-and-the-first-reflections"},
    {&ProjectView::show_er_bounces,
     {"ER directions", "Directions ER"},
     {"The five Early Reflections bounces one by one: floor, ceiling, front wall, side walls and rear wall. Their "
      "average hides the notch a crossover digs into each reflection.",
      "Les cinq rebonds des premières réflexions un par un\u00a0: sol, plafond, mur avant, murs latéraux et mur "
      "arrière. Leur moyenne cache le creux qu'un filtre creuse dans chaque réflexion."},
     "directivity-analysis#er-directions"},
};

constexpr Text revised_help{
    "Curves of the CTA-2034 room study, beside the standard's: in-room weights fitted to the energy that reaches a "
    "listener in 300 simulated rooms, and the Early Reflections read direction by direction.",
    "Courbes de l'étude de la CTA-2034 en pièce, à côté de celles de la norme\u00a0: des pondérations ajustées sur "
    "l'énergie qui atteint l'auditeur dans 300 pièces simulées, et les premières réflexions lues direction par "
    "direction."};

gui::Response heading(gui::Ui& ui, std::string_view text) {
    return ui.label(text, {.color = ui.themed_text_style().text, .bold = true});
}

/// The reason, unless the display shows the loudspeakers.
std::string_view unless_speakers(const project::Project& project, const char* reason) {
    return project.display_mode == project::DisplayMode::Speakers ? "" : reason;
}

void main_plots_section(gui::Ui& ui, const GraphModel& model) {
    const project::Project& project = model.project;
    const auto plot_switch = [&](GraphType kind, std::string_view unavailable = {}) {
        view_switch_row(ui, model, plot_switches[std::size_t(kind)], unavailable);
    };
    heading(ui, tr("Main plots", "Graphes principaux"));
    for (const GraphType kind : model.state.settings.graph_order)
        if (kind != GraphType::THD && kind != GraphType::Etc)
            plot_switch(kind);
    if (project.is_room_calibration())
        plot_switch(GraphType::Etc, unless_speakers(project, tr("Available in Measurements mode only (E)",
                                                                "Disponible uniquement en mode Mesures (E)")));
    else
        plot_switch(GraphType::THD, unless_speakers(project, tr("Available in Drivers mode only (K)",
                                                                "Disponible uniquement en mode HP (K)")));
}

void cta2034_curve_set_menu(gui::Ui& ui, const GraphModel& model) {
    for (const ViewSwitch& row : standard_switches)
        view_switch_row(ui, model, row);
    ui.space(2);
    heading(ui, tr("Revised (room study)", "Révisées (étude en pièce)"))
        .on_hover_help(revised_help, "directivity-analysis#revised-in-room-curves-room-study");
    for (const ViewSwitch& row : revised_switches)
        view_switch_row(ui, model, row);
    gui::ui_hint_label(ui,
                       acoustics::calculation_distance_label(model.project.speaker_geometry.calculation_distance_mm))
        .on_hover_help(tr("Set in the IR window of a driver, polar mode, Enclosure section.",
                          "Se règle dans la fenêtre IR d'un haut-parleur, mode polaire, section Enceinte."),
                       "ir-management#the-calculation-distance");
}

} // namespace

void graphs_dropdown(gui::Ui& ui, const GraphModel& model) {
    const project::Project& project = model.project;
    main_plots_section(ui, model);
    ui.space(4);
    ui.separator(4);
    heading(ui, tr("Overlays", "Superpositions"));
    if (project.is_room_calibration()) {
        view_switch_row(ui, model, average_switch);
        view_switch_row(ui, model, reflection_free_zone_switch,
                        unless_speakers(project, tr("Available in Measurements mode only",
                                                    "Disponible uniquement en mode Mesures")));
        for (const ViewSwitch& row : room_overlay_switches)
            view_switch_row(ui, model, row,
                            unless_speakers(project, tr("Available in Measurements mode only",
                                                        "Disponible uniquement en mode Mesures")));
    } else {
        view_switch_row(ui, model, sum_switch);
        cta2034_curve_set_menu(ui, model);
    }
}

} // namespace korvel::ui
