#include "ui/splice/splice_frame.h"

#include "acoustics/splice/splice_solves.h"
#include "base/format.h"
#include "base/language.h"
#include "base/overloaded.h"
#include "gui/gui.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/splice/splice_widgets.h"

#include <array>
#include <cctype>

namespace korvel::ui {
namespace {

using project::NearFieldElementKind;
using project::SpliceWizardStep;

constexpr std::array all_steps{SpliceWizardStep::ElementCapture,
                               SpliceWizardStep::Geometry,
                               SpliceWizardStep::Positioning,
                               SpliceWizardStep::LevelMatching,
                               SpliceWizardStep::FarFieldWindowAndPredictedLevel,
                               SpliceWizardStep::TransitionBlend,
                               SpliceWizardStep::Done};

constexpr std::string_view solve_anchor = "nearfield-splicing#boundary-elements-or-edge-model";

/// A step's label split at its first ". " into its number and its title.
struct StepLabel {
    std::string number;
    std::string title;
};

StepLabel split_label(const std::string& label) {
    const std::size_t dot = label.find(". ");
    if (dot == std::string::npos)
        return {{}, label};
    const std::string number = label.substr(0, dot);
    if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
        return {{}, label};
    return {number, label.substr(dot + 2)};
}

void header(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    const gui::ThemePalette& theme = ui.themed_text_style();
    ui.row([&] {
        ui.label(tr("Near-field / far-field splicing", "Raccordement champ proche / champ lointain"),
                 {.size = 17, .color = theme.accent, .bold = true});
        ui.gap(10);
        gui::status_chip(ui, driver_display_label(step.context.project, step.driver_index),
                         gui::curve_colour(step.driver_index));
    });
    ui.label(tr("Synthesize an anechoic response from near-field element captures + this driver's far-field polar "
                "measurements (Don Keele method).",
                "Synthétiser une réponse anéchoïque à partir des captures en champ proche des éléments + des mesures "
                "polaires en champ lointain de ce haut-parleur (méthode de Don Keele)."),
             {.size = gui::metrics::small_text, .color = theme.text_muted});
    ui.space(8);
}

constexpr float circle_offset = 14;
constexpr float title_offset = 14;

/// One button of the step bar.
gui::Response step_button(gui::Ui& ui, const StepLabel& label, bool current, bool show_title) {
    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::TextStyle title_style{.color = current ? theme.accent : theme.text};
    const gui::Vec2 title_size = ui.text_size(label.title, title_style);
    const float width = show_title ? title_size.x + 36 : 28;
    const float height = std::max(title_size.y + 6, 22.0f);
    const gui::Response response = ui.allocate({width, height}, gui::Sense::Click, "splice_step");
    const gui::Painter painter = ui.painter();
    if (current)
        painter.fill(response.rect, theme.accent.faded(0.16f), 5);
    else if (response.hovered && response.enabled)
        painter.fill(response.rect, theme.hovered.weak_fill, 5);
    const gui::Vec2 centre{response.rect.left() + circle_offset, response.rect.center().y};
    if (current)
        painter.circle(centre, 8, theme.accent);
    else
        painter.circle(centre, 7.5f, gui::transparent, {1, theme.text_muted});
    painter.text(centre, gui::anchor::center, label.number,
                 {.size = 11, .color = current ? theme.on_accent : theme.text, .bold = current});
    if (show_title)
        painter.text({centre.x + title_offset, centre.y}, gui::anchor::left, label.title, title_style);
    ui.describe(response, {.role = gui::Role::Button, .label = label.title, .selected = current});
    return response;
}

void step_bar(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    project::SpliceProject& splice = step.splice;
    std::array<StepLabel, all_steps.size()> labels;
    float fit_width = 12;
    for (std::size_t i = 0; i < all_steps.size(); ++i) {
        labels[i] = split_label(project::wizard_step_label(all_steps[i]));
        fit_width += ui.text_size(labels[i].title).x + 38;
    }
    const bool level_available = level_step_available(splice);
    const gui::Frame strip{.fill = ui.themed_text_style().panel_fill,
                           .stroke = {1, ui.themed_text_style().border},
                           .radius = 2,
                           .margin = gui::Margin::all(6)};
    ui.container({.fill_width = true, .frame = strip}, [&] {
        const bool fits = ui.available_width() >= fit_width;
        ui.row([&] {
            for (std::size_t i = 0; i < all_steps.size(); ++i) {
                const SpliceWizardStep which = all_steps[i];
                const bool current = splice.wizard_step == which;
                const bool level_step = which == SpliceWizardStep::LevelMatching;
                if (i > 0)
                    ui.gap(2);
                ui.enabled_if(!level_step || level_available, [&] {
                    const gui::Response button = step_button(ui, labels[i], current, fits || current);
                    if (level_step && !level_available)
                        button.disabled_tooltip(
                            tr("Nothing to do here yet: no vent or passive-radiator element to level-match against "
                               "the driver, and only one element captured so far - nothing to sync.",
                               "Rien à faire ici pour l'instant\u00a0: aucun évent ni radiateur passif dont ajuster "
                               "le niveau par rapport au haut-parleur, et un seul élément capturé - rien à "
                               "synchroniser."),
                            "nearfield-splicing#step-4-level-matching-sync");
                    else
                        button.tooltip(project::wizard_step_title(which));
                    if (button.clicked)
                        splice.wizard_step = which;
                });
            }
        });
    });
    ui.space(8);
}

/// The line that says how the elements radiate: by the solved enclosure, by the edge model, or not yet.
void solve_status_line(SpliceStep& step) {
    const project::SpliceProject& splice = step.splice;
    gui::Ui& ui = step.ui;
    const acoustics::EnclosureSolveStatus status =
        acoustics::splice_solve_status(splice, *splice.geometry, false, false);
    const auto edge_model = [&](std::string reason) {
        ui.row([&] {
            status_label(ui, gui::StatusKind::Warning, tr("Edge model", "Modèle d'arêtes"));
            gui::help_marker(ui,
                             trf("This enclosure is not solved by boundary elements: the edge model radiates its "
                                 "elements. {}",
                                 "Cette enceinte n'est pas calculée par éléments de frontière\u00a0: le modèle "
                                 "d'arêtes fait rayonner ses éléments. {}",
                                 reason),
                             solve_anchor);
        });
    };
    std::visit(
        Overloaded{
            [&](const acoustics::SolveOff&) {},
            [&](const acoustics::Solving& solving) {
                const double total = solving.total == 0 ? 1.0 : static_cast<double>(solving.total);
                ui.row([&] {
                    gui::themed_progress_bar(
                        ui, static_cast<double>(solving.done) / total,
                        {.text = tr("Boundary elements: solving…", "Éléments de frontière\u00a0: calcul en cours…"),
                         .width = 260});
                    gui::help_marker(
                        ui,
                        tr("The enclosure is being solved by boundary elements, once. Every curve that depends on how "
                           "its elements radiate (their transfer functions, the predicted response, the level and "
                           "phase matches) appears when it is done, and the splice can be applied then. Settings > "
                           "General switches to the edge model.",
                           "L'enceinte est calculée par éléments de frontière, une seule fois. Chaque courbe qui "
                           "dépend du rayonnement de ses éléments (leurs fonctions de transfert, la réponse prédite, "
                           "les ajustements de niveau et de phase) apparaît quand le calcul est fini, et le "
                           "raccordement peut alors être appliqué. Réglages > Général permet de passer au modèle "
                           "d'arêtes."),
                        solve_anchor);
                });
                ui.request_repaint(0.1);
            },
            [&](const acoustics::Solved& solved) {
                ui.row([&] {
                    status_label(ui, gui::StatusKind::Success, tr("Boundary elements", "Éléments de frontière"));
                    const acoustics::EnclosureTransfer& transfer = *solved.transfer;
                    gui::help_marker(
                        ui,
                        trf("Each element is radiated from the enclosure solved by boundary elements, up to 1000 Hz, "
                            "the edge model above: {} triangles, solved in {:.1} s on {}. Settings > General switches "
                            "back to the edge model.",
                            "Chaque élément rayonne depuis l'enceinte calculée par éléments de frontière, jusqu'à "
                            "1000 Hz, le modèle d'arêtes au-dessus\u00a0: {} triangles, calculés en {:.1} s sur {}. "
                            "Réglages > Général permet de revenir au modèle d'arêtes.",
                            transfer.triangles_solved, transfer.solve_time_s,
                            transfer.on_gpu ? tr("the GPU", "la puce graphique") : tr("the CPU", "le processeur")),
                        solve_anchor);
                });
            },
            [&](const acoustics::EdgeModel& edge) {
                std::visit(Overloaded{
                               [&](const acoustics::NoElement&) {},
                               [&](const acoustics::NotABox&) {
                                   edge_model(tr("A sphere has its own model.", "Une sphère a son propre modèle."));
                               },
                               [&](const acoustics::Leaning&) {
                                   edge_model(tr("A leaning or tilted box is not solved.",
                                                 "Une enceinte inclinée ou à baffle incliné n'est pas calculée."));
                               },
                               [&](const acoustics::SidesAndTop&) {
                                   edge_model(tr("Elements on both the sides and the top or bottom are not solved.",
                                                 "Des éléments à la fois sur les côtés et sur le dessus ou le dessous "
                                                 "ne sont pas calculés."));
                               },
                               [&](const acoustics::Layout& failure) { edge_model(failure.text); },
                           },
                           edge.reason);
            },
        },
        status);
}

} // namespace

bool level_step_available(const project::SpliceProject& splice) {
    return splice.elements.size() >= 2 || std::ranges::any_of(splice.elements, [](const auto& element) {
               return element.kind == NearFieldElementKind::Vent ||
                      element.kind == NearFieldElementKind::PassiveRadiator;
           });
}

SpliceStepBody splice_step_body(SpliceWizardStep step) {
    switch (step) {
    case SpliceWizardStep::ElementCapture: return draw_step_elements;
    case SpliceWizardStep::Geometry: return draw_step_geometry;
    case SpliceWizardStep::Positioning: return draw_step_positioning;
    case SpliceWizardStep::LevelMatching: return draw_step_levels;
    case SpliceWizardStep::FarFieldWindowAndPredictedLevel: return draw_step_far_field;
    case SpliceWizardStep::TransitionBlend: return draw_step_blend;
    case SpliceWizardStep::Done: return draw_step_finish;
    }
    return draw_step_elements;
}

bool show_splice_wizard(SpliceStep& step) {
    project::SpliceProject& splice = step.splice;
    header(step);
    if (splice.wizard_step == SpliceWizardStep::LevelMatching && !level_step_available(splice))
        splice.wizard_step = SpliceWizardStep::ElementCapture;
    step_bar(step);
    if (step.context.settings.nearfield_boundary_elements && splice.geometry) {
        // The line keeps its room whether it shows the solve's bar, its outcome or nothing, so that no control under
        // it moves while the user reaches for it.
        const gui::Rect line = step.ui.allocate({step.ui.available_width(), gui::metrics::control_height});
        step.ui.place(line, {}, [&] { solve_status_line(step); });
    }
    hand_over_step_finish(step);
    bool changed = false;
    gui::themed_scroll_body(step.ui, [&] { changed = splice_step_body(splice.wizard_step)(step); });
    return changed;
}

} // namespace korvel::ui
