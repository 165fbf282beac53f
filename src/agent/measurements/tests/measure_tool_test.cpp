#include "agent/measurements/measure_tool.h"
#include "agent/tests/support/assistant_app.h"
#include "app/driver_list.h"
#include "app/measurements/driver_capture.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using testing::HasSubstr;
using testing::StartsWith;

/// A woofer measured on axis and a tweeter not measured yet, behind a sound card whose output comes back on its input.
struct MeasureTool : testing::Test, AssistantApp {
    MeasureTool() {
        project::Project opened = fixtures::loudspeaker({fixtures::driver_at(0), project::new_driver(1)});
        opened.speakers[0].file_name = "Woofer";
        open(std::move(opened));
        settings.audio_settings.default_sweep_duration_seconds = 1.0;
    }
};

TEST_F(MeasureTool, RefusesWhatItCannotMeasureAndChangesNothing) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"driver": 2, "plane": "Vertical"})", "plane Vertical: horizontal or vertical."},
        {R"({"driver": 2, "angle": 30.5})",
         "failed to deserialize parameters: `angle`: invalid value: floating point `30.5`, expected a whole number"},
        {R"({"driver": 2, "angle": 181})", "angle 181: a whole number of degrees, from -180 to 180."},
        {R"({"driver": 2, "angle": "30"})",
         R"(failed to deserialize parameters: `angle`: invalid type: string "30", expected a whole number)"},
        {R"({"driver": " "})", "Say which driver (`driver`: its number from 1, or its name): the drivers are "
                               "Woofer, Driver 2."},
        {R"({"driver": 3})", "There is no driver 3: the drivers are Woofer, Driver 2."},
    };
    const std::vector<project::Driver> before = project.speakers;
    for (const auto& [arguments, refusal] : cases)
        EXPECT_EQ(refused("measure", arguments), refusal) << arguments;
    EXPECT_FALSE(windows.speaker_ir_windows[1].is_open);

    project.mode = project::RoomCalibration{};
    EXPECT_EQ(refused("measure", R"({"driver": 2, "angle": 10})"),
              "Room Calibration measures at the listening position: no angle.");
    EXPECT_THAT(refused("measure", R"({"driver": 2})"),
                StartsWith("asked: \u201CClaude\u201D wants to measure Measurement 2.\n"));
    EXPECT_EQ(refuse().error(), "The user refused.");
    project.mode = project::LoudspeakerDesign{};
    settings.assistant_allow_changes = false;
    EXPECT_THAT(refused("measure", R"({"driver": 2})"), StartsWith("The user does not allow the assistant"));
    EXPECT_TRUE(project::eq_driver_records(project.speakers, before));
}

/// A sweep that could not play is refused before the user is asked to allow it, by each tool that sweeps, with the
/// Audio settings' own words; and the Measure button opens no safety question for it.
TEST_F(MeasureTool, AnAudioSetupThatCannotMeasureIsRefusedBeforeAsking) {
    const struct {
        std::function<void(project::AudioSettings&)> set_up;
        std::string_view fault;
    } cases[] = {
        {[](project::AudioSettings& audio) { audio.input_device_name.reset(); },
         "No input device is selected. Choose one in the audio settings."},
        {[](project::AudioSettings& audio) { audio.output_device_name = "gone"; },
         "The output device 'gone' is not available. Plug it in, close the program that uses it, or choose another."},
        {[](project::AudioSettings& audio) { audio.input_channels = 99; },
         "The input device 'Virtual interface' cannot open 99 channel(s). Choose from 1 to 2."},
    };
    ASSERT_TRUE(audio.refresh_devices());
    const project::AudioSettings working = settings.audio_settings;
    for (const auto& [set_up, fault] : cases) {
        set_up(settings.audio_settings);
        const std::string refusal =
            sformat("The audio setup cannot measure: {} get_audio_setup shows it, set_audio_setup changes it.", fault);
        EXPECT_EQ(refused("measure", R"({"driver": 2})"), refusal);
        EXPECT_EQ(refused("measure_soundcard_calibration", R"({"name": "Interface"})"), refusal);
        EXPECT_FALSE(pump.question());

        app::request_measurement(app::IrWindow(ir_window_context(), 1));
        EXPECT_FALSE(ir_sessions[1].measurement_confirmation_open) << fault;
        EXPECT_THAT(toast_texts(), testing::Contains(sformat("Audio configuration error: {}", fault)));
        toasts.dismiss_all();
        settings.audio_settings = working;
    }
    EXPECT_THAT(refused("measure", R"({"driver": 2})"), StartsWith("asked: "));
    EXPECT_EQ(refuse().error(), "The user refused.");
}

/// The replies name the end as it is stored, and the end that plays where the capture plays another: one half an
/// octave above a start that the stored end is too close to, and the top for an end above what the rate plays.
TEST_F(MeasureTool, TheRepliesNameTheEndThatIsPlayed) {
    struct Case {
        double start_hz, end_hz;
        std::string_view end; ///< As stored, empty for Auto.
        std::string_view note, french_note;
    };
    for (const Case& c : {Case{20, 0, "", "", ""}, Case{20, 20'000, "20000 Hz", "", ""},
                          Case{1'000, 1'200, "1200 Hz", " (plays 1414 Hz)", " (fin jouée\u00a0: 1414 Hz)"},
                          Case{20, 30'000, "30000 Hz", " (plays 23657 Hz)", " (fin jouée\u00a0: 23657 Hz)"}}) {
        SCOPED_TRACE(sformat("{} to {} Hz", c.start_hz, c.end_hz));
        const auto end_or = [&](std::string_view automatic) { return c.end.empty() ? automatic : c.end; };
        const project::SweepParameters sweep{.duration_seconds = 1, .start_freq = c.start_hz, .end_freq = c.end_hz};
        project.speakers[0].sweep_params = project.speakers[1].sweep_params = sweep;
        settings.audio_settings.default_sweep_start_freq = c.start_hz;
        settings.audio_settings.default_sweep_end_freq = c.end_hz;
        windows.speaker_ir_windows[1].capture.sweep_params = sweep;
        windows.speaker_ir_windows[1].is_open = true;
        EXPECT_THAT(ok("get_measurement_settings", R"({"driver": 2})"),
                    HasSubstr(sformat("Sweep: {} Hz to {}{}, ", c.start_hz, end_or("auto (Nyquist)"), c.note)));
        EXPECT_THAT(ok("get_measurement", R"({"driver": 1})"),
                    HasSubstr(sformat("{} Hz to {}{}, 1 average(s)", c.start_hz, end_or("Nyquist"), c.note)));
        EXPECT_THAT(ok("get_audio_setup"), HasSubstr(sformat("from {} Hz to {}{}\n", c.start_hz,
                                                             end_or("auto (1/48 octave below Nyquist)"), c.note)));
        EXPECT_THAT(ok("get_settings"), HasSubstr(sformat("- Default sweep: 1.0 s, -6.0 dBFS, {} Hz to {}{}\n",
                                                          c.start_hz, end_or("Nyquist"), c.note)));

        const std::string to_end = c.end.empty() ? "" : sformat(" to {}", c.end);
        EXPECT_THAT(refused("measure", R"({"driver": 2})"), StartsWith("asked: "));
        EXPECT_THAT(tr(pump.question()->details),
                    StartsWith(sformat("Sweep: -6.0 dB, 1.0 s, from {} Hz{}{}\n", c.start_hz, to_end, c.note)));
        EXPECT_EQ(refuse().error(), "The user refused.");

        set_language(Language::French);
        const ScopeExit english([] { set_language(Language::English); });
        const std::string jusqu_a = c.end.empty() ? "" : sformat(" jusqu'à {}", c.end);
        EXPECT_THAT(refused("measure", R"({"driver": 2})"), StartsWith("asked: "));
        EXPECT_THAT(tr(pump.question()->details),
                    StartsWith(sformat("Balayage\u00a0: -6,0 dB, 1,0 s, à partir de {} Hz{}{}\n", c.start_hz, jusqu_a,
                                       c.french_note)));
        EXPECT_EQ(refuse().error(), "The user refused.");
    }
}

TEST_F(MeasureTool, AsksWithTheSweepAndMeasuresOnceAllowed) {
    EXPECT_EQ(refused("measure", R"({"driver": 2, "angle": -20})"),
              "asked: \u201CClaude\u201D wants to measure Driver 2 at -20° (horizontal).\n"
              "Check the microphone's position and the level before allowing.");
    EXPECT_EQ(tr(pump.question()->details), "Sweep: -6.0 dB, 1.0 s, from 1 Hz\nOutput: Virtual interface, channel 1\n"
                                            "Microphone: Virtual interface, channel 1");
    EXPECT_TRUE(windows.speaker_ir_windows[1].is_open);
    EXPECT_EQ(refused("measure", R"({"driver": 2})"),
              "Korvel is waiting for the user's answer to an earlier request: wait for it, then ask again.");

    const Reply measured = allow();
    ASSERT_TRUE(measured) << measured.error();
    // Without a timing reference the arrival is known to the timestamps' uncertainty: a wire's, at once.
    EXPECT_EQ(*measured, "Measured: Driver 2 at -20° horizontal. The driver has 1 measurement(s); the filters are "
                         "recomputed. Look at the result with get_response (stage: measured) or check_project. "
                         "Timing: arrival +0.0 ms ± 15.0 ms (no timing reference).");
    EXPECT_TRUE(measurement_fingerprint(project, 1, {-20, 0}));
}

TEST_F(MeasureTool, TellsWhenNothingCameOfTheCapture) {
    EXPECT_THAT(refused("measure", R"({"driver": "woofer", "plane": "vertical", "angle": 0})"),
                StartsWith("asked: \u201CClaude\u201D wants to measure Woofer at 0° (vertical)."));
    sound->with_rig([](audio::VirtualRig& rig) { rig.wires.clear(); });
    const Reply silent = allow();
    EXPECT_THAT(silent.error(), StartsWith("Nothing was measured: "));
    EXPECT_TRUE(measurement_fingerprint(project, 0, {0, 0}));

    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_EQ(refused("measure", R"({"driver": 1, "angle": 15})"),
              "asked: \u201CClaude\u201D veut mesurer Woofer à 15° (horizontal).\n"
              "Vérifiez la position du micro et le niveau avant d'autoriser.");
    EXPECT_THAT(tr(pump.question()->details),
                StartsWith("Balayage\u00a0: -6,0 dB, 1,0 s, à partir de 1 Hz\nSortie\u00a0: "));
    EXPECT_EQ(refuse().error(), "The user refused.");
}

// The run finds the fault on its own thread; the user who watches reads it in French, the assistant in English.
TEST_F(MeasureTool, ARejectedCaptureIsToldToTheUserInTheirLanguageAndToTheAssistantInEnglish) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    sound->with_rig([](audio::VirtualRig& rig) { rig.wires.clear(); });
    EXPECT_THAT(refused("measure", R"({"driver": 2})"), StartsWith("asked: "));
    const Reply silent = allow();
    EXPECT_THAT(silent.error(), StartsWith("Nothing was measured: Capture rejected: No measurement sweep was found in "
                                           "the recording"));
    const std::vector<view::Toast> shown = toasts.list();
    EXPECT_TRUE(std::ranges::any_of(shown, [](const view::Toast& toast) {
        return toast.shown_text().starts_with("Capture rejetée\u00a0: Aucun balayage de mesure n'a été trouvé");
    }));
}

TEST_F(MeasureTool, MeasuresNoOtherDriverThanTheOneTheUserWasAskedAbout) {
    EXPECT_THAT(refused("measure", R"({"driver": 2})"), StartsWith("asked: "));
    edit([&](project::Project&) { editing.changed |= app::remove_driver(driver_list(), 0); });
    EXPECT_EQ(allow().error(), "The driver was removed or moved while the user was asked: ask again.");
    EXPECT_FALSE(ir_sessions[0].capture.measuring());
}

TEST_F(MeasureTool, AFingerprintTellsCapturesApartByTheirFirstSamples) {
    project::OffAxisMeasurement& on_axis = project.speakers[0].measurement_at_or_insert(0, 0);
    const std::optional<std::uint64_t> first = measurement_fingerprint(project, 0, {0, 0});
    ASSERT_TRUE(first);
    std::vector<double> samples(on_axis.raw_spk_ir.begin(), on_axis.raw_spk_ir.end());
    samples.resize(10'000);
    samples[9'000] = 1.0;
    on_axis.raw_spk_ir = Samples(samples);
    const std::optional<std::uint64_t> longer = measurement_fingerprint(project, 0, {0, 0});
    samples[9'001] = 1.0;
    on_axis.raw_spk_ir = Samples(samples);
    EXPECT_NE(longer, first);
    EXPECT_EQ(measurement_fingerprint(project, 0, {0, 0}), longer);
    EXPECT_FALSE(measurement_fingerprint(project, 0, {10, 0}));
    EXPECT_FALSE(measurement_fingerprint(project, 5, {0, 0}));
}

} // namespace
} // namespace korvel::agent
