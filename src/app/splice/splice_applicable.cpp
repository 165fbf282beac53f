#include "app/splice/splice_applicable.h"

#include "acoustics/geometry/enclosure_frame.h"
#include "acoustics/splice/matching.h"
#include "app/geometry/geometry_edits.h"
#include "app/splice/far_field_level.h"
#include "app/splice/splice_edits.h"
#include "base/format.h"
#include "base/language.h"
#include "dsp/signal/noise_floor.h"
#include "dsp/signal/time_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace korvel::app {
namespace {

using project::NearFieldElement;

/// The opening of an element on its face, in millimetres: a disc of its area, or its slot.
struct Outline {
    double u_mm = 0.0;
    double v_mm = 0.0;
    std::optional<double> radius_mm; ///< A round opening's.
    double half_width_mm = 0.0;      ///< A slot's, along U.
    double half_height_mm = 0.0;     ///< A slot's, along V.
};

Outline outline_at(const NearFieldElement& element, double u_mm, double v_mm) {
    Outline outline{.u_mm = u_mm, .v_mm = v_mm};
    if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening)) {
        outline.half_width_mm = slot->width_mm / 2.0;
        outline.half_height_mm = slot->height_mm / 2.0;
    } else {
        outline.radius_mm = std::sqrt(element.sd_cm2 * 100.0 / std::numbers::pi);
    }
    return outline;
}

/// Whether a disc and a slot share some of the face: the slot's point nearest the disc's centre lies inside it.
bool disc_meets_slot(const Outline& disc, const Outline& slot) {
    const double du = std::max(std::abs(disc.u_mm - slot.u_mm) - slot.half_width_mm, 0.0);
    const double dv = std::max(std::abs(disc.v_mm - slot.v_mm) - slot.half_height_mm, 0.0);
    return std::hypot(du, dv) < *disc.radius_mm;
}

/// Whether two openings of one face share some of it; openings that only touch do not.
bool outlines_overlap(const Outline& a, const Outline& b) {
    if (a.radius_mm && b.radius_mm)
        return std::hypot(a.u_mm - b.u_mm, a.v_mm - b.v_mm) < *a.radius_mm + *b.radius_mm;
    if (a.radius_mm)
        return disc_meets_slot(a, b);
    if (b.radius_mm)
        return disc_meets_slot(b, a);
    return std::abs(a.u_mm - b.u_mm) < a.half_width_mm + b.half_width_mm &&
           std::abs(a.v_mm - b.v_mm) < a.half_height_mm + b.half_height_mm;
}

/// Whether two placed elements cover some of the same surface: on one face of a box, by their outlines; on a sphere,
/// by the distance of their centres against the radii of their areas.
bool elements_overlap(const NearFieldElement& a, const NearFieldElement& b, const project::EnclosureGeometry& shape) {
    const auto* face_a = std::get_if<project::OnFace>(&*a.position);
    const auto* face_b = std::get_if<project::OnFace>(&*b.position);
    if (face_a && face_b)
        return face_a->face == face_b->face &&
               outlines_overlap(outline_at(a, face_a->u_mm, face_a->v_mm), outline_at(b, face_b->u_mm, face_b->v_mm));
    const std::optional<acoustics::Vec3> point_a = acoustics::element_point_on_enclosure(*a.position, shape);
    const std::optional<acoustics::Vec3> point_b = acoustics::element_point_on_enclosure(*b.position, shape);
    if (!point_a || !point_b)
        return false;
    const double radius_a = std::sqrt(a.sd_cm2 * 100.0 / std::numbers::pi);
    const double radius_b = std::sqrt(b.sd_cm2 * 100.0 / std::numbers::pi);
    return mesh::length(*point_a - *point_b) < radius_a + radius_b;
}

/// Why an element has nothing to read: no capture, or a silent one.
Status check_element_capture(const NearFieldElement& element, SpliceEditor editor) {
    const std::string label = project::shown_element_label(element);
    if ((element.raw_ir.empty() || element.sample_rate == 0) && editor == SpliceEditor::Assistant)
        return fail(trf("Not applied: {} is not measured yet: import its near-field file (its element's file), or "
                        "have the user measure it in the splicing wizard.",
                        "Non appliqué\u00a0: {} n'est pas encore mesuré\u00a0: importez son fichier en champ proche "
                        "(le file de son élément), ou faites-le mesurer par l'utilisateur dans l'assistant de "
                        "raccordement.",
                        label));
    if (element.raw_ir.empty() || element.sample_rate == 0)
        return fail(trf("Not applied: {} is not measured yet: measure or import its capture (step 1).",
                        "Non appliqué\u00a0: {} n'est pas encore mesuré\u00a0: mesurez ou importez sa capture "
                        "(étape 1).",
                        label));
    if (const auto silent = silence_of(element.raw_ir, element.sample_rate))
        return fail(trf("Not applied: the capture of {} holds no signal (its spectrum peaks at {:.1} dB). Measure "
                        "or import it again.",
                        "Non appliqué\u00a0: la capture de {} ne contient aucun signal (son spectre culmine à "
                        "{:.1} dB). Mesurez-la ou importez-la à nouveau.",
                        label, silent->level_db));
    return {};
}

/// Why the elements cannot be joined to the far field: one is captured at another rate than the driver's measurements.
Status check_element_rates(const project::SpliceProject& splice, const project::Driver& driver, SpliceEditor editor) {
    if (driver.init_fs == 0)
        return {};
    const std::optional<std::size_t> rate = mismatched_element_rate(splice, static_cast<double>(driver.init_fs));
    if (!rate)
        return {};
    if (editor == SpliceEditor::Assistant)
        return fail(
            trf("An element is at {} Hz, the far-field measurements at {} Hz: the splice needs one sample rate. "
                "Import the elements again at {} Hz.",
                "Un élément est à {} Hz, les mesures en champ lointain à {} Hz\u00a0: le raccordement "
                "nécessite une seule fréquence d'échantillonnage. Importez à nouveau les éléments à {} Hz.",
                *rate, driver.init_fs, driver.init_fs));
    return fail(trf("Not applied: an element is at {} Hz, the far-field measurements at {} Hz: the splice needs one "
                    "sample rate. Measure or import the elements again at {} Hz (step 1).",
                    "Non appliqué\u00a0: un élément est à {} Hz, les mesures en champ lointain à {} Hz\u00a0: le "
                    "raccordement nécessite une seule fréquence d'échantillonnage. Mesurez ou importez à nouveau les "
                    "éléments à {} Hz (étape 1).",
                    *rate, driver.init_fs, driver.init_fs));
}

/// Why a splice without elements has nothing to do: no prediction to blend, and no spliced response to take back.
Status check_something_to_do(const project::Driver& driver, SpliceEditor editor) {
    if (std::ranges::any_of(driver.measurements,
                            [](const auto& measurement) { return !measurement.spliced_ir.empty(); }))
        return {};
    if (editor == SpliceEditor::Assistant)
        return fail(tr("Nothing was spliced: no element prediction or far-field window to blend (capture or import the "
                       "elements, and set the far-field window).",
                       "Rien n'a été raccordé\u00a0: aucune prédiction d'élément ni fenêtre en champ lointain à "
                       "mélanger (capturez ou importez les éléments, et réglez la fenêtre en champ lointain)."));
    return fail(tr("Not applied: the splice has no element to predict the low end from, and no measurement holds a "
                   "spliced response to take back: add its elements (step 1).",
                   "Non appliqué\u00a0: le raccordement n'a aucun élément d'où prédire le bas du spectre, et aucune "
                   "mesure ne contient de réponse raccordée à reprendre\u00a0: ajoutez ses éléments (étape 1)."));
}

/// Whether the element's window, applied to its capture as the element's window is (fades included), lets anything of
/// its response through.
bool window_passes_response(const NearFieldElement& element) {
    const dsp::SignalView capture = element.raw_ir.span();
    return dsp::window_lets_response_through(capture, dsp::apply_time_window(capture, false, element.window_start_ms,
                                                                             element.window_stop_ms,
                                                                             static_cast<double>(element.sample_rate)));
}

/// Why an element's window gives the splice nothing to read.
Status check_element_window(const NearFieldElement& element, SpliceEditor editor) {
    if (window_passes_response(element))
        return {};
    if (editor == SpliceEditor::Assistant)
        return fail(trf("Not applied: the window of {} lets nothing of its response through, only noise or silence: "
                        "set its window_start_ms and window_stop_ms over the pulse in its capture.",
                        "Non appliqué\u00a0: la fenêtre de {} ne laisse rien passer de sa réponse, seulement du bruit "
                        "ou du silence\u00a0: réglez ses window_start_ms et window_stop_ms sur l'impulsion de sa "
                        "capture.",
                        project::shown_element_label(element)));
    return fail(trf("Not applied: the window of {} lets nothing of its response through, only noise or silence: open "
                    "it over the pulse in its capture window (step 1).",
                    "Non appliqué\u00a0: la fenêtre de {} ne laisse rien passer de sa réponse, seulement du bruit ou "
                    "du silence\u00a0: ouvrez-la sur l'impulsion dans la fenêtre de sa capture (étape 1).",
                    project::shown_element_label(element)));
}

/// Why an element's capture cannot be read as its flow: no microphone distance or no area.
Status check_element_sizes(const NearFieldElement& element, SpliceEditor editor) {
    const auto missing = missing_sizes_text(element, project::shown_element_label(element), editor);
    if (!missing)
        return {};
    if (editor == SpliceEditor::Assistant)
        return fail(trf("Not applied: {}.", "Non appliqué\u00a0: {}.", *missing));
    return fail(trf("Not applied: {} (step 1).", "Non appliqué\u00a0: {} (étape 1).", *missing));
}

/// Why the elements do not stand where they radiate from: one not placed, or two on the same spot.
Status check_element_places(const project::SpliceProject& splice, SpliceEditor editor) {
    const auto& elements = splice.elements;
    for (const NearFieldElement& element : elements)
        if (!element.position && editor == SpliceEditor::Assistant)
            return fail(trf("Not applied: {} is not placed on the enclosure: place its radiator with "
                            "set_driver_geometry.",
                            "Non appliqué\u00a0: {} n'est pas placé sur l'enceinte\u00a0: placez son radiateur avec "
                            "set_driver_geometry.",
                            project::shown_element_label(element)));
        else if (!element.position)
            return fail(trf("Not applied: {} is not placed on the enclosure: place it (step 3).",
                            "Non appliqué\u00a0: {} n'est pas placé sur l'enceinte\u00a0: placez-le (étape 3).",
                            project::shown_element_label(element)));
    for (std::size_t i = 0; i < elements.size(); ++i)
        for (std::size_t j = i + 1; j < elements.size(); ++j)
            if (elements_overlap(elements[i], elements[j], *splice.geometry) && editor == SpliceEditor::Assistant)
                return fail(trf("Not applied: {} and {} overlap on the enclosure: place each radiator where it is "
                                "with set_driver_geometry.",
                                "Non appliqué\u00a0: {} et {} se chevauchent sur l'enceinte\u00a0: placez chaque "
                                "radiateur là où il est avec set_driver_geometry.",
                                project::shown_element_label(elements[i]), project::shown_element_label(elements[j])));
            else if (elements_overlap(elements[i], elements[j], *splice.geometry))
                return fail(trf("Not applied: {} and {} overlap on the enclosure: place each where it is (step 3).",
                                "Non appliqué\u00a0: {} et {} se chevauchent sur l'enceinte\u00a0: placez chacun "
                                "là où il est (étape 3).",
                                project::shown_element_label(elements[i]), project::shown_element_label(elements[j])));
    return {};
}

/// Why the far field gives the splice nothing to read above the transition: its window lets only noise through.
Status check_far_field_window(const project::SpliceProject& splice, const project::Driver& driver,
                              SpliceEditor editor) {
    const std::optional<OnAxisCapture> capture = on_axis_capture(driver);
    if (!capture || acoustics::far_field_window_reads_response(splice, capture->samples, capture->fs))
        return {};
    if (editor == SpliceEditor::Assistant)
        return fail(tr("Not applied: the far-field window lets nothing of the on-axis response through, only noise or "
                       "silence: set far_field_window_start_ms and far_field_window_stop_ms over the direct sound.",
                       "Non appliqué\u00a0: la fenêtre du champ lointain ne laisse rien passer de la réponse dans "
                       "l'axe, seulement du bruit ou du silence\u00a0: réglez far_field_window_start_ms et "
                       "far_field_window_stop_ms sur le son direct."));
    return fail(trf("Not applied: {}", "Non appliqué\u00a0: {}", far_field_window_over_noise_text()));
}

/// The readout's refusal in the assistant's terms: the keys it sets in place of the wizard's steps, and the unlocking,
/// which only the user can do, left to the wizard.
std::string no_valid_blend_range_for_assistant(bool limited_by_reflection) {
    if (limited_by_reflection)
        return tr("No valid blend range: the far-field measurement can't be gated short enough to keep the first room "
                  "reflection out AND still overlap the near-field validity band. Have the user measure the far-field "
                  "response again further from the floor / walls / ceiling (or outdoors / in a larger room), then give "
                  "the new mic-to-surface distance as far_field_boundary_mm - or have the user unlock the range in "
                  "Korvel's splicing wizard (Transition & blend step) to force a (rougher) splice anyway.",
                  "Aucune plage de raccord valide\u00a0: la mesure en champ lointain ne peut pas être fenêtrée assez "
                  "court pour exclure la première réflexion de la pièce TOUT EN recouvrant la bande de validité du "
                  "champ proche. Faites refaire à l'utilisateur la mesure en champ lointain plus loin du sol / des "
                  "murs / du plafond (ou en extérieur / dans une pièce plus grande), puis donnez la nouvelle distance "
                  "micro-surface en far_field_boundary_mm - ou faites déverrouiller la plage par l'utilisateur dans "
                  "l'assistant de raccordement de Korvel (étape Transition et raccord) pour forcer quand même un "
                  "raccord (plus approximatif).");
    return tr("No valid blend range: the far-field window is too short and/or the near-field validity ceiling too low "
              "for the two ranges to overlap. Lengthen the far-field window (far_field_window_stop_ms) or use "
              "elements with larger Sd - or have the user unlock the range in Korvel's splicing wizard (Transition & "
              "blend step) to force a (rougher) splice anyway.",
              "Aucune plage de raccord valide\u00a0: la fenêtre du champ lointain est trop courte et/ou le plafond de "
              "validité du champ proche trop bas pour que les deux plages se recouvrent. Allongez la fenêtre du champ "
              "lointain (far_field_window_stop_ms) ou utilisez des éléments de plus grand Sd - ou faites "
              "déverrouiller la plage par l'utilisateur dans l'assistant de raccordement de Korvel (étape Transition "
              "et raccord) pour forcer quand même un raccord (plus approximatif).");
}

/// Why no band can join the prediction to the far field: the two ranges do not overlap, and the range is not unlocked.
Status check_blend_range(const project::SpliceProject& splice, const project::Driver& driver, SpliceEditor editor) {
    if (splice.blend_range_unlocked)
        return {};
    const std::optional<OnAxisCapture> capture = on_axis_capture(driver);
    if (!capture)
        return {};
    const acoustics::BlendRangeLimits limits = acoustics::blend_range_limits(splice, capture->samples, capture->fs);
    if (wide_valid_blend_range(limits))
        return {};
    const bool by_reflection = limits.limited_by_reflection();
    return fail(trf("Not applied: {}", "Non appliqué\u00a0: {}",
                    editor == SpliceEditor::Assistant ? no_valid_blend_range_for_assistant(by_reflection)
                                                      : no_valid_blend_range_text(by_reflection)));
}

} // namespace

std::optional<std::string> missing_sizes_text(const NearFieldElement& element, std::string_view label,
                                              SpliceEditor editor) {
    const bool distance = element.mic_distance_mm > 0.0;
    const bool area = element.sd_cm2 > 0.0;
    if (distance && area)
        return std::nullopt;
    // The assistant sets the distance on the element, and the area on the driver's radiator that the element reads.
    if (editor == SpliceEditor::Assistant) {
        if (!distance && !area)
            return trf("{} has no microphone distance and no area (Sd) yet: give its mic_distance_mm, and its "
                       "radiator's sd_cm2 with set_driver_geometry",
                       "{} n'a pas encore de distance de micro ni de surface (Sd)\u00a0: indiquez son "
                       "mic_distance_mm, et le sd_cm2 de son radiateur avec set_driver_geometry",
                       label);
        if (!distance)
            return trf("{} has no microphone distance yet: give its mic_distance_mm",
                       "{} n'a pas encore de distance de micro\u00a0: indiquez son mic_distance_mm", label);
        return trf("{} has no area (Sd) yet: give its radiator's sd_cm2 with set_driver_geometry",
                   "{} n'a pas encore de surface (Sd)\u00a0: indiquez le sd_cm2 de son radiateur avec "
                   "set_driver_geometry",
                   label);
    }
    if (!distance && !area)
        return trf("{} has no microphone distance and no area (Sd) yet: give both on its card",
                   "{} n'a pas encore de distance de micro ni de surface (Sd)\u00a0: indiquez-les sur sa carte", label);
    if (!distance)
        return trf("{} has no microphone distance yet: give it on its card",
                   "{} n'a pas encore de distance de micro\u00a0: indiquez-la sur sa carte", label);
    return trf("{} has no area (Sd) yet: give it on its card",
               "{} n'a pas encore de surface (Sd)\u00a0: indiquez-la sur sa carte", label);
}

std::string no_valid_blend_range_text(bool limited_by_reflection) {
    if (limited_by_reflection)
        return tr("No valid blend range: the far-field measurement can't be gated short enough to keep the first room "
                  "reflection out AND still overlap the near-field validity band. Re-measure the far-field response "
                  "further from the floor / walls / ceiling (or outdoors / in a larger room) and update the "
                  "mic-to-surface distance in step 3 - or unlock the range on the Transition & blend step to force a "
                  "(rougher) splice anyway.",
                  "Aucune plage de raccord valide\u00a0: la mesure en champ lointain ne peut pas être fenêtrée assez "
                  "court pour exclure la première réflexion de la pièce TOUT EN recouvrant la bande de validité du "
                  "champ proche. Refaites la mesure en champ lointain plus loin du sol / des murs / du plafond (ou en "
                  "extérieur / dans une pièce plus grande) et mettez à jour la distance micro-surface à l'étape 3 - "
                  "ou déverrouillez la plage à l'étape Transition et raccord pour forcer quand même un raccord (plus "
                  "approximatif).");
    return tr("No valid blend range: the far-field window is too short and/or the near-field validity ceiling too low "
              "for the two ranges to overlap. Lengthen the far-field window (step 5) or use elements with larger Sd - "
              "or unlock the range on the Transition & blend step to force a (rougher) splice anyway.",
              "Aucune plage de raccord valide\u00a0: la fenêtre du champ lointain est trop courte et/ou le plafond de "
              "validité du champ proche trop bas pour que les deux plages se recouvrent. Allongez la fenêtre du champ "
              "lointain (étape 5) ou utilisez des éléments de plus grand Sd - ou déverrouillez la plage à l'étape "
              "Transition et raccord pour forcer quand même un raccord (plus approximatif).");
}

std::string far_field_window_over_noise_text() {
    return tr("the far-field window lets nothing of the on-axis response through, only noise or silence: open it over "
              "the direct sound (step 5).",
              "la fenêtre du champ lointain ne laisse rien passer de la réponse dans l'axe, seulement du bruit ou du "
              "silence\u00a0: ouvrez-la sur le son direct (étape 5).");
}

Status check_splice_applicable(const project::Project& project, std::size_t index, const project::SpliceProject& splice,
                               SpliceEditor editor) {
    const project::Driver& driver = project.speakers.at(index);
    if (splice.elements.empty())
        return check_something_to_do(driver, editor);
    if (!splice.geometry && editor == SpliceEditor::Assistant)
        return fail(tr("Not applied: the splice has no enclosure geometry: set the driver's enclosure first "
                       "(set_driver_geometry).",
                       "Non appliqué\u00a0: le raccordement n'a pas de géométrie d'enceinte\u00a0: définissez "
                       "d'abord l'enceinte du HP (set_driver_geometry)."));
    if (!splice.geometry)
        return fail(tr("Not applied: set the enclosure geometry first (step 2).",
                       "Non appliqué\u00a0: définissez d'abord la géométrie de l'enceinte (étape 2)."));
    if (Status rates = check_element_rates(splice, driver, editor); !rates)
        return rates;
    for (const auto check : {check_element_capture, check_element_window, check_element_sizes})
        for (const NearFieldElement& element : splice.elements)
            if (Status read = check(element, editor); !read)
                return read;
    if (Status placed = check_element_places(splice, editor); !placed)
        return placed;
    if (Status fits = check_radiators_on_their_faces(project, index, driver.radiators, driver.enclosure_id); !fits)
        return fail(trf("Not applied: {}", "Non appliqué\u00a0: {}", fits.error()));
    if (Status read = check_far_field_window(splice, driver, editor); !read)
        return read;
    return check_blend_range(splice, driver, editor);
}

} // namespace korvel::app
