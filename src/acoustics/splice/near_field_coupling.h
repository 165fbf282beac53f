#pragma once

#include "acoustics/solve/solve_records.h"
#include "project/splice.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The separation of near-field captures. A microphone a few millimetres from a cone also hears the vent beside it and,
// over a floor, every element's image; the captures are solved together, bin by bin up to ka = 1 of the elements and
// faded out over the octave above, so that each keeps only its own element's sound, read as a baffled piston would
// read the element's flow. A lone element over a floor has its image taken out instead.

namespace korvel::acoustics {

/// The separated working captures, one entry per element of the splice; nothing for an element left as captured.
using SeparatedCaptures = std::vector<std::optional<Samples>>;

/// The solve a separation reads: with the floor of the driver's enclosure, or in free space; nothing when there is
/// none (yet).
using SpliceSolveSource = std::function<std::optional<SharedTransfer>(bool with_floor)>;

/// Separates the working captures of a splice on its enclosure shape, with the solves that its `transfer_model` asks
/// for (the model 3 waits for them). Nothing when no capture can be separated.
std::optional<SeparatedCaptures> near_field_coupling(const project::SpliceProject& splice,
                                                     const std::optional<project::EnclosureGeometry>& shape);

/// The same with the solves given.
std::optional<SeparatedCaptures> near_field_coupling(const project::SpliceProject& splice,
                                                     const std::optional<project::EnclosureGeometry>& shape,
                                                     const SpliceSolveSource& solves);

/// The labels of the elements that have a working capture and are not separated.
std::vector<std::string> elements_left_out_of_separation(const project::SpliceProject& splice,
                                                         const std::optional<project::EnclosureGeometry>& shape);

} // namespace korvel::acoustics
