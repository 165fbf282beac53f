#include "capture/tests/support/measuring_rig.h"

#include <gmock/gmock.h>

namespace korvel::capture {
namespace {

using namespace std::chrono_literals;
using audio::virtual_device;
using audio::VirtualRig;
using testing::ElementsAre;
using testing::HasSubstr;

struct AudioManagerTest : testing::Test, MeasuringRig {
    void list_in_background() {
        manager.reinitialize();
        eventually([&] { return manager.poll_async_initialization(); });
    }
};

TEST_F(AudioManagerTest, TheFirstListingChoosesTheDefaultsAndAMissingDeviceStaysChosenUntilItIsPluggedIn) {
    settings.output_device_name = "USB";
    list_in_background();
    EXPECT_EQ(manager.initialization_state(), InitializationState::Done);
    EXPECT_EQ(settings.input_device_name, VirtualRig::interface_name);
    EXPECT_EQ(settings.input_channels, 2);
    EXPECT_EQ(settings.output_device_name, "USB");
    EXPECT_THAT(manager.get_validation_result_for_ui().error(), HasSubstr("output device 'USB' is not available"));
    EXPECT_THAT(manager.get_supported_sample_rates_for_current_device(), ElementsAre());

    const Instant next_check = manager.check_for_device_changes();
    sound->with_rig([](VirtualRig& rig) {
        rig.devices.outputs.push_back(virtual_device("USB", {44100, 88200, 96000}));
    });
    time.advance(next_check - time.now());
    // The devices are counted, and then listed, beside the frames.
    eventually([&] {
        manager.check_for_device_changes();
        manager.update();
        return manager.get_devices(Direction::Output) != nullptr;
    });
    EXPECT_TRUE(manager.validate_settings());
    EXPECT_THAT(manager.get_supported_sample_rates_for_current_device(), ElementsAre(44100, 96000));
    EXPECT_TRUE(manager.adopt_supported_sample_rate());
    EXPECT_EQ(settings.sample_rate, 44100U);

    settings.output_channels = 3;
    EXPECT_THAT(manager.validate_settings().error().en, HasSubstr("Choose from 1 to 2"));
    EXPECT_THAT(manager.validate_settings().error().fr, HasSubstr("Choisissez entre 1 et 2"));
}

/// Every device that cannot be opened is named, the input's and the output's together where both fail.
TEST_F(AudioManagerTest, AJudgementOfTheDevicesNamesEveryOneThatFails) {
    list_in_background();
    struct Case {
        std::optional<std::string> input, output;
        std::uint16_t output_channels;
        std::string en, fr;
    };
    const std::string usual = VirtualRig::interface_name;
    for (const Case& c : {
             Case{"Mic", "Amp", 2,
                  "The input device 'Mic' and the output device 'Amp' are not available. Plug them in, close the "
                  "programs that use them, or choose others.",
                  "Le périphérique d'entrée «\u00a0Mic\u00a0» et le périphérique de sortie «\u00a0Amp\u00a0» sont "
                  "indisponibles. Branchez-les, fermez les programmes qui les utilisent, ou choisissez-en d'autres."},
             Case{
                 std::nullopt, std::nullopt, 2,
                 "No input or output device is selected. Choose them in the audio settings.",
                 "Aucun périphérique d'entrée ni de sortie n'est sélectionné. Choisissez-les dans les réglages audio."},
             Case{"Mic", usual, 9,
                  "The input device 'Mic' is not available. Plug it in, close the program that uses it, or choose "
                  "another. The output device '" +
                      usual + "' cannot open 9 channel(s). Choose from 1 to 2.",
                  "Le périphérique d'entrée «\u00a0Mic\u00a0» est indisponible. Branchez-le, fermez le programme qui "
                  "l'utilise, ou choisissez-en un autre. Le périphérique de sortie «\u00a0" +
                      usual + "\u00a0» ne peut pas ouvrir 9 voie(s). Choisissez entre 1 et 2."},
             Case{std::nullopt, "Amp", 2,
                  "No input device is selected. Choose one in the audio settings. The output device 'Amp' is not "
                  "available. Plug it in, close the program that uses it, or choose another.",
                  "Aucun périphérique d'entrée n'est sélectionné. Choisissez-en un dans les réglages audio. Le "
                  "périphérique de sortie «\u00a0Amp\u00a0» est indisponible. Branchez-le, fermez le programme qui "
                  "l'utilise, ou choisissez-en un autre."},
             Case{usual, "Amp", 2,
                  "The output device 'Amp' is not available. Plug it in, close the program that uses it, or choose "
                  "another.",
                  "Le périphérique de sortie «\u00a0Amp\u00a0» est indisponible. Branchez-le, fermez le programme qui "
                  "l'utilise, ou choisissez-en un autre."},
         }) {
        settings.input_device_name = c.input;
        settings.output_device_name = c.output;
        settings.output_channels = c.output_channels;
        const PhraseStatus judged = manager.validate_settings();
        ASSERT_FALSE(judged) << c.en;
        EXPECT_EQ(judged.error().en, c.en);
        EXPECT_EQ(judged.error().fr, c.fr);
    }
}

/// Where the listing found no device of a direction there is nothing to choose: the text says none was found, and
/// asks for a choice only where the list holds one.
TEST_F(AudioManagerTest, WithNoDeviceListedTheJudgementSaysNoneWasFoundInsteadOfAskingForAChoice) {
    struct Case {
        bool inputs, outputs;
        std::string en, fr;
    };
    for (
        const Case& c : {
            Case{false, false,
                 "No input or output device was found. Connect a sound card, then click 'Refresh Devices' in the "
                 "audio settings.",
                 "Aucun périphérique d'entrée ni de sortie n'a été trouvé. Branchez une carte son, puis cliquez sur "
                 "«\u00a0Actualiser\u00a0» dans les réglages audio."},
            Case{
                false, true,
                "No input device was found. Connect one, then click 'Refresh Devices' in the audio settings.",
                "Aucun périphérique d'entrée n'a été trouvé. Branchez-en un, puis cliquez sur «\u00a0Actualiser\u00a0» "
                "dans les réglages audio."},
        }) {
        sound->with_rig([&](VirtualRig& rig) {
            rig.devices = VirtualRig().devices;
            if (!c.inputs)
                rig.devices.inputs.clear();
            if (!c.outputs)
                rig.devices.outputs.clear();
        });
        settings.input_device_name.reset();
        settings.output_device_name.reset();
        list_in_background();
        const PhraseStatus judged = manager.validate_settings();
        ASSERT_FALSE(judged) << c.en;
        EXPECT_EQ(judged.error().en, c.en);
        EXPECT_EQ(judged.error().fr, c.fr);
        EXPECT_EQ(manager.get_validation_result_for_ui().error(), c.en);
    }
    // A device chosen before is still named as missing: the user may plug that one in again.
    settings.input_device_name = "Mic";
    EXPECT_THAT(manager.validate_settings().error().en, HasSubstr("The input device 'Mic' is not available"));
}

TEST_F(AudioManagerTest, ARefreshListsBesideTheFramesAndKeepsTheListsUntilThen) {
    list_in_background();
    const std::size_t inputs = manager.devices(Direction::Input).size();
    std::unique_lock busy(manager.resource()->lock);
    sound->with_rig([](VirtualRig& rig) { rig.devices.inputs.push_back(virtual_device("USB mic", {48000}, 1)); });
    ASSERT_TRUE(manager.refresh_devices_in_background());
    // The listing waits for the devices on its own thread; the frames go on with the lists that they had.
    manager.update();
    EXPECT_EQ(manager.devices(Direction::Input).size(), inputs);
    EXPECT_FALSE(manager.take_refresh_outcome());
    busy.unlock();
    eventually([&] {
        manager.update();
        return manager.devices(Direction::Input).size() == inputs + 1;
    });
    EXPECT_EQ(manager.take_refresh_outcome(), PhraseStatus());
    EXPECT_FALSE(manager.take_refresh_outcome()) << "told once";
}

TEST_F(AudioManagerTest, GivesUpOnAListingThatHangs) {
    const std::scoped_lock busy(manager.resource()->lock);
    manager.reinitialize();
    EXPECT_TRUE(manager.get_validation_result_for_ui());
    EXPECT_EQ(manager.next_deadline(), time.now() + 8s);
    EXPECT_FALSE(manager.poll_async_initialization());
    time.advance(8s);
    EXPECT_TRUE(manager.poll_async_initialization());
    EXPECT_EQ(manager.initialization_error(), Phrase(Text{"Initialization timed out - try refreshing devices",
                                                          "Délai d'initialisation dépassé - essayez d'actualiser les "
                                                          "périphériques"}));
    EXPECT_FALSE(manager.next_deadline());
}

TEST_F(AudioManagerTest, ANewInputBringsItsChannelsAndTheNearestLowerRate) {
    const AudioDeviceInfo microphone = virtual_device("mic", {44100, 96000}, 1);
    for (const auto& [before, after] : {std::pair{48000U, 44100U}, {32000U, 96000U}, {192000U, 96000U}}) {
        settings.sample_rate = before;
        EXPECT_EQ(manager.on_input_device_changed(microphone), after);
        EXPECT_EQ(settings.sample_rate, after);
    }
    EXPECT_EQ(manager.on_input_device_changed(microphone), std::nullopt);
    EXPECT_EQ(settings.input_channels, 1);
}

TEST_F(AudioManagerTest, AChangeOfSettingsWarmsTheStreamsUpAndSettles) {
    list_in_background();
    manager.set_buffer_size(256);
    manager.update();
    eventually([&] {
        bool warmed_up = false;
        sound->with_rig([&](const VirtualRig& rig) { warmed_up = rig.outputs_opened == 1 && rig.open_streams == 0; });
        return warmed_up;
    });
    EXPECT_EQ(manager.settle_time_remaining(), Duration(1500ms));
    time.advance(1500ms);
    EXPECT_FALSE(manager.settle_time_remaining());
}

TEST_F(AudioManagerTest, DevicesChosenUnderAnotherHostAreRememberedAndThoseOfThisOneComeBack) {
    settings = {.host_name = "Other", .input_device_name = "theirs", .host_devices = {{"ALSA", "ours", std::nullopt}}};
    EXPECT_FALSE(manager.switch_host("Other"));
    ASSERT_TRUE(manager.switch_host("ALSA"));
    EXPECT_EQ(settings.input_device_name, "ours");
    EXPECT_EQ(settings.output_device_name, VirtualRig::interface_name);
    EXPECT_EQ(settings.host_devices.back(), (project::HostDevices{"Other", "theirs", std::nullopt}));
}

} // namespace
} // namespace korvel::capture
