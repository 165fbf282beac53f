#include "agent/devices/audio_setup.h"
#include "agent/devices/tests/support/device_rig.h"
#include "app/settings/audio_rules.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

struct AudioSetup : testing::Test, DeviceRig {
    AudioSetup() {
        settings.audio_settings.input_channels = 1;
        settings.audio_settings.output_channels = 1;
    }

    std::string set(std::string_view keys) { return ok("set_audio_setup", sformat("{{{}}}", keys)); }
    std::string refused_change(std::string_view keys) { return refused("set_audio_setup", sformat("{{{}}}", keys)); }

    /// A second input: a microphone with one channel that only runs at 48 kHz.
    void plug_in_usb_microphone() {
        sound->with_rig([](audio::VirtualRig& rig) {
            rig.devices.inputs.push_back(audio::virtual_device("Virtual USB microphone", {48000}, 1));
        });
        ASSERT_TRUE(app::refresh_audio_devices(audio));
    }
};

TEST_F(AudioSetup, TellsTheDevicesChannelsAndCalibrations) {
    settings.soundcard_calibrations = {{.name = "Loop", .sample_rate = 48000}};
    settings.default_soundcard_calibration = "Loop";
    const std::string report = ok("get_audio_setup");
    EXPECT_THAT(report, StartsWith("## Audio setup\n- Host: ALSA (available: ALSA)\n- Input device: \"Virtual "
                                   "interface\", 1 channel(s) in use\n"));
    EXPECT_THAT(report, HasSubstr("- Microphone: input channel 1; input gain compensation +0.0 dB\n- Timing reference: "
                                  "none; manual offset 5.0 ms\n"));
    EXPECT_THAT(report, HasSubstr("\n### Devices\nInputs:\n- \"Virtual interface\" (system default): 2 channels; "
                                  "44100, 48000, 96000, 192000 Hz\nOutputs:\n"));
    EXPECT_THAT(report, EndsWith("### Calibrations\n- Microphone calibrations: none; default for new drivers: none\n"
                                 "- Soundcard calibrations: \"Loop\" (48000 Hz); default for new drivers: \"Loop\"\n"
                                 "- Soundcard calibration channels: output 1, input 1"));

    audio.reinitialize();
    EXPECT_THAT(ok("get_audio_setup"), StartsWith("## Audio setup\n- Host: ALSA"))
        << "it waits for the devices to be listed again";
}

TEST_F(AudioSetup, RefusesBeforeChangingAnything) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"("buffer_size": 100)", "buffer_size 100: one of [64, 128, 256, 512, 1024, 2048] samples."},
        {R"("input_gain_compensation_db": 40)", "input_gain_compensation_db 40: -32 to 32 dB."},
        {R"("sweep_end_hz": 100000)", "sweep_end_hz 100000: 0 to 96000 Hz (0: auto)."},
        {R"("timing_reference": "loopback")", R"(timing_reference "loopback": one of none, electric, acoustic.)"},
        {R"("default_mic_calibration": "UMIK", "buffer_size": 512)",
         R"(No microphone calibration named "UMIK" (available: none).)"},
    };
    const project::Settings before = settings;
    for (const auto& [keys, refusal] : cases)
        EXPECT_EQ(refused_change(keys), refusal) << keys;
    EXPECT_EQ(settings, before);

    EXPECT_THAT(refused_change(R"("host": "CoreAudio")"),
                StartsWith(R"(No audio host named "CoreAudio" (available: ALSA).)"));
    EXPECT_THAT(refused_change(R"("host": "Alsa")"),
                StartsWith("Nothing to change: it is already so.\n\n## Audio setup\n"));
    EXPECT_EQ(refused_change(""), "Nothing to change: give at least one setting.\n\n" +
                                      describe_calibrations_for_assistant(settings, loopback));
    EXPECT_EQ(settings, before);

    settings.assistant_allow_changes = false;
    EXPECT_THAT(refused_change(R"("buffer_size": 512)"), StartsWith("The user does not allow the assistant"));
}

TEST_F(AudioSetup, AppliesInOrderAndKeepsWhatCameBeforeARefusal) {
    EXPECT_THAT(set(R"("timing_reference": "electric", "input_channels": 2, "output_channels": 2,)"
                    R"("mic_input_channel": 2, "input_gain_compensation_db": 1.3, "sweep_end_hz": 0.5)"),
                StartsWith("Changed: input 2 channel(s), output 2 channel(s), microphone on input 2, input gain "
                           "compensation +1.5 dB, timing reference electric, default sweep end auto.\n\n## Audio "
                           "setup\n"));
    const project::AudioSettings& audio = settings.audio_settings;
    EXPECT_EQ(audio.input_gain_compensation_db, 1.5);
    EXPECT_EQ(audio.measurement_input_channel, 1u);
    EXPECT_EQ(audio.timing_reference_mode, project::TimingReferenceMode::Electric);
    EXPECT_EQ(audio.default_sweep_end_freq, 0.0);

    EXPECT_THAT(refused_change(R"("input_channels": 1, "timing_reference": "acoustic", "reference_input_channel": 1)"),
                StartsWith("reference_input_channel: the acoustic reference is recorded by the microphone; only the "
                           "electric one has its own input.\n\n## Audio setup\n"));
    EXPECT_EQ(audio.input_channels, 1u) << "the channels came first";
    EXPECT_EQ(audio.timing_reference_mode, project::TimingReferenceMode::Acoustic);
    EXPECT_EQ(audio.measurement_input_channel, 0u) << "the microphone moved to the input that is left";

    EXPECT_THAT(refused_change(R"("output_channels": 1, "timing_reference": "electric")"),
                StartsWith("An electric timing reference needs at least 2 inputs and 2 outputs in use.\n\n"));
    EXPECT_THAT(refused_change(R"("timing_reference": "none", "reference_level_db": -10)"),
                StartsWith("reference_level_db: no timing reference is set (timing_reference: electric or acoustic "
                           "first)."));
    EXPECT_THAT(refused_change(R"("input_channels": 3)"), StartsWith("input_channels 3: a whole number from 1 to 2."));
}

TEST_F(AudioSetup, FindsADeviceByAPartOfItsName) {
    plug_in_usb_microphone();
    EXPECT_THAT(refused_change(R"("input_device": "virtual")"),
                StartsWith("\"virtual\" matches several input devices: \"Virtual interface\", \"Virtual USB "
                           "microphone\"."));
    EXPECT_THAT(refused_change(R"("input_device": "Zoom")"),
                StartsWith("No input device named \"Zoom\". Available: \"Virtual interface\", \"Virtual USB "
                           "microphone\"."));
    EXPECT_THAT(refused_change(R"("input_device": "usb", "sample_rate_hz": 44100)"),
                StartsWith("sample_rate_hz 44100: the devices support 48000 Hz.\n\n"));
    EXPECT_EQ(settings.audio_settings.input_device_name, "Virtual USB microphone");
    EXPECT_EQ(settings.audio_settings.input_channels, 1u);
}

TEST_F(AudioSetup, ChoosesTheDefaultCalibrationsWithoutTheDevices) {
    settings.soundcard_calibrations = {{.name = "scarlett", .sample_rate = 48000}};
    EXPECT_EQ(refused_change(R"("default_soundcard_calibration": "scar")"),
              R"(No soundcard calibration named "scar" (available: scarlett).)");
    EXPECT_THAT(set(R"("default_soundcard_calibration": "SCARLETT", "default_mic_calibration": " None ")"),
                StartsWith("Changed: default microphone calibration, default soundcard calibration.\n\n### "
                           "Calibrations\n"));
    EXPECT_EQ(settings.default_soundcard_calibration, "scarlett");
    EXPECT_EQ(settings.default_mic_calibration, std::nullopt);
}

} // namespace
} // namespace korvel::agent
