#include "dsp3/setting_fields.h"

#include "base/format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <utility>

/// The module's checks read the same table as the window and the assistant: every number at each end of what the
/// module takes passes, a step beyond is refused by the patch's check and left out of a whole record's patch.
namespace korvel::dsp3 {
namespace {

/// The settings of a DSP3-213, which has every field but the second bridged pair.
DeviceSettings settings_213() {
    return DeviceSettings::from_status(StatusReport{}, false);
}

/// The patch that writes only this field, from settings that hold the value.
SettingsPatch patch_of(const SettingField& field, const DeviceSettings& settings) {
    SettingsPatch one;
    const std::string_view key = field.key;
    if (key == "auto_power_off_min")
        one.auto_power_off_min = settings.auto_power_off_min;
    else if (key == "detection_on_level" || key == "detection_off_level")
        one.detection_levels = DetectionLevels{settings.detection_on_level, settings.detection_off_level};
    else if (key == "volume_offsets_db")
        one.volume_offsets_db = {settings.volume_offsets_db[0], std::nullopt, std::nullopt};
    else if (key == "display_brightness" || key == "display_dimmed")
        one.display = DisplayBrightness{settings.display_brightness, settings.display_dimmed};
    else if (key.starts_with("dac_"))
        one.dac = settings.dac;
    else if (key == "start_volume_db")
        one.start_volume = settings.start_volume;
    return one;
}

/// Whether the whole record's patch keeps the field; nothing for the levels and the display, which it writes as they
/// are and the patch's check refuses.
std::optional<bool> kept_by_to_patch(const SettingField& field, const DeviceSettings& settings) {
    const SettingsPatch patch = to_patch(settings);
    const std::string_view key = field.key;
    if (key == "auto_power_off_min")
        return patch.auto_power_off_min.has_value();
    if (key == "volume_offsets_db")
        return patch.volume_offsets_db[0].has_value();
    if (key.starts_with("dac_"))
        return patch.dac.has_value();
    if (key == "start_volume_db")
        return patch.start_volume.has_value();
    return std::nullopt;
}

TEST(Dsp3SettingFields, TheModuleTakesEachNumberUpToTheEndsOfItsRowAndRefusesAStepBeyond) {
    for (const SettingField& field : setting_fields()) {
        if (field.kind != SettingKind::Number)
            continue;
        SCOPED_TRACE(field.key);
        const double step = std::pow(10.0, -field.decimals);
        EXPECT_TRUE(field.accepted.contains(field.range.min) && field.accepted.contains(field.range.max))
            << "the window and the assistant offer only what the module takes";
        for (const auto& [value, taken] :
             {std::pair{field.accepted.min, true}, std::pair{field.accepted.max, true},
              std::pair{field.accepted.min - step, false}, std::pair{field.accepted.max + step, false}}) {
            SCOPED_TRACE(value);
            DeviceSettings settings = settings_213();
            // The other level keeps the rule, so that only this one's range is tried.
            settings.detection_on_level = 3;
            settings.detection_off_level = 0;
            field.apply(settings, 0, value);
            // A byte cannot hold what lies below its range when that starts at 0 (a level at raw 0).
            if (field.value(settings, 0) != value)
                continue;
            const Dsp3Status checked = check_patch(patch_of(field, settings), Dsp3Model::Dsp3_213);
            EXPECT_EQ(checked.has_value(), taken);
            if (!checked) {
                EXPECT_EQ(checked.error().fmt(), sformat("{} out of range: {}", field.key, value));
            }
            if (const std::optional<bool> kept = kept_by_to_patch(field, settings)) {
                EXPECT_EQ(*kept, taken);
            }
        }
    }
}

TEST(Dsp3SettingFields, TheOffAfterTimeIsOfferedUpToThreeHoursAndKeptUpToFour) {
    const SettingField& off_after = setting_field("auto_power_off_min");
    EXPECT_EQ(off_after.range, (ValueRange{1, 180}));
    EXPECT_EQ(off_after.accepted, (ValueRange{1, 240}));
}

/// Every pair of levels, the module's odd ones among them: the window offers each level what keeps the rule with the
/// other, and the patch's check refuses what breaks it in the assistant's words.
TEST(Dsp3SettingFields, TheOffLevelIsNeverAboveTheOnLevel) {
    const SettingField& on = setting_field("detection_on_level");
    const SettingField& off = setting_field("detection_off_level");
    DeviceSettings settings = settings_213();
    for (std::uint8_t on_raw = 0; on_raw <= 5; ++on_raw)
        for (std::uint8_t off_raw = 0; off_raw <= 5; ++off_raw) {
            SCOPED_TRACE(testing::Message() << "ON " << on_raw + 1 << ", OFF " << off_raw + 1);
            settings.detection_on_level = on_raw;
            settings.detection_off_level = off_raw;
            const std::optional<std::string> refused = order_refusal(settings);
            const auto checked =
                check_patch({.detection_levels = DetectionLevels{on_raw, off_raw}}, Dsp3Model::Dsp3_224);
            if (off_raw > on_raw) {
                EXPECT_EQ(refused, sformat("detection_off_level {} is above detection_on_level {}: the OFF level may "
                                           "not be above the ON level.",
                                           off_raw + 1, on_raw + 1));
                ASSERT_FALSE(checked);
                if (off_raw <= 3) {
                    EXPECT_EQ(checked.error().fmt(), "invalid argument: " + refused.value_or(""));
                }
            } else {
                EXPECT_EQ(refused, std::nullopt);
                EXPECT_EQ(checked.has_value(), on_raw <= 3) << "a level past 4 is out of range";
            }
            // The window offers an end of the range where the other level lies past it.
            const double on_shown = on_raw + 1.0, off_shown = off_raw + 1.0;
            EXPECT_EQ(offered_range(on, settings), (ValueRange{std::min(off_shown, 4.0), 4}));
            EXPECT_EQ(offered_range(off, settings), (ValueRange{1, std::min(on_shown, 4.0)}));
        }
}

/// A field names only a field before it in the table as the one it may not pass, so that the assistant, which applies
/// them in that order, has both values when it comes to the rule.
TEST(Dsp3SettingFields, AFieldIsBoundOnlyByAnEarlierOne) {
    const auto fields = setting_fields();
    for (auto field = fields.begin(); field != fields.end(); ++field)
        if (!field->not_above.empty()) {
            EXPECT_NE(
                std::find_if(fields.begin(), field, [&](const SettingField& f) { return f.key == field->not_above; }),
                field)
                << field->key;
            EXPECT_FALSE(field->not_above_rule.empty()) << field->key;
        }
}

TEST(Dsp3SettingFields, ChoicesNameEachCodeOnceAndTheAssistantsKeysAreUnique) {
    std::vector<std::string_view> keys;
    for (const SettingField& field : setting_fields()) {
        keys.push_back(field.key);
        if (field.kind == SettingKind::Choice) {
            EXPECT_EQ(field.range.max + 1, static_cast<double>(field.names.size())) << field.key;
        }
    }
    std::ranges::sort(keys);
    EXPECT_EQ(std::ranges::adjacent_find(keys), keys.end());
    EXPECT_FALSE(setting_field("start_volume_db").assistant);
    EXPECT_EQ(std::string_view(line_label(setting_field("dac_fir_mode"))), "DAC FIR filter mode");
    EXPECT_EQ(std::string_view(line_label(setting_field("auto_power_off_min"))), "Off after");
}

/// A value is written from its row alone, for the window and the assistant's lines alike: a choice's words, a switch's
/// channels and state, a number with its row's decimals and unit, in either language. A code that the module may hold
/// but no one offers has its words; one that none has says so.
TEST(Dsp3SettingFields, EachValueIsWrittenFromItsRowInEitherLanguage) {
    struct Case {
        std::string_view key;
        double value;
        std::string_view english, french;
    };
    const Case cases[] = {
        {"power_mode", 0, "Standby (<0.5W)", "Veille (< 0,5 W)"},
        {"power_mode", 1, "Low power (<1.5W)", "Basse consommation (< 1,5 W)"},
        {"standby_led", 0, "Off", "Désactivé"},
        {"standby_led", 2, "50 %", "50 %"},
        {"dac_filter", 4, "Super-slow roll-off", "Coupure très douce"},
        {"digital_input", 2, "Left + Right", "Gauche + Droite"},
        {"digital_input", 3, "User mixer", "Mélangeur utilisateur"},
        {"digital_input", 9, "Unknown (9)", "Inconnu (9)"},
        {"signal_detection", 1, "Enabled", "Activé"},
        {"wake_on_mains", 0, "Disabled", "Désactivé"},
        {"bridged_1_2", 1, "CH1/CH2 Enabled", "CH1/CH2 Activé"},
        {"auto_power_off_min", 15, "15 min", "15 min"},
        {"detection_on_level", 2, "2", "2"},
        {"display_dimmed", 6, "6", "6"},
        {"volume_offsets_db", -3, "-3.0 dB", "-3.0 dB"},
        {"start_volume_db", -40, "-40.0 dB", "-40.0 dB"},
    };
    for (const Case& c : cases) {
        const SettingField& field = setting_field(c.key);
        DeviceSettings settings = settings_213();
        field.apply(settings, 0, c.value);
        for (const auto& [language, expected] :
             {std::pair{Language::English, c.english}, std::pair{Language::French, c.french}}) {
            set_language(language);
            EXPECT_EQ(value_text(field, settings), expected) << c.key << " " << c.value;
        }
    }
    set_language(Language::English);
    for (const SettingField& field : setting_fields()) {
        if (field.kind == SettingKind::Choice) {
            EXPECT_GE(field.choice_labels.size(), field.names.size()) << field.key << ": a code without words";
        }
    }
}

TEST(Dsp3SettingFields, TheModuleRefusesALimiterValueOutsideItsRow) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Dsp3Model model : {Dsp3Model::Dsp3_213, Dsp3Model::Dsp3_224}) {
        const bool per_output = model == Dsp3Model::Dsp3_224;
        for (const LimiterNumber& number : limiter_output_numbers()) {
            // The attack is stored as a code whose time always lies in the table.
            if ((number.per_output_only && !per_output) || number.key == "attack_ms")
                continue;
            SCOPED_TRACE(testing::Message() << number.key << " on the " << model_name(model));
            const ValueRange range = number.range(model);
            for (const auto& [value, taken] :
                 {std::pair{range.min, true}, std::pair{range.max, true}, std::pair{range.min - 1, false},
                  std::pair{range.max + 1, false}, std::pair{nan, false}}) {
                LimiterSettings settings = default_limiter(model);
                ASSERT_TRUE(number.apply(settings, 1, value));
                EXPECT_EQ(check_limiter(settings, model).has_value(), taken) << value;
            }
        }
    }
    EXPECT_EQ(limiter_output_number("power_w").range(Dsp3Model::Dsp3_224).max, 1200);
    EXPECT_EQ(limiter_output_number("power_w").range(Dsp3Model::Dsp3_213).max, 1000);

    LimiterSettings timing = default_limiter(Dsp3Model::Dsp3_213);
    ASSERT_TRUE(limiter_timing_number("release_ms").apply(timing, 0, 0));
    EXPECT_EQ(check_limiter(timing, Dsp3Model::Dsp3_213).error().fmt(), "release (ms) out of range: 0");

    // An attack time is kept as the code of the nearest time of the module's table.
    LimiterSettings outputs = default_limiter(Dsp3Model::Dsp3_224);
    const LimiterNumber& attack = limiter_output_number("attack_ms");
    ASSERT_TRUE(attack.apply(outputs, 0, 7.1));
    EXPECT_EQ(std::get<LimiterPerOutput>(outputs).outputs[0].attack_code, 141);
    EXPECT_EQ(attack.value(outputs, 0), 7.0);
    EXPECT_FALSE(attack.apply(outputs, 0, 0));
}

} // namespace
} // namespace korvel::dsp3
