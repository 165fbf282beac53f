#include "dsp3/eq.h"
#include "dsp3/fixed_point.h"
#include "dsp3/hid/hid_bus.h"
#include "dsp3/model.h"
#include "dsp3/plan.h"
#include "dsp3/records.h"
#include "dsp3/settings.h"
#include "dsp3/tests/support/simulated_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel::dsp3 {
namespace {

TEST(Dsp3Firmware, MinorsCompareAsDecimalFractions) {
    struct Case {
        Version a, b;
        int expected;
    };
    for (const auto& [a, b, expected] :
         {Case{{5, 9}, {5, 83}, 1}, Case{{5, 100}, {5, 1}, 0}, Case{{5, 7}, {5, 70}, 0}, Case{{5, 82}, {5, 83}, -1},
          Case{{4, 99}, {5, 0}, -1}, Case{{1, 3}, {1, 25}, 1}})
        EXPECT_EQ(compare_versions(a, b), expected) << version_text(a) << " vs " << version_text(b);
}

TEST(Dsp3Firmware, ClassesByModel) {
    using enum FirmwareClass;
    using enum Dsp3Model;
    struct Case {
        Dsp3Model model;
        Version firmware;
        FirmwareClass expected;
    };
    for (const auto& [model, firmware, expected] :
         {Case{Dsp3_213, {5, 7}, Known}, Case{Dsp3_213, {5, 83}, Known}, Case{Dsp3_213, {5, 8}, ReleaseNotes},
          Case{Dsp3_213, {5, 9}, Newer}, Case{Dsp3_213, {5, 6}, TooOld}, Case{Dsp3_213, {4, 90}, TooOld},
          Case{Dsp3_224, {1, 21}, Known}, Case{Dsp3_224, {1, 2}, TooOld}, Case{Dsp3_224, {1, 22}, ReleaseNotes},
          Case{Dsp3_224, {1, 3}, Newer}, Case{Dsp3_224, {0, 99}, TooOld}})
        EXPECT_EQ(classify_firmware(model, firmware), expected) << model_name(model) << " " << version_text(firmware);
}

TEST(Dsp3Names, ProductsAmplifiersAndInputs) {
    EXPECT_EQ(product_name(1, 0), "OEM DSP3-213");
    EXPECT_TRUE(product_name(40, 2).starts_with("Unknown"));
    EXPECT_EQ(amplifier_name(4, 0), "NC500MP");
    EXPECT_EQ(amplifier_name(12, 7), "unknown (7)");
    EXPECT_EQ(amplifier_name(13, 0), "none");
    EXPECT_EQ(input_code_name({6, 6}), "Optical");
    EXPECT_EQ(input_code_name({9, 12}), "unknown (12)");
}

TEST(Dsp3Inputs, SelectableByModel) {
    using enum Dsp3Model;
    EXPECT_TRUE(input_selectable(Dsp3_224, {6, 6}));
    EXPECT_FALSE(input_selectable(Dsp3_224, {3, 3}));
    EXPECT_FALSE(input_selectable(Dsp3_224, {9, 3}));
    EXPECT_TRUE(input_selectable(Dsp3_224, {9, 6}));
    EXPECT_TRUE(input_selectable(Dsp3_213, {9, 7}));
    EXPECT_FALSE(input_selectable(Dsp3_213, {8, 8}));
    EXPECT_FALSE(input_selectable(Dsp3_213, {9, 8}));
}

TEST(Dsp3Outputs, ReportedCountBelowTheModelsWins) {
    EXPECT_EQ(output_count(Dsp3Model::Dsp3_213, 2), 2U);
    EXPECT_EQ(output_count(Dsp3Model::Dsp3_213, 0), 3U);
    EXPECT_EQ(output_count(Dsp3Model::Dsp3_224, 4), 4U);
    EXPECT_EQ(output_count(Dsp3Model::Dsp3_224, 9), 4U);
}

TEST(Dsp3FixedPoint, RoundTripAndRefusals) {
    for (const double value : {0.0, 1.0, -1.0, 0.5, -127.99999994039536, 1.0 / 3.0})
        EXPECT_NEAR(from_fixed_8_24(to_fixed_8_24(value, "x").value()), value, 0.5 / fixed_8_24_one);
    EXPECT_EQ(to_fixed_8_24(1.0, "x").value(), 1 << 24);
    EXPECT_EQ(to_fixed_8_24(-128.0, "x").value(), std::numeric_limits<std::int32_t>::min());
    for (const double bad :
         {128.0, -128.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto refused = to_fixed_8_24(bad, "mixer gain");
        ASSERT_FALSE(refused) << bad;
        EXPECT_TRUE(refused.error().fmt().starts_with("mixer gain out of range")) << refused.error().fmt();
    }
}

TEST(Dsp3FixedPoint, DelaysAndMeters) {
    EXPECT_EQ(delay_samples_from_us(1000.0).value(), 94U); // 93.75 rounds away from zero
    EXPECT_EQ(delay_samples_from_us(-5.0).value(), 0U);
    EXPECT_FALSE(delay_samples_from_us(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(delay_samples_from_us(5e13));
    EXPECT_DOUBLE_EQ(meter_level_db(0), -96.0);
    EXPECT_NEAR(meter_level_db(8192), 0.0, 1e-12);
}

TEST(Dsp3Eq, PeakHasItsGainAtItsFrequencyAndSurvivesStorage) {
    const EqBand peak{.freq_hz = 1000.0, .q = 1.0, .gain_db = 6.0};
    const EqBiquad biquad = eq_band_biquad(peak).value();
    EXPECT_NEAR(biquad_magnitude_db(biquad, 1000.0), 6.0, 5e-4);
    EXPECT_NEAR(biquad_magnitude_db(biquad, 20.0), 0.0, 0.01);

    InputEq eq;
    eq.sections[0] = peak;
    eq.sections[1] = EqBiquad{0.5, 0.1, 0.0, 0.2, -0.1};
    const InputEq back = input_eq_from_record(input_eq_record(eq).value());
    EXPECT_EQ(back.sections[0], EqSection(peak));
    EXPECT_TRUE(std::holds_alternative<EqOff>(back.sections[2]));
    const auto& raw = std::get<EqBiquad>(back.sections[1]);
    EXPECT_NEAR(raw.b0, 0.5, 1e-7);
    EXPECT_NEAR(raw.a2, -0.1, 1e-7);
}

TEST(Dsp3Eq, SignOfTheFeedbackTermsIsTheModules) {
    // y = x + 0.5 y1 in the module's convention is a0 = 1, a1 = -0.5 in the project's.
    const EqBiquad biquad = eq_biquad_from_section(2.0, 0.0, 0.0, 2.0, -1.0, 0.0).value();
    EXPECT_DOUBLE_EQ(biquad.a1, 0.5);
    EXPECT_NEAR(biquad_magnitude_db(biquad, 0.0), 20.0 * std::log10(2.0), 1e-12);
    EXPECT_EQ(eq_biquad_from_section(1, 0, 0, 0, 0, 0).error().detail, "second-order section with a0 = 0");
    EXPECT_EQ(eq_biquad_from_section(1e308, 0, 0, 1e-308, 0, 0).error().detail, "non-finite biquad coefficient");
}

TEST(Dsp3Eq, BandLimitsAndCounts) {
    EXPECT_EQ(eq_band_biquad({.freq_hz = 50000.0}).error().fmt(), "EQ frequency (Hz) out of range: 50000");
    EXPECT_EQ(eq_band_biquad({.q = 0.01}).error().fmt(), "EQ Q out of range: 0.01");
    EXPECT_EQ(eq_band_biquad({.gain_db = std::nan("")}).error().fmt(), "EQ gain (dB) out of range: NaN");
    EXPECT_EQ(eq_band_biquad({.gain_db = 12.0, .enabled = false}).value(), EqBiquad{});
    EXPECT_FALSE(eq_section_biquad(EqBiquad{1, 0, 0, 1.7, -0.6}));
    EXPECT_TRUE(input_eq_from_biquads(std::vector<EqBiquad>(9)));
    EXPECT_FALSE(input_eq_from_biquads(std::vector<EqBiquad>(10)));
    EXPECT_EQ(std::get<EqBand>(default_input_eq().sections[4]).freq_hz, 1000.0);
}

TEST(Dsp3Plan, ModuleRefusesWhatDoesNotFit) {
    UploadPlan plan = cleared_preset_plan(Dsp3Model::Dsp3_213);
    EXPECT_TRUE(check_upload_plan(plan, Dsp3Model::Dsp3_213, true));
    EXPECT_FALSE(check_upload_plan(plan, Dsp3Model::Dsp3_224, true));
    plan.fir = FirGlobal{{std::vector<double>(10, 0.1)}};
    EXPECT_EQ(check_upload_plan(plan, Dsp3Model::Dsp3_213, false).error().fmt(), "unsupported: this device has no FIR");
    plan.fir = FirChannels{{std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(check_upload_plan(plan, Dsp3Model::Dsp3_213, true).error().detail,
              "FirConfig::Channels without any channel FIR (use FirConfig::Off)");
    plan.fir = FirChannels{std::vector<std::optional<FirTaps>>(4, FirTaps{{1.0}})};
    EXPECT_EQ(check_upload_plan(plan, Dsp3Model::Dsp3_213, true).error().detail,
              "4 channel FIRs given, the DSP3-213 has 3 channels");
    EXPECT_EQ(silent_output_chain().biquads, std::vector<Biquad>{Biquad(0, 0, 0, 0, 0)});
}

TEST(Dsp3Health, FlagsAreListedEvenWithAZeroWord) {
    StatusReport status;
    EXPECT_EQ(health_items(Dsp3Model::Dsp3_213, status), std::vector<std::string>{"OK"});
    status.hot = true;
    status.sensor_fault = true;
    EXPECT_EQ(health_items(Dsp3Model::Dsp3_213, status),
              (std::vector<std::string>{"hot: -6 dB", "temperature sensor fault"}));
    status = {};
    status.health = 1U << 3;
    EXPECT_EQ(health_items(Dsp3Model::Dsp3_213, status), std::vector<std::string>{"DC error"});
    EXPECT_EQ(health_items(Dsp3Model::Dsp3_224, status), std::vector<std::string>{"flags 08 00"});
    status.health = 1U << 7;
    EXPECT_EQ(health_items(Dsp3Model::Dsp3_213, status), std::vector<std::string>{"flags 80 00"});
}

TEST(Dsp3Fields, PresetInputCodes) {
    const auto codes = split_preset_input_codes(0x00150312);
    EXPECT_EQ(codes[0], (InputCode{2, 2}));
    EXPECT_EQ(codes[1], (InputCode{3, 3}));
    EXPECT_EQ(codes[2], (InputCode{5, 5}));
    EXPECT_EQ(split_preset_input_codes(0x0C)[0], (InputCode{9, 12}));
}

TEST(Dsp3Settings, PatchLeavesOutWhatFailsItsCheckAndNamesItsItems) {
    StatusReport status;
    status.start_volume = StartVolumeFixed{30.0};
    status.volume_offsets_db = {1.0, 25.0, -3.0};
    status.auto_power_off_min = 0;
    const SettingsPatch patch = to_patch(DeviceSettings::from_status(status, false));
    EXPECT_FALSE(patch.start_volume);
    EXPECT_FALSE(patch.auto_power_off_min);
    EXPECT_FALSE(patch.volume_offsets_db[1]);
    EXPECT_EQ(patch.volume_offsets_db[2], -3.0);
    EXPECT_FALSE(patch.bridged_3_4);
    using enum ProtectionItem;
    EXPECT_EQ(patch.write_groups(), (std::vector{DeviceSettings, SoftclipLim, Btl, MasterSlave, DacFilter,
                                                 DigitalLeftRight, MotionFeedback}));

    const SettingsPatch start = start_volume_patch(StartVolumeFixed{-30.0});
    EXPECT_EQ(start.write_groups(), std::vector{ProtectionItem::DeviceSettings});
    EXPECT_FALSE(start.soft_clip);
    EXPECT_TRUE(SettingsPatch{}.is_empty());
}

TEST(Dsp3Settings, ChangesHoldOnlyWhatDiffers) {
    StatusReport status;
    status.settings_flags |= slave_bit;
    const DeviceSettings baseline = DeviceSettings::from_status(status, false);

    DeviceSettings edited = baseline;
    edited.auto_power_off_min = 20;
    edited.auto_power_off_min = 15;
    EXPECT_TRUE(settings_changes(baseline, edited).is_empty());

    edited.start_volume = StartVolumeFixed{-40.004}; // the same to 0.01 dB
    EXPECT_TRUE(settings_changes(baseline, edited).is_empty());
    edited.start_volume = StartVolumeLast{};
    EXPECT_EQ(settings_changes(baseline, edited), SettingsPatch{.start_volume = StartVolume{StartVolumeLast{}}});

    // Becoming master alone writes the role; a lock ticked before it is written cleared.
    edited = baseline;
    edited.slave = false;
    EXPECT_EQ(settings_changes(baseline, edited), SettingsPatch{.slave = false});
    edited.preset_locks[1].volume_lock = true;
    const SettingsPatch master = settings_changes(baseline, edited);
    EXPECT_EQ(master.slave, false);
    EXPECT_EQ(master.preset_locks[1], PresetLocks{});
    EXPECT_FALSE(master.preset_locks[0]);
    EXPECT_EQ(master.write_groups(), (std::vector{ProtectionItem::DeviceSettings, ProtectionItem::MasterSlave}));

    // A DSP3-213 alone has DAC settings and a channel select; each is its own item.
    edited = baseline;
    edited.dac->fir_mode = 3;
    edited.channel_select = ChannelSelect::Left;
    EXPECT_EQ(settings_changes(baseline, edited).write_groups(),
              (std::vector{ProtectionItem::DacFilter, ProtectionItem::DigitalLeftRight}));
    const DeviceSettings model_224 = DeviceSettings::from_status(status, true);
    EXPECT_FALSE(model_224.dac || model_224.channel_select || model_224.subin_absolute);
    EXPECT_FALSE(to_patch(model_224).dac || to_patch(model_224).motion_feedback);

    // An unknown code is written only when its low three bits name a value; an unknown power mode never.
    edited = baseline;
    edited.power_mode = static_cast<PowerMode>(5);
    edited.channel_select = static_cast<ChannelSelect>(0x0D);
    edited.dac->filter = static_cast<DacFilter>(0x0C);
    const SettingsPatch unknown = to_patch(edited);
    EXPECT_FALSE(unknown.power_mode || unknown.channel_select);
    EXPECT_EQ(unknown.dac->filter, static_cast<DacFilter>(0x0C));
}

TEST(Dsp3Limiter, AttackTimesAndRanges) {
    // The module's table has 90 entries; only some of them are known.
    struct Case {
        double ms;
        std::uint16_t code;
    };
    for (const auto& [ms, code] : {Case{7.1, 141}, Case{23.0, 34}, Case{18.0, 49}, Case{0.01, 10000}, Case{900, 1}})
        EXPECT_EQ(limiter_time_to_raw(ms).value(), code) << ms;
    EXPECT_EQ(limiter_time_from_raw(141), 7.0);
    EXPECT_EQ(limiter_time_from_raw(0), 400.0);
    EXPECT_EQ(limiter_time_from_raw(60000), 0.1);
    EXPECT_FALSE(limiter_time_to_raw(0.0));
    EXPECT_FALSE(limiter_time_to_raw(std::numeric_limits<double>::quiet_NaN()));

    // The simulated modules refuse, as the real ones do, a limiter out of their model's ranges.
    SimulatedBus bus;
    bus.plug(simulated_module(Dsp3Model::Dsp3_224, "2240A0001", "/dev/hidraw1"));
    bus.plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw2"));
    const std::vector<Dsp3DeviceInfo> modules = bus.enumerate_devices().value();
    auto large = bus.attach(bus.open_device(modules.at(0)).value(), modules.at(0).model, {}).value();
    auto small = bus.attach(bus.open_device(modules.at(1)).value(), modules.at(1).model, {}).value();
    ASSERT_TRUE(large->identify() && small->identify());
    LimiterPerOutput outputs;
    outputs.outputs[2].power_w = 1200;
    EXPECT_TRUE(large->write_limiter(outputs));
    EXPECT_EQ(small->write_limiter(LimiterShared{{LimiterLoad{1200, 4}}}).error().fmt(),
              "power (W) out of range: 1200");
    outputs.outputs[0].decay = 24;
    EXPECT_FALSE(large->write_limiter(outputs));
    EXPECT_EQ(dsp3_limiter_settings(std::nullopt, Dsp3Model::Dsp3_224), LimiterSettings{LimiterPerOutput{}});
}

// A system with one module of ours, one in its boot loader, another vendor's device, and our vendor's keyboard.
class FakeHidLayer final : public HidLayer {
public:
    struct Handle final : HidHandle {
        explicit Handle(std::size_t& closed) : closed_(closed) {}
        ~Handle() override { ++closed_; }
        std::size_t& closed_;
    };

    Dsp3Result<std::vector<HidEntry>> enumerate(std::uint16_t) override {
        return std::vector<HidEntry>{
            {"/dev/hidraw3", usb_vendor_id, usb_product_224, hid_usage_page, "2240A0012", "FusionAmp", "Hypex"},
            {"/dev/hidraw3", usb_vendor_id, usb_product_224, 0, "2240A0012", "FusionAmp", "Hypex"},
            {"/dev/hidraw4", usb_vendor_id, usb_product_213, 0, "2130B0001", "DSP3 bootloader", "Hypex"},
            {"/dev/hidraw5", 0x046D, usb_product_213, hid_usage_page, "2130A0001", "Mouse", "Other"},
            {"/dev/hidraw6", usb_vendor_id, usb_product_213, 0x0001, "2130A0002", "Keys", "Hypex"},
        };
    }
    Dsp3Result<std::unique_ptr<HidHandle>> open(const std::string&) override {
        ++opened;
        return std::make_unique<Handle>(closed);
    }

    std::size_t opened = 0;
    std::size_t closed = 0;
};

TEST(Dsp3Hid, ListsModulesWithTheirModelAndRefusesToTalkToThem) {
    auto owned = std::make_unique<FakeHidLayer>();
    FakeHidLayer& layer = *owned;
    HidBus bus(std::move(owned));
    const auto modules = bus.enumerate_devices().value();
    ASSERT_EQ(modules.size(), 2U);
    EXPECT_EQ(modules[0].path, "/dev/hidraw3");
    EXPECT_EQ(modules[0].model, Dsp3Model::Dsp3_224);
    EXPECT_FALSE(modules[0].bootloader);
    EXPECT_TRUE(modules[1].bootloader);

    EXPECT_EQ(bus.open_device(modules[1]).error().kind, Dsp3Error::Kind::Bootloader);
    EXPECT_EQ(layer.opened, 0U);

    auto transport = bus.open_device(modules[0]);
    ASSERT_TRUE(transport);
    const auto refused = bus.attach(std::move(*transport), modules[0].model, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Dsp3Error::Kind::Unsupported);
    EXPECT_EQ(refused.error().detail,
              "Writing to this module is not supported yet: export a configuration file instead");
    EXPECT_EQ(layer.closed, 1U);
}

TEST(Dsp3Hid, BootloaderTest) {
    EXPECT_FALSE(looks_like_bootloader("2130A1", "FusionAmp"));
    EXPECT_TRUE(looks_like_bootloader("2130a1", "FusionAmp"));
    EXPECT_TRUE(looks_like_bootloader("2130A1", "Hypex BootLoader"));
    EXPECT_TRUE(looks_like_bootloader("", "FusionAmp"));
}

} // namespace
} // namespace korvel::dsp3
