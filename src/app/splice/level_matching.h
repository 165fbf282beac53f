#pragma once

#include "project/splice.h"

#include <optional>
#include <string>
#include <vector>

/// The rules of the splice's level step: which passive elements are levelled against the drivers, the automatic
/// level match, and which elements the prediction leaves out.
namespace korvel::app {

/// The elements that are not drivers, by what they include.
enum class NonDriverGroup : std::uint8_t { Vents, PassiveRadiators, VentsAndPassiveRadiators };

/// Nothing when every element is a driver: there is nothing to level-match.
std::optional<NonDriverGroup> non_driver_group(const project::SpliceProject& splice);

/// "vents", "passive radiators" or "vents + passive radiators", for the texts that name the group.
std::string non_driver_group_label(NonDriverGroup group);

/// The group's summed curve's name: "Vents (with gain)" and the like.
std::string non_driver_curve_name(NonDriverGroup group);

/// Separates the captures, then adds the drivers' level less the vents' and passive radiators' over the matching band
/// to the gain of every element that is not a driver; false, with nothing changed, when either side has no level
/// there. The boundary elements are read only when their solve is there already.
bool auto_match_port_levels(project::SpliceProject& splice);

/// The labels of the elements that the prediction leaves out, having no position or no capture.
std::vector<std::string> elements_not_in_prediction(const project::SpliceProject& splice);

/// The rate that the sync plot draws at: the first element's that has one, else 48 kHz.
double sync_plot_rate(const project::SpliceProject& splice);

/// The labels joined by ", ".
std::string joined_labels(const std::vector<std::string>& labels);

} // namespace korvel::app
