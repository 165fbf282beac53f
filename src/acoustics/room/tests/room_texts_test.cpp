#include "acoustics/room/room_texts.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel::acoustics {
namespace {

TEST(RoomTexts, EveryReasonIsWordedInEnglishAndInFrench) {
    std::vector<Phrase> reasons;
    for (const ReflectionReading reading :
         {ReflectionReading::TooShort, ReflectionReading::LacksHighs, ReflectionReading::NoDirectSound})
        reasons.push_back(reflection_reading_text(reading));
    for (const DecayStatus status : {DecayStatus::Lengthened, DecayStatus::TooLittleRange, DecayStatus::ResponseEnds})
        reasons.push_back(decay_time_reason({status, 0.1, 12.34, 20.0, -25.0}));
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat", .after_direct_s = 1.0}};
    reasons.push_back(no_clarity_text(analysis));
    analysis.positions.front().after_direct_s = 0.03;
    reasons.push_back(no_clarity_text(analysis));
    for (const Phrase& reason : reasons) {
        EXPECT_FALSE(reason.en.empty());
        EXPECT_NE(reason.en, reason.fr);
        EXPECT_FALSE(reason.fr.contains(" :")) << reason.fr; // French sets a no-break space before a colon
    }
    EXPECT_TRUE(reflection_reading_text(ReflectionReading::Read).empty());
    EXPECT_TRUE(decay_time_reason({DecayStatus::Valid, 0.5}).empty());
    EXPECT_EQ(reasons[4].en, "the band is 12.3 dB over the noise, 20 dB needed");
    EXPECT_EQ(reasons[4].fr, "la bande est 12,3 dB au-dessus du bruit, 20 dB nécessaires");
    EXPECT_EQ(reasons[7].en, "No clarity: the response runs only 30 ms after the direct sound; C50, D50 and Ts need "
                             "50 ms, C80 80 ms.");
}

} // namespace
} // namespace korvel::acoustics
