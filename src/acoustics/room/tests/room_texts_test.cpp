#include "acoustics/room/room_texts.h"

#include <gmock/gmock.h>

#include <cmath>
#include <string>

#include <vector>

namespace korvel::acoustics {
namespace {

TEST(RoomTexts, EveryReasonIsWordedInEnglishAndInFrench) {
    std::vector<Phrase> reasons;
    for (const ReflectionReading reading :
         {ReflectionReading::TooShort, ReflectionReading::LacksHighs, ReflectionReading::NoDirectSound})
        reasons.push_back(reflection_reading_text(reading));
    for (const DecayStatus status : {DecayStatus::Lengthened, DecayStatus::TooLittleRange, DecayStatus::ResponseEnds,
                                     DecayStatus::CutTooSoon, DecayStatus::LateSlopeUnknown, DecayStatus::MeetsNoise})
        reasons.push_back(decay_time_reason({status, 0.1, 12.34, 20.0, -25.0}));
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat", .after_direct_s = 1.0}};
    reasons.push_back(no_clarity_text(analysis));
    analysis.positions.front().after_direct_s = 0.03;
    reasons.push_back(no_clarity_text(analysis));
    reasons.push_back(reflection_reading_text(ReflectionReading::NothingFollows));
    reasons.push_back(reflection_reading_text(ReflectionReading::EndsAtALouderArrival));
    reasons.push_back(decay_time_reason({DecayStatus::NothingFollows}));
    reasons.push_back(reflection_reading_text(ReflectionReading::DriverPastReach));
    reasons.push_back(decay_time_reason({DecayStatus::EmptyBand}));
    for (const Phrase& reason : reasons) {
        EXPECT_FALSE(reason.en.empty());
        EXPECT_NE(reason.en, reason.fr);
        EXPECT_FALSE(reason.fr.contains(" :")) << reason.fr; // French sets a no-break space before a colon
    }
    EXPECT_TRUE(reflection_reading_text(ReflectionReading::Read).empty());
    EXPECT_TRUE(decay_time_reason({DecayStatus::Valid, 0.5}).empty());
    EXPECT_EQ(reasons[4].en, "the band is 12.3 dB over the noise, 20 dB needed");
    EXPECT_EQ(reasons[4].fr, "la bande est 12,3 dB au-dessus du bruit, 20 dB nécessaires");
    EXPECT_EQ(reasons[8].en, "the decay meets its noise before it reaches -25 dB");
    EXPECT_EQ(reasons[8].fr, "la décroissance rejoint son bruit avant d'atteindre -25 dB");
    EXPECT_EQ(reasons[10].en, "No clarity: the response runs only 30 ms after the direct sound; C50, D50 and Ts need "
                              "50 ms, C80 80 ms.");
}

/// A range needed beyond the metric's own is the one at which the noise's scatter leaves the figure known to its
/// accuracy, and the reason says so; the metric's own range reads as the rule states it.
TEST(RoomTexts, ARangeNeededForTheNoisesScatterSaysSo) {
    EXPECT_EQ(decay_time_reason({DecayStatus::TooLittleRange, 0.0, 33.18, 35.0, -25.0}).en,
              "the band is 33.1 dB over the noise, 35 dB needed");
    const Phrase scattered =
        decay_time_reason({DecayStatus::TooLittleRange, 0.0, 54.21, 56.0, -25.0, RangeNeed::Scatter});
    EXPECT_EQ(scattered.en, "the band is 54.2 dB over the noise, 56 dB needed for the noise's scatter to move the time "
                            "by less than 5 %");
    EXPECT_EQ(scattered.fr, "la bande est 54,2 dB au-dessus du bruit, 56 dB nécessaires pour que la dispersion du "
                            "bruit change le temps de moins de 5 %");
    // Where the rounding of a file without dither withholds the time, the reason names that rounding, not a noise.
    const Phrase rounded = decay_time_reason({DecayStatus::TooLittleRange, 0.0, 1.27, 4.0, -35.0, RangeNeed::Rounding});
    EXPECT_EQ(rounded.en, "the decay stands 1.2 dB over what the rounding of the file's samples, without dither, may "
                          "put into the band past its fit, 4 dB over it needed for that rounding to move the time by "
                          "less than 5 %");
    EXPECT_EQ(rounded.fr, "la décroissance se tient 1,2 dB au-dessus de ce que l'arrondi des échantillons du fichier, "
                          "sans tramage, peut mettre dans la bande après son ajustement, 4 dB au-dessus nécessaires "
                          "pour que cet arrondi change le temps de moins de 5 %");
    const struct {
        double margin_db, needed_db;
        const char *en, *fr;
    } clarity_cases[] = {
        {18.48, clarity_range_db, "the band is 18.4 dB over the noise, 20 dB needed",
         "la bande est 18,4 dB au-dessus du bruit, 20 dB nécessaires"},
        {39.8, 41.0,
         "the band is 39.8 dB over the noise, 41 dB needed for the noise's scatter to move each figure by less than "
         "0.5 dB (D50 0.012, Ts 5 %)",
         "la bande est 39,8 dB au-dessus du bruit, 41 dB nécessaires pour que la dispersion du bruit change chaque "
         "chiffre de moins de 0,5 dB (D50 0,012, Ts 5 %)"},
    };
    for (const auto& [margin_db, needed_db, en, fr] : clarity_cases) {
        const Phrase reason =
            clarity_noise_reason({.centre_hz = 125.0, .margin_db = margin_db, .clarity_needed_db = needed_db});
        EXPECT_EQ(reason.en, en);
        EXPECT_EQ(reason.fr, fr);
    }
}

/// Every "-" of the decay times' table says why under it: each band's times alike in their reasons together, and
/// with several positions, the positions alike in theirs.
TEST(RoomTexts, EveryMissingMeanTimeSaysWhy) {
    const auto band = [](double centre_hz, DecayTime edt, DecayTime t20, DecayTime t30) {
        return BandResult{.centre_hz = centre_hz, .decay = {edt, t20, t30}};
    };
    const DecayTime valid{DecayStatus::Valid, 0.5};
    // The means as the analysis takes them: a time where some position has one.
    const auto summaries = [](const RoomAnalysis& of) {
        std::vector<BandSummary> bands;
        for (const double centre_hz : {31.5, 250.0, 500.0}) {
            BandSummary summary{centre_hz, {}};
            bool present = false;
            for (const PositionAnalysis& position : of.positions)
                if (const BandResult* result = position.band(centre_hz)) {
                    present = true;
                    for (std::size_t m = 0; m < 3; ++m)
                        if (result->decay[m].has_time())
                            summary.decay[m] = MeanDecay{result->decay[m].time_s, 1};
                }
            if (present)
                bands.push_back(summary);
        }
        return bands;
    };
    const auto range = [](double needed_db) { return DecayTime{DecayStatus::TooLittleRange, 0.0, 9.26, needed_db}; };
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat 1",
                           .bands = {band(31.5, range(20.0), range(35.0), range(45.0)),
                                     band(250.0, valid, valid, {DecayStatus::MeetsNoise, 0.0, 54.2, 45.0, -35.0}),
                                     band(500.0, valid, valid, valid)}}};
    analysis.bands = summaries(analysis);
    std::optional<Phrase> note = decay_mean_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: 31.5 Hz: the band is 9.2 dB over the noise, 20 (EDT), 35 (T20) or 45 dB (T30) needed. "
                        "250 Hz (T30): the decay meets its noise before it reaches -35 dB.");
    EXPECT_EQ(note->fr, "-\u00a0: 31,5 Hz\u00a0: la bande est 9,2 dB au-dessus du bruit, 20 (EDT), 35 (T20) ou 45 dB "
                        "(T30) nécessaires. 250 Hz (T30)\u00a0: la décroissance rejoint son bruit avant d'atteindre "
                        "-35 dB.");

    analysis.positions.push_back({.name = "Seat 2", .bands = {band(31.5, range(20.0), range(20.0), range(20.0))}});
    analysis.positions.push_back({.name = "Seat 3", .bands = {band(31.5, range(20.0), range(20.0), range(20.0))}});
    analysis.bands = summaries(analysis);
    note = decay_mean_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_THAT(note->en, testing::StartsWith("-: 31.5 Hz: at Seat 1, the band is 9.2 dB over the noise, 20 (EDT), 35 "
                                              "(T20) or 45 dB (T30) needed; at Seat 2, Seat 3, the band is 9.2 dB over "
                                              "the noise, 20 (EDT), 20 (T20) or 20 dB (T30) needed."));
    EXPECT_THAT(note->en, testing::HasSubstr("250 Hz (T30): at Seat 1, the decay meets its noise before it reaches "
                                             "-35 dB; at Seat 2, Seat 3, the response holds nothing in this band."));

    // Bands alike in their reason share one sentence: a bare impulse says once that it has no decay.
    const DecayTime bare{DecayStatus::NothingFollows};
    analysis.positions = {
        {.name = "Seat 1",
         .bands = {band(31.5, bare, bare, bare), band(250.0, bare, bare, bare), band(500.0, valid, valid, bare)}}};
    analysis.bands = summaries(analysis);
    note = decay_mean_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: 31.5 Hz (EDT, T20, T30), 250 Hz (EDT, T20, T30), 500 Hz (T30): nothing follows the direct "
                        "sound but its band filter's ringing: the response has no decay.");
    analysis.positions.front().bands.pop_back();
    analysis.bands = summaries(analysis);
    note = decay_mean_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fr, "-\u00a0: 31,5 Hz, 250 Hz (EDT, T20, T30)\u00a0: rien ne suit le son direct que la résonance "
                        "de son filtre de bande\u00a0: la réponse n'a pas de décroissance.");

    analysis.positions = {{.name = "Seat 1", .bands = {band(500.0, valid, valid, valid)}}};
    analysis.bands = summaries(analysis);
    EXPECT_FALSE(decay_mean_note(analysis, "-"));
}

/// The two sentences that gather each band's margins to the file's rounding, after their lists of bands.
const Phrase past_its_fit{
    "how far the decay stands from what the rounding of the file's samples, without dither, may put into the band past "
    "its fit, and how far it would need to for that rounding to move the time by less than 5 %.",
    "l'écart entre la décroissance et ce que l'arrondi des échantillons du fichier, sans tramage, peut mettre dans la "
    "bande après son ajustement, et celui qu'il lui faudrait pour que cet arrondi change le temps de moins de 5 %."};
const Phrase over_the_rounding{
    "how far the band stands over the rounding of the file's samples, its noise, and how far the time needs it to.",
    "l'écart entre la bande et l'arrondi des échantillons du fichier, son bruit, et celui qu'il faut au temps."};

/// A file whose noise is the rounding of its own samples gives each band its own margins to that rounding: the note
/// gathers them into one sentence for each thing they are margins to, and a range over that noise names the rounding.
TEST(RoomTexts, MarginsToTheRoundingAreGatheredAndNameIt) {
    const auto rounded = [](double margin_db, double needed_db) {
        return DecayTime{DecayStatus::TooLittleRange, 0.0, margin_db, needed_db, -35.0, RangeNeed::Rounding};
    };
    const auto range = [](double margin_db) { return DecayTime{DecayStatus::TooLittleRange, 0.0, margin_db, 45.0}; };
    const DecayTime valid{DecayStatus::Valid, 0.5};
    const auto band = [](double centre_hz, DecayTime edt, DecayTime t20, DecayTime t30) {
        return BandResult{.centre_hz = centre_hz, .noise_is_rounding = true, .decay = {edt, t20, t30}};
    };
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat",
                           .bands = {band(250.0, valid, rounded(-1.7, 4.0), range(36.44)),
                                     band(500.0, valid, rounded(-5.5, 3.0), range(40.62)),
                                     band(1000.0, valid, valid, rounded(-10.5, -2.2))}}};
    for (const BandResult& result : analysis.positions.front().bands)
        analysis.bands.push_back({result.centre_hz, {MeanDecay{0.5, 1}, std::nullopt, std::nullopt}});
    analysis.bands.back().decay[1] = MeanDecay{0.5, 1};
    const std::optional<Phrase> note = decay_mean_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: 250 Hz (T20 1.7 dB under, 4 dB over needed), 500 Hz (T20 5.5 dB under, 3 dB over needed), "
                        "1 kHz (T30 10.5 dB under, 2 dB under at most): " +
                            past_its_fit.en +
                            " 250 Hz (T30 36.4 dB over, 45 dB needed), 500 Hz (T30 40.6 dB over, 45 dB needed): " +
                            over_the_rounding.en);
    EXPECT_EQ(note->fr, "-\u00a0: 250 Hz (T20 1,7 dB en dessous, 4 dB au-dessus nécessaires), 500 Hz (T20 5,5 dB en "
                        "dessous, 3 dB au-dessus nécessaires), 1 kHz (T30 10,5 dB en dessous, 2 dB en dessous au "
                        "plus)\u00a0: " +
                            past_its_fit.fr +
                            " 250 Hz (T30 36,4 dB au-dessus, 45 dB nécessaires), 500 Hz (T30 40,6 dB au-dessus, 45 dB "
                            "nécessaires)\u00a0: " +
                            over_the_rounding.fr);

    // A position's reason says what the band stands over, from the band's own noise; a time alone cannot know it.
    const BandResult& low = analysis.positions.front().bands.front();
    EXPECT_EQ(decay_time_reason(low, DecayMetric::T30).en,
              "the band is 36.4 dB over the rounding of the file's samples, 45 dB needed");
    EXPECT_EQ(decay_time_reason(low, DecayMetric::T30).fr,
              "la bande est 36,4 dB au-dessus de l'arrondi des échantillons du fichier, 45 dB nécessaires");
    EXPECT_EQ(decay_time_reason(low.metric(DecayMetric::T30)).en, "the band is 36.4 dB over the noise, 45 dB needed");
    BandResult measured = low;
    measured.noise_is_rounding = false;
    EXPECT_EQ(decay_time_reason(measured, DecayMetric::T30).en, "the band is 36.4 dB over the noise, 45 dB needed");

    // A decay that meets that noise meets the rounding.
    BandResult met = low;
    met.decay[2] = {DecayStatus::MeetsNoise, 0.0, 0.0, 0.0, -35.0};
    EXPECT_EQ(decay_time_reason(met, DecayMetric::T30).en,
              "the decay meets the rounding of the file's samples, its noise, before it reaches -35 dB");
    EXPECT_EQ(decay_time_reason(met, DecayMetric::T30).fr,
              "la décroissance rejoint l'arrondi des échantillons du fichier, son bruit, avant d'atteindre -35 dB");
    met.noise_is_rounding = false;
    EXPECT_EQ(decay_time_reason(met, DecayMetric::T30).en, "the decay meets its noise before it reaches -35 dB");
}

/// Where positions lack a band's time for different reasons, the margins of those that lack it for the rounding still
/// join the rounding's one sentence, and the others say theirs after their names.
TEST(RoomTexts, RoundingMarginsJoinTheirSentenceWhateverTheOtherPositionsSay) {
    const DecayTime valid{DecayStatus::Valid, 0.5};
    const DecayTime rounded{DecayStatus::TooLittleRange, 0.0, -13.1, -2.0, -27.0, RangeNeed::Rounding};
    const DecayTime over_rounding{DecayStatus::TooLittleRange, 0.0, 40.2, 45.0, -35.0};
    const DecayTime ends{DecayStatus::ResponseEnds, 0.0, 0.0, 0.0, -27.0};
    const auto band = [](double centre_hz, bool rounding, DecayTime t20, DecayTime t30) {
        return BandResult{.centre_hz = centre_hz,
                          .noise_is_rounding = rounding,
                          .decay = {DecayTime{DecayStatus::Valid, 0.5}, t20, t30}};
    };
    RoomAnalysis analysis;
    analysis.positions = {
        {.name = "Seat 1", .bands = {band(63.0, false, rounded, valid), band(125.0, true, valid, rounded)}},
        {.name = "Seat 2", .bands = {band(63.0, false, ends, valid), band(125.0, true, valid, over_rounding)}}};
    analysis.bands = {{63.0, {MeanDecay{0.5, 2}, std::nullopt, MeanDecay{0.5, 2}}},
                      {125.0, {MeanDecay{0.5, 2}, MeanDecay{0.5, 2}, std::nullopt}}};
    const std::optional<Phrase> note = decay_mean_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: 63 Hz (T20 at Seat 1 13.1 dB under, 2 dB under at most), 125 Hz (T30 at Seat 1 13.1 dB "
                        "under, 2 dB under at most): " +
                            past_its_fit.en +
                            " 63 Hz (T20): at Seat 2, the response ends before the decay reaches -27 dB. 125 Hz (T30 "
                            "at Seat 2 40.2 dB over, 45 dB needed): " +
                            over_the_rounding.en);
    EXPECT_EQ(note->fr, "-\u00a0: 63 Hz (T20 à Seat 1 13,1 dB en dessous, 2 dB en dessous au plus), 125 Hz (T30 à "
                        "Seat 1 13,1 dB en dessous, 2 dB en dessous au plus)\u00a0: " +
                            past_its_fit.fr +
                            " 63 Hz (T20)\u00a0: à Seat 2, la réponse s'arrête avant que la décroissance n'atteigne "
                            "-27 dB. 125 Hz (T30 à Seat 2 40,2 dB au-dessus, 45 dB nécessaires)\u00a0: " +
                            over_the_rounding.fr);
}

/// The note on the file's rounding names every band whose reasons name that rounding: those whose noise it is, and
/// those whose time lacks for what it puts into the band past its fit.
TEST(RoomTexts, TheRoundingNoteNamesTheBandsItsReasonsName) {
    const DecayTime valid{DecayStatus::Valid, 0.5};
    const DecayTime rounded{DecayStatus::TooLittleRange, 0.0, 1.0, 7.0, -10.0, RangeNeed::Rounding};
    const DecayTime over_noise{DecayStatus::TooLittleRange, 0.0, 30.0, 45.0, -35.0};
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat",
                           .bands = {{.centre_hz = 31.5, .decay = {rounded, valid, valid}},
                                     {.centre_hz = 125.0, .noise_is_rounding = true, .decay = {valid, valid, valid}},
                                     {.centre_hz = 250.0, .decay = {valid, valid, over_noise}}}}};
    for (const double centre_hz : {31.5, 125.0, 250.0})
        analysis.bands.push_back({centre_hz, {}});
    const std::optional<Phrase> note = rounding_noise_note(analysis);
    ASSERT_TRUE(note);
    EXPECT_THAT(note->en, testing::StartsWith("Noise: at 31.5 Hz, 125 Hz the noise is the rounding"));
    EXPECT_THAT(note->fr, testing::StartsWith("Bruit\u00a0: à 31,5 Hz, 125 Hz, le bruit est l'arrondi"));

    analysis.positions.front().bands.front().decay[0] = valid;
    analysis.positions.front().bands[1].noise_is_rounding = false;
    EXPECT_FALSE(rounding_noise_note(analysis));
}

/// Where a response ends in its decay too soon for a clarity figure, the note under the table names the bands with the
/// figures each lacks for it, and the positions where there are several; none is written where no figure was withheld.
TEST(RoomTexts, AClarityFigureWithheldForACutSaysWhere) {
    RoomAnalysis analysis;
    analysis.positions = {
        {.name = "Seat 1",
         .bands = {{.centre_hz = 125.0, .clarity_cut_short = true, .after_direct_s = 0.6},
                   {.centre_hz = 250.0, .clarity = Clarity{.c80_db = 1.0, .ts_s = 0.1}, .after_direct_s = 0.6}}}};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    std::optional<Phrase> note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: the response ends in its decay too soon for C50, C80, D50 and Ts at 125 Hz: what the cut "
                        "took off, guessed from its late slope, would move the figure by more than 0.5 dB (D50 0.012, "
                        "Ts 5 %).");
    EXPECT_EQ(note->fr, "-\u00a0: la réponse s'arrête trop tôt dans sa décroissance pour C50, C80, D50 et Ts à "
                        "125 Hz\u00a0: ce que la coupure a ôté, estimé d'après sa pente tardive, changerait le chiffre "
                        "de plus de 0,5 dB (D50 0,012, Ts 5 %).");
    analysis.positions.push_back({.name = "Seat 2", .bands = {{.centre_hz = 125.0, .clarity = Clarity{}}}});
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->en.starts_with("- or fewer positions: at Seat 1, the response ends")) << note->en;
    analysis.positions.front().bands.front().clarity_cut_short = false;
    EXPECT_FALSE(clarity_cut_in_decay_note(analysis, "-"));
}

/// Under the table, a band whose noise withholds every figure is named alone; one that keeps C50 and D50 and lacks Ts
/// for the noise's scatter is named for Ts.
TEST(RoomTexts, AFigureWithheldForTheNoiseNamesWhatTheBandLacks) {
    RoomAnalysis analysis;
    analysis.positions = {
        {.name = "Seat 1",
         .bands =
             {{.centre_hz = 125.0, .margin_db = 18.48, .clarity_needed_db = clarity_range_db, .after_direct_s = 2.0},
              {.centre_hz = 250.0,
               .margin_db = 39.8,
               .clarity_needed_db = 41.0,
               .ts_withheld_for_noise = true,
               .clarity = Clarity{.c50_db = -3.0, .c80_db = 0.5, .d50 = 0.33},
               .after_direct_s = 2.0}},
         .after_direct_s = 2.0}};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    std::optional<Phrase> note = clarity_noise_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: at 125 Hz, the band is 18.4 dB over the noise, 20 dB needed; at 250 Hz for Ts, the band is "
                        "39.8 dB over the noise, 41 dB needed for the noise's scatter to move each figure by less than "
                        "0.5 dB (D50 0.012, Ts 5 %).");
    EXPECT_NE(note->fr.find("; à 250 Hz pour Ts, la bande est 39,8 dB"), std::string::npos) << note->fr;

    // A band that loses C80 to the cut and Ts to the noise is named for each figure under its own reason alone.
    BandResult& both = analysis.positions[0].bands[1];
    both.clarity_cut_short = true;
    both.clarity->c80_db = std::nullopt;
    note = clarity_noise_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_NE(note->en.find("at 250 Hz for Ts, the band is 39.8 dB"), std::string::npos) << note->en;
    note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->en.starts_with("-: the response ends in its decay too soon for C80 at 250 Hz: ")) << note->en;
    EXPECT_TRUE(note->fr.starts_with("-\u00a0: la réponse s'arrête trop tôt dans sa décroissance pour C80 à 250 Hz"))
        << note->fr;
}

/// A hall cut 0.6 s after its direct sound: four bands lose every figure to the cut, three keep C50, C80 and D50 and
/// lose Ts alone. The note names each band for what it lacks, not every band for every figure; a response cut before
/// 80 ms lacks C80 for that, which its own note says, not for the decay.
TEST(RoomTexts, ACutInTheDecayNamesEachBandForTheFiguresItLacks) {
    const Clarity without_ts{.c50_db = -5.0, .c80_db = -1.9, .d50 = 0.24};
    PositionAnalysis hall{.name = "Seat 1", .after_direct_s = 0.6};
    for (const double centre_hz : {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        const bool keeps = centre_hz == 250.0 || centre_hz == 2000.0 || centre_hz == 8000.0;
        hall.bands.push_back({.centre_hz = centre_hz,
                              .clarity_cut_short = true,
                              .clarity = keeps ? std::optional(without_ts) : std::nullopt,
                              .after_direct_s = 0.6});
    }
    RoomAnalysis analysis;
    analysis.positions = {hall};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    std::optional<Phrase> note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en, "-: the response ends in its decay too soon for C50, C80, D50 and Ts at 125 Hz, 500 Hz, 1 kHz, "
                        "4 kHz and for Ts at 250 Hz, 2 kHz, 8 kHz: what the cut took off, guessed from its late slope, "
                        "would move the figure by more than 0.5 dB (D50 0.012, Ts 5 %).");
    EXPECT_TRUE(note->fr.starts_with("-\u00a0: la réponse s'arrête trop tôt dans sa décroissance pour C50, C80, D50 et "
                                     "Ts à 125 Hz, 500 Hz, 1 kHz, 4 kHz et pour Ts à 250 Hz, 2 kHz, 8 kHz\u00a0: "))
        << note->fr;

    // Every band lacking Ts alone: one group. A second seat that lacks C80 at 500 Hz, and keeps Ts there, adds C80 to
    // that band alone.
    for (BandResult& band : analysis.positions[0].bands)
        band.clarity = without_ts;
    analysis.positions.push_back({.name = "Seat 2",
                                  .bands = {{.centre_hz = 500.0,
                                             .clarity_cut_short = true,
                                             .clarity = Clarity{.c50_db = -4.0, .d50 = 0.3, .ts_s = 0.09},
                                             .after_direct_s = 0.6}},
                                  .after_direct_s = 0.6});
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    note = clarity_cut_in_decay_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->en.starts_with("- or fewer positions: at Seat 1, Seat 2, the response ends in its decay too soon "
                                     "for Ts at 125 Hz, 250 Hz, 1 kHz, 2 kHz, 4 kHz, 8 kHz and for C80 and Ts at "
                                     "500 Hz: "))
        << note->en;

    // Cut 60 ms after the direct sound: C80 is the short response's to explain.
    RoomAnalysis early;
    early.positions = {{.name = "Seat 1",
                        .bands = {{.centre_hz = 1000.0, .clarity_cut_short = true, .after_direct_s = 0.06}},
                        .after_direct_s = 0.06}};
    early.clarity = clarity_band_average(octave_band_centres_hz(), early.positions);
    note = clarity_cut_in_decay_note(early, "-");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->en.starts_with("-: the response ends in its decay too soon for C50, D50 and Ts at 1 kHz: "))
        << note->en;
}

/// Where no band has a clarity figure, the tab's text in place of the table says why for each, in both languages.
TEST(RoomTexts, NoClarityInAnyBandSaysWhyInPlaceOfTheTable) {
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat 1",
                           .bands = {{.centre_hz = 125.0, .clarity_cut_short = true, .after_direct_s = 0.6},
                                     {.centre_hz = 250.0, .clarity_outside_band = true, .after_direct_s = 0.6}},
                           .after_direct_s = 0.6}};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    ASSERT_TRUE(clarity_has_no_figure(analysis));
    const Phrase text = no_clarity_text(analysis);
    EXPECT_TRUE(text.en.starts_with("No clarity in any band. No figure: the response ends in its decay too soon for "
                                    "C50, C80, D50 and Ts at 125 Hz"))
        << text.en;
    EXPECT_NE(text.en.find("No figure: at 250 Hz: what follows the direct sound lies mostly outside"),
              std::string::npos)
        << text.en;
    EXPECT_NE(text.fr.find("Aucun chiffre\u00a0: à 250 Hz\u00a0: ce qui suit le son direct"), std::string::npos)
        << text.fr;
    EXPECT_TRUE(text.fr.starts_with("Aucune clarté dans aucune bande. Aucun chiffre\u00a0: la réponse s'arrête"))
        << text.fr;
    analysis.positions[0].bands[1].clarity = Clarity{};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    EXPECT_FALSE(clarity_has_no_figure(analysis));
}

/// A band that holds nothing of the response finds its "direct sound" at the file's end: the response is not short for
/// it, and only a response that ends soon after its own direct sound is said to, with its own length.
TEST(RoomTexts, OnlyAResponseEndingSoonAfterItsDirectSoundIsCalledShort) {
    RoomAnalysis analysis;
    analysis.positions = {{.name = "Seat 1",
                           .bands = {{.centre_hz = 125.0, .clarity = Clarity{}, .after_direct_s = 0.99},
                                     {.centre_hz = 250.0, .clarity_outside_band = true, .after_direct_s = 0.4},
                                     {.centre_hz = 4000.0, .after_direct_s = 0.0}},
                           .after_direct_s = 1.0}};
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    EXPECT_FALSE(clarity_cut_short_s(analysis));
    EXPECT_FALSE(clarity_cut_short_note(analysis, "-"));
    EXPECT_TRUE(clarity_cut_short_positions(analysis).empty());

    analysis.positions.push_back({.name = "Seat 2",
                                  .bands = {{.centre_hz = 125.0, .clarity = Clarity{}, .after_direct_s = 0.062}},
                                  .after_direct_s = 0.065});
    analysis.clarity = clarity_band_average(octave_band_centres_hz(), analysis.positions);
    const std::optional<Phrase> note = clarity_cut_short_note(analysis, "-");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->en,
              "- or fewer positions: at Seat 2, the response runs only 62 ms after the direct sound; C50, D50 "
              "and Ts need 50 ms, C80 80 ms.");
}

/// A margin short of what is needed reads as under, never as a negative "over".
TEST(RoomTexts, AMarginUnderWhatItStandsAgainstReadsAsUnder) {
    const Phrase rounded = decay_time_reason({DecayStatus::TooLittleRange, 0.0, -1.7, 4.0, -35.0, RangeNeed::Rounding});
    EXPECT_EQ(rounded.en, "the decay stands 1.7 dB under what the rounding of the file's samples, without dither, may "
                          "put into the band past its fit, 4 dB over it needed for that rounding to move the time by "
                          "less than 5 %");
    EXPECT_EQ(rounded.fr, "la décroissance se tient 1,7 dB en dessous de ce que l'arrondi des échantillons du fichier, "
                          "sans tramage, peut mettre dans la bande après son ajustement, 4 dB au-dessus nécessaires "
                          "pour que cet arrondi change le temps de moins de 5 %");
    // Where the rounding stands far under the band, the decay may fall under it by some dB and still give its time.
    const Phrase deep = decay_time_reason({DecayStatus::TooLittleRange, 0.0, -16.0, -5.2, -35.0, RangeNeed::Rounding});
    EXPECT_THAT(deep.en, testing::HasSubstr("stands 16.0 dB under what the rounding"));
    EXPECT_THAT(deep.en, testing::HasSubstr("past its fit, 5 dB under it at most for that rounding"));
    EXPECT_THAT(deep.fr, testing::HasSubstr("5 dB en dessous au plus pour que cet arrondi"));
    EXPECT_THAT(decay_time_reason({DecayStatus::TooLittleRange, 0.0, -7.4, -0.3, -35.0, RangeNeed::Rounding}).en,
                testing::HasSubstr("past its fit, 0 dB over it needed"));
    const Phrase range = decay_time_reason({DecayStatus::TooLittleRange, 0.0, -3.2, 20.0, -5.0});
    EXPECT_EQ(range.en, "the band is 3.2 dB under the noise, 20 dB needed");
    EXPECT_EQ(range.fr, "la bande est 3,2 dB en dessous du bruit, 20 dB nécessaires");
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
