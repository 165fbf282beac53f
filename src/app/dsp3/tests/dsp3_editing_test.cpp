#include "app/dsp3/clone.h"
#include "app/dsp3/eq_curve.h"
#include "app/dsp3/module_texts.h"
#include "app/dsp3/password_dialog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::app {
namespace {

using namespace dsp3;

InputEq with_band(double gain_db) {
    InputEq eq = default_input_eq();
    std::get<EqBand>(eq.sections[4]).gain_db = gain_db;
    return eq;
}

TEST(Dsp3EqCurve, GainRangeGrowsInStepsOf3dB) {
    struct Case {
        double gain_db, range_db;
    };
    for (const auto& [gain, range] : {Case{0, 15}, Case{12, 15}, Case{14, 15}, Case{15, 18}, Case{24, 27}}) {
        const InputEq eq = with_band(gain);
        EXPECT_EQ(eq_gain_range_db(eq, eq_curves(eq).total), range) << gain;
    }
    EXPECT_EQ(eq_gain_range_db(with_band(40), {}), 30.0);
}

TEST(Dsp3EqCurve, DraggingMovesQOrFrequencyAndGain) {
    const EqPlotGeometry plot{.left = 46, .top = 10, .width = 720, .height = 224, .range_db = 15};
    const EqBand anchor{.freq_hz = 1000, .q = 0.7, .gain_db = 0};
    // 60 points up double Q, down halve it, rounded to two digits.
    EXPECT_EQ(dragged_band(anchor, 0, -60, true, false, plot).q, 1.4);
    EXPECT_EQ(dragged_band(anchor, 0, 60, true, false, plot).q, 0.35);
    EXPECT_EQ(dragged_band(anchor, 0, -1000, true, false, plot).q, 20.0);
    EXPECT_EQ(dragged_band(anchor, 30, -60, true, false, plot).freq_hz, 1000.0);

    // A quarter of the plot's height up is half the range; far above it stops at +24 dB.
    const EqBand raised = dragged_band(anchor, 0, -56, false, false, plot);
    EXPECT_DOUBLE_EQ(raised.gain_db, 7.5);
    EXPECT_EQ(raised.q, 0.7);
    EXPECT_EQ(dragged_band(anchor, 0, -5000, false, false, plot).gain_db, 24.0);
    // One decade to the right, rounded to three digits; a fine drag goes five times slower.
    EXPECT_EQ(dragged_band(anchor, 720 / 3.6020599913279625F, 0, false, false, plot).freq_hz, 10000.0);
    EXPECT_NEAR(dragged_band(anchor, 0, -56, false, true, plot).gain_db, 1.5, 1e-9);

    // A ring that moves comes on; one that stays put stays off.
    EqBand off = anchor;
    off.enabled = false;
    EXPECT_TRUE(dragged_band(off, 0, -10, false, false, plot).enabled);
    EXPECT_FALSE(dragged_band(off, 0.2F, 0.3F, false, false, plot).enabled);
}

TEST(Dsp3EqCurve, PointsAndTheirOrder) {
    InputEq eq = default_input_eq();
    eq.sections[2] = EqOff{};
    eq.sections[3] = EqBiquad{0.5, 0, 0, 0, 0};
    EXPECT_EQ(eq_point_position(eq, 2)->freq_hz, 200.0); // an Off section sits at its default frequency
    EXPECT_FALSE(eq_point_position(eq, 3));
    EXPECT_EQ(eq_point_order(eq, 1), (std::vector<std::size_t>{0, 2, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(round_significant(1234.5, 3), 1230.0);
    EXPECT_EQ(round_significant(0.345, 2), 0.35);
    EXPECT_EQ(round_significant(-3.0, 2), -3.0);
}

Dsp3Device module(Dsp3Model model, std::string path) {
    Dsp3Device device;
    device.info = {.path = path, .serial = path, .model = model};
    device.identity = {.is_224 = model == Dsp3Model::Dsp3_224,
                       .firmware = model == Dsp3Model::Dsp3_224 ? Version{1, 25} : Version{5, 83}};
    return device;
}

TEST(Dsp3PasswordForm, ChecksInOrderAndAsksOnlyForWhatChanged) {
    Dsp3Device open = module(Dsp3Model::Dsp3_213, "a");
    PasswordDialogState state = open_password_dialog(open);
    EXPECT_EQ(state.allowed, always_allowed_items);
    state.email = "  owner@example.org ";
    EXPECT_FALSE(check_password_form(state, open).request) << "a first protection needs a password";
    state.password = "secret words";
    const PasswordForm incomplete = check_password_form(state, open);
    EXPECT_FALSE(incomplete.request || incomplete.error);
    state.repeat = "secret words";
    const PasswordForm first = check_password_form(state, open);
    ASSERT_TRUE(first.request);
    EXPECT_EQ(first.request->recovery_email, "owner@example.org");
    EXPECT_EQ(first.request->allowed, always_allowed_items);

    struct Case {
        std::string password, repeat, email, error;
    };
    for (const Case& c :
         {Case{std::string(17, 'x'), "y", "", "The password has 16 characters at most."},
          Case{"pässe", "pässe", "",
               "The password takes letters, digits, spaces and punctuation, "
               "without accents."},
          Case{"abc", "abd", "", "The two passwords differ."}, Case{"", "abc", "", "The two passwords differ."},
          Case{"abc", "abc", "no-at-sign", "Not an e-mail address."},
          Case{"abc", "abc", std::string(50, 'a') + "@b.org",
               "The e-mail address has 55 characters "
               "at most."}}) {
        PasswordDialogState typed = open_password_dialog(open);
        typed.password = c.password;
        typed.repeat = c.repeat;
        typed.email = c.email;
        EXPECT_EQ(check_password_form(typed, open).error, c.error) << c.password;
    }

    Dsp3Device locked = open;
    locked.status.is_protected = true;
    locked.status.unlocked = true;
    locked.status.allowed = always_allowed_items;
    PasswordDialogState change = open_password_dialog(locked);
    change.stored_email = "";
    EXPECT_FALSE(check_password_form(change, locked).request);
    change.allowed |= protection_bit(ProtectionItem::Equalizer);
    const PasswordForm mask = check_password_form(change, locked);
    ASSERT_TRUE(mask.request);
    EXPECT_FALSE(mask.request->password || mask.request->recovery_email);
    EXPECT_EQ(protection_items_for_model(Dsp3Model::Dsp3_224).back(), ProtectionItem::Routing);
}

TEST(Dsp3Clone, OptionsComeFromTheSourceAndShapeWhatIsWritten) {
    Dsp3Device source = module(Dsp3Model::Dsp3_213, "src");
    source.status.settings_flags |= slave_bit;
    source.status.preset_config[1] = volume_lock_bit | 0x02;
    const CloneOptions options = clone_options_of(source);
    EXPECT_TRUE(options.slave);
    EXPECT_TRUE(options.presets[1].volume_lock);
    EXPECT_EQ(options.presets[1].input, (InputCode{2, 2}));

    SettingsSnapshot snapshot{.settings = source.status};
    apply_clone_options(snapshot, {.slave = false});
    EXPECT_EQ(snapshot.settings.settings_flags & slave_bit, 0);
    EXPECT_EQ(snapshot.settings.preset_config[1], 0x02) << "a master keeps the inputs and loses the locks";

    Dsp3Device other = module(Dsp3Model::Dsp3_224, "b");
    EXPECT_EQ(clone_target_refusal(source, other), "A DSP3-224 cannot take the settings of a DSP3-213.");
    Dsp3Device locked = module(Dsp3Model::Dsp3_213, "c");
    locked.status.is_protected = true;
    EXPECT_EQ(clone_target_refusal(source, locked), "Password-protected: unlock it first.");
    Dsp3Device old = module(Dsp3Model::Dsp3_213, "d");
    old.identity.firmware = {5, 6};
    EXPECT_TRUE(clone_target_refusal(source, old)->starts_with("Firmware 5.6 is older than 5.7"));

    CloneState clone;
    open_clone_dialog(clone, source, {source, other, locked, module(Dsp3Model::Dsp3_213, "e")});
    ASSERT_EQ(clone.dialog.targets.size(), 2U);
    EXPECT_FALSE(clone.dialog.targets[0].checked);
    EXPECT_TRUE(clone.dialog.targets[1].checked);
}

TEST(Dsp3ModuleTexts, IdentifyNeedsTheNoiseGeneratorAndTheVolume) {
    struct Case {
        Dsp3Model model;
        Version firmware;
        std::optional<std::string> reason;
    };
    for (const Case& c : {
             Case{Dsp3Model::Dsp3_213, {5, 83}, std::nullopt},
             Case{Dsp3Model::Dsp3_213, {5, 81}, std::nullopt},
             Case{Dsp3Model::Dsp3_213,
                  {5, 8},
                  "Firmware 5.8 has no noise generator: update it to 5.81 or later with Hypex Filter Design."},
             Case{Dsp3Model::Dsp3_213,
                  {5, 6},
                  "Firmware 5.6 is older than 5.7, the oldest Korvel writes to: update it with Hypex Filter Design."},
             // Minors compare as decimal fractions: 5.100 is 5.1.
             Case{Dsp3Model::Dsp3_213,
                  {5, 100},
                  "Firmware 5.100 is older than 5.7, the oldest Korvel writes to: update it with Hypex Filter Design."},
             Case{Dsp3Model::Dsp3_224, {1, 21}, std::nullopt},
         }) {
        Dsp3Device device = module(c.model, "a");
        device.identity.firmware = c.firmware;
        EXPECT_EQ(identify_block_reason(device, false), c.reason) << version_text(c.firmware);
    }
    Dsp3Device locked = module(Dsp3Model::Dsp3_213, "a");
    locked.status.is_protected = true;
    locked.status.allowed = protection_bit(ProtectionItem::UploadFilters);
    EXPECT_EQ(identify_block_reason(locked, false),
              "The device is password-protected: unlock it to change the volume and mutes.");
    EXPECT_EQ(identify_block_reason(module(Dsp3Model::Dsp3_224, "b"), true),
              "Wait for the operation in progress to finish.");
}

TEST(Dsp3ModuleTexts, AnInputWithoutItsBoardIsWarnedOfUnlessTheFirmwareIsNewer) {
    Dsp3Device device = module(Dsp3Model::Dsp3_213, "a");
    EXPECT_EQ(input_board_warning(device), std::nullopt);
    device.status.input_setting = {3, 3};
    EXPECT_EQ(input_board_warning(device),
              "SUB in: the module reported no board for this input at power-up (SUB in needs the SUBIN board, the "
              "digital inputs the DIGIN board).");
    device.identity.option_flags = 0x04; // SUBIN
    EXPECT_EQ(input_board_warning(device), std::nullopt);
    device.status.input_setting = {5, 5};
    EXPECT_NE(input_board_warning(device), std::nullopt) << "AES needs DIGIN";
    device.identity.firmware = {9, 0}; // newer than every known one
    EXPECT_EQ(input_board_warning(device), std::nullopt);
    EXPECT_EQ(offered_inputs(device, {0, 0}).size(), 8U);

    Dsp3Device other = module(Dsp3Model::Dsp3_224, "b");
    other.status.input_setting = {4, 4};
    EXPECT_NE(input_board_warning(other), std::nullopt);
    // An unknown forced input is shown, not offered.
    EXPECT_EQ(offered_inputs(other, {9, 12}).size(), 3U);
}

TEST(Dsp3ModuleTexts, HealthAndOfferedInputs) {
    Dsp3Device device = module(Dsp3Model::Dsp3_213, "a");
    const auto texts = [&] {
        std::vector<std::string> all;
        for (const HealthItem& item : health_status(device))
            all.push_back(item.text);
        return all;
    };
    EXPECT_EQ(texts(), std::vector<std::string>{"OK"});
    device.status.hot = true; // with a health word of 0
    EXPECT_EQ(texts(), std::vector<std::string>{"Hot: -6 dB"});
    device.status.hot = false;
    device.status.health = (1U << 3) | (1U << 9);
    EXPECT_EQ(texts(), (std::vector<std::string>{"DC error", "Analog clipping"}));
    Dsp3Device other = module(Dsp3Model::Dsp3_224, "b");
    other.status.health = 0x1234;
    EXPECT_EQ(health_status(other).front().text, "Health flags 34 12");

    const auto codes = [](const std::vector<InputCode>& inputs) {
        std::vector<int> all;
        for (const InputCode& input : inputs)
            all.push_back(input.code);
        return all;
    };
    EXPECT_EQ(codes(offered_inputs(other, {0, 0})), (std::vector{0, 1, 2}));
    EXPECT_EQ(codes(offered_inputs(other, {5, 5})), (std::vector{0, 1, 2, 5}));
    other.identity.option_flags = 0x02; // DIGIN
    EXPECT_EQ(codes(offered_inputs(other, {0, 0})), (std::vector{0, 1, 2, 4, 5, 6}));
    device.identity.option_flags = 0x06;
    EXPECT_EQ(codes(offered_inputs(device, {0, 0})), (std::vector{0, 1, 2, 3, 4, 5, 6, 7}));
}

} // namespace
} // namespace korvel::app
