#pragma once

#include "project/project.h"

namespace korvel::ui::fixtures {

/// A two-way box on the turntable: a woofer and a slot vent low on a chamfered front, a dome tweeter high on it, the
/// axis 60 mm behind the front, and both orbits measured every `step_deg`.
project::Project two_way_on_turntable(int step_deg = 10);

} // namespace korvel::ui::fixtures
