#pragma once

#include "project/project.h"
#include "view/toasts.h"

#include <span>
#include <string>
#include <vector>

/// The measurements that the rebuild left without a response at the project's rate, to keep memory within its bounds.
namespace korvel::app {

struct Editing;

/// One sentence for each such measurement, naming its driver and its angles, why it has no curves and that its samples
/// are kept; none when every measurement has its curves.
std::vector<std::string> unresampled_notes(const project::Project& project);

/// Each such measurement in words of no language (its driver, its angles, why and at which rate), which stay the same
/// through a change of language or of a driver's name.
std::vector<std::string> unresampled_measurements(const project::Project& project);

/// The notes of the measurements that are not among `known`, as `unresampled_measurements` gave them earlier.
std::vector<std::string> unresampled_notes(const project::Project& project, std::span<const std::string> known);

/// Warns of the measurements left without curves, once for each time that the rebuild leaves out others.
void tell_unresampled_measurements(const project::Project& project, Editing& editing, view::Toasts& toasts);

} // namespace korvel::app
