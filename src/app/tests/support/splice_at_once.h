#pragma once

#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "project/tests/support/sample_projects.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace korvel::app {

/// Applies the driver's splice here and now, as the wizard and the assistant do over several frames: its work taken,
/// run on this thread and landed. Nothing when it is refused.
[[nodiscard]] inline SpliceApplication apply_nearfield_splice(project::Project& project, std::size_t index) {
    auto work = take_splice_application(project, index);
    if (!work)
        return {};
    run_splice_application(*work);
    // Taken, run and landed in one call: the driver and its splice are still those the work was taken from.
    return land_splice_application(project, std::move(*work)).value_or(SpliceApplication{});
}

/// Gives the driver a splice with the defaults, when it has none; returns it.
inline project::SpliceProject& start_nearfield_splice(project::Driver& driver) {
    if (!driver.nearfield_splice)
        driver.nearfield_splice.emplace();
    return *driver.nearfield_splice;
}

/// Gives the driver a splice of one cone captured at 48 kHz (a pulse of 144 samples, 200 cm², 5 mm from the microphone,
/// on the middle of the front, its window over 400 ms),
/// the far field windowed to 10 ms; returns the splice.
inline project::SpliceProject& splice_one_captured_cone(project::Driver& driver) {
    project::SpliceProject& splice = start_nearfield_splice(driver);
    const std::uint32_t cone = add_splice_element(splice, project::NearFieldElementKind::Driver);
    splice.elements[cone].raw_ir = project::hann_pulse(144, 1.0);
    splice.elements[cone].sample_rate = 48'000;
    splice.elements[cone].sd_cm2 = 200;
    splice.elements[cone].mic_distance_mm = 5;
    splice.elements[cone].position = project::OnFace{};
    set_element_window(splice.elements[cone], 0.0, 400.0);
    splice.far_field_window_stop_ms = 10.0;
    return splice;
}

} // namespace korvel::app
