#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/tests/support/room_analysis_waits.h"

#include <gtest/gtest.h>

namespace korvel::acoustics {
namespace {

using fixtures::await_room_analysis;

RoomAnalysisKey key_of(std::initializer_list<double> irs) {
    RoomAnalysisKey key;
    for (const double amplitude : irs) {
        std::vector<double> ir(4800);
        ir[100] = amplitude;
        key.push_back({"Seat", Samples(ir), key.size(), 48000});
    }
    return key;
}

TEST(RoomAnalysisCache, BackgroundComputationOncePerKey) {
    RoomAnalysisCache cache;
    const RoomAnalysisKey two = key_of({1.0, 0.5});
    EXPECT_FALSE(ensure_room_analysis(cache, two, {}));
    EXPECT_TRUE(cache.computing());
    EXPECT_FALSE(ensure_room_analysis(cache, two, {})); // the same key starts nothing new
    const SharedRoomAnalysis first = await_room_analysis(cache, two);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->positions.size(), 2u);
    EXPECT_FALSE(cache.computing());
    EXPECT_EQ(ensure_room_analysis(cache, two, {}), first);

    // A position less: the older analysis until the new one comes.
    const RoomAnalysisKey one(two.begin(), two.begin() + 1);
    EXPECT_EQ(ensure_room_analysis(cache, one, {}), first);
    EXPECT_EQ(await_room_analysis(cache, one)->positions.size(), 1u);
}

TEST(RoomAnalysisCache, ANewSetOfPositionsDropsTheComputationOfTheOlderOne) {
    RoomAnalysisCache cache;
    const RoomAnalysisKey two = key_of({1.0, 0.5});
    const RoomAnalysisKey three = key_of({1.0, 0.5, 0.25});
    ensure_room_analysis(cache, two, {});
    const SharedRoomAnalysis now = await_room_analysis(cache, three);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->positions.size(), 3u);
    EXPECT_FALSE(cache.computing());
    EXPECT_FALSE(cache.is_of(two));
    poll_room_mode_worker(cache); // the dropped computation never lands
    EXPECT_TRUE(cache.is_of(three));
    cache.clear();
    EXPECT_FALSE(cache.latest());
}

} // namespace
} // namespace korvel::acoustics
