#include "project/splice.h"

#include "base/format.h"
#include "base/language.h"

#include <algorithm>
#include <array>

namespace korvel::project {
namespace {

struct StepTexts {
    Text label;
    Text title;
};

const StepTexts& texts_of(SpliceWizardStep step) {
    static constexpr std::array<StepTexts, 7> steps{{
        {{"1. Elements", "1. Éléments"}, {"1. Near-field elements", "1. Éléments en champ proche"}},
        {{"2. Geometry", "2. Géométrie"}, {"2. Enclosure geometry", "2. Géométrie de l'enceinte"}},
        {{"3. Positioning", "3. Positionnement"}, {"3. Positioning", "3. Positionnement"}},
        {{"4. Levels & sync", "4. Niveaux et synchro"}, {"4. Level matching & sync", "4. Niveaux et synchro"}},
        {{"5. Far field", "5. Champ lointain"},
         {"5. Far-field window & predicted level", "5. Fenêtre champ lointain et niveau prédit"}},
        {{"6. Blend", "6. Raccord"}, {"6. Transition & blend", "6. Transition et raccord"}},
        {{"7. Done", "7. Terminé"}, {"7. Done", "7. Terminé"}},
    }};
    return steps.at(static_cast<std::size_t>(step));
}

} // namespace

std::string wizard_step_label(SpliceWizardStep step) {
    return std::string(tr(texts_of(step).label));
}

std::string wizard_step_title(SpliceWizardStep step) {
    return std::string(tr(texts_of(step).title));
}

namespace {

constexpr std::array<Text, 3> kind_labels{{
    {"Driver", "HP"},
    {"Vent", "Évent"},
    {"Passive radiator", "Radiateur passif"},
}};

/// Whether the text is nothing but " #" and a number.
bool is_number_suffix(std::string_view rest) {
    return rest.size() > 2 && rest.starts_with(" #") &&
           std::ranges::all_of(rest.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string element_kind_label(NearFieldElementKind kind) {
    return std::string(tr(kind_labels.at(static_cast<std::size_t>(kind))));
}

std::string shown_element_label(const NearFieldElement& element) {
    const Text& kind = kind_labels.at(static_cast<std::size_t>(element.kind));
    for (const std::string_view made : {std::string_view(kind.en), std::string_view(kind.fr)}) {
        if (!element.label.starts_with(made))
            continue;
        const std::string_view rest = std::string_view(element.label).substr(made.size());
        if (rest.empty() || is_number_suffix(rest))
            return std::string(tr(kind)) + std::string(rest);
    }
    return element.label;
}

SpliceApplicationState application_state(const SpliceProject& splice) {
    return {.finalized = splice.finalized,
            .applied_with_boundary_elements = splice.applied_with_boundary_elements,
            .separated_with_boundary_elements = splice.separated_with_boundary_elements,
            .applied_as_flows = splice.applied_as_flows,
            .applied_inputs = splice.applied_inputs,
            .legacy_capture_reading = splice.legacy_capture_reading,
            .legacy_separation = splice.legacy_separation,
            .awaiting_solve = splice.awaiting_solve,
            .transfer_model = splice.transfer_model};
}

void put_application_state(SpliceProject& splice, const SpliceApplicationState& state) {
    splice.finalized = state.finalized;
    splice.applied_with_boundary_elements = state.applied_with_boundary_elements;
    splice.separated_with_boundary_elements = state.separated_with_boundary_elements;
    splice.applied_as_flows = state.applied_as_flows;
    splice.applied_inputs = state.applied_inputs;
    splice.legacy_capture_reading = state.legacy_capture_reading;
    splice.legacy_separation = state.legacy_separation;
    splice.awaiting_solve = state.awaiting_solve;
    splice.transfer_model = state.transfer_model;
}

SpliceProject with_separated_captures(SpliceProject splice, std::span<const std::optional<Samples>> captures) {
    for (std::size_t i = 0; i < std::min(splice.elements.size(), captures.size()); ++i) {
        if (captures[i])
            splice.elements[i].working_capture = *captures[i];
    }
    return splice;
}

std::optional<std::uint32_t> duplicate_element(SpliceProject& splice, std::uint32_t id) {
    const auto original = std::ranges::find(splice.elements, id, &NearFieldElement::id);
    if (original == splice.elements.end())
        return std::nullopt;

    NearFieldElement copy = *original;
    const auto of_its_kind = std::ranges::count(splice.elements, copy.kind, &NearFieldElement::kind);
    copy.id = splice.next_element_id++;
    copy.label = sformat("{} #{}", element_kind_label(copy.kind), of_its_kind + 1);
    return splice.elements.emplace_back(std::move(copy)).id;
}

} // namespace korvel::project
