#include "app/history/snapshot.h"

#include "app/commit.h"
#include "base/clock.h"
#include "base/log.h"
#include "project/tables.h"
#include "records/compare.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

using project::Driver;
using project::OffAxisMeasurement;

/// Where the driver that `wanted` was a state of is now: at the same position, or else at its only one.
std::optional<std::size_t> find_current(const std::vector<Driver>& drivers, const Driver& wanted,
                                        std::size_t position) {
    const auto matches = [&](const Driver& driver) { return is_same_driver(driver, wanted); };
    if (position < drivers.size() && matches(drivers[position]))
        return position;
    if (std::ranges::count_if(drivers, matches) != 1)
        return std::nullopt;
    return std::ranges::find_if(drivers, matches) - drivers.begin();
}

void carry_over_driver_results(const Driver& current, Driver& restored) {
    restored.results() = current.results();
    restored.rebuild_state() = current.rebuild_state();
    restored.phase_failure_notified = current.phase_failure_notified;
    // The installation marks it, past the revision of both.
    restored.carry_revision(current);
    for (OffAxisMeasurement& measurement : restored.measurements) {
        if (const auto* now = current.find_measurement(measurement.horizontal_angle, measurement.vertical_angle)) {
            measurement.rebuilt() = now->rebuilt();
            measurement.curves() = now->curves();
            if (measurement.input() == now->input())
                measurement.distortion() = now->distortion();
        }
    }
}

/// The driver that a snapshot restores, with the results that it can keep of the current one; those carried over to
/// other settings are stale, which `stale` is told.
Driver restored_driver(const std::vector<Driver>& current, Driver restored, std::size_t position,
                       project::Change& stale) {
    const std::optional<std::size_t> found = find_current(current, restored, position);
    if (!found)
        return restored;
    const Driver& now = current[*found];
    // The step that a splice's wizard shows is where the user is, not what they did.
    if (restored.nearfield_splice && now.nearfield_splice)
        restored.nearfield_splice->wizard_step = now.nearfield_splice->wizard_step;
    if (project::eq_driver_record(restored, now))
        return now;
    carry_over_driver_results(now, restored);
    stale |= project::stale_results(restored);
    return restored;
}

} // namespace

bool same_undoable_spectrogram(const project::SpectrogramSettings& a, const project::SpectrogramSettings& b) {
    return records::equal(a, b, {.roles = records::Role::Setting});
}

bool SnapshotData::operator==(const SnapshotData& other) const {
    return settings == other.settings && project::eq_driver_records(speakers, other.speakers) &&
           same_undoable_spectrogram(spectrogram, other.spectrogram);
}

SnapshotData extract_snapshot_data(const project::Project& project, const AnalysisSettings& analysis) {
    const Stopwatch stopwatch;
    SnapshotData snapshot{.settings = project.settings(), .spectrogram = analysis.spectrogram};
    snapshot.speakers.reserve(project.speakers.size());
    for (const Driver& driver : project.speakers)
        snapshot.speakers.push_back(project::without_results(driver));
    log::debug("[extract_snapshot_data] elapsed_ms={:.2}", stopwatch.milliseconds());
    return snapshot;
}

void apply_snapshot_data(project::Project& project, AnalysisSettings& analysis, const SnapshotData& snapshot) {
    std::vector<Driver> drivers;
    project::Change carried_over;
    for (const Driver& driver : snapshot.speakers)
        drivers.push_back(restored_driver(project.speakers, driver, drivers.size(), carried_over));
    project.speakers = std::move(drivers);
    project.settings() = snapshot.settings;
    records::copy(analysis.spectrogram, snapshot.spectrogram, records::Role::Setting);
    raise_installed_recompute(project, carried_over);
}

bool is_same_driver(const Driver& a, const Driver& b) {
    // An `id` alone does not tell: it is given again when a driver is added after another was removed.
    return a.id == b.id && a.uid == b.uid;
}

} // namespace korvel::app
