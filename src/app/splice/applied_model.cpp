#include "app/splice/applied_model.h"

#include "acoustics/splice/application.h"
#include "base/language.h"

#include <algorithm>

namespace korvel::app {
namespace {

/// An element whose capture the recipe reads: captured, placed and with an area.
bool read_as_a_flow(const project::NearFieldElement& element) {
    return !element.raw_ir.empty() && element.position && element.sd_cm2 > 0.0;
}

} // namespace

DrawnModel drawn_model(const project::SpliceProject& splice, bool boundary_elements_on, bool solving) {
    if (!boundary_elements_on || !splice.geometry)
        return DrawnModel::EdgeModel;
    if (solving)
        return DrawnModel::Pending;
    return acoustics::splice_solved_now(splice) ? DrawnModel::BoundaryElements : DrawnModel::EdgeModel;
}

std::optional<AppliedModelNote> applied_model_note(const project::SpliceProject& splice, DrawnModel drawn,
                                                   bool elements_off_axis) {
    const std::optional<bool> applied = splice.applied_with_boundary_elements;
    const bool with_solve = applied == true;
    const auto read_elements = std::ranges::count_if(splice.elements, read_as_a_flow);

    const bool model_differs =
        (drawn == DrawnModel::BoundaryElements && !with_solve) || (drawn == DrawnModel::EdgeModel && with_solve);
    const bool old_separation = drawn == DrawnModel::BoundaryElements && with_solve &&
                                !splice.separated_with_boundary_elements && read_elements >= 2;
    const bool old_reference = drawn == DrawnModel::EdgeModel && !applied && elements_off_axis;
    const bool old_capture = !splice.applied_as_flows && read_elements >= 1;
    if (!model_differs && !old_separation && !old_reference && !old_capture)
        return std::nullopt;

    AppliedModelNote note;
    if (old_reference || old_separation || old_capture)
        note.title = tr("Applied by an earlier version", "Appliqué par une version antérieure");
    else if (with_solve)
        note.title = tr("Applied with boundary elements", "Appliqué avec les éléments de frontière");
    else
        note.title = tr("Applied with the edge model", "Appliqué avec le modèle d'arêtes");

    const bool same_model = drawn != DrawnModel::Pending && (drawn == DrawnModel::BoundaryElements) == with_solve;
    if (old_capture && !old_reference && !old_separation && same_model) {
        note.help = tr(
            "When this splice was applied, each capture was read as a piston's near field in a baffle, which a "
            "cabinet's is not (a 12″ cone's: 0.8 dB under it in the bass, 0.7 dB over it near 600 Hz); it kept its lag "
            "behind its flow (about a/2c: 0.2 ms for a 12″ cone), which the time offset took up for all the elements at "
            "once; and with the boundary elements its rise above ka = 1 was counted twice. The wizard now reads each "
            "capture as its flow. Check the level (step 5) and the time offset (step 6: Match phase), then re-apply. "
            "Until then the splice stays as it was applied, for new measurements too.",
            "Quand ce raccordement a été appliqué, chaque capture était lue comme le champ proche d'un piston dans un "
            "baffle, ce que n'est pas celui d'une enceinte (pour un cône de 12″\u00a0: 0,8 dB en dessous dans le grave, "
            "0,7 dB au-dessus vers 600 Hz)\u00a0; elle gardait son retard sur son débit (environ a/2c\u00a0: 0,2 ms pour "
            "un cône de 12″), que le décalage temporel absorbait pour tous les éléments à la fois\u00a0; et avec les "
            "éléments de frontière sa montée au-dessus de ka = 1 était comptée deux fois. L'assistant lit désormais "
            "chaque capture comme son débit. Vérifiez le niveau (étape 5) et le décalage temporel (étape 6\u00a0: "
            "Ajuster la phase), puis réappliquez. D'ici là, le raccordement reste tel qu'il a été appliqué, pour les "
            "nouvelles mesures aussi.");
        note.anchor = "nearfield-splicing#each-capture-read-as-its-flow";
    } else if (old_separation && same_model) {
        note.help = tr(
            "When this splice was applied, the captures were separated from each other with the fitted model; the "
            "wizard now separates them with the boundary elements' coupling, which moves the bass by a few tenths of "
            "a decibel. Check the level (step 5) and the phase (step 6), then re-apply. Until then the splice stays as "
            "it was applied, for new measurements too.",
            "Quand ce raccordement a été appliqué, les captures ont été séparées les unes des autres avec le modèle "
            "ajusté\u00a0; l'assistant les sépare désormais avec le couplage des éléments de frontière, ce qui déplace "
            "le grave de quelques dixièmes de décibel. Vérifiez le niveau (étape 5) et la phase (étape 6), puis "
            "réappliquez. D'ici là, le raccordement reste tel qu'il a été appliqué, pour les nouvelles mesures aussi.");
        note.anchor = "nearfield-splicing#captures-separated-from-each-other";
    } else {
        note.help = tr(
            "The measurements were spliced with another model of the elements' radiation than the one this wizard "
            "now draws. The two differ a little in level and phase around the transition band: check the level (step "
            "5) and the phase (step 6), then re-apply. Until then the splice stays as it was applied, for new "
            "measurements too.",
            "Les mesures ont été raccordées avec un autre modèle du rayonnement des éléments que celui que cet "
            "assistant dessine maintenant. Les deux diffèrent un peu en niveau et en phase autour de la bande de "
            "transition\u00a0: vérifiez le niveau (étape 5) et la phase (étape 6), puis réappliquez. D'ici là, le "
            "raccordement reste tel qu'il a été appliqué, pour les nouvelles mesures aussi.");
        note.anchor = "nearfield-splicing#boundary-elements-or-edge-model";
    }
    return note;
}

} // namespace korvel::app
