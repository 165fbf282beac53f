#pragma once

#include "app/splice/splice_application.h"
#include "app/splice/splice_edits.h"
#include "project/tests/support/sample_projects.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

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

/// A driver measured at three angles in its enclosure, with a splice of one captured cone.
inline project::Project spliced_project() {
    project::Project opened = project::project_of(1);
    project::Driver& driver = opened.speakers[0];
    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = project::hann_pulse(144, 0.5);
    for (const int angle : {30, 60}) {
        project::OffAxisMeasurement& measurement = driver.measurement_at_or_insert(angle, 0);
        measurement.raw_spk_ir = project::hann_pulse(150, 0.4);
    }
    splice_one_captured_cone(driver);
    return opened;
}

/// The first driver's splice.
inline project::SpliceProject& first_splice(project::Project& project) {
    return *project.speakers[0].nearfield_splice;
}

/// A step of a splice's recipe left undone, and the start of the refusal of an apply that names it, to the wizard's
/// user and to the assistant, which is told the tool and key that does it.
struct StepLeftUndone {
    const char* what;
    void (*undo)(project::Project&);
    const char* refusal;
    const char* assistant_refusal;
};

/// The steps that a splice of the first driver, a captured cone (its element 0) with a captured vent under it, may be
/// left with undone, as the wizard lets its steps be taken in any order, and a project may be saved.
inline std::vector<StepLeftUndone> steps_left_undone() {
    return {
        {"the vent not measured (step 1)", [](project::Project& p) { first_splice(p).elements[1].raw_ir = {}; },
         "Not applied: Vent is not measured yet: measure or import its capture (step 1).",
         "Not applied: Vent is not measured yet: import its near-field file (its element's file), or have the user "
         "measure it in the splicing wizard."},
        {"the vent without its microphone distance (step 1)",
         [](project::Project& p) { first_splice(p).elements[1].mic_distance_mm = 0; },
         "Not applied: Vent has no microphone distance yet: give it on its card (step 1).",
         "Not applied: Vent has no microphone distance yet: give its mic_distance_mm."},
        {"the cone without its area (step 1)",
         [](project::Project& p) {
             first_splice(p).elements[0].sd_cm2 = 0;
             for (project::Radiator& radiator : p.speakers[0].radiators)
                 if (radiator.kind == project::NearFieldElementKind::Driver)
                     radiator.sd_cm2 = 0;
         },
         "Not applied: Driver has no area (Sd) yet: give it on its card (step 1).",
         "Not applied: Driver has no area (Sd) yet: give its radiator's sd_cm2 with set_driver_geometry."},
        {"the vent left where the cone is (step 3)",
         [](project::Project& p) {
             for (project::Radiator& radiator : p.speakers[0].radiators)
                 radiator.position = project::OnFace{};
             for (project::NearFieldElement& element : first_splice(p).elements)
                 element.position = project::OnFace{};
         },
         "Not applied: Driver and Vent overlap on the enclosure: place each where it is (step 3).",
         "Not applied: Driver and Vent overlap on the enclosure: place each radiator where it is with "
         "set_driver_geometry."},
        // 0.5 ms past the far field's peak at 3.25 ms: valid above 2 kHz, where no cone holds.
        {"a far-field window too short for a blend (steps 5 and 6)",
         [](project::Project& p) { first_splice(p).far_field_window_stop_ms = 3.75; },
         "Not applied: No valid blend range: the far-field window is too short and/or the near-field validity "
         "ceiling too low",
         "Not applied: No valid blend range: the far-field window is too short and/or the near-field validity "
         "ceiling too low"},
        {"a far-field window opened after the direct sound (step 5)",
         [](project::Project& p) {
             first_splice(p).far_field_window_start_ms = 100.0;
             first_splice(p).far_field_window_stop_ms = 200.0;
         },
         "Not applied: the far-field window lets nothing of the on-axis response through, only noise or silence: "
         "open it over the direct sound (step 5).",
         "Not applied: the far-field window lets nothing of the on-axis response through, only noise or silence: "
         "set far_field_window_start_ms and far_field_window_stop_ms over the direct sound."},
    };
}

} // namespace korvel::app
