#include "acoustics/room/room_texts.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vector>

namespace korvel::acoustics {
namespace {

TEST(RoomTexts, EveryReasonIsWordedInEnglishAndInFrench) {
    std::vector<Phrase> reasons;
    for (const ReflectionReading reading :
         {ReflectionReading::TooShort, ReflectionReading::LacksHighs, ReflectionReading::NoDirectSound})
        reasons.push_back(reflection_reading_text(reading));
    for (const DecayStatus status : {DecayStatus::Lengthened, DecayStatus::TooLittleRange, DecayStatus::ResponseEnds,
                                     DecayStatus::CutTooSoon, DecayStatus::LateSlopeUnknown})
        reasons.push_back(decay_time_reason({status, 0.1, 12.34, 20.0, -25.0}));
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat", .after_direct_s = 1.0}};
    reasons.push_back(no_clarity_text(analysis));
    analysis.positions.front().after_direct_s = 0.03;
    reasons.push_back(no_clarity_text(analysis));
    reasons.push_back(reflection_reading_text(ReflectionReading::NothingFollows));
    reasons.push_back(decay_time_reason({DecayStatus::NothingFollows}));
    for (const Phrase& reason : reasons) {
        EXPECT_FALSE(reason.en.empty());
        EXPECT_NE(reason.en, reason.fr);
        EXPECT_FALSE(reason.fr.contains(" :")) << reason.fr; // French sets a no-break space before a colon
    }
    EXPECT_TRUE(reflection_reading_text(ReflectionReading::Read).empty());
    EXPECT_TRUE(decay_time_reason({DecayStatus::Valid, 0.5}).empty());
    EXPECT_EQ(reasons[4].en, "the band is 12.3 dB over the noise, 20 dB needed");
    EXPECT_EQ(reasons[4].fr, "la bande est 12,3 dB au-dessus du bruit, 20 dB nécessaires");
    EXPECT_EQ(reasons[9].en, "No clarity: the response runs only 30 ms after the direct sound; C50, D50 and Ts need "
                             "50 ms, C80 80 ms.");
}

/// Where a response ends in its decay too soon for a clarity figure, the note under the table names the bands, and
/// the positions where there are several; none is written where no figure was withheld.
TEST(RoomTexts, AClarityFigureWithheldForACutSaysWhere) {
    RoomAnalysis analysis;
    analysis.positions = {
        {.name = "Seat 1",
         .bands = {{.centre_hz = 125.0, .clarity_cut_short = true}, {.centre_hz = 250.0, .clarity = Clarity{}}}}};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    std::optional<Phrase> note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: the response ends in its decay too soon at 125 Hz: what the cut took off, guessed from its "
                        "late slope, would move the figure by more than 0.5 dB (D50 0.012, Ts 5 %).");
    EXPECT_EQ(note->fr, "-\u00a0: la réponse s'arrête trop tôt dans sa décroissance à 125 Hz\u00a0: ce que la coupure "
                        "a ôté, estimé d'après sa pente tardive, changerait le chiffre de plus de 0,5 dB (D50 0,012, "
                        "Ts 5 %).");
    analysis.positions.push_back({.name = "Seat 2", .bands = {{.centre_hz = 125.0, .clarity = Clarity{}}}});
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->en.starts_with("- or fewer positions: at Seat 1, the response ends")) << note->en;
    analysis.positions.front().bands.front().clarity_cut_short = false;
    EXPECT_FALSE(clarity_cut_in_decay_note(analysis, "-"));
}

/// A zone ends at a copy louder than the direct sound where two images arrive together: it is over it, never "-0 dB
/// under" it; one just under reads as under.
/// A zone's reflection says on which side of the direct sound it lies, to the tenth of a dB where a whole dB would
/// read 0 on either side, at levels on both sides of each boundary.
TEST(RoomTexts, AZoneSaysWhetherItsReflectionIsUnderOrOverTheDirectSound) {
    struct Case {
        double level_db;
        const char *en, *fr;
    };
    for (const Case& c : {
             Case{20.0 * std::log10(1.05), "0.4 dB over the direct sound", "0,4 dB au-dessus du son direct"},
             Case{3.0, "3.0 dB over the direct sound", "3,0 dB au-dessus du son direct"},
             Case{0.06, "0.1 dB over the direct sound", "0,1 dB au-dessus du son direct"},
             Case{0.04, "as loud as the direct sound", "aussi fort que le son direct"},
             Case{0.0, "as loud as the direct sound", "aussi fort que le son direct"},
             Case{-0.04, "as loud as the direct sound", "aussi fort que le son direct"},
             Case{-0.3, "0.3 dB under the direct sound", "0,3 dB sous le son direct"},
             Case{-0.94, "0.9 dB under the direct sound", "0,9 dB sous le son direct"},
             Case{-0.96, "1 dB under the direct sound", "1 dB sous le son direct"},
             Case{-6.0, "6 dB under the direct sound", "6 dB sous le son direct"},
         }) {
        PositionAnalysis seat{.name = "Seat"};
        seat.first_reflection = Reflection{0.00302, c.level_db};
        EXPECT_EQ(reflection_free_zone_line(seat).en, std::string("Seat: 3.02 ms, ") + c.en + ", 1.04 m farther");
        EXPECT_EQ(reflection_free_zone_line(seat).fr,
                  std::string("Seat\u00a0: 3,02 ms, ") + c.fr + ", 1,04 m plus loin");
    }
}

} // namespace
} // namespace korvel::acoustics
