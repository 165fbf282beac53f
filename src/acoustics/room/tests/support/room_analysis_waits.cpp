#include "acoustics/room/tests/support/room_analysis_waits.h"

#include "base/tests/support/wait_limit.h"

#include <thread>

namespace korvel::acoustics::fixtures {

SharedRoomAnalysis await_room_analysis(RoomAnalysisCache& cache, const RoomAnalysisKey& key,
                                       std::chrono::seconds idle_limit) {
    ensure_room_analysis(cache, key, {});
    for (const testing_support::WaitLimit limit(idle_limit); !cache.is_of(key);) {
        if (limit.passed() || (!cache.computing() && cache.failed_for(key)))
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        poll_room_mode_worker(cache);
    }
    return cache.latest();
}

} // namespace korvel::acoustics::fixtures
