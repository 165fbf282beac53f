#include "engine/rebuild/rebuild.h"
#include "engine/rebuild/placed_axes.h"

#include "acoustics/rotation/offaxis_rebuild.h"
#include "acoustics/splice/application.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/resampling.h"
#include "engine/rebuild/kept_measurements.h"
#include "engine/rebuild/resampling_allotment.h"
#include "engine/rebuild/windowing.h"

#include <algorithm>

namespace korvel::engine {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

// For each driver the splice; for each measurement two calibration filters and the window, then the resampling.
constexpr std::uint64_t splice_units = 1;
constexpr std::uint64_t window_units = 3;
constexpr std::uint64_t resampling_units = 2;

void add_progress(std::atomic<std::uint64_t>* progress, std::uint64_t units) {
    if (progress)
        *progress += units;
}

/// Runs a stage unless the rebuild was stopped, and adds its time to its total.
void run_stage(const StopToken& stop, std::atomic<double>& total_s, FunctionRef<void()> stage) {
    if (stop.is_raised())
        return;
    const Stopwatch watch;
    stage();
    total_s += watch.seconds();
}

bool read_from_cache(Driver& driver, const MeasurementRebuildContext& context, std::uint32_t target_rate) {
    // The responses of an applied splice are made again each time: they follow the solves, which the key leaves out.
    if (!context.cache_folder || context.axis_follows_a_splice || !has_unbuilt_measurement(driver) ||
        acoustics::splice_is_active(driver))
        return false;
    const auto kept =
        read_kept_measurements(*context.cache_folder, rebuilt_measurements_cache_key(driver, context, target_rate),
                               driver.measurements.size());
    if (kept)
        driver = install_kept_measurements(std::move(driver), *kept);
    return kept.has_value();
}

/// Splices the measurements of an applied splice again; they keep their splice while its enclosure is being solved.
void splice_stage(Driver& driver, const MeasurementRebuildContext& context) {
    if (!acoustics::splice_is_active(driver))
        return;
    project::SpliceProject& splice = *driver.nearfield_splice;
    // The enclosures as the project held them when the rebuild started, as the rotation correction takes them: a copy
    // that the splice carries was made at some earlier edit, and splices with an enclosure that may be gone.
    splice.geometry_snapshot = context.splice_geometry;
    std::vector<Samples> before;
    for (const OffAxisMeasurement& measurement : driver.measurements)
        before.push_back(measurement.spliced_ir);
    acoustics::refresh_splice_prediction(driver, splice.geometry);
    // What was computed from the former spliced responses is stale, also when they were only emptied; the landing
    // marks the driver it lands in.
    if (!std::ranges::equal(driver.measurements, before, [](const OffAxisMeasurement& measurement, const Samples& was) {
            return measurement.spliced_ir.same_buffer(was);
        }))
        driver.mark_changed();
}

void window_stage(Driver& driver, std::atomic<std::uint64_t>* progress) {
    std::atomic<std::uint64_t> steps = 0;
    const StepObserver count_step = [&] {
        ++steps;
        add_progress(progress, 1);
    };
    driver = update_windowed_ir(std::move(driver), count_step, count_step);
    add_progress(progress, window_units * driver.measurements.size() - steps);
}

/// The windowed responses, each moved by its timing correction.
std::vector<Samples> timing_stage(const Driver& driver, std::span<const std::optional<double>> delays_s) {
    return parallel_map(driver.measurements.size(), [&](std::size_t i) -> Samples {
        const Samples& windowed = driver.measurements[i].windowed_ir;
        if (i >= delays_s.size() || !delays_s[i] || windowed.empty() || driver.init_fs == 0)
            return windowed;
        return dsp::delay_with_tail(windowed, *delays_s[i] * static_cast<double>(driver.init_fs));
    });
}

void resampling_stage(Driver& driver, std::span<const Samples> timed, std::uint32_t target_rate,
                      std::span<const std::optional<project::LeftUnresampled>> left,
                      std::atomic<std::uint64_t>* progress, const StopToken& stop) {
    parallel_for(timed.size(), [&](std::size_t i) {
        OffAxisMeasurement& measurement = driver.measurements[i];
        measurement.left_unresampled.reset();
        // A measurement without a response has none rebuilt either, whatever an undo step carried over.
        if (timed[i].empty()) {
            measurement.rebuilt_ir = {};
        } else if (i < left.size() && left[i]) {
            // Left without a response rather than let a damaged rate or length take the machine's memory.
            log::warn("[Driver {}] Measurement {} is not resampled: its {} samples at {} Hz would be {} at {} Hz, "
                      "beyond what {}",
                      driver.id, i + 1, left[i]->samples, driver.init_fs, left[i]->resampled, target_rate,
                      left[i]->refusal == project::ResamplingRefusal::TooLong
                          ? "a measurement may hold"
                          : "the project's measurements may hold together");
            measurement.rebuilt_ir = {};
            measurement.left_unresampled = left[i];
        } else if (!stop.is_raised()) {
            measurement.rebuilt_ir =
                driver.init_fs == target_rate
                    ? timed[i]
                    : dsp::resample_signal(timed[i], static_cast<double>(driver.init_fs), target_rate);
        }
        add_progress(progress, resampling_units);
    });
}

/// The members of one plane: the measurements with a response whose other angle is 0, in the driver's order.
struct PlaneSet {
    std::vector<std::size_t> members;
    std::vector<acoustics::PlaneMeasurement> records;
};

bool same_samples(const Samples& a, const Samples& b) {
    return std::ranges::equal(a.span(), b.span());
}

/// Whether a member is the copy, made by symmetry, of the member at the opposite angle: the one marked so, or the
/// one at the negative angle when neither is.
bool mirrors_opposite(const Driver& driver, std::span<const std::size_t> members, std::size_t m, int angle,
                      bool vertical) {
    if (angle == 0)
        return false;
    const OffAxisMeasurement& self = driver.measurements[m];
    for (const std::size_t c : members) {
        const OffAxisMeasurement& candidate = driver.measurements[c];
        if ((vertical ? candidate.vertical_angle : candidate.horizontal_angle) != -angle)
            continue;
        const bool marked =
            angle > 0 ? self.mirrored_by_symmetry : self.mirrored_by_symmetry || !candidate.mirrored_by_symmetry;
        if (marked && same_samples(self.source_ir(), candidate.source_ir()))
            return true;
    }
    return false;
}

PlaneSet plane_set(const Driver& driver, std::span<const Samples> timed, bool vertical) {
    PlaneSet set;
    for (std::size_t i = 0; i < driver.measurements.size(); ++i) {
        const OffAxisMeasurement& m = driver.measurements[i];
        if ((vertical ? m.horizontal_angle : m.vertical_angle) == 0 && !m.windowed_ir.empty())
            set.members.push_back(i);
    }
    for (const std::size_t i : set.members) {
        const OffAxisMeasurement& m = driver.measurements[i];
        const int angle = vertical ? m.vertical_angle : m.horizontal_angle;
        set.records.push_back({.measured_angle_deg = m.measured_angle_deg,
                               .response = timed[i].span(),
                               .nominal_angle_deg = static_cast<double>(angle),
                               .mirrors_opposite = mirrors_opposite(driver, set.members, i, angle, vertical)});
    }
    return set;
}

std::vector<acoustics::RotationField> rotations_of(std::span<const MeasurementRebuildContext> contexts) {
    std::vector<acoustics::RotationField> rotations;
    for (const MeasurementRebuildContext& context : contexts)
        rotations.push_back(context.rotation);
    return rotations;
}

/// What `per_plane` (records, plane, rate, estimated axis) gives the members of each plane that the rotation correction
/// rebuilds, by measurement; the on-axis measurement keeps the horizontal plane's.
template <class T, class PerPlane>
std::vector<std::optional<T>> over_rotation_planes(const Driver& driver, std::span<const Samples> timed,
                                                   const acoustics::RotationField& rotation,
                                                   const acoustics::EstimatedAxes& axes, PerPlane per_plane) {
    std::vector<std::optional<T>> rotated(driver.measurements.size());
    if (rotation.empty() || driver.init_fs == 0)
        return rotated;
    const double fs = static_cast<double>(driver.init_fs);
    const PlaneSet horizontal = plane_set(driver, timed, false);
    const PlaneSet vertical = plane_set(driver, timed, true);
    const auto rebuild = [&](const std::optional<acoustics::RotationPlane>& plane, const PlaneSet& set,
                             const std::optional<acoustics::Vec3>& axis_m, bool keep_on_axis) {
        if (!plane)
            return;
        auto responses = per_plane(set.records, *plane, fs, axis_m);
        for (std::size_t k = 0; k < set.members.size(); ++k) {
            const std::size_t i = set.members[k];
            if (responses[k] && !(keep_on_axis && driver.measurements[i].vertical_angle == 0))
                rotated[i] = T(std::move(*responses[k]));
        }
    };
    rebuild(rotation.horizontal, horizontal, axes.horizontal_m, false);
    rebuild(rotation.vertical, vertical, axes.vertical_m, rotation.horizontal.has_value());
    return rotated;
}

/// What the first stages of a driver's rebuild leave to the resampling: the timed responses, or a driver read whole
/// from the cache.
struct TimedDriver {
    bool from_cache = false;
    std::vector<Samples> timed;
};

TimedDriver rebuild_up_to_timing(Driver& driver, const MeasurementRebuildContext& context, std::uint32_t target_rate,
                                 RebuildStatistics& statistics, std::atomic<std::uint64_t>* progress,
                                 const StopToken& stop) {
    if (read_from_cache(driver, context, target_rate)) {
        add_progress(progress, rebuild_work_units(driver));
        ++statistics.drivers_from_cache;
        return {.from_cache = true, .timed = timing_stage(driver, context.delays)};
    }
    TimedDriver timed;
    run_stage(stop, statistics.splice_s, [&] { splice_stage(driver, context); });
    add_progress(progress, splice_units);
    run_stage(stop, statistics.window_s, [&] { window_stage(driver, progress); });
    run_stage(stop, statistics.timing_s, [&] { timed.timed = timing_stage(driver, context.delays); });
    return timed;
}

void rebuild_from_timing(Driver& driver, TimedDriver& timed, const MeasurementRebuildContext& context,
                         const acoustics::EstimatedAxes& axes, std::uint32_t target_rate,
                         std::span<const std::optional<project::LeftUnresampled>> left, RebuildStatistics& statistics,
                         std::atomic<std::uint64_t>* progress, const StopToken& stop) {
    if (timed.from_cache) {
        // The cache keeps only drivers resampled whole: what the allotment leaves out of one is dropped here.
        for (std::size_t i = 0; i < std::min(left.size(), driver.measurements.size()); ++i) {
            driver.measurements[i].left_unresampled = left[i];
            if (left[i])
                driver.measurements[i].rebuilt_ir = {};
        }
        return;
    }
    run_stage(stop, statistics.rotation_s, [&] {
        auto rotated = rebuild_rotation_planes(driver, timed.timed, context.rotation, axes);
        for (std::size_t i = 0; i < rotated.size(); ++i)
            if (rotated[i])
                timed.timed[i] = std::move(*rotated[i]);
    });
    run_stage(stop, statistics.resampling_s,
              [&] { resampling_stage(driver, timed.timed, target_rate, left, progress, stop); });
}

} // namespace

std::vector<std::optional<Samples>> rebuild_rotation_planes(const Driver& driver, std::span<const Samples> timed,
                                                            const acoustics::RotationField& rotation,
                                                            const acoustics::EstimatedAxes& axes) {
    return over_rotation_planes<Samples>(driver, timed, rotation, axes, acoustics::rebuild_offaxis_plane);
}

std::vector<std::size_t> lengths_to_resample(const Driver& driver, std::span<const Samples> timed,
                                             const acoustics::RotationField& rotation,
                                             const acoustics::EstimatedAxes& axes) {
    const std::vector<std::optional<std::size_t>> rotated =
        over_rotation_planes<std::size_t>(driver, timed, rotation, axes, acoustics::offaxis_rebuilt_lengths);
    std::vector<std::size_t> lengths(driver.measurements.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = rotated[i].value_or(i < timed.size() ? timed[i].size() : 0);
    return lengths;
}

std::vector<std::vector<std::size_t>> lengths_to_resample(std::span<const Driver> drivers,
                                                          std::span<const MeasurementRebuildContext> contexts) {
    const std::size_t count = std::min(drivers.size(), contexts.size());
    const std::vector<acoustics::RotationField> rotations = rotations_of(contexts.first(count));
    const std::vector<acoustics::EstimatedAxes> axes = turntable_axes(drivers.first(count), rotations);
    std::vector<std::vector<std::size_t>> lengths;
    for (std::size_t i = 0; i < count; ++i)
        lengths.push_back(
            lengths_to_resample(drivers[i], timing_stage(drivers[i], contexts[i].delays), rotations[i], axes[i]));
    return lengths;
}

std::vector<std::size_t> drivers_turning_together(std::span<const Driver> drivers,
                                                  std::span<const acoustics::RotationField> rotations,
                                                  std::size_t index) {
    std::vector<std::size_t> together;
    const auto turns = [&](std::size_t i) { return i < rotations.size() && !rotations[i].empty(); };
    if (index >= drivers.size() || !turns(index) || !drivers[index].enclosure_id)
        return together;
    together.push_back(index);
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (i != index && turns(i) && drivers[i].enclosure_id == drivers[index].enclosure_id)
            together.push_back(i);
    return together;
}

std::vector<acoustics::EstimatedAxes> turntable_axes(std::span<const Driver> drivers,
                                                     std::span<const acoustics::RotationField> rotations) {
    std::vector<acoustics::EstimatedAxes> axes(drivers.size());
    std::vector<bool> placed(drivers.size());
    for (std::size_t first = 0; first < drivers.size(); ++first) {
        const std::vector<std::size_t> together = drivers_turning_together(drivers, rotations, first);
        if (placed[first] || together.empty())
            continue;
        // The plane sets view the windowed responses, which these keep alive until the estimate is made.
        std::vector<std::vector<Samples>> windowed;
        std::vector<std::pair<PlaneSet, PlaneSet>> planes;
        for (const std::size_t i : together) {
            std::vector<Samples>& responses = windowed.emplace_back();
            for (const OffAxisMeasurement& measurement : drivers[i].measurements)
                responses.push_back(measurement.windowed_ir);
            planes.emplace_back(plane_set(drivers[i], responses, false), plane_set(drivers[i], responses, true));
        }
        std::vector<acoustics::DriverTimesOfFlight> flights;
        for (std::size_t k = 0; k < together.size(); ++k)
            flights.push_back({.horizontal = planes[k].first.records,
                               .vertical = planes[k].second.records,
                               .field = rotations[together[k]],
                               .fs = static_cast<double>(drivers[together[k]].init_fs)});
        const acoustics::EstimatedAxes enclosure_axes = acoustics::estimate_turntable_axes(flights);
        for (const std::size_t i : together) {
            axes[i] = enclosure_axes;
            placed[i] = true;
        }
    }
    return axes;
}

std::vector<PlacedAxis> placed_turntable_axes(const acoustics::EstimatedAxes& axes,
                                              const acoustics::RotationField& rotation) {
    std::vector<PlacedAxis> placed;
    const auto place = [&](const std::optional<acoustics::RotationPlane>& plane,
                           const std::optional<acoustics::Vec3>& axis_m, acoustics::Plane which) {
        if (!plane || !axis_m)
            return;
        // The pose that gives no axis puts it at the front's centre, where the frame's axis lies.
        const acoustics::Vec3 moved_mm = (*axis_m - plane->frame.axis_m) * 1000.0;
        placed.push_back({.plane = which,
                          .depth_mm = -moved_mm.z,
                          .lateral_mm = which == acoustics::Plane::Horizontal ? moved_mm.x : moved_mm.y});
    };
    place(rotation.horizontal, axes.horizontal_m, acoustics::Plane::Horizontal);
    place(rotation.vertical, axes.vertical_m, acoustics::Plane::Vertical);
    return placed;
}

std::uint64_t rebuild_work_units(const Driver& driver) {
    return splice_units + (window_units + resampling_units) * driver.measurements.size();
}

std::optional<std::vector<Driver>> rebuild_measurements(std::vector<Driver> list,
                                                        std::span<const MeasurementRebuildContext> contexts,
                                                        std::uint32_t target_rate, RebuildStatistics& statistics,
                                                        std::atomic<std::uint64_t>* progress, const StopToken& stop) {
    const std::span<Driver> drivers(list);
    const std::size_t count = std::min(drivers.size(), contexts.size());
    std::vector<TimedDriver> timed = parallel_map(count, [&](std::size_t i) {
        return rebuild_up_to_timing(drivers[i], contexts[i], target_rate, statistics, progress, stop);
    });
    if (stop.is_raised())
        return std::nullopt;
    // Every response is windowed and timed by now: the drivers of an enclosure can share its axes, and the lengths are
    // those that the resampling will be given.
    const std::vector<acoustics::RotationField> rotations = rotations_of(contexts.first(count));
    const std::vector<acoustics::EstimatedAxes> axes = turntable_axes(drivers.first(count), rotations);
    const std::vector<std::vector<std::size_t>> lengths = parallel_map(
        count, [&](std::size_t i) { return lengths_to_resample(drivers[i], timed[i].timed, rotations[i], axes[i]); });
    const ResamplingAllotment allotment = allot_resampling(drivers.first(count), lengths, target_rate);
    parallel_for(count, [&](std::size_t i) {
        rebuild_from_timing(drivers[i], timed[i], contexts[i], axes[i], target_rate,
                            allotment.of_driver(i, drivers[i].measurements.size()), statistics, progress, stop);
    });
    if (stop.is_raised())
        return std::nullopt;
    return list;
}

} // namespace korvel::engine
