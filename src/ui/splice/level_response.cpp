#include "ui/splice/level_response.h"

#include "acoustics/splice/near_field_coupling.h"
#include "acoustics/splice/splice_keys.h"
#include "app/splice/level_matching.h"
#include "base/language.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/splice/curve_points.h"
#include "ui/splice/splice_widgets.h"

#include <algorithm>
#include <cmath>

namespace korvel::ui {
namespace {

constexpr std::string_view separation_anchor = "nearfield-splicing#captures-separated-from-each-other";
constexpr float key_width = 28;
constexpr float dot_spacing = 5;
constexpr float dot_radius = 1.1f;

/// A curve cut where its uncertain flag changes; each piece starts with the last point of the one before.
struct Segment {
    std::vector<gui::PlotPoint> points;
    bool uncertain = false;
    gui::PlotCurveRef curve; ///< The points, once the segment is complete.
};

struct ShownCurve {
    std::string name;
    std::vector<Segment> segments;
};

ShownCurve shown_curve(const acoustics::NearFieldCurve& curve, std::string name) {
    ShownCurve shown{.name = std::move(name), .segments = {}};
    std::optional<gui::PlotPoint> last;
    for (std::size_t i = 0; i < curve.magnitude.size(); ++i) {
        const dsp::CurvePoint& point = curve.magnitude[i];
        if (!(point.freq_hz >= 1.0))
            continue;
        const bool uncertain = i < curve.changed.size() && curve.changed[i];
        if (shown.segments.empty() || shown.segments.back().uncertain != uncertain) {
            shown.segments.push_back({.points = {}, .uncertain = uncertain});
            if (last)
                shown.segments.back().points.push_back(*last);
        }
        const gui::PlotPoint plotted{std::log10(point.freq_hz), 20.0 * std::log10(std::max(point.value, 1e-12))};
        shown.segments.back().points.push_back(plotted);
        last = plotted;
    }
    for (Segment& segment : shown.segments)
        segment.curve = plot_curve(std::move(segment.points));
    return shown;
}

/// The curves of the plot, made again only when the level step's curves or the grouping change.
struct ResponseCurves {
    std::optional<std::uint64_t> key;
    std::vector<ShownCurve> curves;
    gui::PlotCurveRef predicted;
    bool any_uncertain = false;
};

void fill_curves(ResponseCurves& out, app::SpliceCache& cache, const project::SpliceProject& splice, bool grouped) {
    out.curves.clear();
    if (grouped) {
        const app::GroupCurves& groups = cache.group_curves(splice);
        if (groups.drivers)
            out.curves.push_back(shown_curve(*groups.drivers, tr("Drivers", "HP")));
        if (const auto group = app::non_driver_group(splice); groups.ports && group)
            out.curves.push_back(shown_curve(*groups.ports, app::non_driver_curve_name(*group)));
    } else {
        // The curves keep the labels they were made with; the elements' are shown in the current language.
        for (const acoustics::NearFieldCurve& curve : cache.element_curves(splice)) {
            const auto element = std::ranges::find(splice.elements, curve.label, &project::NearFieldElement::label);
            out.curves.push_back(shown_curve(
                curve, element == splice.elements.end() ? curve.label : project::shown_element_label(*element)));
        }
    }
    out.predicted = plot_curve(magnitude_db_points(cache.prediction(splice)));
    out.any_uncertain = std::ranges::any_of(
        out.curves, [](const ShownCurve& curve) { return std::ranges::any_of(curve.segments, &Segment::uncertain); });
}

void show_uncertain_curve_key(gui::Ui& ui) {
    ui.row([&] {
        const float height = ui.text_size("M").y;
        const gui::Rect area = ui.allocate({key_width, height});
        const gui::Color colour = ui.themed_text_style().text;
        const float y = (area.min.y + area.max.y) / 2;
        for (float x = area.min.x + 2; x <= area.max.x - 2; x += dot_spacing)
            ui.painter().circle({x, y}, dot_radius, colour);
        ui.label(
            tr("Mostly the other elements' sound: uncertain", "Surtout le son des autres éléments\u00a0: incertain"));
        gui::help_marker(
            ui,
            tr("Where an element's own sound is 6 dB or more under what its microphone heard of the other elements "
               "(averaged over a sixth of an octave), its separated curve is what remains of a large subtraction: the "
               "model's error and the room's reflections weigh there as much as the element itself. It can show dips "
               "that mean little, and it weighs little in the predicted response. Typical of a vent or passive "
               "radiator well above its tuning.",
               "Là où le son propre d'un élément est 6 dB ou plus sous ce que son micro a entendu des autres éléments "
               "(en moyenne sur un sixième d'octave), sa courbe séparée est le reste d'une grosse soustraction\u00a0: "
               "l'erreur du modèle et les réflexions de la pièce y pèsent autant que l'élément lui-même. Elle peut y "
               "montrer des creux sans signification, et elle pèse peu dans la réponse prédite. Typique d'un évent ou "
               "d'un radiateur passif bien au-dessus de son accord."),
            separation_anchor);
    });
}

void warning_lines(gui::Ui& ui, const project::SpliceProject& splice) {
    const std::vector<std::string> not_predicted = app::elements_not_in_prediction(splice);
    if (!not_predicted.empty())
        status_label(ui, gui::StatusKind::Warning,
                     trf("Not in Predicted (needs a position and a capture): {}",
                         "Absent de la prédiction (nécessite une position et une capture)\u00a0: {}",
                         app::joined_labels(not_predicted)));
    const auto captured =
        std::ranges::count_if(splice.elements, [](const auto& e) { return !e.working_capture.empty(); });
    if (captured < 2)
        return;
    const std::vector<std::string> left = acoustics::elements_left_out_of_separation(splice, splice.geometry);
    if (!left.empty())
        status_label(ui, gui::StatusKind::Warning,
                     trf("Left as captured: {}", "Non séparés\u00a0: {}", app::joined_labels(left)))
            .on_hover_help(tr("Not placed on the enclosure, without an Sd, or captured at another sample rate. With "
                              "fewer than two elements to separate, none is.",
                              "Non placé sur l'enceinte, sans Sd, ou capturé à une autre fréquence d'échantillonnage. "
                              "S'il y a moins de deux éléments à séparer, aucun ne l'est."),
                           separation_anchor);
}

} // namespace

void show_response_section(SpliceStep& step, bool has_group) {
    gui::Ui& ui = step.ui;
    app::SpliceWindowState& state = step.state();
    const project::SpliceProject& splice = step.splice;
    heading_help_row(
        ui, tr("Response", "Réponse"),
        tr("Each element's own near-field magnitude (Sd/distance-corrected and gained, no diffraction) alongside the "
           "full predicted on-axis response - every positioned, captured element delayed by its geometry, shaped by "
           "its directivity and baffle diffraction, then summed as complex responses (raw phase, no minimum-phase "
           "step) so the driver / vent phase relationship is preserved. Compare individual curves over the matching "
           "band; check Predicted for a smooth transition (no artificial notch) around the box tuning frequency.\n\n"
           "Each capture is first separated from the others: a near-field microphone also hears the other elements "
           "(the cone's hears the vent around the box tuning, the vent's hears the cone). Solved together, frequency "
           "by frequency, from each element's position, Sd and outline on the enclosure, each capture keeps only its "
           "own element's sound - checked against boundary-element solutions of 13 boxes: up to 200 Hz, the "
           "elements' relative levels come within 1 dB and 10°, where the captures alone were up to 22 dB off. Needs "
           "the captures through the same input chain and in time with each other.",
           "Le niveau propre en champ proche de chaque élément (corrigé du Sd et de la distance, avec son gain, sans "
           "diffraction) à côté de la réponse prédite complète dans l'axe - chaque élément positionné et capturé, "
           "retardé selon la géométrie, façonné par sa directivité et la diffraction du baffle, puis sommé en "
           "réponses complexes (phase brute, sans passage en phase minimale) pour garder la relation de phase entre "
           "haut-parleur et évent. Comparez les courbes sur la bande d'ajustement\u00a0; vérifiez que la prédiction "
           "passe sans creux artificiel autour de la fréquence d'accord.\n\n"
           "Chaque capture est d'abord séparée des autres\u00a0: un micro en champ proche entend aussi les autres "
           "éléments (celui du cône entend l'évent autour de l'accord, celui de l'évent entend le cône). Résolues "
           "ensemble, fréquence par fréquence, d'après la position, le Sd et la forme de chaque élément sur "
           "l'enceinte, les captures ne gardent chacune que le son de leur élément - vérifié sur les solutions par "
           "éléments de frontière de 13 enceintes\u00a0: jusqu'à 200 Hz, les niveaux relatifs des éléments tombent "
           "à 1 dB et 10° près, là où les captures seules s'écartaient jusqu'à 22 dB. Les captures doivent passer "
           "par la même chaîne d'entrée et être synchrones."));
    warning_lines(ui, splice);
    ui.row([&] {
        ui.label(tr("Group by category:", "Grouper par catégorie\u00a0:"));
        gui::toggle_switch(ui, state.group_by_category)
            .on_hover_help(tr("Sum drivers into one curve and vents/passive radiators into another, instead of one "
                              "curve per element - fewer curves, showing the relative level of the whole driver group "
                              "vs the whole passive-element group.",
                              "Sommer les haut-parleurs en une courbe et les évents/radiateurs passifs en une autre, "
                              "au lieu d'une courbe par élément - moins de courbes, pour montrer le niveau relatif de "
                              "l'ensemble des haut-parleurs par rapport à l'ensemble des éléments passifs."),
                           "nearfield-splicing#response");
    });

    ResponseCurves& curves = ui.memory<ResponseCurves>("nf_response_curves");
    // The curves keep their labels until another input changes, as the cache does.
    const std::uint64_t key = points_key(
        {acoustics::splice_levels_key(splice), acoustics::splice_model_key(splice), state.group_by_category ? 1u : 0u});
    if (curves.key != key) {
        fill_curves(curves, state.cache, splice, state.group_by_category);
        curves.key = key;
    }
    if (curves.curves.empty() && curves.predicted->size() == 0) {
        small_text_label(ui, tr("Capture at least one element to see its response.",
                                "Capturez au moins un élément pour voir sa réponse."));
        return;
    }
    gui::Plot plot(ui, "nf_response_plot",
                   {.height = 320,
                    .x = frequency_plot_axis(),
                    .y = gui::value_axis("Magnitude [dB]"),
                    .legend = gui::Legend{},
                    .readout = format_frequency_readout});
    if (has_group)
        plot.band({std::log10(std::max(splice.level_match_low_hz, 1.0)),
                   std::log10(std::max(splice.level_match_high_hz, 1.0))},
                  {.name = tr("Matching band", "Bande d'ajustement"), .fill = gui::Color::rgba(100, 160, 220, 40)});
    for (std::size_t i = 0; i < curves.curves.size(); ++i) {
        const ShownCurve& curve = curves.curves[i];
        for (const Segment& segment : curve.segments)
            plot.line(segment.curve, {.name = curve.name,
                                      .color = gui::curve_colour(i),
                                      .width = 1.5f,
                                      .style = segment.uncertain ? gui::dotted(5) : gui::LineStyle{}});
    }
    if (curves.predicted->size() > 0)
        plot.line(curves.predicted, {.name = tr("Predicted on-axis", "Prédite dans l'axe"),
                                     .color = gui::curve_colour(curves.curves.size()),
                                     .style = gui::dashed(8)});
    plot.show();
    if (curves.any_uncertain)
        show_uncertain_curve_key(ui);
}

} // namespace korvel::ui
