#pragma once

#include "project/driver.h"
#include "project/splice.h"

#include <cstdint>
#include <optional>
#include <vector>

// The keys of the splice's cached curves: each changes exactly when an input of its curve does. Captures count by
// their buffer's identity, never by hashing their samples; a zero of either sign is one value.

namespace korvel::acoustics {

/// The elements as the separation and the prediction read them, without their labels and level gains.
std::uint64_t splice_elements_key(const project::SpliceProject& splice);

/// The splice's own enclosure shape.
std::uint64_t splice_geometry_key(const project::SpliceProject& splice);

/// The floor under the driver's enclosure and its on-axis microphone.
std::uint64_t splice_placement_key(const project::SpliceProject& splice);

/// What the separation of the captures depends on, the landed solves and the boundary-element switch included.
std::uint64_t splice_separation_key(const project::SpliceProject& splice);

/// What the level step's curves depend on: the separation, and each element's level gain.
std::uint64_t splice_levels_key(const project::SpliceProject& splice);

/// What the prediction and the element transfers depend on.
std::uint64_t splice_model_key(const project::SpliceProject& splice);

/// What the far-field curve depends on: the capture (its buffer's serial), its rate and the window, and the model when
/// the floor is taken out.
std::uint64_t splice_far_field_key(std::uint64_t capture_serial, double fs, double start_ms, double stop_ms,
                                   std::optional<std::uint64_t> model_key);

/// What applying the splice to the driver's measurements reads, by the contents of each part, never by a buffer's
/// identity: the fingerprints stand in a project file and are compared after it is opened again. The splice is the
/// copy applied, on its enclosure.
project::SpliceInputsRead splice_inputs_read(const project::SpliceProject& splice, const project::Driver& driver);

/// The finer parts of what an application reads, each by the fingerprint of its contents: the far-field window
/// ("far_field_window"), the nearest reflecting surface ("reflecting_surface"), the predicted level
/// ("predicted_level"), the time offset ("time_offset"), the transition band and whether its range is unlocked
/// ("transition_band"); for each element ("element {id} ...") what its window lets through of its capture
/// ("capture"), its microphone distance and cap depth ("microphone"), its area and opening ("size"), its place
/// ("place"), and its gain and sync offset ("gain"); the far-field measurements' rate ("measurement_rate") and each
/// measurement's capture by its direction ("measurement {horizontal} {vertical}", in degrees); and the enclosure's
/// shape ("enclosure_shape"), its baffle edge ("baffle_edge"), the far-field microphone's distance and aim
/// ("far_field_microphone"), the floor under it ("floor") and the rest of how it stands and was measured, with the
/// microphone's place for each measurement that all of these set: its poses, reference point and place in the system
/// ("enclosure_stand").
std::vector<project::SpliceInputPart> splice_input_parts(const project::SpliceProject& splice,
                                                         const project::Driver& driver);

} // namespace korvel::acoustics
