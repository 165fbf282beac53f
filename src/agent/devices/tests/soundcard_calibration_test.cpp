#include "agent/devices/tests/support/device_rig.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using testing::StartsWith;

/// A stereo interface whose outputs come back on its inputs.
struct SoundcardCalibration : testing::Test, DeviceRig {
    SoundcardCalibration() { settings.soundcard_calibrations = {{.name = "Scarlett", .sample_rate = 48000}}; }

    std::string ask(std::string_view keys) { return refused("measure_soundcard_calibration", sformat("{{{}}}", keys)); }
};

TEST_F(SoundcardCalibration, RefusesWithoutAskingAndChangesNothing) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"("name": "  ")", "name: the calibration's name, e.g. the interface's model."},
        {R"("name": "Scarlett ")", "A soundcard calibration is already named \"Scarlett\": choose another name."},
        {R"("name": "Loop", "output_channel": 3)", "output_channel 3: a whole number from 1 to 2."},
        {R"("name": "Loop", "input_channel": 0)", "input_channel 0: a whole number from 1 to 2."},
    };
    for (const auto& [keys, refusal] : cases)
        EXPECT_EQ(ask(keys), refusal) << keys;
    settings.audio_settings.output_channels = 0;
    EXPECT_EQ(ask(R"("name": "Loop")"),
              "No audio device is set up: set the input and output devices first (set_audio_setup).");
    settings.assistant_allow_changes = false;
    EXPECT_THAT(ask(R"("name": "Loop")"), StartsWith("The user does not allow the assistant"));
    EXPECT_FALSE(windows.settings_open);
}

TEST_F(SoundcardCalibration, RefusesWithoutAskingWhenADirectionHasNoDevice) {
    for (const bool inputs : {true, false}) {
        sound->with_rig([&](audio::VirtualRig& rig) {
            rig.devices = {};
            (inputs ? rig.devices.outputs : rig.devices.inputs).push_back(audio::virtual_device("Player"));
        });
        ASSERT_TRUE(audio.refresh_devices());
        EXPECT_EQ(ask(R"("name": "Loop")"), sformat("No audio {} device is listed: connect the audio interface, then "
                                                    "ask again.",
                                                    inputs ? "input" : "output"));
        EXPECT_FALSE(question());
    }
}

TEST_F(SoundcardCalibration, AsksWithTheWiringAndSavesWhatItMeasured) {
    loopback.engine.output_channel = 5;
    EXPECT_EQ(
        ask(R"("name": "scarlett", "input_channel": 2, "make_default": true)"),
        "asked: \u201CClaude\u201D wants to measure the audio interface's own response, as the soundcard calibration "
        "\"scarlett\": a 5 s sweep on output 2, recorded on input 2.\nConnect that output directly to that "
        "input with a cable, nothing else, before allowing.");
    EXPECT_EQ(tr(question()->details),
              "Output: Virtual interface, channel 2\nInput: Virtual interface, channel 2\nSweep: -6.0 dB, 5 s, at "
              "48000 Hz");
    const std::size_t microphone = settings.audio_settings.measurement_input_channel;

    const Reply saved = allow();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_THAT(*saved, StartsWith("Measured and saved the soundcard calibration \"scarlett\" ("));
    EXPECT_THAT(*saved, testing::HasSubstr(" Hz), the default for new drivers. Each driver picks it"));
    ASSERT_EQ(settings.soundcard_calibrations.size(), 2u);
    EXPECT_EQ(settings.default_soundcard_calibration, "scarlett");
    EXPECT_EQ(settings.audio_settings.measurement_input_channel, microphone);
    EXPECT_TRUE(windows.settings_open);
}

TEST_F(SoundcardCalibration, ARefusedQuestionKeepsTheLastChannels) {
    loopback.input_channel = 1;
    EXPECT_THAT(ask(R"("name": "Loop", "output_channel": 2, "input_channel": 1)"), StartsWith("asked: "));
    EXPECT_EQ(refuse().error(), "The user refused.");
    EXPECT_EQ(loopback.engine.output_channel, 0u);
    EXPECT_EQ(loopback.input_channel, 1u);
    EXPECT_FALSE(loopback.engine.measuring());
}

} // namespace
} // namespace korvel::agent
