#include "app/calibration/libraries.h"
#include "app/calibration/loopback.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/ir_window.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/ir_window_parts.h"
#include "app/tests/support/repeat_until.h"
#include "base/files.h"
#include "dsp/signal/units.h"
#include "engine/rebuild/spl_level.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/calibration_merge.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using project::SplCalibrationMethod;
using project::SplWeighting;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

project::MicCalibration flat_mic(std::string name, double error_db) {
    return {.name = std::move(name), .frequency_error_pairs = dsp::Curve{{10.0, error_db}, {30000.0, error_db}}};
}

std::vector<float> sine(double freq_hz, double level_dbfs) {
    std::vector<float> samples(72000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(dsp::db_to_amplitude(level_dbfs) * std::sin(dsp::two_pi * freq_hz * double(i) / 48000));
    return samples;
}

TEST(SplReading, WeighsATonePerIec61672) {
    struct Case {
        double freq_hz;
        SplWeighting weighting;
        double gain_db;
    };
    for (const auto [freq_hz, weighting, gain_db] :
         {Case{100, SplWeighting::A, -19.1}, Case{100, SplWeighting::C, -0.3}, Case{100, SplWeighting::Z, 0},
          Case{1000, SplWeighting::A, 0}, Case{10000, SplWeighting::C, -4.4}}) {
        const SplReading reading = analyse_spl_reading(sine(freq_hz, -26), 48000);
        EXPECT_NEAR(engine::corrected_level_db(weighted_power(reading, weighting), {}), -26 + gain_db, 0.06) << freq_hz;
    }
}

TEST(SplReading, TheNoiseIsPinkWithinItsBandAndFitsUnderItsCeiling) {
    const dsp::Signal noise = spl_noise(48000);
    const SplReading reading = analyse_spl_reading(std::vector<float>(noise.begin(), noise.end()), 48000);
    const auto level_at = [&](double freq_hz) { return engine::corrected_level_db(tone_power(reading, freq_hz), {}); };
    EXPECT_NEAR(engine::corrected_level_db(reading.bands, {}), 0.0, 0.2);
    EXPECT_NEAR(level_at(630), level_at(1600), 1.0);
    EXPECT_LT(std::max(level_at(300), level_at(3200)), -80.0);
    const double peak = std::max(std::ranges::max(noise), -std::ranges::min(noise));
    EXPECT_NEAR(dsp::amplitude_to_db(peak) + noise_level_ceiling_db(noise), -0.5, 1e-9);
}

/// A new project with its engine and commit, a sound card with both channels looped back, the impulse-response
/// windows' sessions and the sound card's own calibration; each frame polls the sound card, the SPL panels and the
/// sound card's calibration before its commit, as the application's does.
struct CalibrationRig : CommitRig {
    void frame() override {
        parts.poll();
        poll_soundcard_calibration(loopback, parts.audio, toasts);
        CommitRig::frame();
    }

    IrWindowParts parts{*this};
    LoopbackCalibration loopback;
    TemporaryFolder folder; ///< For the test's files.
};

class SplCalibrating : public testing::Test {
protected:
    SplCalibrating() {
        open_driver_ir_window(rig.parts.context(), 0);
        open_spl_panel(rig.parts.ir_sessions, rig.project, rig.windows, 0);
    }

    void fit_calibrator(double freq_hz, double level_dbfs) {
        const auto tone = [=, i = 0.0](double) mutable {
            return dsp::db_to_amplitude(level_dbfs) * std::sin(dsp::two_pi * freq_hz * i++ / 48000);
        };
        rig.parts.sound->with_rig([&](audio::VirtualRig& wired) { wired.wires = {{.path = tone}}; });
    }

    void run_until(FunctionRef<bool()> done) {
        repeat_until([&] {
            rig.clock.advance(std::chrono::milliseconds(250));
            rig.frame();
            return done();
        });
    }

    void read() {
        ASSERT_TRUE(panel.start(rig.parts.audio));
        run_until([&] { return panel.level_dbfs({}).has_value(); });
    }

    void stop() {
        panel.stop();
        run_until([&] { return !panel.busy(); });
    }

    project::Driver& driver() { return rig.project.speakers[0]; }

    CalibrationRig rig;
    SplPanel& panel = rig.parts.ir_sessions[0].spl_panel;
};

TEST_F(SplCalibrating, ACalibratorOf94DbReadAtMinus26GivesAFullScaleOf120) {
    fit_calibrator(1000, -26);
    read();
    EXPECT_TRUE(rig.parts.ir_sessions[0].busy());
    rig.editing.changed |= apply_spl_panel(panel, {rig.project, rig.settings}, rig.toasts, 0);
    ASSERT_TRUE(driver().spl_calibration);
    EXPECT_NEAR(driver().spl_calibration->full_scale_spl_db, 120.0, 0.001);
    EXPECT_THAT(rig.toast_texts(), ElementsAre("SPL calibration applied: 0 dBFS = 120.0 dB SPL"));
    run_until([&] { return !rig.parts.audio.capture_active(); });

    EXPECT_FALSE(input_chain_changed(driver(), rig.settings.audio_settings));
    rig.settings.audio_settings.input_gain_compensation_db = 3;
    EXPECT_TRUE(input_chain_changed(driver(), rig.settings.audio_settings));
}

TEST_F(SplCalibrating, TheCalibratorReadsTheSameThroughAnyMicrophoneCurve) {
    driver().mic_calibration_full = flat_mic("hot", 2.0);
    fit_calibrator(1000, -26);
    read();
    rig.editing.changed |= apply_spl_panel(panel, {rig.project, rig.settings}, rig.toasts, 0);
    EXPECT_NEAR(*applied_full_scale_spl_db(driver()), 122.0, 0.001);
    driver().mic_calibration_full.reset();
    EXPECT_NEAR(*applied_full_scale_spl_db(driver()), 120.0, 0.001);
}

TEST_F(SplCalibrating, AReadingThatCannotBeTrustedIsNotApplied) {
    struct Case {
        double freq_hz;
        double level_dbfs;
        const char* advice;
    };
    for (const Case& each :
         {Case{250, -26, "No tone at 1000 Hz"}, Case{1000, -80, "too low"}, Case{1000, 3, "clips"}}) {
        fit_calibrator(each.freq_hz, each.level_dbfs);
        read();
        stop();
        EXPECT_THAT(panel.calibration({}).error(), HasSubstr(each.advice));
        EXPECT_EQ(apply_spl_panel(panel, {rig.project, rig.settings}, rig.toasts, 0), project::Change::None);
        EXPECT_FALSE(driver().spl_calibration);
    }
}

TEST_F(SplCalibrating, AMeterReadingCountsAfterStopButNotAfterAChangeOfLevel) {
    panel.method = SplCalibrationMethod::SoundLevelMeter;
    panel.set_noise_level_db(-20);
    read();
    stop();
    EXPECT_THAT(panel.calibration({}).error(), HasSubstr("meter's reading"));
    panel.meter_reading_db = 82;
    panel.meter_reading_entered = true;
    EXPECT_NEAR(panel.calibration({})->full_scale_spl_db, 102.0, 0.5);
    panel.set_noise_level_db(-25);
    EXPECT_FALSE(panel.calibration({}));
}

TEST_F(SplCalibrating, ClosingTheWindowStopsTheNoise) {
    panel.method = SplCalibrationMethod::SoundLevelMeter;
    read();
    close_driver_ir_window(IrWindow(rig.parts.context(), 0));
    run_until([&] { return !rig.parts.audio.capture_active(); });
    EXPECT_FALSE(panel.open);
}

TEST(MicCalibrationLibrary, ImportsAFileOnceAndSaysWhyItRefusesOthers) {
    CalibrationRig rig;
    ASSERT_TRUE(write_file_atomically(rig.folder / "mic.txt", "Sens Factor =-0.5dB, SERNO: A12\n20 1\n1000 0\n"));
    ASSERT_TRUE(write_file_atomically(rig.folder / "empty.txt", "Freq Hz dB\n"));
    for (const char* file : {"mic.txt", "mic.txt", "empty.txt", "missing.txt"}) {
        rig.parts.dialogs.answer({rig.folder / file});
        import_mic_calibration_file(rig.parts.dialogs, {rig.settings, rig.editing.changed, rig.toasts});
    }
    EXPECT_THAT(rig.settings.mic_calibrations,
                ElementsAre(project::MicCalibration{"mic.txt", -0.5, dsp::Curve{{20, 1}, {1000, 0}}, "A12"}));
    EXPECT_THAT(rig.toast_texts(),
                ElementsAre("Calibration imported successfully", "Calibration 'mic.txt' already imported",
                            "Failed to parse calibration: No valid calibration data found in file",
                            HasSubstr("Failed to read file: ")));
}

TEST(MicCalibrationLibrary, DeletingClearsTheDefaultAndUncorrectsItsDrivers) {
    CalibrationRig rig;
    rig.settings.mic_calibrations = {flat_mic("other", 0), flat_mic("hot", 6)};
    rig.settings.default_mic_calibration = "hot";
    project::Project project = engine::fixtures::two_way();
    for (project::Driver& driver : project.drivers()) {
        driver.file_name.reset();
        project::apply_mic_calibration(driver, "hot", rig.settings.mic_calibrations);
    }
    rig.open(std::move(project));
    const auto peak = [&] { return std::ranges::max(rig.project.speakers[1].measurements[0].windowed_ir); };
    const double corrected = peak();
    rig.toasts.dismiss_all();

    rig.editing.changed |=
        delete_calibration({rig.project, rig.settings}, rig.toasts, CalibrationKind::Microphone, "hot");
    EXPECT_THAT(rig.toast_texts(),
                ElementsAre("Calibration 'hot' was used by 2 drivers and has been removed: Driver 1, Driver 2"));
    rig.run_until_at_rest();
    EXPECT_EQ(rig.settings.mic_calibrations.size(), 1U);
    EXPECT_FALSE(rig.settings.default_mic_calibration);
    EXPECT_THAT(calibration_users(rig.project, CalibrationKind::Microphone, "hot"), IsEmpty());
    EXPECT_NEAR(dsp::amplitude_to_db(peak() / corrected), 6.0, 0.01);
}

TEST(SoundcardCalibration, IsMeasuredOnItsOwnInputWithNoWindowOpen) {
    CalibrationRig rig;
    rig.parts.sound->with_rig([](audio::VirtualRig& wired) { wired.wires = {{.output = 0, .input = 1}}; });
    rig.loopback.input_channel = 1;
    ASSERT_TRUE(start_soundcard_calibration(rig.loopback, rig.parts.audio, rig.toasts));
    EXPECT_EQ(rig.settings.audio_settings.measurement_input_channel, 0U);
    repeat_until([&] {
        rig.clock.advance(std::chrono::milliseconds(50));
        rig.frame();
        return !rig.loopback.engine.measuring();
    });
    EXPECT_FALSE(rig.parts.audio.capture_active());

    rig.settings.soundcard_calibrations = {{.name = "taken"}};
    const auto save = [&](std::string_view name) {
        return save_soundcard_calibration(rig.loopback, rig.settings, name).calibration;
    };
    EXPECT_FALSE(save("  "));
    EXPECT_FALSE(save(" taken"));
    const project::SoundcardCalibration* saved = save(" Taken ");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Taken");
    EXPECT_EQ(saved->sample_rate, 48000.0);
    EXPECT_NEAR(std::ranges::max(saved->raw_ir), 0.5, 0.02);
    EXPECT_FALSE(rig.loopback.engine.result);
}

} // namespace
} // namespace korvel::app
