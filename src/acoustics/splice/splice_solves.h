#pragma once

#include "acoustics/solve/solve_records.h"
#include "project/splice.h"

#include <expected>
#include <optional>

// The enclosure solves a splice needs: its box with the elements placed on its faces, in free space or over the floor
// that its driver's enclosure stood on.

namespace korvel::acoustics {

/// The floor under the splice's box, from the driver's enclosure in its geometry snapshot; none in free space.
std::optional<double> splice_floor_mm(const project::SpliceProject& splice);

/// The description of the splice's solve on `shape`, or why the simpler model stands in.
std::expected<EnclosureSolveDescription, EdgeModelReason>
splice_solve_description(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                         bool with_floor);

/// Asks for the splice's solve and answers where it stands.
EnclosureSolveStatus splice_solve_status(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                                         bool with_floor, bool at_once);

/// Whether a solve that the splice's curves read, in free space or over its floor, is under way now; never while the
/// boundary elements are off. Asking keeps the solves wanted.
bool splice_solve_running(const project::SpliceProject& splice, const std::optional<project::EnclosureGeometry>& shape);

/// The splice's solve when it is done already; never waits, nothing while the boundary elements are off.
std::optional<SharedTransfer> finished_splice_solve(const project::SpliceProject& splice,
                                                    const project::EnclosureGeometry& shape, bool with_floor);

/// Asks for the splice's solve at once and waits for it; nothing when it failed or does not apply.
std::optional<SharedTransfer> wait_for_splice_solve(const project::SpliceProject& splice,
                                                    const project::EnclosureGeometry& shape, bool with_floor);

} // namespace korvel::acoustics
