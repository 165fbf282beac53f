#include "acoustics/room/room_analysis_cache.h"
#include "base/testing/wait_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korvel::acoustics {
namespace {

RoomAnalysisKey key_of(std::initializer_list<double> irs) {
    RoomAnalysisKey key;
    for (const double amplitude : irs) {
        std::vector<double> ir(4800);
        ir[100] = amplitude;
        key.push_back({"Seat", Samples(ir), key.size(), 48000});
    }
    return key;
}

SharedRoomAnalysis wait_for(RoomAnalysisCache& cache, const RoomAnalysisKey& key) {
    for (const testing_support::WaitLimit limit(std::chrono::seconds(10)); !cache.is_of(key) && !limit.passed();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        poll_room_mode_worker(cache);
    }
    return cache.latest();
}

TEST(RoomAnalysisCache, BackgroundComputationOncePerKey) {
    RoomAnalysisCache cache;
    const RoomAnalysisKey two = key_of({1.0, 0.5});
    EXPECT_FALSE(ensure_room_analysis(cache, two, {}));
    EXPECT_TRUE(cache.computing());
    EXPECT_FALSE(ensure_room_analysis(cache, two, {})); // the same key starts nothing new
    const SharedRoomAnalysis first = wait_for(cache, two);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->positions.size(), 2u);
    EXPECT_FALSE(cache.computing());
    EXPECT_EQ(ensure_room_analysis(cache, two, {}), first);
    EXPECT_EQ(sync_room_mode_cache(cache, two), first);

    // A position less: the older analysis until the new one comes.
    const RoomAnalysisKey one(two.begin(), two.begin() + 1);
    EXPECT_EQ(ensure_room_analysis(cache, one, {}), first);
    EXPECT_EQ(wait_for(cache, one)->positions.size(), 1u);
}

TEST(RoomAnalysisCache, SynchronousComputationDropsTheBackgroundOne) {
    RoomAnalysisCache cache;
    const RoomAnalysisKey two = key_of({1.0, 0.5});
    const RoomAnalysisKey three = key_of({1.0, 0.5, 0.25});
    ensure_room_analysis(cache, two, {});
    const SharedRoomAnalysis now = sync_room_mode_cache(cache, three);
    EXPECT_EQ(now->positions.size(), 3u);
    EXPECT_FALSE(cache.computing());
    EXPECT_TRUE(cache.is_of(three));
    cache.clear();
    EXPECT_FALSE(cache.latest());
}

} // namespace
} // namespace korvel::acoustics
