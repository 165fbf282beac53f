#pragma once

#include "base/samples.h"
#include "base/stop_token.h"
#include "dsp/signal/biquad.h"
#include "project/driver.h"
#include "project/job_key.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvel::engine {

/// Which measurements a run computes; the angle is the one that the settings display.
enum class MeasurementSelector : std::uint8_t { All, OnAxisAndAngle, OtherAngles };

/// A driver's measurements through its gain and IIR sections, kept from one off-axis job to the next.
struct IirPrefilterCache {
    /// What the responses were made from.
    struct Key {
        std::vector<std::uint64_t> rebuilt_ir_serials;
        dsp::Cascade sections;
        double gain_db = 0.0;

        bool operator==(const Key&) const = default;
    };

    std::optional<Key> key;
    std::vector<Samples> filtered; ///< One for each measurement.

    /// The memory that the samples take.
    std::size_t size_bytes() const;
};

/// The response curves of the measurements that a selector chose, computed from a driver that it leaves as it is.
struct MeasurementCurvesFound {
    /// One measurement's curves, by its position in the driver's list.
    struct Computed {
        std::size_t position = 0;
        std::optional<project::MeasurementCurves> curves; ///< None when the run was stopped before it.
    };

    MeasurementSelector selector = MeasurementSelector::All;
    std::vector<Computed> measurements;
    bool complete = true; ///< False once the run was stopped.
};

/// The curves of the chosen measurements through the driver's current filters, for `with_measurement_curves` to write.
/// Only `All` uses a cache. Once `stop` is raised the measurements left have no curves. A disabled driver gets none.
[[nodiscard]] MeasurementCurvesFound measurement_curves(const project::Driver& driver, MeasurementSelector selector,
                                                        const project::RecomputeSettings& settings,
                                                        IirPrefilterCache* cache = nullptr, const StopToken& stop = {});

/// The driver with the curves that `measurement_curves` computed from it, and from no other, written in, then, for a
/// complete run, its `selected_*` curves and its distortion. A disabled driver has its measurement curves cleared
/// instead.
[[nodiscard]] project::Driver with_measurement_curves(project::Driver driver, MeasurementCurvesFound found,
                                                      const project::RecomputeSettings& settings);

/// Both in one: the driver with the `curves()` of the chosen measurements computed through its current filters, then
/// the `selected_*` curves and the distortion. Once `stop` is raised it returns with part of the work undone.
[[nodiscard]] project::Driver compute_offaxis_measurements(project::Driver driver, MeasurementSelector selector,
                                                           const project::RecomputeSettings& settings,
                                                           IirPrefilterCache* cache = nullptr,
                                                           const StopToken& stop = {});

} // namespace korvel::engine
