#include "base/json.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "project/job_key.h"
#include "project/tables.h"
#include "project/tests/support/analysis_inputs.h"
#include "project/tests/support/sample_projects.h"
#include "records/compare.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <limits>
#include <set>
#include <utility>

namespace korvel::project {
namespace {

using Angles = std::vector<std::pair<int, int>>;

Angles angles_of(const Driver& driver) {
    Angles angles;
    for (const auto& m : driver.measurements)
        angles.emplace_back(m.horizontal_angle, m.vertical_angle);
    return angles;
}

TEST(Driver, CrossoversArePresetByPosition) {
    const std::tuple<std::size_t, double, double> cases[] = {
        {0, 1, 80}, {1, 80, 600}, {2, 600, 3000}, {7, 3000, 21000}};
    for (const auto& [position, highpass, lowpass] : cases) {
        EXPECT_EQ(new_driver(position).hp.freq, highpass);
        EXPECT_EQ(new_driver(position).lp.freq, lowpass);
    }
}

TEST(Driver, MissingAndRepeatedUidsAreRenumbered) {
    using Uids = std::vector<std::uint64_t>;
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    const std::pair<Uids, Uids> cases[] = {{{0, 0, 0}, {1, 2, 3}},
                                           {{5, 5, 2}, {5, 6, 2}},
                                           {{3, 0, 3, 7}, {3, 8, 9, 7}},
                                           {{largest, 0, 1}, {largest, 2, 1}}};
    for (const auto& [before, after] : cases) {
        Project project = project_of(before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            project.speakers[i].uid = before[i];
        ensure_unique_driver_uids(project);
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(project.speakers[i].uid, after[i]);
    }
}

TEST(Driver, ABlankNameGivesTheNumber) {
    Project project = project_of(2);
    project.speakers[0].file_name = "Woofer";
    project.speakers[1].file_name = " \t\u00A0";
    EXPECT_EQ(driver_display_name(project, 0), "Woofer");
    EXPECT_EQ(driver_display_name(project, 1), "Driver 2");
    EXPECT_EQ(driver_display_name(project, 9), "Driver 10");
}

TEST(Driver, MeasurementsKeepTheOnAxisOneFirst) {
    Driver driver;
    driver.measurements.clear();
    for (const auto& [h, v] : Angles{{10, 0}, {0, 0}, {0, 10}, {-5, 0}, {10, 0}})
        driver.measurement_at_or_insert(h, v);
    EXPECT_EQ(angles_of(driver), (Angles{{0, 0}, {10, 0}, {0, 10}, {-5, 0}}));

    insert_measurement_by_angle_distance(driver.measurements, [](const OffAxisMeasurement& measurement) {
        return std::pair(measurement.horizontal_angle, measurement.vertical_angle);
    });
    EXPECT_EQ(angles_of(driver), (Angles{{0, 0}, {-5, 0}, {10, 0}, {0, 10}}));

    EXPECT_TRUE(driver.select_measurement(10, 0));
    EXPECT_FALSE(driver.select_measurement(20, 0));
    EXPECT_EQ(driver.selected(), &driver.measurements[2]);
}

TEST(Driver, ResponsesAreCutAfterTheirPeak) {
    const auto kept = [](std::size_t length, std::size_t tail_end, std::size_t second_peak = 1000) {
        std::vector<double> ir(length, 0.0);
        std::fill_n(ir.begin(), tail_end, 0.002);
        ir[1000] = 1.0;
        ir[second_peak] = -1.0;
        return truncate_ir_after_peak(ir, 48000).size();
    };
    EXPECT_EQ(kept(480000, 30000), 30000U);
    EXPECT_EQ(kept(480000, 480000), 97000U);
    EXPECT_EQ(kept(480000, 480000, 5000), 101000U);
    EXPECT_EQ(kept(480000, 5000), 24000U);
    EXPECT_EQ(kept(2000, 1500), 2000U);
    EXPECT_EQ(truncate_ir_after_peak(std::vector<double>(30000), 48000).size(), 24000U);
    EXPECT_EQ(truncate_ir_after_peak(std::vector<double>(100), 48000).size(), 0U);
    EXPECT_EQ(truncate_ir_after_peak(std::vector<double>(100), 0).size(), 100U);
}

TEST(Driver, SlopesComeFromTheFirThenTheIirThenTheTarget) {
    const auto lowpass = [](double freq, std::uint32_t order) {
        return dsp::IIRFilter{dsp::FilterType::Butterworth, freq, order, dsp::PassType::LowPass};
    };
    Driver driver;
    driver.has_corr_filter = true;
    driver.cor.target_curve_config.filters = {lowpass(3000, 2), lowpass(2000, 3)};
    EXPECT_EQ(crossover_slopes_db_per_octave(driver), (CrossoverSlopes{18, 0}));

    driver.iir_filters = {{lowpass(1000, 4)}, true};
    driver.iir_filters_sos.resize(2);
    EXPECT_EQ(crossover_slopes_db_per_octave(driver), (CrossoverSlopes{0, 0}));

    driver.has_lp_filter = driver.has_hp_filter = true;
    driver.lp.type_index = dsp::CrossoverType::LinkwitzRiley;
    EXPECT_EQ(crossover_slopes_db_per_octave(driver), (CrossoverSlopes{24, 0}));
}

TEST(Driver, CopiesShareSamplesAndCompareWithoutResults) {
    const Driver driver = full_project().speakers[0];
    Driver copy = without_results(driver);
    EXPECT_EQ(copy.measurements[1].raw_spk_ir.data(), driver.measurements[1].raw_spk_ir.data());
    EXPECT_TRUE(copy.fir_lp_ir.empty());
    EXPECT_TRUE(copy.measurements[1].thd_curve.empty());
    EXPECT_TRUE(eq_driver_record(copy, driver));

    copy.measurements[1].raw_spk_ir = ramp(5, 9.0);
    EXPECT_FALSE(eq_driver_record(copy, driver));
}

/// The spectra follow the gate, the rate and the points they were separated with; the ratios follow them and the
/// driver's revision, and nothing else outdates either.
TEST(Driver, AnAnalysisIsCurrentUntilAnInputThatItReadsChanges) {
    for (const fixtures::AnalysisInput& input : fixtures::analysis_inputs()) {
        SCOPED_TRACE(input.name);
        Driver driver;
        driver.init_fs = 48000;
        OffAxisMeasurement& measurement = driver.measurements[0];
        measurement.harmonic_spectra = {Samples(dsp::Signal(8, 0.01))};
        measurement.thd_raw = dsp::Curve{{100.0, 0.01}};
        measurement.thd_harmonic_window = std::nullopt;
        measurement.thd_computed_fs = 48000;
        measurement.thd_spectrum_points = fixtures::analysed_points;
        measurement.thd_data_revision = driver.data_revision();
        std::size_t points = fixtures::analysed_points;
        ASSERT_TRUE(distortion_current(driver, measurement, points));

        input.change(driver, points);
        EXPECT_EQ(harmonics_current(driver, measurement, points), input.outdates != fixtures::Outdates::Spectra);
        EXPECT_EQ(distortion_current(driver, measurement, points), input.outdates == fixtures::Outdates::Nothing);
    }
}

TEST(JobKey, SeesEveryInputAndNoResult) {
    Driver original = full_project().speakers[0];
    original.measurements[1].rebuilt_ir = ramp(5);
    const auto key = snapshot_driver_for_job(original, {});
    const auto matches_after = [&](auto edit) {
        Driver driver = original;
        RecomputeSettings settings;
        edit(driver, settings);
        return job_key_matches(key, driver, settings);
    };
    EXPECT_TRUE(matches_after([](Driver& d, auto&) { d.results() = {}; }));
    EXPECT_FALSE(matches_after([](Driver& d, auto&) { d.cor.f_min = 30.0; }));
    EXPECT_FALSE(matches_after([](Driver& d, auto&) { d.measurements.pop_back(); }));
    EXPECT_FALSE(matches_after([](Driver& d, auto&) { d.measurements[1].vertical_angle = 10; }));
    EXPECT_FALSE(matches_after([](Driver& d, auto&) { d.measurements[1].rebuilt_ir = ramp(5); }));
    EXPECT_FALSE(matches_after([](Driver&, RecomputeSettings& s) { s.display_vertical_angle = 10; }));
    EXPECT_FALSE(job_key_matches(nullptr, original, {}));
}

/// A driver that differs from a new one in every field that a project file holds.
Driver driver_unlike_a_new_one() {
    Driver driver = full_project().speakers[0];
    driver.id = 4;
    driver.uid = 9;
    driver.enabled = false;
    driver.gain = -3.0;
    driver.time_delay_ms = 0.5;
    driver.has_inverted_polarity = driver.has_lp_filter = driver.has_hp_filter = driver.has_corr_filter = true;
    driver.lp.freq = 2500.0;
    driver.hp.freq = 40.0;
    driver.cor.f_min = 30.0;
    driver.auto_eq.enabled = true;
    driver.iir_filter_tab = auto_eq_tab;
    driver.init_fs = 96000;
    driver.n_taps = 8192;
    driver.pad_taps = 512;
    driver.causality = 0.5;
    driver.fir_comp_delay_ms = 1.0;
    driver.final_window_beta = 4.0;
    driver.delay_ms = 2.0;
    driver.tot_fir_ir = ramp(9);
    driver.window_start_ms = -2.0;
    driver.window_stop_ms = 30.0;
    driver.ir_window_enabled = false;
    driver.smart_window = true;
    driver.delay_compensation_ms = 0.25;
    driver.harmonic_window.manual = true;
    driver.level_offset_db = 6.0;
    driver.sweep_params.averages = 4;
    driver.measurement_output_channel = 2;
    driver.timing_rebuilt = true;
    return driver;
}

/// Each field of the driver's table takes another driver's value, one at a time. Only the names and notes, which
/// nothing computed reads, and what the recompute computes itself leave the key as it was: every other one asks for
/// the recompute.
TEST(JobKey, EveryFieldButTheNamesNotesAndResultsAsksForARecompute) {
    const std::set<std::string, std::less<>> labels{"file_name", "measurement_notes", "info_msg"};
    const Json defaults = Json::parse(records::to_json(Driver()).value()).value();
    const Json other = Json::parse(records::to_json(driver_unlike_a_new_one()).value()).value();
    const Driver base = records::from_json<Driver>(defaults.text()).value();
    const auto key = snapshot_driver_for_job(base, {});
    ASSERT_TRUE(job_key_matches(key, base, {}));

    std::set<std::string, std::less<>> names;
    for (const Json* record : {&defaults, &other})
        for (const auto& member : *record->object())
            names.insert(member.first);
    for (const std::string& name : names) {
        Json::Object edited = *defaults.object();
        if (other.contains(name))
            edited[name] = other[name];
        else
            edited.erase(name);
        ASSERT_NE(Json(edited), defaults) << name << ": the other driver must differ in it";
        Driver driver = records::from_json<Driver>(Json(edited).text()).value();
        if (name != "measurements")
            driver.measurements = base.measurements; // The samples read again are other buffers.
        const bool computed = records::equal(driver, base, {.roles = {records::Role::Setting, records::Role::View}});
        EXPECT_EQ(job_key_matches(key, driver, {}), labels.contains(name) || computed) << name;
        if (labels.contains(name)) {
            EXPECT_TRUE(job_key_matches(snapshot_driver_for_job(driver, {}), base, {})) << name << ", the other way";
        }
    }
    EXPECT_TRUE(std::ranges::includes(names, labels));
}

TEST(Splice, ADuplicateIsNumberedAmongItsKind) {
    SpliceProject splice{.elements = {{.id = 0}, {.id = 1, .kind = NearFieldElementKind::Vent, .raw_ir = ramp(3)}},
                         .next_element_id = 2};
    EXPECT_EQ(duplicate_element(splice, 7), std::nullopt);
    EXPECT_EQ(duplicate_element(splice, 1), 2U);
    EXPECT_EQ(splice.elements.at(2).label, "Vent #2");
    EXPECT_EQ(splice.next_element_id, 3U);

    splice.elements[0].working_capture = ramp(9);
    const std::optional<Samples> captures[] = {std::nullopt, ramp(4)};
    const SpliceProject separated = with_separated_captures(splice, captures);
    EXPECT_EQ(separated.elements[0].working_capture.size(), 9U);
    EXPECT_EQ(separated.elements[1].working_capture.size(), 4U);
    EXPECT_TRUE(separated.elements[2].working_capture.empty());
}

/// The names the program makes from an element's kind follow the language they are shown in, whichever one made them;
/// the user's own names stay as given.
TEST(Splice, MadeLabelsFollowTheLanguage) {
    struct Case {
        NearFieldElementKind kind;
        std::string label;
        std::string english;
        std::string french;
    };
    const std::vector<Case> cases{
        {NearFieldElementKind::Driver, "Driver", "Driver", "HP"},
        {NearFieldElementKind::Vent, "Vent #2", "Vent #2", "Évent #2"},
        {NearFieldElementKind::Vent, "Évent #12", "Vent #12", "Évent #12"},
        {NearFieldElementKind::PassiveRadiator, "Radiateur passif", "Passive radiator", "Radiateur passif"},
        {NearFieldElementKind::Driver, "Driver #two", "Driver #two", "Driver #two"},
        {NearFieldElementKind::Vent, "Driver", "Driver", "Driver"},
        {NearFieldElementKind::Vent, "Vent port", "Vent port", "Vent port"},
        {NearFieldElementKind::Vent, "Vent #", "Vent #", "Vent #"},
    };
    const ScopeExit restore([] { set_language(Language::English); });
    for (const Case& c : cases) {
        const NearFieldElement element{.kind = c.kind, .label = c.label};
        set_language(Language::English);
        EXPECT_EQ(shown_element_label(element), c.english) << c.label;
        set_language(Language::French);
        EXPECT_EQ(shown_element_label(element), c.french) << c.label;
    }
}

} // namespace
} // namespace korvel::project
