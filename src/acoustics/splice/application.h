#pragma once

#include "acoustics/splice/prediction.h"
#include "base/stop_token.h"
#include "project/driver.h"

#include <cstddef>
#include <optional>
#include <utility>

// The splice applied to a driver's polar measurements: for each direction the prediction below the transition band,
// the measurement's own windowed far field above it, joined by a crossfade in log frequency; the joined response is
// the measurement's `spliced_ir`, which stands for its raw capture everywhere after.

namespace korvel::acoustics {

/// The transfer models of an application (see `SpliceProject::transfer_model`).
enum class SpliceTransferModel : std::uint8_t {
    WhenEnabled = 0,
    EdgeModel = 1,
    EarlierVersion = 2,
    BoundaryElements = 3
};

/// The direction of a measurement in degrees: its angles, the turntable's reading standing in for the plane's angle.
std::pair<double, double> measurement_direction(const project::OffAxisMeasurement& measurement);

/// What every measurement of one application shares.
struct SpliceInputs {
    std::size_t sample_rate = 0;
    const project::SpliceProject& working_copy;
    const PreparedPrediction& prediction;
};

/// Splices one measurement; false, with its `spliced_ir` emptied, when its prediction or far field is missing. A
/// measurement without a capture is left as it is.
bool splice_one_measurement(const SpliceInputs& inputs, project::OffAxisMeasurement& measurement);

/// Applies the driver's splice to each of its measurements in parallel, and answers how many were spliced; nothing
/// without a splice, or when an element's rate differs from the driver's, which un-splices every measurement and
/// clears `finalized`. Whenever a spliced response was replaced or emptied, the driver forgets the measurements that
/// its filters were applied to; whoever lands the responses marks its results stale.
/// Once `stop` is raised the measurements not yet begun are left as they are.
std::optional<std::size_t> apply_splice_to_measurements(project::Driver& driver,
                                                        const std::optional<project::EnclosureGeometry>& shape,
                                                        SpliceTransferModel model, bool legacy_separation,
                                                        bool legacy_capture_reading, const StopToken* stop = nullptr);

/// Applies a finalized splice again the way it was applied; nothing (and `awaiting_solve` set) while its enclosure
/// is being solved for a recipe applied with the boundary elements.
std::optional<std::size_t> refresh_splice_prediction(project::Driver& driver,
                                                     const std::optional<project::EnclosureGeometry>& shape);

/// Empties every spliced response of the driver and clears `finalized`; answers how many it emptied, which leave the
/// driver's results stale.
std::size_t remove_splice_from_measurements(project::Driver& driver);

/// Whether the driver's measurements follow its splice: it is finalized and has its geometry.
bool splice_is_active(const project::Driver& driver);

/// Whether the splice's enclosure solve with its floor is finished now; never waits, nothing while the boundary
/// elements are off.
bool splice_solved_now(const project::SpliceProject& splice);

} // namespace korvel::acoustics
