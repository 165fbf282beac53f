#pragma once

#include "capture/tests/support/distorted_capture.h"
#include "engine/tests/support/loudspeakers.h"

namespace korvel::ui::fixtures {

/// The two-way of the engine's tests, its first driver measured on the axis with the program's sweep through
/// `system` at the driver's rate.
inline project::Project two_way_with_a_swept_woofer(capture::fixtures::SweptSystem system) {
    project::Project project = engine::fixtures::two_way();
    project::Driver& woofer = project.speakers[0];
    system.sample_rate = static_cast<double>(woofer.init_fs);
    *woofer.find_measurement(0, 0) = capture::fixtures::distorted_capture(system).measurement();
    return project;
}

/// The same through x + 0.1 x², a sweep of `duration_s` seconds.
inline project::Project two_way_with_a_swept_woofer(double duration_s = 1.0) {
    return two_way_with_a_swept_woofer(capture::fixtures::SweptSystem{.duration_s = duration_s});
}

} // namespace korvel::ui::fixtures
