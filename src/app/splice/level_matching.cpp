#include "app/splice/level_matching.h"

#include "acoustics/splice/element_curves.h"
#include "acoustics/splice/near_field_coupling.h"
#include "base/language.h"

#include <algorithm>

namespace korvel::app {

using project::NearFieldElementKind;

std::optional<NonDriverGroup> non_driver_group(const project::SpliceProject& splice) {
    const auto has = [&](NearFieldElementKind kind) {
        return std::ranges::any_of(splice.elements, [&](const auto& element) { return element.kind == kind; });
    };
    const bool vents = has(NearFieldElementKind::Vent);
    const bool radiators = has(NearFieldElementKind::PassiveRadiator);
    if (vents && radiators)
        return NonDriverGroup::VentsAndPassiveRadiators;
    if (vents)
        return NonDriverGroup::Vents;
    if (radiators)
        return NonDriverGroup::PassiveRadiators;
    return std::nullopt;
}

std::string non_driver_group_label(NonDriverGroup group) {
    switch (group) {
    case NonDriverGroup::Vents: return tr("vents", "évents");
    case NonDriverGroup::PassiveRadiators: return tr("passive radiators", "radiateurs passifs");
    case NonDriverGroup::VentsAndPassiveRadiators:
        return tr("vents + passive radiators", "évents + radiateurs passifs");
    }
    return {};
}

std::string non_driver_curve_name(NonDriverGroup group) {
    switch (group) {
    case NonDriverGroup::Vents: return tr("Vents (with gain)", "Évents (avec gain)");
    case NonDriverGroup::PassiveRadiators: return tr("Passive radiators (with gain)", "Radiateurs passifs (avec gain)");
    case NonDriverGroup::VentsAndPassiveRadiators: return tr("Vents + PRs (with gain)", "Évents + RP (avec gain)");
    }
    return {};
}

bool auto_match_port_levels(project::SpliceProject& splice) {
    const auto separated = acoustics::near_field_coupling(splice, splice.geometry);
    const project::SpliceProject copy = separated ? project::with_separated_captures(splice, *separated) : splice;
    const std::optional<double> difference_db = acoustics::driver_to_port_level_difference(copy);
    if (!difference_db)
        return false;
    for (project::NearFieldElement& element : splice.elements)
        if (element.kind != NearFieldElementKind::Driver)
            element.level_gain_db += *difference_db;
    return true;
}

std::vector<std::string> elements_not_in_prediction(const project::SpliceProject& splice) {
    std::vector<std::string> labels;
    for (const project::NearFieldElement& element : splice.elements)
        if (!element.position || element.working_capture.empty())
            labels.push_back(project::shown_element_label(element));
    return labels;
}

double sync_plot_rate(const project::SpliceProject& splice) {
    const auto rated =
        std::ranges::find_if(splice.elements, [](const auto& element) { return element.sample_rate != 0; });
    return rated == splice.elements.end() ? 48'000.0 : static_cast<double>(rated->sample_rate);
}

std::string joined_labels(const std::vector<std::string>& labels) {
    std::string joined;
    for (const std::string& label : labels)
        joined += (joined.empty() ? "" : ", ") + label;
    return joined;
}

} // namespace korvel::app
