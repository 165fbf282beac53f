#include "base/language.h"
#include "base/scope_exit.h"
#include "capture/level_meter.h"
#include "capture/tests/support/measuring_rig.h"

#include <gmock/gmock.h>

#include <cmath>

namespace korvel::capture {
namespace {

using audio::VirtualRig;
using enum project::TimingReferenceMode;
using testing::HasSubstr;

/// Expects sound that ends in a fade of 50 ms, and silence after it.
void expect_fade_out(std::vector<float> played, double amplitude) {
    ASSERT_EQ(played.back(), 0.0F);
    while (played.back() == 0.0F)
        played.pop_back();
    const auto peak = [&](std::size_t before_end) {
        return std::abs(
            std::ranges::max(std::span(played).last(before_end).first(100), {}, [](float x) { return std::abs(x); }));
    };
    EXPECT_NEAR(peak(2500), amplitude, 0.01);
    EXPECT_NEAR(peak(1200), amplitude / 2.0, 0.03);
    EXPECT_LT(peak(100), 0.01 * amplitude);
}

std::size_t open_streams(MeasuringRig& rig) {
    std::size_t count = 0;
    rig.sound->with_rig([&](const VirtualRig& virtual_rig) { count = virtual_rig.open_streams; });
    return count;
}

std::size_t listings(MeasuringRig& rig) {
    std::size_t count = 0;
    rig.sound->with_rig([&](const VirtualRig& virtual_rig) { count = virtual_rig.listings; });
    return count;
}

/// Makes the chosen input one that the next listing still lacks, and the one after finds.
void plug_in_late(MeasuringRig& rig) {
    rig.settings.input_device_name = "plugged in just now";
    rig.sound->with_rig([](VirtualRig& virtual_rig) {
        virtual_rig.listed_before = {virtual_rig.devices};
        virtual_rig.devices.inputs[0].name = "plugged in just now";
    });
}

/// Starts a meter, and polls it as the frames do until it runs or has ended.
PhraseResult<LevelMeter> start_meter(MeasuringRig& rig, LevelMeterRequest request = {}) {
    PhraseResult<LevelMeter> meter = LevelMeter::start(rig.manager, std::move(request));
    if (meter)
        eventually([&] {
            meter->poll(rig.manager);
            return meter->running() || meter->finished();
        });
    return meter;
}

TEST(CaptureEngine, EveryWayOfStoppingFadesTheSweepOut) {
    const std::function<void(MeasuringRig&)> stops[]{
        [](MeasuringRig& rig) {
            EXPECT_TRUE(rig.engine.cancel());
            EXPECT_FALSE(rig.finish());
            EXPECT_EQ(rig.last_toast(), "Measurement cancelled");
            EXPECT_FALSE(rig.engine.ended);
        },
        [](MeasuringRig& rig) { rig.engine.reset(); },
        [](MeasuringRig& rig) { rig.engine = {}; },
        [](MeasuringRig& rig) {
            rig.manager.resource()->closing = true;
            rig.finish();
        },
    };
    for (const auto& stop : stops) {
        MeasuringRig rig;
        rig.run_to(4.0);
        stop(rig);
        EXPECT_FALSE(rig.manager.capture_active());
        eventually([&] { return open_streams(rig) == 0; });
        EXPECT_LT(rig.played(0).size(), 4.2 * 48000);
        expect_fade_out(rig.played(0), 0.5);
    }
}

TEST(CaptureEngine, OnlyOneMeasurementOrMeterRunsAtATime) {
    MeasuringRig rig;
    rig.run_to(1.0);
    CaptureEngine other;
    other.start_capture(rig.manager, rig.toasts);
    EXPECT_FALSE(other.measuring());
    EXPECT_EQ(tr(other.failure_text), "A measurement is in progress.");
    EXPECT_EQ(LevelMeter::start(rig.manager, {}).error().en, "A measurement is in progress.");
    EXPECT_EQ(rig.manager.refresh_devices().error(),
              Phrase("Device refresh skipped: audio capture in progress",
                     "Actualisation des périphériques ignorée\u00a0: capture audio en cours"));
    EXPECT_TRUE(rig.manager.capture_active());
    EXPECT_TRUE(rig.finish());

    const PhraseResult<LevelMeter> meter = start_meter(rig);
    EXPECT_FALSE(rig.measure());
    EXPECT_EQ(tr(rig.engine.failure_text), "A measurement is in progress.");
}

/// A start lists the devices afresh beside the frames: one that hangs when listed holds up neither them nor the window.
TEST(CaptureEngine, AStartListsTheDevicesBesideTheFrames) {
    MeasuringRig rig;
    const auto release = [&] {
        rig.sound->with_rig([](VirtualRig& virtual_rig) { virtual_rig.listing_hangs = false; });
    };
    // Whatever fails below, the listing's thread is let go, or the test program could not end.
    const ScopeExit released(release);
    rig.sound->with_rig([](VirtualRig& virtual_rig) { virtual_rig.listing_hangs = true; });
    rig.engine.start_capture(rig.manager, rig.toasts);
    for (int frame = 0; frame < 10; ++frame) {
        rig.time.advance(std::chrono::milliseconds(16));
        EXPECT_FALSE(rig.engine.poll_capture(rig.manager, rig.toasts, true));
    }
    EXPECT_TRUE(rig.engine.measuring() && rig.engine.can_cancel());
    rig.sound->with_rig([](const VirtualRig& virtual_rig) { EXPECT_EQ(virtual_rig.outputs_opened, 0U); });
    release();
    // The listing lands on its own thread in real time, while the frames below would run the stopped clock past the
    // time a listing is given: wait for it first.
    eventually([&] {
        rig.manager.poll_async_initialization();
        return rig.manager.initialization_state() != InitializationState::InProgress;
    });
    EXPECT_EQ(rig.manager.initialization_state(), InitializationState::Done);
    EXPECT_TRUE(rig.finish());
}

TEST(CaptureEngine, ADeviceThatComesBackLateIsFoundByTheSecondListing) {
    MeasuringRig rig;
    plug_in_late(rig);
    const std::size_t listed = listings(rig);
    ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
    EXPECT_EQ(listings(rig), listed + 2);
}

TEST(CaptureEngine, AStartWaitsForTheDriverToSettleAndCanBeCancelledMeanwhile) {
    MeasuringRig rig;
    rig.manager.mark_settings_changed();
    rig.engine.start_capture(rig.manager, rig.toasts);
    eventually([&] {
        rig.engine.poll_capture(rig.manager, rig.toasts, true);
        return rig.last_toast() == "Waiting for the audio driver…";
    });
    EXPECT_TRUE(rig.engine.cancel());
    EXPECT_FALSE(rig.finish());
    EXPECT_EQ(rig.last_toast(), "Measurement cancelled");
    rig.sound->with_rig([](const VirtualRig& virtual_rig) { EXPECT_EQ(virtual_rig.outputs_opened, 0U); });

    EXPECT_TRUE(rig.measure());
    EXPECT_FALSE(rig.manager.settle_time_remaining());
}

TEST(CaptureEngine, AClippingReferenceIsMeasuredAgainLowerUnlessTheUserStops) {
    // With large buffers the chirp falls among the first callbacks, and only the analysis sees it clip.
    for (const std::uint32_t buffer_size : {512U, 4096U}) {
        MeasuringRig rig(Electric);
        rig.settings.buffer_size = buffer_size;
        rig.engine.sweep_params.duration_seconds = 1.0;
        rig.wire_reference(gain_of(6.0));
        ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
        EXPECT_THAT(rig.last_toast(),
                    HasSubstr("input (2) clipped: measured again with the reference chirp at -18 dBFS"));
        EXPECT_EQ(rig.settings.timing_ref_electric_level_db, -6.0);

        rig.run_to(0.52);
        rig.engine.cancel();
        EXPECT_FALSE(rig.finish());
        rig.sound->with_rig([](const VirtualRig& virtual_rig) { EXPECT_EQ(virtual_rig.outputs_opened, 4U); });
    }
}

TEST(CaptureEngine, HopelessRunsAreStoppedEarly) {
    const struct {
        project::TimingReferenceMode mode;
        bool checks_enabled;
        const char* text;
    } cases[]{{Electric, false, "timing reference signal too low (-46.0 dBFS"},
              {None, true, "too low on first sweep"},
              {None, false, ""}};
    for (const auto& [mode, checks_enabled, text] : cases) {
        MeasuringRig rig(mode);
        rig.engine.sweep_params = {.duration_seconds = 1.0, .averages = 3};
        rig.wire_microphone(gain_of(0.01));
        rig.wire_reference(gain_of(0.01));
        for (const double seconds : {0.1, 2.2}) {
            rig.run_to(seconds);
            rig.engine.update_levels(rig.manager, checks_enabled);
        }
        const bool accepted = rig.finish();
        EXPECT_EQ(accepted, *text == '\0');
        EXPECT_THAT(tr(rig.engine.failure_text), HasSubstr(text));
        EXPECT_NEAR(rig.engine.low_signal_level_db.value_or(0.0), accepted ? -46.0 : 0.0, 0.1);
    }
}

TEST(CaptureEngine, ShowsTheProgressAndASmoothedLevel) {
    MeasuringRig rig;
    rig.engine.sweep_params.averages = 3;
    rig.run_to(3.0);
    EXPECT_EQ(rig.last_toast(), "Measurement in progress (averaging 3 measurements)");
    EXPECT_NEAR(*rig.toasts.list().back().seconds, 19.5, 0.01);
    rig.engine.update_levels(rig.manager, true);
    EXPECT_NEAR(rig.engine.displayed_input_level_db(), -90.6, 0.01);
}

TEST(CaptureEngine, CopesWithADriverThatIsSlowToStartAtAnotherRate) {
    MeasuringRig rig(Electric);
    rig.engine.sweep_params = {.duration_seconds = 1.0, .averages = 0};
    rig.sound->with_rig([](VirtualRig& virtual_rig) {
        virtual_rig.devices.outputs = {audio::virtual_device(VirtualRig::interface_name, {44100})};
        virtual_rig.open_errors.assign(4, std::string(audio::rate_change_timeout_text));
        virtual_rig.dropout_after_s = 0.05;
    });
    ASSERT_TRUE(rig.measure()) << tr(rig.engine.failure_text);
    EXPECT_EQ(rig.engine.result->sample_rate, 44100U);
    EXPECT_EQ(rig.settings.sample_rate, 44100U);
}

TEST(LevelMeter, LoopsItsNoiseKeepsFourSecondsAndFadesOut) {
    MeasuringRig rig;
    rig.settings.input_gain_compensation_db = 20.0;
    rig.settings.measurement_input_channel = 7; // Beyond the stream: the mean of both channels.
    PhraseResult<LevelMeter> meter =
        start_meter(rig, {.noise = {1.0, -1.0}, .noise_channel = 1, .noise_level_db = -20.0});
    ASSERT_TRUE(meter);
    eventually([&] { return meter->recent_samples(10.0).size() == 4 * 48000; });
    EXPECT_TRUE(meter->running());
    EXPECT_EQ(meter->recent_samples(1.5).size(), 72000U);
    EXPECT_NEAR(std::abs(meter->recent_samples(1.0).back()), 0.5, 1e-6);
    EXPECT_FALSE(meter->take_clipped());

    meter->set_noise_level_db(-6.0206);
    eventually([&] { return std::abs(meter->recent_samples(0.1).front()) > 2.0F; });
    meter->stop();
    eventually([&] { return meter->finished(); });
    EXPECT_FALSE(meter->error());
    EXPECT_FALSE(rig.manager.capture_active());
    expect_fade_out(rig.played(1), 0.5);
    EXPECT_EQ(std::ranges::max(rig.played(0)), 0.0F);
}

/// A start lists the devices afresh beside the frames, and once more when the chosen one is missing: one that hangs
/// when listed holds up neither the frames nor the user's stop, and one that comes back late is found.
TEST(LevelMeter, ListsTheDevicesBesideTheFramesAndOnceMoreForOneThatIsMissing) {
    MeasuringRig rig;
    const auto hang = [&](bool hangs) {
        rig.sound->with_rig([&](VirtualRig& virtual_rig) { virtual_rig.listing_hangs = hangs; });
    };
    // Whatever fails below, the listing's thread is let go, or the test program could not end.
    const ScopeExit released([&] { hang(false); });
    hang(true);
    for (const bool stopped : {true, false}) {
        PhraseResult<LevelMeter> meter = LevelMeter::start(rig.manager, {});
        ASSERT_TRUE(meter);
        for (int frame = 0; frame < 10; ++frame) {
            rig.time.advance(std::chrono::milliseconds(16));
            meter->poll(rig.manager);
        }
        EXPECT_FALSE(meter->running() || meter->finished());
        EXPECT_TRUE(rig.manager.capture_active());
        EXPECT_EQ(open_streams(rig), 0U);
        if (stopped) {
            meter->stop();
            EXPECT_TRUE(meter->finished());
            EXPECT_FALSE(meter->error());
            EXPECT_FALSE(rig.manager.capture_active());
            continue;
        }
        hang(false);
        eventually([&] {
            meter->poll(rig.manager);
            return meter->running();
        });
        meter->stop();
        eventually([&] { return meter->finished(); });
        EXPECT_FALSE(meter->error());
    }

    plug_in_late(rig);
    std::size_t listed = listings(rig);
    PhraseResult<LevelMeter> meter = start_meter(rig);
    EXPECT_TRUE(meter->running()) << meter->error().value_or(Phrase()).en;
    EXPECT_EQ(listings(rig), listed + 2);
    meter->stop();
    eventually([&] { return meter->finished(); });

    // Missing on both listings: the start ends with why the first one did not do.
    rig.settings.input_device_name = "gone";
    listed = listings(rig);
    meter = start_meter(rig);
    EXPECT_TRUE(meter->finished());
    EXPECT_THAT(meter->error().value_or(Phrase()).en,
                testing::StartsWith("Audio configuration error: The input device 'gone' is not available."));
    EXPECT_EQ(listings(rig), listed + 2);
    EXPECT_EQ(open_streams(rig), 0U);
    EXPECT_FALSE(rig.manager.capture_active());
}

// As a measurement does, the meter names both devices when both went, though one stream had not yet said so.
TEST(LevelMeter, ALostDeviceIsNamedAloneOnlyIfTheOtherStillRuns) {
    const std::string gone = "The audio device is no longer available. Check that it is plugged in.";
    for (const audio::Direction noticed_by : {audio::Direction::Input, audio::Direction::Output})
        for (const bool other_stays : {false, true}) {
            SCOPED_TRACE(testing::Message() << "noticed by the input: " << (noticed_by == audio::Direction::Input)
                                            << ", the other stays: " << other_stays);
            MeasuringRig rig;
            rig.sound->with_rig([&](VirtualRig& virtual_rig) {
                virtual_rig.unplugged_after_s = 1.0;
                virtual_rig.noticed_by = noticed_by;
                virtual_rig.other_stays = other_stays;
            });
            const PhraseResult<LevelMeter> meter = start_meter(rig, {.noise = {0.1}});
            eventually([&] { return meter.value().finished(); });
            EXPECT_EQ(meter->error().value_or(Phrase()).en,
                      other_stays
                          ? gone
                          : "Both audio devices were lost during the measurement. Input: " + gone + " Output: " + gone);
        }
}

TEST(LevelMeter, ReportsClippingAndErrorsAndIsSilentAfterExit) {
    MeasuringRig rig;
    const auto error_of = [&](LevelMeterRequest request) {
        const PhraseResult<LevelMeter> meter = start_meter(rig, std::move(request));
        eventually([&] { return meter.value().finished(); });
        return meter->error().value_or(Phrase()).en;
    };
    EXPECT_THAT(error_of({.noise = {0.5}, .noise_channel = 2}), HasSubstr("valid range: 0-1"));
    rig.sound->with_rig([](VirtualRig& virtual_rig) { virtual_rig.unplugged_after_s = 1.0; });
    EXPECT_THAT(error_of({}), HasSubstr("no longer available"));

    // The assistant reads why the meter cannot start in English, while the user who started it reads French.
    const std::optional<std::string> chosen = std::exchange(rig.settings.input_device_name, "gone");
    set_language(Language::French);
    {
        const ScopeExit back([] { set_language(Language::English); });
        const EnglishScope as_the_assistant;
        const PhraseResult<LevelMeter> meter = start_meter(rig);
        const Phrase refused = meter.value().error().value_or(Phrase());
        EXPECT_THAT(refused.en,
                    testing::StartsWith("Audio configuration error: The input device 'gone' is not available."));
        EXPECT_THAT(refused.fr, testing::StartsWith("Erreur de configuration audio\u00a0: Le périphérique "
                                                    "d'entrée «\u00a0gone\u00a0» est indisponible."));
    }
    rig.settings.input_device_name = chosen;

    rig.sound->with_rig([](VirtualRig& virtual_rig) { virtual_rig.unplugged_after_s.reset(); });
    PhraseResult<LevelMeter> meter = start_meter(rig, {.noise = {1.0}});
    eventually([&] { return meter->take_clipped(); });
    rig.manager.shut_down();
    EXPECT_EQ(open_streams(rig), 0U);
    expect_fade_out(rig.played(0), 1.0);
}

} // namespace
} // namespace korvel::capture
