#include "app/splice/spl_check.h"

#include "base/language.h"
#include "engine/rebuild/spl_level.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::app {
namespace {

std::unexpected<std::string> reason(std::string text) {
    return std::unexpected(std::move(text));
}

double full_scale_spl_db(const project::SplCalibration& spl, const std::optional<project::MicCalibration>& mic) {
    return engine::effective_full_scale_spl_db(spl, mic).value_or(spl.full_scale_spl_db);
}

} // namespace

std::expected<double, std::string> splice_spl_calibration_check(const project::SpliceProject& splice,
                                                                const FarFieldLevel& far_field) {
    if (!splice.spl_calibration)
        return reason(tr("The near-field captures have no SPL calibration (step 1).",
                         "Les captures en champ proche n'ont pas de calibration SPL (étape 1)."));
    if (!far_field.spl_calibration)
        return reason(tr("The driver has no SPL calibration: calibrate it in the IR Management window.",
                         "Le haut-parleur n'a pas de calibration SPL\u00a0: calibrez-le dans la fenêtre de gestion des "
                         "RI."));
    if (!far_field.captured_here)
        return reason(tr("The far-field measurement was imported: the SPL calibration does not apply to it.",
                         "La mesure en champ lointain a été importée\u00a0: la calibration SPL ne s'y applique pas."));
    if (!splice.far_field_ref || !(splice.far_field_ref->mic_distance_mm > 0.0))
        return reason(tr("Set the far-field microphone distance (step 3).",
                         "Renseignez la distance du micro en champ lointain (étape 3)."));

    std::vector<const project::NearFieldElement*> captured;
    for (const project::NearFieldElement& element : splice.elements)
        if (!element.raw_ir.empty())
            captured.push_back(&element);
    if (captured.empty())
        return reason(tr("No element captured yet.", "Aucun élément capturé pour l'instant."));
    for (const project::NearFieldElement* element : captured)
        if (!element->sweep_level_db)
            return reason(trf("{} was imported from a file: its level is not one the SPL calibration applies to.",
                              "{} a été importé d'un fichier\u00a0: la calibration SPL ne s'applique pas à son niveau.",
                              element->label));
    const double near_level_db = *captured.front()->sweep_level_db;
    const bool alike = std::ranges::all_of(
        captured, [&](const auto* element) { return std::abs(*element->sweep_level_db - near_level_db) <= 0.01; });
    if (!alike)
        return reason(tr("The elements were captured at different sweep levels.",
                         "Les éléments ont été capturés à des niveaux de balayage différents."));

    const double near_full_scale = full_scale_spl_db(*splice.spl_calibration, far_field.mic_calibration);
    const double far_full_scale = full_scale_spl_db(*far_field.spl_calibration, far_field.mic_calibration);
    const double distance_m = std::max(splice.far_field_ref->mic_distance_mm / 1000.0, 0.001);
    // The near-field captures read as flows; heard at r in full space they fall by 20 log10(4π r) (and the flow's
    // scale brings the 100).
    return (far_field.sweep_level_db - near_level_db) +
           (near_full_scale - (far_field.level_offset_db + far_full_scale)) -
           20.0 * std::log10(400.0 * std::numbers::pi * distance_m);
}

} // namespace korvel::app
