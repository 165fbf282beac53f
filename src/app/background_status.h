#pragma once

#include "engine/engine.h"

#include <optional>
#include <string>
#include <variant>

namespace korvel::app {

struct Editing;
class FileReading;
struct FrameRequests;

struct ComputingFilters {};

struct RebuildingMeasurements {
    double progress = 0.0;
    std::optional<double> seconds_left; ///< Whole seconds, at least 1; none until it can be estimated.
};

/// A boundary-element solve of an enclosure, whose curves change when it lands.
struct SolvingEnclosures {};

/// A project or measurements being read.
struct ReadingFiles {
    Phrase subject;
};

/// Why the curves have not caught up yet.
using BackgroundWork = std::variant<ComputingFilters, RebuildingMeasurements, ReadingFiles, SolvingEnclosures>;

/// How far a rebuild has come.
RebuildingMeasurements rebuild_progress(const engine::RebuildProgress& status, Instant now);

/// The work to tell the user about: none until it has lasted 0.4 s. Call it in every frame; `editing` keeps when the
/// work began.
std::optional<BackgroundWork> background_work_status(Editing& editing, const engine::Engine& engine,
                                                     const FileReading& reading, FrameRequests& frames);

} // namespace korvel::app
