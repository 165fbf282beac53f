#pragma once

#include "project/project.h"

#include <string>
#include <vector>

/// The measurements that the rebuild left without a response at the project's rate, to keep memory within its bounds.
namespace korvel::app {

struct KorvelApp;

/// One sentence for each such measurement, naming its driver and its angles, why it has no curves and that its samples
/// are kept; none when every measurement has its curves.
std::vector<std::string> unresampled_notes(const project::Project& project);

/// Warns of the measurements left without curves, once for each time that the rebuild leaves out others.
void tell_unresampled_measurements(KorvelApp& app);

} // namespace korvel::app
