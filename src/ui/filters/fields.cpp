#include "ui/filters/fields.h"

#include "app/choice_labels.h"
#include "app/filters/crossover_rules.h"
#include "app/filters/tap_limits.h"

#include <algorithm>
#include <array>

namespace korvel::ui {
namespace {

constexpr gui::Option<app::ReferenceResponse> references[] = {
    {app::ReferenceResponse::OnAxis, {"On-axis", "Dans l'axe"}},
    {app::ReferenceResponse::ListeningWindow, {"Listening Window", "Fenêtre d'écoute"}},
    {app::ReferenceResponse::PredictedInRoom, {"Predicted In-Room", "Prédite en salle"}},
    {app::ReferenceResponse::PredictedInRoomRevised, {"Predicted In-Room, revised", "Prédite en salle, révisée"}},
};

constexpr std::array<std::string_view, 5> resolutions{"1/48 octave", "1/24 octave", "1/12 octave", "1/6 octave",
                                                      "1/3 octave"};

std::string reference_explanation(bool system) {
    std::string text = tr("Listening Window: power average of the ±30°H / ±10°V responses.\n"
                          "Predicted In-Room: CTA-2034-A estimate of the in-room response.\n"
                          "Predicted In-Room, revised: 10 % Listening Window and 90 % Sound Power,\n"
                          "fitted to 300 simulated rooms (CTA-2034 room study).\n",
                          "Fenêtre d'écoute\u00a0: moyenne en puissance des réponses à ±30°H / ±10°V.\n"
                          "Prédite en salle\u00a0: estimation CTA-2034-A de la réponse en salle.\n"
                          "Prédite en salle, révisée\u00a0: 10 % de fenêtre d'écoute et 90 % de puissance acoustique,\n"
                          "ajustée sur 300 salles simulées (étude de salles CTA-2034).\n");
    if (!system)
        text += tr("Computed from this driver's own measurements only.\n",
                   "Calculée à partir des seules mesures de ce haut-parleur.\n");
    return text + tr("Falls back to on-axis without enough angle coverage.",
                     "Revient à la réponse dans l'axe si les angles mesurés ne suffisent pas.");
}

gui::ButtonOptions row_button_options() {
    return {.text = {.size = 14}, .min_size = row_button_size, .padding = gui::Vec2{0, -2}};
}

} // namespace

std::optional<DriverTag> driver_tag(const project::Project& project, app::FilterSubject subject) {
    if (!subject.driver)
        return std::nullopt;
    return DriverTag{driver_display_name(project, *subject.driver), gui::curve_colour(*subject.driver)};
}

void filter_heading(gui::Ui& ui, std::string_view title, const std::optional<DriverTag>& tag) {
    if (!tag)
        return gui::ui_section_heading(ui, title);
    gui::section_title_row(
        ui, title, [&] { ui.row_from_right([&] { gui::status_chip(ui, tag->name, tag->colour); }); }, tag->colour);
}

gui::FieldOptions within(app::ValueRange range, gui::FieldOptions options) {
    options.min = range.min;
    options.max = range.max;
    return options;
}

void aligned_form(gui::Ui& ui, gui::Id id, float label_width, gui::BodyOf<gui::Form&> body) {
    const float spacing = gui::GridOptions{}.spacing.x;
    aligned_form(ui, id, label_width, ui.available_width() - label_width - spacing, body);
}

void aligned_form(gui::Ui& ui, gui::Id id, float label_width, float field_width, gui::BodyOf<gui::Form&> body) {
    ui.grid(id, {.min_column_width = label_width}, [&] {
        ui.style().field_width = field_width;
        gui::Form form(ui);
        body(form);
    });
}

gui::Response own_taps_field(gui::Ui& ui, std::size_t& own_taps, std::size_t chain_taps) {
    std::size_t shown = dsp::own_tap_count(own_taps, chain_taps);
    const gui::Response response = gui::numeric_field(ui, shown, within(app::own_taps_range(chain_taps)));
    if (response.changed)
        own_taps = app::stored_own_taps(shown, chain_taps);
    return response;
}

gui::Response causality_slider(gui::Ui& ui, double& causality) {
    gui::Response response;
    ui.container({.width = ui.style().field_width}, [&] {
        response = gui::numeric_field(
            ui, causality, within(app::causality_range, {.decimals = 2, .slider_step = 0.01, .width = gui::unbounded}));
    });
    return response;
}

project::Change final_window_beta_field(gui::Form& form, project::Project& project, app::FilterSubject subject) {
    double beta = app::filter_chain(project, subject).final_window_beta;
    const gui::Response field =
        form.number(final_window_label, beta, within(app::final_window_beta_range, {.decimals = 1, .speed = 0.1}));
    const project::Change changed =
        field.changed ? app::set_final_window_beta(project, subject, app::final_window_beta_range.clamp(beta))
                      : project::Change::None;
    Help{}(
        field, HelpTopic::FinalWindowBeta,
        tr("Kaiser β of a window that fades out the ends of the combined FIR filter (all its FIR filters together) when it is cut to its length: 1 around the peak, then a fade over the last fifth of each side. 0 (default): no window, the crossovers keep their slopes. Raise it only if the response leaks past the crossovers, and check that their slopes don't rise.",
           "β de Kaiser d'une fenêtre qui estompe les extrémités du filtre FIR combiné (tous ses filtres FIR réunis) quand il est coupé à sa longueur\u00a0: 1 autour du pic, puis un fondu sur le dernier cinquième de chaque côté. 0 (par défaut)\u00a0: pas de fenêtre, les filtres de coupure gardent leurs pentes. Ne l'augmentez que si la réponse déborde au-delà des coupures, et vérifiez que leurs pentes ne remontent pas."));
    return changed;
}

gui::Response resolution_choice(gui::Ui& ui, std::size_t& index) {
    const std::size_t before = index;
    const std::string_view shown = resolutions[std::min(index, resolutions.size() - 1)];
    gui::Response response = gui::combo_box(ui, "resolution", app::french_choice_label(shown), [&] {
        for (std::size_t i = 0; i < resolutions.size(); ++i)
            gui::selectable_value(ui, index, i, app::french_choice_label(resolutions[i]));
    });
    response.edits_value = true;
    response.changed = index != before;
    return response;
}

bool reference_combo(gui::Ui& ui, app::ReferenceResponse& reference, Help help, HelpTopic topic) {
    return help(picking_choice(ui, "reference", reference, references), topic, reference_explanation(help.system));
}

bool configure_target_button(gui::Ui& ui, Help help, HelpTopic topic) {
    return help(gui::button(ui, tr("Configure", "Configurer"), {.min_size = {ui.style().field_width, 0}}), topic,
                tr("Configure target curve", "Configurer la courbe cible"));
}

gui::Response row_button(gui::Ui& ui, std::string_view glyph, bool selected) {
    gui::ButtonOptions options = row_button_options();
    options.selected = selected;
    return gui::button(ui, glyph, options);
}

gui::Response remove_button(gui::Ui& ui, bool enabled) {
    const gui::Color red = ui.themed_text_style().error;
    gui::ButtonOptions options = row_button_options();
    options.enabled = enabled;
    options.idle = {red.faded(0.18f), {}, red};
    options.hovered = options.pressed = {red.faded(0.3f), red, red};
    return gui::button(ui, "❌", options);
}

} // namespace korvel::ui
