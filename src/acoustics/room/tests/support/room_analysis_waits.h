#pragma once

#include "acoustics/room/room_analysis_cache.h"

#include <chrono>

namespace korvel::acoustics::fixtures {

/// The analysis of exactly these positions, once its background computation has finished: it starts that computation
/// when the cache has another, and polls the cache until the result is in, as the frames of the window would. Null when
/// the limit, given for an idle machine, runs out first.
SharedRoomAnalysis await_room_analysis(RoomAnalysisCache& cache, const RoomAnalysisKey& key,
                                       std::chrono::seconds idle_limit = std::chrono::seconds(10));

} // namespace korvel::acoustics::fixtures
