#include "base/language.h"
#include "base/tests/support/wait_limit.h"
#include "dsp/design/iir_set.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/spectrum.h"
#include "engine/auto_eq/runner.h"
#include "engine/auto_tuning.h"
#include "engine/modal_filters.h"
#include "engine/tests/support/headless_engine.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <thread>

namespace korvel::engine {
namespace {

using namespace fixtures;
using project::DisplayMode;
using project::Project;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

const dsp::IIRFilter boost{.freq = 1000.0, .gain_db = 6.0, .q = 1.0};

/// Writes the values that a tuner found into the drivers, and marks those that it names, as the application's commit
/// does: the tuner's report, in the language in use.
Result<std::string> tune(Project& project, const PhraseResult<project::DriverTuning>& found) {
    if (!found)
        return fail(tr(found.error()));
    const project::Change changed = project::apply_driver_tuning(project, *found);
    for (const std::uint64_t uid : changed.stale_drivers())
        for (project::Driver& driver : project.speakers)
            if (driver.uid == uid)
                driver.mark_changed();
    project.need_update |= project::needs_recompute(changed);
    return tr(found->report);
}

TEST(Totals, TwoFlatDriversWithLinkwitzRileySumFlat) {
    HeadlessEngine rig(two_way());
    rig.settle();
    const Totals& totals = rig.totals();
    EXPECT_NEAR(db_at(rig.project.speakers[0].measurements[0].filtered_magnitude, 2000.0), -6.02, 0.05);
    for (const project::SharedCurve& curve :
         {totals.tot_spk.resp_pts, totals.sum_resp_pts, totals.tot_fir_resp_pts, totals.tot_firiir_resp_pts}) {
        ASSERT_FALSE(curve.empty());
        for (const auto [freq_hz, magnitude] : curve)
            if (freq_hz >= 20.0 && freq_hz <= 20000.0) {
                ASSERT_NEAR(dsp::amplitude_to_db(magnitude), 0.0, 0.01) << freq_hz;
            }
    }
}

TEST(Totals, TheDelayCompensationLinesDriversUpAndIsTakenOutOfTheCurves) {
    HeadlessEngine rig(loudspeaker({driver_at(0, pulse(48)), driver_at(1, pulse(144)), driver_at(2), driver_at(3)}));
    rig.edit([](Project& project) {
        project.unwrap_phase = true;
        project.speakers[0].delay_compensation_ms = 1.0;
        project.speakers[1].delay_compensation_ms = 3.0;
        project.speakers[2].delay_compensation_ms = project.speakers[3].delay_compensation_ms = 9.0;
        project.speakers[2].enabled = false;
        project.speakers[3].measurements.clear();
    });
    const Totals& totals = rig.totals();
    EXPECT_EQ(totals.max_delay_compensation, 3.0);
    EXPECT_EQ(dsp::first_peak_index(totals.tot_spk_raw_ir), 144u);
    EXPECT_NEAR(db_at(totals.tot_spk.resp_pts, 5000.0), 6.02, 0.01);
    EXPECT_NEAR(value_at(totals.tot_spk.gd_pts, 5000.0), 0.0, 1e-9);
    EXPECT_NEAR(value_at(totals.tot_spk.phase_pts, 5000.0), 0.0, 1e-6);
    EXPECT_NEAR(value_at(totals.sum_gd_pts, 5000.0), 0.0, 1e-9);

    rig.edit([](Project& project) { project.speakers[0].enabled = project.speakers[1].enabled = false; });
    EXPECT_TRUE(rig.totals().speaker() == TotalSpeaker());
    EXPECT_THAT(rig.totals().sum_resp_pts, IsEmpty());
}

TEST(Totals, TheOnAxisSumIsWholeWhateverAngleIsDisplayed) {
    Project project = loudspeaker({driver_at(0, pulse(3000, 1.0, 4000))});
    measure(project.speakers[0], {30, 0}, pulse(10, 0.5, 64));
    HeadlessEngine rig(project);
    rig.settings.display_horizontal_angle = 30;
    rig.settle();
    EXPECT_NEAR(db_at(rig.totals().tot_spk.resp_pts, 1000.0), 0.0, 0.01);
    EXPECT_NEAR(db_at(rig.totals().angle_spk.resp_pts, 1000.0), -6.02, 0.01);
}

TEST(Totals, OneGlobalIirListIsInForceAndItsSwitchGovernsBoth) {
    struct Case {
        bool chain_on, auto_eq_on;
        std::size_t tab;
        double level_db;
    };
    HeadlessEngine rig(loudspeaker({driver_at(0)}));
    rig.project.global_iir.filters = {boost};
    rig.project.auto_eq.filters = {boost, boost};
    rig.project.norm_irs = true;
    for (const Case& c :
         {Case{true, true, 0, 6.0}, {true, true, 1, 12.0}, {true, false, 1, 0.0}, {false, true, 1, 0.0}}) {
        rig.edit([&](Project& project) {
            project.global_iir.enabled = c.chain_on;
            project.auto_eq.enabled = c.auto_eq_on;
            project.iir_filter_tab = c.tab;
        });
        const DisplayResponse& iir = rig.totals().global_iir;
        EXPECT_NEAR(db_at(rig.totals().tot_spk.resp_pts, 1000.0), c.level_db, 0.01);
        EXPECT_NEAR(db_at(rig.totals().sum_resp_pts, 1000.0), 0.0, 0.01);
        EXPECT_EQ(iir.ir.size(), c.level_db > 0.0 ? 4800u : 0u);
        if (c.level_db > 0.0) {
            EXPECT_NEAR(db_at(iir.resp_pts, 1000.0), c.level_db, 0.01);
            EXPECT_EQ(dsp::peak_level(iir.ir), 1.0);
        }
    }
}

TEST(Totals, TheGlobalCorrectionFlattensTheSumAndItsDelayCanBeLeftOutOfThePlots) {
    dsp::Signal tilted = pulse(0);
    tilted[1] = 0.4;
    HeadlessEngine rig(loudspeaker({driver_at(0, tilted)}));
    rig.edit([](Project& project) {
        project.has_global_corr_filter = true;
        project.global_cor.causality = 0.0;
    });
    const Totals& totals = rig.totals();
    const double fir_delay_s = totals.global_fir_delay_ms / 1000.0;
    EXPECT_NEAR(db_at(totals.tot_spk.resp_pts, 1000.0), db_at(totals.tot_spk.resp_pts, 15000.0), 0.1);
    EXPECT_NEAR(fir_delay_s * rate, 512.0, 3.0);
    EXPECT_EQ(rig.project.global_fir_delay_ms, totals.global_fir_delay_ms);
    EXPECT_NEAR(value_at(totals.tot_spk.gd_pts, 1000.0), 0.0, 1.5 / rate);
    EXPECT_NEAR(value_at(totals.global_filter.gd_pts, 1000.0), fir_delay_s, 1.0 / rate);
    EXPECT_THAT(totals.global_corr_pre_iir_fir, IsEmpty());

    rig.edit([](Project& project) { project.global_cor.compensate_plot_delay = false; });
    EXPECT_EQ(totals.global_fir_peak_index, 0u);
    EXPECT_NEAR(value_at(totals.tot_spk.gd_pts, 1000.0), fir_delay_s, 1.5 / rate);

    const dsp::Signal resampled = total_impulse_at(rig.project, totals, 96000);
    EXPECT_NEAR(db_at(dsp::magnitude_spectrum(resampled, 96000, 0), 1000.0), db_at(totals.tot_spk.resp_pts, 1000.0),
                0.02);
}

TEST(Totals, TimeCentringTakesTheGlobalFirsDelayOutOnceAtAnyAngle) {
    Project project = loudspeaker({driver_at(0)});
    measure(project.speakers[0], {30, 0}, pulse(100));
    project.has_global_corr_filter = project.time_centered_phase = project.unwrap_phase = true;
    project.global_cor.causality = 0.0;
    HeadlessEngine rig(project);
    rig.settings.display_horizontal_angle = 30;
    rig.settle();
    for (const DisplayResponse& sum : {rig.totals().tot_spk, rig.totals().angle_spk})
        EXPECT_NEAR(value_at(sum.phase_view_pts, std::log10(1000.0)), 0.0, 1.0);
}

TEST(Totals, TheIirSumAddsTheSectionsWithTheirPhase) {
    HeadlessEngine rig(loudspeaker({driver_at(0), driver_at(1)}));
    rig.edit([](Project& project) {
        for (const std::size_t i : {0u, 1u})
            project.speakers[i].iir_filters = {{{.filter_type = dsp::FilterType::LinkwitzRiley,
                                                 .freq = 80.0,
                                                 .order = 4,
                                                 .pass_type = dsp::PassType{i}}},
                                               true};
    });
    EXPECT_NEAR(db_at(rig.totals().tot_iir_resp_pts, 80.0), 0.0, 0.001);
}

TEST(AutoTuning, TellsItsLevelsWithTheDecimalMarkOfTheLanguage) {
    for (const auto& [language, adjusted] :
         {std::pair{Language::English, "Driver 2 -6.0 dB"}, std::pair{Language::French, "HP 2 -6,0 dB"}}) {
        set_language(language);
        Project project = loudspeaker({driver_at(0, pulse(112)), driver_at(1, pulse(100, dsp::db_to_amplitude(6.0)))});
        cross_over(project.speakers[0], project.speakers[1], 2000.0);
        HeadlessEngine rig(project);
        rig.settle();
        const std::string report = tune(rig.project, auto_level_drivers(rig.project)).value();
        EXPECT_THAT(report, HasSubstr(adjusted));
        EXPECT_TRUE(language == Language::English || !std::regex_search(report, std::regex("[0-9][.][0-9]"))) << report;
    }
    set_language(Language::English);
}

/// The notice's "after" figure is the sum's mean distance from its median level over twelfth-octave bands, read here
/// in the total response on screen; it is no bound: the sum spans further on either side.
TEST(AutoTuning, TheLevelNoticeGivesTheMeanDistanceOfTheSumOnScreenFromItsMedian) {
    Project project = loudspeaker({driver_at(0, pulse(112)), driver_at(1, pulse(100, dsp::db_to_amplitude(6.0)))});
    cross_over(project.speakers[0], project.speakers[1], 2000.0);
    project.speakers[1].hp.freq = 3000.0; // A crossover that leaves a dip in the sum, which no level mends.
    HeadlessEngine rig(project);
    rig.settle();
    ASSERT_TRUE(tune(rig.project, auto_align_drivers(rig.project)));
    rig.settle();
    const std::string notice = tune(rig.project, auto_level_drivers(rig.project)).value();
    rig.settle();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(notice, found, std::regex(R"(±([0-9.]+) dB after \(([0-9]+) Hz - ([0-9]+) Hz\))")))
        << notice;
    const double after_db = std::stod(found[1]);
    const double low_hz = std::stod(found[2]);
    const double high_hz = std::stod(found[3]);

    std::vector<double> levels_db;
    for (double centre_hz = 20.0 * std::pow(2.0, 0.5 / 12.0); centre_hz <= high_hz * 1.001;
         centre_hz *= std::pow(2.0, 1.0 / 12.0)) {
        if (centre_hz < low_hz * 0.999)
            continue;
        double power = 0.0;
        std::size_t points = 0;
        for (const auto [freq_hz, magnitude] : rig.totals().tot_spk.resp_pts)
            if (std::abs(std::log2(freq_hz / centre_hz)) < 1.0 / 24.0) {
                power += magnitude * magnitude;
                ++points;
            }
        if (points > 0)
            levels_db.push_back(10.0 * std::log10(power / static_cast<double>(points)));
    }
    ASSERT_GT(levels_db.size(), 50U);
    std::vector<double> sorted = levels_db;
    std::ranges::sort(sorted);
    const double median = sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                                 : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;
    double distance = 0.0;
    for (const double level : levels_db)
        distance += std::abs(level - median);
    distance /= static_cast<double>(levels_db.size());
    EXPECT_NEAR(after_db, distance, 0.1) << notice;
    EXPECT_GT((sorted.back() - sorted.front()) / 2.0, 2.0 * after_db) << "a sum that spans further than the figure";
}

TEST(AutoTuning, RecoversAnOffsetFromOtherStartingValuesAndThenRests) {
    Project project = loudspeaker({driver_at(0, pulse(112)), driver_at(1, pulse(100, dsp::db_to_amplitude(6.0)))});
    cross_over(project.speakers[0], project.speakers[1], 2000.0);
    project.speakers[0].gain = 2.0;
    project.speakers[1].gain = -1.5;
    project.speakers[0].time_delay_ms = 0.5;
    project.speakers[1].time_delay_ms = 0.125;
    HeadlessEngine rig(project);
    const project::Driver& woofer = rig.project.speakers[0];
    const project::Driver& tweeter = rig.project.speakers[1];
    rig.settle();
    const auto revisions = [&] { return std::pair(woofer.data_revision(), tweeter.data_revision()); };
    const std::pair before = revisions();

    EXPECT_THAT(tune(rig.project, auto_level_drivers(rig.project)).value(),
                StartsWith("Levels adjusted: Driver 1 +0.0 dB, Driver 2 -6.0 dB"));
    EXPECT_NEAR(tweeter.gain - woofer.gain, -6.0, 1e-9);
    EXPECT_EQ(revisions(), std::pair(before.first + 1, before.second + 1));
    rig.settle();
    EXPECT_EQ(tune(rig.project, auto_align_drivers(rig.project)).value(),
              "Aligned 2 driver delay(s) by phase overlap.");
    EXPECT_NEAR((tweeter.time_delay_ms - woofer.time_delay_ms) * rate / 1000.0, 12.0, 1e-6);
    rig.settle();
    const std::pair settled = revisions();

    EXPECT_EQ(tune(rig.project, auto_align_drivers(rig.project)).value(),
              "Driver delays already aligned: none changed.");
    EXPECT_EQ(tune(rig.project, auto_level_drivers(rig.project)).value(),
              "Driver levels already balanced (±0.0 dB from flat).");
    EXPECT_FALSE(rig.project.need_update);
    EXPECT_EQ(revisions(), settled);

    rig.edit([](Project& edited) { edited.speakers[1].enabled = false; });
    EXPECT_THAT(auto_align_drivers(rig.project).error().en, HasSubstr("at least two active drivers"));
    EXPECT_THAT(auto_level_drivers(rig.project).error().en, HasSubstr("at least two active drivers"));
}

TEST(AutoTuning, TellsWhatItChangedAndLeavesAloneDriversThatShareNoBand) {
    const std::string apart =
        "No two active drivers share a frequency band within 20 dB of their peaks: check the filters and the enabled "
        "drivers.";
    const std::string apart_fr = "Aucune paire de haut-parleurs actifs ne partage de bande de fréquences à moins de 20 "
                                 "dB de leurs crêtes\u00a0: vérifiez les filtres et les haut-parleurs activés.";
    struct Case {
        std::string_view name;
        std::function<void(Project&)> setup;
        bool aligned_before; // Aligned once, and then asked again.
        std::string english;
        std::string french;
        std::vector<double> delays_ms;
    };
    const std::vector<Case> cases{
        {"one delay changed, the first driver is the reference",
         [](Project&) {},
         false,
         "Aligned 1 driver delay(s) by phase overlap.",
         "1 retard(s) de haut-parleur aligné(s) par recouvrement de phase.",
         {0.0, 0.25}},
        {"all changed",
         [](Project& project) {
             project.speakers[0].time_delay_ms = 0.5;
             project.speakers[1].time_delay_ms = 0.125;
         },
         false,
         "Aligned 2 driver delay(s) by phase overlap.",
         "2 retard(s) de haut-parleur aligné(s) par recouvrement de phase.",
         {0.0, 0.25}},
        {"none changed",
         [](Project&) {},
         true,
         "Driver delays already aligned: none changed.",
         "Retards des haut-parleurs déjà alignés\u00a0: aucun n'a changé.",
         {0.0, 0.25}},
        {"no shared band",
         [](Project& project) {
             cross_over(project.speakers[0], project.speakers[1], 2000.0);
             project.speakers[0].lp.freq = 80.0;
             project.speakers[1].gain = 1.5;
         },
         false,
         apart,
         apart_fr,
         {0.0, 0.0}},
    };
    for (const Case& test : cases) {
        for (const Language language : {Language::English, Language::French}) {
            SCOPED_TRACE(test.name);
            set_language(language);
            Project project = loudspeaker({driver_at(0, pulse(112)), driver_at(1, pulse(100))});
            test.setup(project);
            HeadlessEngine rig(project);
            rig.settle();
            if (test.aligned_before) {
                ASSERT_TRUE(tune(rig.project, auto_align_drivers(rig.project)));
                rig.settle();
            }
            const double gain = rig.project.speakers[1].gain;
            const Result<std::string> aligned = tune(rig.project, auto_align_drivers(rig.project));
            EXPECT_EQ(aligned ? *aligned : aligned.error(), language == Language::English ? test.english : test.french);
            EXPECT_THAT((std::vector{rig.project.speakers[0].time_delay_ms, rig.project.speakers[1].time_delay_ms}),
                        testing::Pointwise(testing::DoubleNear(1e-9), test.delays_ms));
            rig.settle();
            const Result<std::string> levelled = tune(rig.project, auto_level_drivers(rig.project));
            // Where the drivers share no band, the level fails as the alignment does: no gain moves to the fit's bound.
            EXPECT_EQ(levelled ? std::string() : levelled.error(), aligned ? std::string() : aligned.error());
            EXPECT_EQ(rig.project.speakers[1].gain, gain);
        }
    }
    set_language(Language::English);
}

/// A midrange from 200 Hz and a tweeter crossed over at 4 kHz, the tweeter 6 dB louder and 12 samples earlier, and a
/// subwoofer below 20 Hz that shares no band with either.
Project mid_tweeter_and_apart_sub() {
    Project project = loudspeaker(
        {driver_at(0, pulse(112)), driver_at(1, pulse(100, dsp::db_to_amplitude(6.0))), driver_at(2, pulse(100))});
    cross_over(project.speakers[0], project.speakers[1], 4000.0);
    cross_over(project.speakers[2], project.speakers[0], 200.0);
    project.speakers[2].lp.freq = 20.0;
    return project;
}

/// A woofer and a tweeter crossed over at 2 kHz, the tweeter so many dB from the woofer.
Project two_way_apart(double tweeter_db) {
    Project project =
        loudspeaker({driver_at(0, pulse(112)), driver_at(1, pulse(100, dsp::db_to_amplitude(tweeter_db)))});
    cross_over(project.speakers[0], project.speakers[1], 2000.0);
    return project;
}

TEST(AutoTuning, TheLevelAndTheAlignmentSayWhatTheyDidForEachOutcome) {
    struct Case {
        std::string_view name;
        std::function<Project()> project;
        PhraseResult<project::DriverTuning> (*tuner)(const Project&);
        bool tuned_before;   // Tuned once, and then asked again.
        std::string english; // The report, or its start where a deviation from flat follows.
        std::string french;
        std::vector<double> after;    // The tuned setting of each driver, to the report's tenth of a dB.
        bool deviation = false;       // A deviation from flat follows.
        std::string english_end = {}; // What follows the deviation from flat.
        std::string french_end = {};
    };
    const auto level = &auto_level_drivers;
    const auto align = &auto_align_drivers;
    const std::vector<Case> cases{
        {"levelled, the median driver the reference",
         [] { return two_way_apart(6.0); },
         level,
         false,
         "Levels adjusted: Driver 2 -6.0 dB, with Driver 1 as the 0 dB reference.",
         "Niveaux ajustés\u00a0: HP 2 -6,0 dB, avec HP 1 comme référence à 0 dB.",
         {0.0, -6.0},
         true},
        {"nothing moved",
         [] { return two_way_apart(6.0); },
         level,
         true,
         "Driver levels already balanced (±0.0 dB from flat).",
         "Niveaux des haut-parleurs déjà équilibrés (±0,0 dB de la courbe plate).",
         {0.0, -6.0}},
        // The median at 0 dB would take the woofer to -60 dB: the nearest shift that keeps it within is taken.
        {"levelled within ±40 dB, off the median",
         [] { return two_way_apart(-60.0); },
         level,
         false,
         "Levels adjusted: Driver 1 -40.0 dB, Driver 2 +20.0 dB.",
         "Niveaux ajustés\u00a0: HP 1 -40,0 dB, HP 2 +20,0 dB.",
         {-40.0, 20.0},
         true},
        {"too far apart for any gain",
         [] { return two_way_apart(-85.0); },
         level,
         false,
         "Driver levels unchanged.\nNo level found within ±40 dB, gain left as it is: Driver 1, Driver 2.",
         "Niveaux des haut-parleurs inchangés.\nAucun niveau trouvé à moins de ±40 dB, gain laissé tel quel\u00a0: HP "
         "1, HP 2.",
         {0.0, 0.0}},
        // The pair is levelled by the least change, the midrange keeping its gain; the crossover's ripple leaves the
        // tweeter 6.0 to 6.1 dB down.
        {"a driver that shares no band keeps its gain",
         mid_tweeter_and_apart_sub,
         level,
         false,
         "Levels adjusted: Driver 2 -6.",
         "Niveaux ajustés\u00a0: HP 2 -6,",
         {0.0, -6.0, 0.0},
         true,
         ").\nNo band shared with the other drivers, gain left as it is: Driver 3.",
         ").\nAucune bande commune avec les autres haut-parleurs, gain laissé tel quel\u00a0: HP 3."},
        {"aligned, but for a driver that shares no band",
         mid_tweeter_and_apart_sub,
         align,
         false,
         "Aligned 1 driver delay(s) by phase overlap. No shared band for: Driver 3.",
         "1 retard(s) de haut-parleur aligné(s) par recouvrement de phase. Aucune bande commune pour\u00a0: HP 3.",
         {0.0, 0.25, 0.0}},
    };
    for (const Case& test : cases) {
        for (const Language language : {Language::English, Language::French}) {
            SCOPED_TRACE(test.name);
            set_language(language);
            HeadlessEngine rig(test.project());
            rig.settle();
            if (test.tuned_before) {
                ASSERT_TRUE(tune(rig.project, test.tuner(rig.project)));
                rig.settle();
            }
            const Result<std::string> found = tune(rig.project, test.tuner(rig.project));
            ASSERT_TRUE(found) << found.error();
            const bool english = language == Language::English;
            const std::string& expected = english ? test.english : test.french;
            EXPECT_EQ(found->substr(0, expected.size()), expected);
            if (test.deviation) {
                EXPECT_THAT(*found,
                            HasSubstr(english ? ".\nDeviation from flat: ±" : ".\nÉcart à la courbe plate\u00a0: ±"));
            }
            EXPECT_TRUE(found->ends_with(english ? test.english_end : test.french_end)) << *found;
            std::vector<double> after;
            for (const project::Driver& driver : rig.project.speakers)
                after.push_back(test.tuner == level ? driver.gain : driver.time_delay_ms);
            EXPECT_THAT(after, testing::Pointwise(testing::DoubleNear(0.11), test.after));
        }
    }
    set_language(Language::English);
}

TEST(AutoTuning, AnAmplifierLimitsTheDelay) {
    Project project = loudspeaker({driver_at(0, pulse(1300)), driver_at(1, pulse(100))});
    cross_over(project.speakers[0], project.speakers[1], 2000.0);
    project.mode = project::HypexFusionAmp{};
    project.fs_idx = 3;
    HeadlessEngine rig(project);
    rig.settle();
    ASSERT_TRUE(tune(rig.project, auto_align_drivers(rig.project)));
    EXPECT_DOUBLE_EQ(rig.project.speakers[1].time_delay_ms, 19.2);
}

TEST(AutoEqTargets, SitAtTheLevelOfTheResponseWhileTheirWindowIsOpen) {
    HeadlessEngine rig(loudspeaker({driver_at(0, pulse(100, 0.1))}));
    rig.edit([](Project& project) {
        project::Driver& driver = project.speakers[0];
        driver.gain = 3.0;
        driver.iir_filter_tab = project.iir_filter_tab = project::auto_eq_tab;
        driver.iir_filters.enabled = project.global_iir.enabled = true;
        driver.auto_eq.params.freq_max = 3000.0;
        driver.auto_eq.params.gain_offset = 1.0;
    });
    const AutoEqTargets& targets = rig.engine.auto_eq_targets();
    EXPECT_THAT(targets.auto_eq_target_pts.at(0), IsEmpty());

    rig.iir_windows = {{true}, true};
    rig.step();
    EXPECT_NEAR(value_at(targets.auto_eq_target_pts.at(0), 1000.0), -16.0, 0.01);
    EXPECT_EQ(targets.auto_eq_target_pts.at(0).back().freq_hz, 3000.0);
    EXPECT_NEAR(value_at(targets.global_auto_eq_target_pts, 1000.0), -17.0, 0.01);

    rig.edit([](Project& project) { project.speakers[0].iir_filters.enabled = false; });
    EXPECT_THAT(targets.auto_eq_target_flags, ElementsAre(false, true));
}

TEST(ModalFilters, ARefreshRemovesThemAndOtherwiseChangesNothing) {
    Project project = two_way();
    project.auto_eq = {.filters = {boost, {.modal = true}}, .enabled = true};
    for (const bool changes : {true, false}) {
        AutoEqQueue queue;
        acoustics::RoomAnalysisCache room_analysis;
        const std::optional<project::AutoEqFilterList> list = refresh_modal_filters(project, queue, room_analysis, {});
        ASSERT_EQ(list.has_value(), changes);
        if (list) {
            EXPECT_EQ(list->sections.size(), 1u) << "the one boost's section comes with it";
            EXPECT_EQ(project::apply_auto_eq_landing(project, {.lists = {*list}}), project::Change::Filters);
        }
        EXPECT_THAT(project.auto_eq.filters, ElementsAre(boost));
        EXPECT_EQ(project.auto_eq_sos.size(), 1u);
        EXPECT_TRUE(queue.idle()) << "nothing to wait for outside a room";
    }
}

/// A room whose one mode at 50 Hz rings 1.2 s, with the Auto EQ's Room modes on.
Project ringing_room_with_modes() {
    Project project = room({ringing_room(50.0, 1.2, 1), ringing_room(50.0, 1.2, 2)});
    project.auto_eq = {.filters = {boost}, .params = {.room_modes = true}};
    return project;
}

/// Asks for the room's filters, which wait for its analysis in the background, and waits for that analysis.
void analyse_in_the_background(const Project& project, AutoEqQueue& queue,
                               acoustics::RoomAnalysisCache& room_analysis) {
    auto landed = std::make_shared<std::promise<void>>();
    const WakeUp wake_up = [landed] { landed->set_value(); };
    EXPECT_EQ(refresh_modal_filters(project, queue, room_analysis, wake_up), std::nullopt);
    EXPECT_TRUE(queue.modal_filters_waiting);
    EXPECT_FALSE(queue.idle()) << "the global Auto EQ waits for the room's filters";
    const std::future<void> landing = landed->get_future();
    for (const testing_support::WaitLimit limit(std::chrono::minutes(2));
         landing.wait_for(std::chrono::seconds(1)) != std::future_status::ready && !limit.passed();) {
    }
    ASSERT_EQ(landing.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ModalFilters, TheAutoEqPollAddsThemOnceTheRoomIsAnalysedInTheBackground) {
    Project project = ringing_room_with_modes();
    AutoEqQueue queue;
    acoustics::RoomAnalysisCache room_analysis;
    analyse_in_the_background(project, queue, room_analysis);
    EXPECT_THAT(project.auto_eq.filters, ElementsAre(boost));

    bool global_input_changed = false;
    const AutoEqPolled polled = poll_auto_eq_jobs(
        queue, project, {.global_input_changed = global_input_changed, .room_analysis = room_analysis});
    EXPECT_THAT(project.auto_eq.filters, ElementsAre(boost)) << "the project takes them from the poll";
    EXPECT_EQ(project::apply_auto_eq_landing(project, polled.landed), project::Change::Filters);
    EXPECT_TRUE(queue.idle());
    ASSERT_EQ(project.auto_eq.filters.size(), 2u);
    const dsp::IIRFilter& mode = project.auto_eq.filters[1];
    EXPECT_TRUE(mode.modal && mode.locked);
    EXPECT_NEAR(mode.freq, 50.0, 0.5);
    // 20 log10(0.4 / 1.2) is deeper than the Auto EQ's floor of -6 dB.
    EXPECT_DOUBLE_EQ(mode.gain_db, -6.0);
    EXPECT_TRUE(project.auto_eq.enabled);
    EXPECT_EQ(project.auto_eq_sos, dsp::iir_set_sections(project.auto_eq.filters, project.sample_rate()));
}

TEST(ModalFilters, AGlobalRunStartsFromThoseThatItsOwnPollBroughtInStep) {
    Project project = ringing_room_with_modes();
    project.auto_eq.params.max_filters = 3;
    AutoEqQueue queue;
    acoustics::RoomAnalysisCache room_analysis;
    analyse_in_the_background(project, queue, room_analysis);

    // The project takes nothing until the poll's end, as the commit does.
    bool global_input_changed = false;
    const AutoEqPoll poll{.fft_len = 16384,
                          .total_ir = pulse(100),
                          .global_input_changed = global_input_changed,
                          .room_analysis = room_analysis};
    queue_auto_eq_job(queue, AutoEqTarget::global(), true, poll.now);
    const AutoEqPolled started = poll_auto_eq_jobs(queue, project, poll);
    ASSERT_EQ(started.landed.lists.size(), 1u);
    const std::vector<dsp::IIRFilter>& in_step = started.landed.lists[0].filters;
    ASSERT_EQ(in_step.size(), 2u);
    EXPECT_TRUE(in_step[1].modal);
    ASSERT_EQ(queue.running.size(), 1u);
    EXPECT_EQ(queue.running[0].launch.filters, in_step);

    Project taken = project;
    (void)project::apply_auto_eq_landing(taken, started.landed);
    std::vector<project::AutoEqFilterList> landed;
    for (const testing_support::WaitLimit limit(std::chrono::minutes(2)); !queue.idle() && !limit.passed();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ranges::move(poll_auto_eq_jobs(queue, taken, poll).landed.lists, std::back_inserter(landed));
    }
    ASSERT_EQ(landed.size(), 1u) << "the run lands on the filters that it started from";
    EXPECT_EQ(landed[0].filters.back(), in_step[1]);
}

std::vector<std::string> labels(const HeadlessEngine& rig, DisplayMode mode) {
    std::vector<std::string> found;
    for (const CurveSlot& slot : rig.curve_set(mode).slots)
        found.push_back(slot.label);
    return found;
}

TEST(CurveSet, KnowsItsSlotsByKindAndSharesTheirPoints) {
    HeadlessEngine rig(two_way_with_orbits());
    rig.edit([](Project& project) {
        project.speakers[0].file_name = "Sum";
        project.show_er_bounces = project.show_early_reflections_di = true;
    });
    EXPECT_THAT(labels(rig, DisplayMode::Speakers),
                ElementsAre("Sum", "Driver 2", "Sum", "DI", "LW", "PIR", "ER floor", "ER ceiling", "ER front",
                            "ER side", "ER rear", "ERDI"));
    const CurveSet set = rig.curve_set(DisplayMode::Speakers);
    EXPECT_EQ(set.find(CurveKind::Sum), &set.slots[2]);
    EXPECT_TRUE(set.slots[2].resp_pts.same_buffer(rig.totals().tot_spk.resp_pts));
}

TEST(CurveSet, ASingleDriverHasASumOnlyAfterAGlobalFilter) {
    HeadlessEngine rig(two_way());
    rig.edit([](Project& project) {
        project.speakers[0].enabled = false;
        project.global_iir.enabled = true;
    });
    EXPECT_THAT(labels(rig, DisplayMode::Speakers), ElementsAre("", "Driver 2"));
    EXPECT_THAT(labels(rig, DisplayMode::FirFilters), ElementsAre("", StartsWith("FIR Filter 2 - delay ~10.6")));
    EXPECT_THAT(labels(rig, DisplayMode::IirFilters), ElementsAre("", "IIR Filter 2", "Global IIR Filters", "Sum"));
    EXPECT_THAT(labels(rig, DisplayMode::FirIirFilters), ElementsAre("", "FIR+IIR Filter 2"));

    rig.edit([](Project& project) { project.has_global_corr_filter = true; });
    EXPECT_THAT(labels(rig, DisplayMode::Speakers), ElementsAre("", "Driver 2", "Sum"));
    EXPECT_THAT(labels(rig, DisplayMode::FirIirFilters),
                ElementsAre("", "FIR+IIR Filter 2", "Global FIR+IIR Filters", "Sum"));
}

TEST(CurveSet, ADriverWithoutAFirDrawsNoneAndPlaysItsSectionsFromTheFirstSample) {
    // A woofer crossed over by an IIR low-pass, a tweeter by a FIR high-pass of 1024 taps. The centred impulse that
    // stands in for the woofer's taps plays no part: the FIR view and the sum of FIRs hold the tweeter's alone, and the
    // woofer's FIR+IIR filter is its sections with no FIR latency, as the sum on screen plays it.
    Project project = loudspeaker({driver_at(0), driver_at(1)});
    project.speakers[0].iir_filters = {
        {{.filter_type = dsp::FilterType::LinkwitzRiley, .freq = 2000.0, .order = 4, .pass_type = dsp::PassType{0}}},
        true};
    project.speakers[1].has_hp_filter = true;
    project.speakers[1].hp = {{.type_index = dsp::CrossoverType::LinkwitzRiley, .freq = 2000.0}};
    HeadlessEngine rig(std::move(project));
    rig.settle();
    const project::Driver& woofer = rig.project.speakers[0];
    ASSERT_FALSE(woofer.plays_fir());
    ASSERT_TRUE(rig.project.speakers[1].plays_fir());

    const CurveSet firs = rig.curve_set(DisplayMode::FirFilters);
    EXPECT_TRUE(firs.slots[0].ir.empty() && firs.slots[0].resp_pts.empty() && firs.slots[0].gd_pts.empty() &&
                firs.slots[0].phase_pts.empty());
    EXPECT_FALSE(firs.slots[1].ir.empty() || firs.slots[1].resp_pts.empty());
    EXPECT_EQ(firs.find(CurveKind::Sum), nullptr) << "the sum of one FIR is that FIR";
    const project::SharedCurve& fir_sum = rig.totals().tot_fir_resp_pts;
    EXPECT_NEAR(db_at(fir_sum, 2000.0), -6.02, 0.1);
    EXPECT_LT(db_at(fir_sum, 200.0), -60.0);

    EXPECT_LT(dsp::first_peak_index(woofer.filter_total_ir), 24u);
    EXPECT_NEAR(db_at(woofer.filter_mag_curve, 2000.0), -6.02, 0.01);

    // The sum of FIRs holds a driver's FIR whether the driver is enabled or not.
    rig.edit([](Project& edited) { edited.speakers[1].enabled = false; });
    rig.settle();
    EXPECT_NEAR(db_at(rig.totals().tot_fir_resp_pts, 2000.0), -6.02, 0.1);
}

TEST(CurveSet, ARoomShowsItsPositionsWithTheirAverageAndOnlyTheGlobalFilters) {
    HeadlessEngine rig(room({pulse(100), pulse(140, 0.5)}));
    rig.edit([](Project& project) { project.has_global_corr_filter = true; });
    EXPECT_THAT(labels(rig, DisplayMode::Speakers), ElementsAre("Measurement 1", "Measurement 2", "Average"));
    EXPECT_THAT(labels(rig, DisplayMode::FirFilters), ElementsAre(StartsWith("Global FIR - delay ~")));
    EXPECT_NEAR(value_at(rig.totals().sum_resp_pts, 1000.0), std::sqrt(0.625), 1e-6);

    rig.edit([](Project& project) { project.room_average = project::RoomAverage::Aligned; });
    EXPECT_NEAR(value_at(rig.totals().sum_resp_pts, 1000.0), 0.75, 1e-3);
}

} // namespace
} // namespace korvel::engine
