#pragma once

#include "base/samples.h"
#include "project/job_key.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

/// What the curves are computed from, read off the project as the engine's jobs read it, with no help from the edits:
/// taken before and after an edit, it tells what the edit made stale, for the walks that check what each edit says it
/// changed.
namespace korvel::app {

/// The driver as its curves see it. Its job key holds all its settings, but its name and notes are drawn in no curve:
/// the windows and the tools change them without a recompute.
project::Driver as_computed(project::Driver driver);

/// Where a driver sits in the enclosures, and whether its timing is rebuilt from them.
struct Mounting {
    std::optional<std::uint32_t> enclosure_id;
    std::vector<project::Radiator> radiators;
    bool timing_rebuilt = false;

    bool operator==(const Mounting&) const = default;
};

struct CurveInputs {
    CurveInputs(const project::Project& project, const project::Settings& settings);

    std::vector<std::uint64_t> uids;
    /// Which measured drivers there are, in what order, and which of them play: what the off-axis sums are made of.
    std::vector<std::tuple<std::uint64_t, bool>> lineup;
    std::map<std::uint64_t, Mounting> mountings; ///< By uid.
    std::vector<std::shared_ptr<const project::DriverJobKey>> keys;
    /// Each driver's measurements as they were processed: calibrated, windowed and rebuilt. By uid.
    std::map<std::uint64_t, std::vector<Samples>> processed;
    project::ProjectSettings globals; ///< Without the geometry and the tunings' switches.
    project::IirQPlatform iir_q_platform;
    project::SpeakerGeometry speaker_geometry;
    project::RoomGeometry room_geometry;
    /// Korvel recomputes after a change of the libraries that the drivers choose their calibrations from, though no
    /// curve reads them.
    project::CalibrationLibraries libraries;

    /// Of the drivers that are there before and after.
    bool geometry_changed(const CurveInputs& after) const;

    /// Whether the measurements of a driver that is there before and after came out otherwise: compare inputs taken
    /// once the curves are computed.
    bool processing_changed(const CurveInputs& after) const;

    bool lineup_changed(const CurveInputs& after) const { return lineup != after.lineup; }

    /// Whether any curve is stale: `after` was taken of `project` with `settings`, before they were computed.
    bool anything_changed(const CurveInputs& after, const project::Project& project,
                          const project::Settings& settings) const;
};

} // namespace korvel::app
