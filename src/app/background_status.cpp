#include "app/background_status.h"

#include "acoustics/solve/solve_store.h"

#include "app/editing.h"
#include "app/file_reading.h"
#include "app/frame_requests.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {
namespace {

constexpr Duration quiet_period = std::chrono::milliseconds(400);
constexpr Duration refresh_period = std::chrono::milliseconds(100);
constexpr double least_progress_to_estimate = 0.03;
constexpr double least_seconds_to_estimate = 0.5;

} // namespace

RebuildingMeasurements rebuild_progress(const engine::RebuildProgress& status, Instant now) {
    const double progress =
        status.total == 0 ? 0.0 : std::min(1.0, static_cast<double>(status.done) / static_cast<double>(status.total));
    const double elapsed_s = to_seconds(now - status.started);
    if (progress < least_progress_to_estimate || elapsed_s < least_seconds_to_estimate)
        return {progress, std::nullopt};
    return {progress, std::max(1.0, std::ceil(elapsed_s * (1.0 - progress) / progress))};
}

std::optional<BackgroundWork> background_work_status(Editing& editing, const engine::Engine& engine,
                                                     const FileReading& reading, FrameRequests& frames) {
    std::optional<Instant>& since = editing.background_status_since;
    const std::optional<engine::RebuildProgress> rebuild = engine.rebuild_progress();
    const bool busy_reading = reading.busy();
    const bool solving = acoustics::enclosure_solves_under_way();
    if (!rebuild && !engine.recompute_in_flight() && !busy_reading && !solving) {
        since.reset();
        return std::nullopt;
    }
    const Instant now = frames.clock.now();
    since = since.value_or(now);
    frames.request(refresh_period);
    if (now - *since < quiet_period)
        return std::nullopt;
    if (busy_reading)
        return ReadingFiles{reading.subject()};
    if (rebuild)
        return rebuild_progress(*rebuild, now);
    if (engine.recompute_in_flight())
        return ComputingFilters{};
    return SolvingEnclosures{};
}

} // namespace korvel::app
