#include "dsp/signal/levels.h"
#include "dsp/signal/sosfilt.h"
#include "engine/driver/distortion.h"
#include "engine/driver/distortion_curves.h"
#include "engine/driver/offaxis.h"
#include "engine/driver/recompute.h"
#include "engine/driver/tests/support/distorting_driver.h"
#include "engine/rebuild/windowing.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel::engine {
namespace {

using namespace fixtures;
using project::Driver;
using project::RecomputeSettings;

dsp::Signal bump(double freq_hz, double gain_db) {
    return dsp::sosfilt(pulse(100), dsp::Cascade{dsp::peaking_biquad(freq_hz, gain_db, 1.0, rate)});
}

TEST(DriverRecompute, GainFiltersDelayAndPolarityReachTheResponse) {
    Driver driver = measured_driver();
    driver.gain = 6.0;
    driver.time_delay_ms = 1.0;
    driver.delay_compensation_ms = 2.0;
    driver.has_inverted_polarity = true;
    driver.has_lp_filter = true;
    driver.lp = {{.type_index = dsp::CrossoverType::LinkwitzRiley, .freq = 2000.0}};
    const RecomputeSettings settings = timing_settings();
    driver = recompute_filters(std::move(driver), settings);

    const project::OffAxisMeasurement& curves = driver.measurements[0];
    const std::size_t peak = dsp::first_peak_index(curves.filtered_ir);
    EXPECT_EQ(peak, 100u + 511u + 48u);
    EXPECT_LT(curves.filtered_ir[peak], 0.0);
    EXPECT_NEAR(db_at(curves.filtered_magnitude, 100.0), 6.0, 0.01);
    EXPECT_NEAR(db_at(curves.filtered_magnitude, 2000.0), -0.02, 0.03);
    EXPECT_NEAR(db_at(curves.raw_magnitude, 10000.0), 6.0, 1e-9);
    EXPECT_NEAR(value_at(driver.selected_gd_curve, 500.0), 659.0 / rate - 0.002, 1e-7);
    EXPECT_NEAR(value_at(curves.raw_group_delay, 500.0), 148.0 / rate - 0.002, 1e-9);
    EXPECT_NEAR(value_at(curves.raw_phase, 500.0), -360.0 * 500.0 * (148.0 / rate - 0.002), 1e-6);
    EXPECT_TRUE(job_key_matches(driver.job_key, driver, settings));
}

/// As an undo of an import leaves it: the measurement is there without its response, and nothing that was drawn
/// from the response stays, in any plot (magnitude, phase, group delay), whether the driver plays or is switched off.
TEST(DriverRecompute, AMeasurementWithoutItsResponseKeepsNoCurveOfIt) {
    for (const bool enabled : {true, false}) {
        const RecomputeSettings settings = timing_settings();
        Driver driver = recompute_filters(measured_driver(), settings);
        const auto drawn = [](const project::OffAxisMeasurement& m) {
            return std::vector<bool>{
                !m.filtered_ir.empty(),   !m.filtered_magnitude.empty(),  !m.display_magnitude.empty(),
                !m.display_phase.empty(), !m.display_group_delay.empty(), !m.raw_magnitude.empty(),
                !m.raw_phase.empty()};
        };
        ASSERT_EQ(drawn(driver.measurements[0]), std::vector<bool>(7, true));
        driver.measurements[0].rebuilt_ir = {};
        driver.enabled = enabled;
        driver = recompute_filters(std::move(driver), settings);
        EXPECT_EQ(drawn(driver.measurements[0]), std::vector<bool>(7, false)) << enabled;
        EXPECT_TRUE(driver.selected_phase_curve.empty() && driver.selected_gd_curve.empty()) << enabled;
    }
}

TEST(DriverRecompute, TheFilterCurvesAreThoseOfTheFirTheSectionsAndBoth) {
    Driver driver = measured_driver();
    driver.has_hp_filter = true;
    driver.hp = {{.type_index = dsp::CrossoverType::LinkwitzRiley, .freq = 1000.0}};
    driver.iir_filters = {.filters = {{.freq = 1000.0, .gain_db = 4.0}}, .enabled = true};
    RecomputeSettings settings = timing_settings();
    settings.enable_gd_phase_truncation = true;
    settings.threshold_gd_fir_db = settings.threshold_gd_speakers_db = -6.0;
    driver = recompute_filters(std::move(driver), settings);

    EXPECT_NEAR(db_at(driver.tot_fir_curve, 1000.0), -6.02, 0.05);
    EXPECT_NEAR(db_at(driver.iir_mag_curve, 1000.0), 4.0, 0.01);
    EXPECT_NEAR(db_at(driver.filter_mag_curve, 1000.0), -2.02, 0.05);
    EXPECT_NEAR(db_at(driver.measurements[0].filtered_magnitude, 1000.0), -2.02, 0.05);
    EXPECT_EQ(driver.filter_total_ir.size(), 1024u + 960u);
    // A high-pass trims the low end only.
    EXPECT_NEAR(driver.fir_gd_curve.front().freq_hz, 1000.0, 15.0);
    EXPECT_GT(driver.selected_gd_curve.front().freq_hz, 700.0);
    EXPECT_GT(driver.selected_gd_curve.back().freq_hz, 23000.0);

    driver.iir_filter_tab = project::auto_eq_tab;
    driver = recompute_filters(std::move(driver), settings);
    EXPECT_EQ(driver.iir_filters_sos.size(), 1u);
    EXPECT_EQ(driver.filter_total_ir, driver.tot_fir_ir);
    EXPECT_EQ(driver.iir_mag_curve, (project::SharedCurve{{10.0, 1.0}, {24000.0, 1.0}}));
}

TEST(DriverRecompute, EachEditRedoesOnlyWhatDependsOnIt) {
    struct Case {
        const char* name;
        std::function<void(Driver&, RecomputeSettings&)> edit;
        bool crossover, correction, raw_curves;
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&) {}, false, false, false},
        {"cutoff", [](auto& d, auto&) { d.lp.freq = 900.0; }, true, true, false},
        {"unused crossover", [](auto& d, auto&) { d.hp.freq = 50.0; }, false, false, false},
        {"unused tap count", [](auto& d, auto&) { d.n_taps = 256; }, false, false, false},
        {"own tap count", [](auto&, auto& s) { s.use_indiv_taps = true; }, true, true, false},
        {"gain within tolerance", [](auto& d, auto&) { d.gain = 1e-10; }, false, false, true},
        {"gain", [](auto& d, auto&) { d.gain = 1.0; }, false, true, true},
        {"smoothing", [](auto&, auto& s) { s.smooth_idx = 3; }, false, false, true},
        {"later IIR stage", [](auto& d, auto&) { d.iir_filters.filters[0].gain_db = 1.0; }, false, false, false},
        {"IIR switch", [](auto& d, auto&) { d.iir_filters.enabled = false; }, false, true, false},
        {"unused phase target", [](auto&, auto& s) { s.phase_target.points[0].value = 9; }, false, false, false},
        {"response", [](auto& d, auto&) { d.measurements[0].rebuilt_ir = bump(500.0, 3.0); }, false, true, true},
    };
    Driver before = measured_driver(bump(1000.0, 6.0));
    before.has_lp_filter = before.has_corr_filter = true;
    before.cor.calculation_order = {dsp::Stage::Magnitude, dsp::Stage::Phase, dsp::Stage::Iir};
    before.iir_filters = {.filters = {{}}, .enabled = true};
    before = recompute_filters(std::move(before), timing_settings());
    EXPECT_FALSE(before.auto_eq_input_changed);

    for (const Case& c : cases) {
        Driver after = before;
        RecomputeSettings settings = timing_settings();
        c.edit(after, settings);
        after = recompute_filters(std::move(after), settings);
        SCOPED_TRACE(c.name);
        EXPECT_NE(after.fir_lp_ir.same_buffer(before.fir_lp_ir), c.crossover);
        EXPECT_NE(after.fir_corr_ir.same_buffer(before.fir_corr_ir), c.correction);
        EXPECT_NE(after.measurements[0].raw_magnitude.same_buffer(before.measurements[0].raw_magnitude), c.raw_curves);
        EXPECT_NE(after.measurements[0].raw_phase.same_buffer(before.measurements[0].raw_phase),
                  c.raw_curves && after.gain == before.gain);
        EXPECT_EQ(after.auto_eq_input_changed, after.fir_corr_ir != before.fir_corr_ir);
    }
}

TEST(DriverRecompute, TheCorrectionFlattensTheChosenResponse) {
    Driver driver = measured_driver(bump(3000.0, 6.0));
    measure(driver, {20, 0}, pulse(100));
    rebuild(driver);
    driver.has_corr_filter = true;
    const auto correction_db = [&] {
        driver = recompute_filters(std::move(driver), timing_settings());
        return db_at(driver.tot_fir_curve, 3000.0) - db_at(driver.tot_fir_curve, 15000.0);
    };
    EXPECT_NEAR(correction_db(), -5.9, 0.3);
    driver.cor.use_listening_window = true;
    EXPECT_NEAR(correction_db(), -3.9, 0.3); // The power average of +6 and 0 dB.

    const Samples designed = driver.fir_corr_ir;
    driver.measurements[0].rebuilt_ir = {};
    driver = recompute_filters(std::move(driver), timing_settings());
    EXPECT_TRUE(driver.fir_corr_ir.same_buffer(designed));
    EXPECT_FALSE(driver.corr_display || driver.corr_key);
}

TEST(OffAxisMeasurements, SelectorsCacheStopAndDisabledDrivers) {
    Driver fresh = measured_driver();
    measure(fresh, {30, 0}, pulse(100, 0.5));
    measure(fresh, {60, 0}, pulse(100, 0.25));
    rebuild(fresh);
    RecomputeSettings settings = timing_settings();
    settings.display_horizontal_angle = 30;
    const auto computed = [](const Driver& driver) {
        std::string marks;
        for (const auto& measurement : driver.measurements)
            marks += measurement.filtered_ir.empty() ? '-' : 'x';
        return marks;
    };

    Driver driver = fresh;
    driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::OtherAngles, settings);
    EXPECT_EQ(computed(driver), "--x");

    driver = fresh;
    driver.iir_filters = {.filters = {{.gain_db = 3.0}}, .enabled = true};
    driver = recompute_filters(std::move(driver), settings);
    EXPECT_EQ(computed(driver), "xx-");
    EXPECT_NEAR(db_at(driver.selected_mag_curve, 1000.0), -3.02, 0.01);

    const StopToken stop;
    stop.raise();
    IirPrefilterCache cache;
    driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::All, settings, &cache, stop);
    EXPECT_EQ(computed(driver), "xx-");
    const Samples cached = cache.filtered.at(2);
    driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::All, settings, &cache);
    EXPECT_TRUE(cache.filtered[2].same_buffer(cached));
    driver.gain = 12.04;
    driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::All, settings, &cache);
    EXPECT_NEAR(db_at(driver.measurements[2].filtered_magnitude, 1000.0), 3.0, 0.01);

    driver.enabled = false;
    driver = recompute_filters(std::move(driver), settings);
    EXPECT_EQ(computed(driver), "---");
    EXPECT_FALSE(driver.iir_mag_curve.empty());
}

TEST(Distortion, KnownHarmonicsAreFoundAndDrawnInEachUnit) {
    Driver driver = distorting_driver();
    RecomputeSettings settings = timing_settings();
    settings.show_thd = true;
    const project::OffAxisMeasurement& capture = driver.measurements[0];
    const std::array<double, 3> second{0.0, -40.0, -40.0};
    const std::array<double, 3> total{0.002, -39.96, -39.17}; // The absolute level adds magnitudes, not powers.
    for (std::size_t mode = 0; mode < 3; ++mode) {
        settings.hd_display_mode = mode;
        driver = recompute_filters(std::move(driver), settings);
        ASSERT_EQ(capture.hd_curves.size(), 4u);
        const double tolerance = mode == 0 ? 0.01 : 0.2;
        EXPECT_NEAR(value_at(capture.hd_curves[0], 2000.0), second[mode], tolerance);
        EXPECT_NEAR(value_at(capture.thd_curve, 2000.0), total[mode], tolerance);
    }

    const project::SharedCurve ratios = capture.thd_raw;
    driver = recompute_filters(std::move(driver), settings);
    EXPECT_TRUE(capture.thd_raw.same_buffer(ratios));
    settings.show_thd = false;
    driver = recompute_filters(std::move(driver), settings);
    EXPECT_TRUE(capture.thd_curve.empty() && capture.hd_curves.empty());
}

/// While the distortion graph shows, the recompute analyses the displayed capture again where an input that the
/// analysis reads has changed, and separates its harmonics again only where the spectra depend on it.
TEST(Distortion, TheRecomputeAnalysesAgainWhatAChangedInputOutdatesAndNothingElse) {
    using project::fixtures::Outdates;
    for (const project::fixtures::AnalysisInput& input : project::fixtures::analysis_inputs()) {
        SCOPED_TRACE(input.name);
        Driver driver = analysed_distorting_driver();
        const project::OffAxisMeasurement& capture = driver.measurements[0];
        const Samples spectrum = capture.harmonic_spectra.at(0);
        const project::SharedCurve ratios = capture.thd_raw;
        RecomputeSettings settings = timing_settings();
        settings.show_thd = true;
        input.change(driver, settings.fft_len);
        driver = recompute_filters(std::move(driver), settings);
        ASSERT_FALSE(capture.harmonic_spectra.empty() || capture.thd_raw.empty());
        EXPECT_EQ(!capture.harmonic_spectra[0].same_buffer(spectrum), input.outdates == Outdates::Spectra);
        EXPECT_EQ(!capture.thd_raw.same_buffer(ratios), input.outdates != Outdates::Nothing);
        EXPECT_TRUE(project::distortion_current(driver, capture, settings.fft_len));
    }
}

TEST(Distortion, EachHarmonicIsCalibratedAtItsOwnFrequency) {
    Driver driver = distorting_driver();
    const project::OffAxisMeasurement& capture = driver.measurements[0];
    EXPECT_EQ(analyse_distortion(driver, 16384, std::nullopt), 4u);
    const double plain_db = db_at(capture.hdn_raw[0], 2000.0);
    const Samples separated = capture.harmonic_spectra[0];

    // This microphone exaggerates the harmonic at 4 kHz, and not its fundamental.
    driver.mic_calibration_full = {.frequency_error_pairs = {{20.0, 0.0}, {2500.0, 0.0}, {3500.0, 6.0}, {2e4, 6.0}}};
    driver.level_offset_db = 20.0;
    driver = update_windowed_ir(std::move(driver));
    analyse_distortion(driver, 16384, AnglePair{});
    EXPECT_NEAR(db_at(capture.hdn_raw[0], 2000.0), plain_db - 6.0, 0.01);
    EXPECT_NEAR(value_at(harmonic_display_curves({HDDisplayMode::DbAbsolute}, capture)[0], 2000.0), plain_db + 14.0,
                0.01);
    EXPECT_TRUE(capture.harmonic_spectra[0].same_buffer(separated));

    EXPECT_EQ(analyse_distortion(driver, 16384, AnglePair{10, 0}), 0u);
    EXPECT_FALSE(capture.thd_raw.empty());
    driver.measurements[0].ir_captured_via_software = false;
    EXPECT_EQ(analyse_distortion(driver, 16384, std::nullopt), 0u);
    EXPECT_TRUE(capture.thd_raw.empty() && capture.hdn_raw.empty());
}

TEST(Distortion, UnusableRatiosLeaveGaps) {
    project::OffAxisMeasurement measurement;
    measurement.thd_raw = {{100.0, 0.0}, {200.0, 0.01}, {300.0, -1.0}, {400.0, std::nan("")}};
    EXPECT_EQ(distortion_display_curve({HDDisplayMode::DbRelative}, measurement), (dsp::Curve{{200.0, -40.0}}));
    EXPECT_TRUE(distortion_display_curve({HDDisplayMode::DbAbsolute}, measurement).empty());
}

} // namespace
} // namespace korvel::engine
