#include "agent/devices/dsp3_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/tests/support/ir_window_parts.h"
#include "base/tests/support/wait_limit.h"
#include "devices/dsp3/tests/support/simulated_link.h"
#include "dsp3/setting_fields.h"
#include "project/tables.h"
#include "records/compare.h"

#include <gmock/gmock.h>

#include <cmath>
#include <thread>

namespace korvel::agent {
namespace {

using namespace devices::dsp3;
using testing::HasSubstr;
using testing::StartsWith;

/// The DSP3 tools called with their slice of the Hypex DSP Manager, with two simulated modules on the bus. Each frame
/// updates the manager before it commits, as the application's do.
struct Dsp3Tools : testing::Test, ToolRig<Dsp3ToolsSlice> {
    Dsp3Tools() : ToolRig(project::default_project(), dsp3_tools(), bind) {
        dsp3.timing = fast_link_timing();
        dsp3.make_bus = [this] {
            auto owned = std::make_unique<SimulatedBus>();
            SimulatedModule hot = simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1");
            hot.status.hot = true;
            owned->plug(std::move(hot));
            owned->plug(simulated_module(Dsp3Model::Dsp3_224, "2240A0002", "/dev/hidraw2"));
            if (bus_ready)
                bus_ready(*owned);
            bus = owned.get();
            return owned;
        };
    }
    ~Dsp3Tools() override { app::stop_dsp3_link(dsp3); }

    static Dsp3ToolsSlice bind(SliceRig& rig) {
        Dsp3Tools& tools = static_cast<Dsp3Tools&>(rig);
        return {.dsp3 = tools.dsp3,
                .project = tools.project,
                .settings = tools.settings,
                .engine = tools.engine,
                .when_computed = tools.parts.context().when_computed};
    }

    void frame() override {
        app::dsp3_manager_update(dsp3, {.audio = parts.audio,
                                        .project = project,
                                        .ir_sessions = parts.ir_sessions,
                                        .toasts = toasts,
                                        .frames = frames,
                                        .wake_up = wake_up});
        ToolRig::frame();
    }

    std::function<void(SimulatedBus&)> bus_ready; ///< Plugs more modules in when the link starts.

    /// What a module holds and what it was asked to write.
    auto held(const std::string& path) {
        return bus->with(path, [](SimulatedModule& m) {
            std::vector<std::pair<InputEqRecord, bool>> equalizers;
            for (const SimulatedPreset& preset : m.presets)
                equalizers.emplace_back(preset.equalizer, preset.equalizer_on);
            return std::tuple(m.writes, m.status, m.hardware, m.routing, equalizers, m.noise);
        });
    }
    std::vector<std::string> writes(const std::string& path) {
        return bus->with(path, [](SimulatedModule& m) { return m.writes; });
    }
    /// Calls a tool that must ask the user; returns the question's details.
    std::string asked(std::string_view tool, std::string_view arguments) {
        const Reply reply = call(tool, arguments);
        if (reply || !question()) {
            ADD_FAILURE() << tool << " did not ask: " << (reply ? *reply : reply.error());
            return {};
        }
        return tr(question()->details);
    }
    /// Runs frames until the condition holds, or until a wait of two seconds on an idle machine has passed.
    template <class F>
    bool frames_until(F&& condition) {
        for (const testing_support::WaitLimit limit(std::chrono::seconds(2)); !condition() && !limit.passed();) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    app::IrWindowParts parts{*this}; ///< The sound card and the measurements, during which no module is looked for.
    app::Dsp3ManagerState dsp3;
    SimulatedBus* bus = nullptr;
};

constexpr std::string_view not_allowed = "The user does not allow the assistant to change the project (Korvel, "
                                         "Settings > AI Assistant). Suggest the change instead: the user can make it.";

TEST_F(Dsp3Tools, StatusOpensTheManagerAndDescribesEveryModule) {
    const std::string status = ok("dsp3_status");
    EXPECT_TRUE(dsp3.open);
    EXPECT_THAT(status, StartsWith("## Hypex DSP3\nAttached:\n1. DSP3-213 serial 2130A0001 — connected\n"
                                   "2. DSP3-224 serial 2240A0002 — connected\n"));
    EXPECT_THAT(status, HasSubstr("### OEM DSP3-213 (serial 2130A0001) — the one Korvel's window controls\n"));
    // A zero health word does not hide the derating.
    EXPECT_THAT(status, HasSubstr("- Temperatures 35 °C, 37 °C; fan 0; health hot: -6 dB\n"));
    EXPECT_THAT(status, HasSubstr("- Inputs available (by the module's boards): auto, xlr, rca\n"));
    EXPECT_THAT(status, HasSubstr("- Settings: shutdown power mode standby; off after 15 min; signal detection on "
                                  "(level ON 2, level OFF 2); wake on line on; master unit on; standby LED brightness "
                                  "off; DAC filter type short_delay_sharp, sound quality 1, FIR filter mode 0; digital "
                                  "audio channel select mono; bridged configuration CH1/CH2 off\n- Hardware: module "
                                  "OEM DSP3-213; no display linked at power-up"));
    EXPECT_THAT(status, HasSubstr("- Limiter: soft-clip off; output 1: 100 W, 4.0 Ω; output 2: 100 W, 4.0 Ω; output "
                                  "3: 100 W, 4.0 Ω; attack 0.3 ms, release 99.9 ms\n"));
    EXPECT_THAT(status, HasSubstr("- Limiter: soft-clip off; output 1: on, 100 W, 4.0 Ω, attack 18.00 ms, decay 12; "));
    EXPECT_THAT(status, HasSubstr("### DSP3-224 (serial 2240A0002)\n"));
    EXPECT_THAT(ok("dsp3_status", R"({"device": 2})"), StartsWith("### DSP3-224 (serial 2240A0002) — the one"));
    EXPECT_EQ(dsp3.chosen_key, "/dev/hidraw2");
    EXPECT_EQ(refused("dsp3_status", R"({"device": "nope"})"),
              "device \"nope\": no such module (its serial, or its number in dsp3_status).");
    // Serials match in any case, numbers only as whole numbers in range.
    EXPECT_THAT(ok("dsp3_status", R"({"device": " 2130a0001 "})"), StartsWith("### OEM DSP3-213 (serial 2130A0001)"));
    for (const std::string_view device : {"0", "3", "1.5", "-1", "\"1\""})
        EXPECT_THAT(refused("dsp3_status", sformat(R"({{"device": {}}})", device)), HasSubstr("no such module"))
            << device;
}

TEST_F(Dsp3Tools, ConnectWaitsOnlyForItsOwnError) {
    bus_ready = [](SimulatedBus& b) { b.plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0003", "/dev/hidraw3")); };
    ok("dsp3_status");
    ASSERT_TRUE(frames_until([&] { return dsp3.link->devices().size() == 3; }));
    EXPECT_THAT(ok("dsp3_connect", R"({"action": "disconnect", "device": "2240A0002"})"), StartsWith("Disconnected"));
    // An error left from earlier does not end a later connect.
    bus->set_enumeration_error("hidraw is gone");
    ASSERT_TRUE(frames_until([&] { return dsp3.link->last_error().has_value(); }));
    bus->set_enumeration_error(std::nullopt);
    // Nor does another module's changed status, which waits to be taken in while the worker is held in the slow
    // poll of the module after it, before it takes the connect.
    bus->with("/dev/hidraw3", [](SimulatedModule& m) { m.reply_delay = std::chrono::milliseconds(100); });
    bus->with("/dev/hidraw1", [](SimulatedModule& m) { m.status.volume_db = -30; });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_THAT(ok("dsp3_connect", R"({"action": "connect", "device": "2240A0002"})"),
                StartsWith("Connected to the DSP3-224 (serial 2240A0002); Korvel's window controls it."));
    EXPECT_EQ(ok("dsp3_connect", R"({"action": "pick", "device": 1})"),
              "Korvel's Hypex DSP Manager now controls the OEM DSP3-213 (serial 2130A0001).");
    EXPECT_EQ(refused("dsp3_connect", R"({"action": "sideways"})").substr(0, 6), "action");
}

TEST_F(Dsp3Tools, WithChangesNotAllowedOnlyQuieterRequestsReachTheModule) {
    ok("dsp3_status");
    settings.assistant_allow_changes = false;
    const auto before_213 = held("/dev/hidraw1");
    const auto before_224 = held("/dev/hidraw2");
    const project::Project project_before = project;
    const std::vector<std::pair<std::string_view, std::string_view>> changes{
        {"dsp3_identify", "{}"},
        {"dsp3_reset_presets", "{}"},
        {"dsp3_live", R"({"volume_db": 0})"},
        {"dsp3_live", R"({"mute": false})"},
        {"dsp3_live", R"({"unmute_outputs": [1]})"},
        {"dsp3_live", R"({"preset": 2})"},
        {"dsp3_live", R"({"inputs": [{"preset": 1, "source": "xlr"}]})"},
        {"dsp3_live", R"({"startup_volume": "last"})"},
        {"dsp3_live", R"({"mute": true, "preset": 3})"},
        {"dsp3_input_eq", R"({"action": "write", "preset": "all"})"},
        {"dsp3_input_eq", R"({"action": "set_active", "preset": 1, "active": true})"},
        {"dsp3_limiter", R"({"soft_clip": true})"},
        {"dsp3_limiter", R"({"outputs": [{"output": 1, "power_w": 200, "impedance_ohm": 8}]})"},
        {"dsp3_settings", R"({"auto_power_off_min": 30})"},
        {"dsp3_settings", R"({"factory_defaults": true})"},
        {"dsp3_clone", R"({"from": 1, "to": [1]})"},
        {"dsp3_upload", R"({"presets": [1]})"},
        {"dsp3_routing", R"({"device": 2, "presets": [{"preset": 1, "gain_sum": 0.5}]})"},
    };
    for (const auto& [tool, arguments] : changes)
        EXPECT_EQ(refused(tool, arguments), tool == "dsp3_clone" ? "A module cannot be copied to itself." : not_allowed)
            << tool << " " << arguments;
    frame();
    EXPECT_EQ(held("/dev/hidraw1"), before_213);
    EXPECT_EQ(held("/dev/hidraw2"), before_224);
    EXPECT_TRUE(records::equal(project, project_before));

    // Reading, muting and lowering the volume still go out, at once.
    EXPECT_THAT(ok("dsp3_input_eq", R"({"device": 1, "action": "read", "preset": 2})"),
                StartsWith("Equalizer of preset 2:\n1. off\n"));
    EXPECT_THAT(ok("dsp3_live", R"({"mute": true, "mute_outputs": [2], "volume_db": -50.04})"),
                StartsWith("Done: global mute.\nDone: output mute.\nDone: volume.\n\n### OEM DSP3-213"));
    EXPECT_THAT(ok("dsp3_live", R"({"startup_volume": -45})"), StartsWith("Done: device settings."));
    const auto [written, status, hardware, routing, equalizers, noise] = held("/dev/hidraw1");
    EXPECT_EQ(written, (std::vector<std::string>{"global mute", "channel mute", "volume", "settings"}));
    EXPECT_TRUE(status.global_mute);
    EXPECT_TRUE(status.output_mutes.at(1));
    EXPECT_DOUBLE_EQ(status.volume_db, -50.0);
    EXPECT_EQ(status.start_volume, (StartVolume{StartVolumeFixed{-45.0}}));
    // Only the start volume was written: the other settings are as they were.
    EXPECT_EQ(status.auto_power_off_min, std::get<1>(before_213).auto_power_off_min);
    EXPECT_EQ(std::get<1>(before_213).settings_flags, status.settings_flags);
}

TEST_F(Dsp3Tools, AStartVolumeIsWrittenAloneOverSettingsChangedBeforeTheYes) {
    ok("dsp3_status");
    EXPECT_FALSE(call("dsp3_live", R"({"device": 1, "startup_volume": -10})"));
    ASSERT_TRUE(question());
    // The module's own settings change while the question waits.
    bus->with("/dev/hidraw1", [](SimulatedModule& m) {
        m.status.auto_power_off_min = 77;
        m.status.settings_flags ^= wake_on_mains_bit;
    });
    const Reply done = allow();
    ASSERT_TRUE(done) << done.error();
    const StatusReport status = std::get<1>(held("/dev/hidraw1"));
    EXPECT_EQ(status.start_volume, (StartVolume{StartVolumeFixed{-10.0}}));
    EXPECT_EQ(status.auto_power_off_min, 77);
    EXPECT_EQ(status.settings_flags & wake_on_mains_bit, 0);
    EXPECT_EQ(writes("/dev/hidraw1"), (std::vector<std::string>{"settings"}));
}

TEST_F(Dsp3Tools, ARefusedQuestionSendsNothingAndAnAllowedOneWritesOnce) {
    ok("dsp3_status");
    const auto before = held("/dev/hidraw1");
    EXPECT_EQ(call("dsp3_live", R"({"volume_db": -20, "preset": 2})").error(),
              "asked: “Claude” wants to change the OEM DSP3-213 (serial 2130A0001):");
    ASSERT_TRUE(question());
    EXPECT_EQ(tr(question()->details), "Load preset 2\nVolume: from -40.0 dB to -20.0 dB");
    EXPECT_FALSE(refuse());
    frame();
    EXPECT_EQ(held("/dev/hidraw1"), before);

    EXPECT_FALSE(call("dsp3_live", R"({"volume_db": -20, "preset": 2})"));
    const Reply allowed = allow();
    ASSERT_TRUE(allowed) << allowed.error();
    EXPECT_THAT(*allowed, StartsWith("Done: preset selection.\nDone: volume.\n\n"));
    EXPECT_THAT(*allowed, HasSubstr("- Filter preset 2; volume -20.0 dB;"));
    EXPECT_EQ(writes("/dev/hidraw1"), (std::vector<std::string>{"preset", "volume"}));
}

TEST_F(Dsp3Tools, AnotherModuleAtTheSamePathIsNotWrittenAfterTheYes) {
    ok("dsp3_status");
    EXPECT_FALSE(call("dsp3_limiter", R"({"device": 1, "soft_clip": true})"));
    bus->unplug("/dev/hidraw1");
    bus->plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0099", "/dev/hidraw1"));
    ASSERT_TRUE(frames_until([&] {
        const Dsp3Device* device = dsp3.link->device("/dev/hidraw1");
        return device != nullptr && device->info.serial == "2130A0099";
    }));
    EXPECT_EQ(allow().error(), "The module was disconnected.");
    frame();
    EXPECT_TRUE(writes("/dev/hidraw1").empty());
}

TEST_F(Dsp3Tools, ChecksComeBeforeTheQuestion) {
    ok("dsp3_status");
    // Locked, with only the volume and mutes left free.
    bus->with("/dev/hidraw2", [](SimulatedModule& m) {
        m.password = "open sesame";
        m.status.is_protected = true;
        m.status.allowed = protection_bit(ProtectionItem::VolumeMute);
    });
    ASSERT_TRUE(frames_until([&] { return dsp3.link->device("/dev/hidraw2")->status.is_protected; }));
    EXPECT_EQ(refused("dsp3_routing", R"({"device": 2, "presets": []})"),
              "The DSP3-224 (serial 2240A0002) is password-protected: the user unlocks it in Korvel's Hypex DSP "
              "Manager to change the routing.");
    EXPECT_EQ(asked("dsp3_live", R"({"device": 2, "unmute_outputs": [4]})"), "Unmute output 4");
    EXPECT_FALSE(refuse());

    const std::vector<std::pair<std::string_view, std::string_view>> refusals{
        {R"({"device": 1, "presets": []})", "Only the DSP3-224 has a routing to set."},
        {R"({"device": 2, "presets": [{"preset": 1, "outputs": ["left", "right"]}]})",
         "outputs [\"left\",\"right\"]: four of left, right or mixer (outputs 1 to 4)."},
        {R"({"device": 2, "presets": [{"preset": 1, "outputs": ["LEFT", "right", "centre", "mixer"]}]})",
         "outputs: four of left, right or mixer; \"centre\" is not one."},
        {R"({"device": 2, "presets": [{"preset": 1, "gain_left": 20}]})", "gain_left 20: -16 to 16."},
    };
    for (const auto& [arguments, reason] : refusals)
        EXPECT_EQ(refused("dsp3_routing", arguments), reason) << arguments;
    EXPECT_EQ(refused("dsp3_live", R"({"device": 2, "mute_outputs": [5]})"),
              "output 5: the DSP3-224 (serial 2240A0002) has outputs 1 to 4.");
    EXPECT_EQ(call_unchecked("dsp3_live", json(R"({"mute_outputs": [1.5]})")).error(),
              "mute_outputs: output numbers, e.g. [1, 2].");
    EXPECT_EQ(refused("dsp3_live", R"({"device": 1, "volume_db": -40.02})"),
              "Nothing to change: it is already so (dsp3_status shows the module).");
    EXPECT_EQ(refused("dsp3_live", R"({"inputs": [{"preset": 1, "source": "optical"}]})"),
              "source \"optical\": the OEM DSP3-213 (serial 2130A0001) does not have this input (it reported no "
              "DIGIN board at power-up). It has auto, xlr, rca.");
    EXPECT_EQ(refused("dsp3_limiter", R"({"outputs": [{"output": 1, "attack_ms": 10}]})"),
              "attack_ms: per output on the DSP3-224 only (the DSP3-213 has one attack and release).");
    EXPECT_EQ(refused("dsp3_limiter", R"({"recompute": false})"),
              "Nothing to change: soft_clip, outputs, attack_ms / release_ms or recompute.");
    EXPECT_EQ(refused("dsp3_settings", R"({"factory_defaults": true, "wake_on_mains": false})"),
              "factory_defaults: alone; set the other settings in a second call, once the defaults are in.");
    EXPECT_EQ(refused("dsp3_settings", R"({"detection_on_level": 2, "detection_off_level": 3})"),
              "detection_off_level 3 is above detection_on_level 2: the OFF level may not be above the ON level.");
    EXPECT_EQ(refused("dsp3_settings", R"({"auto_power_off_min": 15})"),
              "Nothing to change: the OEM DSP3-213 (serial 2130A0001) already has these settings.");
    EXPECT_EQ(refused("dsp3_settings", R"({"bridged_3_4": true})"),
              "bridged_3_4: the DSP3-224's outputs 3 and 4 only.");
    EXPECT_EQ(refused("dsp3_input_eq", R"({"action": "write", "preset": 1, "bands": [{"band": 2}]})"),
              "band 2: freq_hz.");
    EXPECT_EQ(refused("dsp3_input_eq", R"({"action": "read", "preset": "all"})"), "preset: 1 to 3.");
}

TEST_F(Dsp3Tools, WritesWhatTheQuestionShowed) {
    ok("dsp3_status");
    EXPECT_EQ(asked("dsp3_input_eq", R"({"action": "write", "preset": 2, "active": true, "bands": [
        {"band": 3, "freq_hz": 1000, "gain_db": 6, "q": 2}, {"band": 5, "type": "low_shelf", "freq_hz": 80}]})"),
              "Upload the equalizer to preset 2: 3 BoostCut 1000 Hz Q 2.00 +6.0 dB; 5 "
              "ShelfLo 80 Hz Q 0.71 +0.0 dB\nThe bands not listed are switched off.\n"
              "Equalizer on");
    ASSERT_TRUE(question());
    ASSERT_TRUE(allow());
    EXPECT_THAT(ok("dsp3_input_eq", R"({"action": "read", "preset": 2})"),
                HasSubstr("Equalizer of preset 2:\n1. off\n2. off\n3. peak 1000.0 Hz, Q 2.000, +6.00 dB\n4. off\n"
                          "5. low_shelf 80.0 Hz, Q 0.707, +0.00 dB\n"));

    EXPECT_EQ(asked("dsp3_limiter", R"({"soft_clip": true, "attack_ms": 10,
        "outputs": [{"output": 2, "power_w": 250.4, "impedance_ohm": 6.66}]})"),
              "Soft-clip enabled\nUpdate the limiter (outputs 1: 100 W, 4.0 Ω; 2: 250 W, 6.7 Ω; 3: 100 W, 4.0 Ω)");
    ASSERT_TRUE(question());
    ASSERT_TRUE(allow());
    const HardwareBlock hardware = std::get<2>(held("/dev/hidraw1"));
    const auto& limiter = std::get<LimiterShared>(hardware.limiter);
    EXPECT_DOUBLE_EQ(limiter.loads[1].impedance_ohm, 6.7);
    EXPECT_DOUBLE_EQ(limiter.attack_ms, 10.0);

    EXPECT_EQ(asked("dsp3_settings", R"({"device": 2, "bridged_1_2": true, "standby_led": "25"})"),
              "Write the device settings\nStandby LED brightness: 25 %\nBridged configuration: "
              "CH1/CH2 Enabled\nBridging takes effect when the DSP restarts; recompute the "
              "limiter afterwards.");
    ASSERT_TRUE(question());
    const Reply saved = allow();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_THAT(*saved, StartsWith("Done: device configuration saved. The bridging takes effect when the DSP "
                                   "restarts; then recompute the limiter (dsp3_limiter with recompute).\nThe standby "
                                   "LED shows its new brightness the next time"));
}

/// Calls the tool as the handler gets it: asked, it is refused at once, so that the next call finds no question.
/// Returns the refusal, or nothing when the tool asked or had nothing to change.
std::optional<std::string> refusal(Dsp3Tools& tools, std::string_view tool, const std::string& arguments) {
    const Reply reply = tools.call_unchecked(tool, json(arguments));
    if (tools.question()) {
        static_cast<void>(tools.refuse());
        return std::nullopt;
    }
    if (reply || reply.error().starts_with("Nothing to change: the "))
        return std::nullopt;
    return reply.error();
}

TEST_F(Dsp3Tools, TakesEachSettingAndLimiterNumberUpToTheEndsOfItsRowAndNothingBeyond) {
    // The DSP3-213 with a display and a SUBIN board takes every number; the DSP3-224 has no display.
    bus_ready = [](SimulatedBus& owned) {
        owned.with("/dev/hidraw1", [](SimulatedModule& m) { m.identity.option_flags = 0x14; });
    };
    ok("dsp3_status");
    for (const dsp3::SettingField& field : dsp3::setting_fields()) {
        if (!field.assistant || field.kind == dsp3::SettingKind::Switch)
            continue;
        SCOPED_TRACE(field.key);
        // The fields that bound this one, or that it bounds, hold the rule whatever this one is; the window then offers
        // the field the whole range that the assistant takes.
        std::string other;
        dsp3::DeviceSettings bounds;
        if (!field.not_above.empty()) {
            const dsp3::SettingField& above = dsp3::setting_field(field.not_above);
            other += sformat(R"(, "{}": {})", above.key, above.range.max);
            above.apply(bounds, 0, above.range.max);
        }
        for (const dsp3::SettingField& below : dsp3::setting_fields())
            if (below.not_above == field.key) {
                other += sformat(R"(, "{}": {})", below.key, below.range.min);
                below.apply(bounds, 0, below.range.min);
            }
        EXPECT_EQ(dsp3::offered_range(field, bounds), field.range);
        const std::string_view device = field.key == "standby_led" ? "2" : "1";
        const auto ask = [&](const std::string& value) {
            const std::string given = field.count > 1 ? sformat("[{}, 0, 0]", value) : value;
            return refusal(*this, "dsp3_settings",
                           sformat(R"({{"device": {}, "{}": {}{}}})", device, field.key, given, other));
        };
        if (field.kind == dsp3::SettingKind::Choice) {
            for (const std::string_view name : field.names)
                EXPECT_EQ(ask(sformat(R"("{}")", name)), std::nullopt) << name;
            EXPECT_THAT(ask(R"("nonsense")").value_or(""), HasSubstr(field.key));
            continue;
        }
        const double step = std::pow(10.0, -field.decimals);
        for (const double end : {field.range.min, field.range.max})
            EXPECT_EQ(ask(sformat("{}", end)), std::nullopt) << end;
        for (const double beyond : {field.range.min - step, field.range.max + step})
            EXPECT_THAT(ask(sformat("{}", beyond)).value_or(""),
                        AllOf(HasSubstr(field.key), HasSubstr(sformat("{} to {}", field.range.min, field.range.max))))
                << beyond;
    }

    for (const auto& [device, model] : {std::pair{"1", Dsp3Model::Dsp3_213}, std::pair{"2", Dsp3Model::Dsp3_224}}) {
        const bool per_output = model == Dsp3Model::Dsp3_224;
        const auto ask = [&](std::string_view key, double value, bool top) {
            return refusal(
                *this, "dsp3_limiter",
                top ? sformat(R"({{"device": {}, "{}": {}}})", device, key, value)
                    : sformat(R"({{"device": {}, "outputs": [{{"output": 1, "{}": {}}}]}})", device, key, value));
        };
        for (const auto& [numbers, top] :
             {std::pair{dsp3::limiter_output_numbers(), false}, std::pair{dsp3::limiter_timing_numbers(), true}}) {
            for (const dsp3::LimiterNumber& number : numbers) {
                SCOPED_TRACE(testing::Message() << number.key << " on the " << model_name(model));
                const ValueRange range = number.range(model);
                if ((number.per_output_only && !per_output) || (top && per_output)) {
                    EXPECT_TRUE(ask(number.key, range.min, top));
                    continue;
                }
                const double step = number.key == "decay" ? 1 : 0.001;
                for (const double end : {range.min, range.max})
                    EXPECT_EQ(ask(number.key, end, top), std::nullopt) << end;
                for (const double beyond : {range.min - step, range.max + step})
                    EXPECT_THAT(ask(number.key, beyond, top).value_or(""), HasSubstr(number.key)) << beyond;
            }
        }
    }
}

/// Every pair of levels that a call gives: the assistant takes what the window offers and the module's check passes,
/// and refuses the rest with the words of that check.
TEST_F(Dsp3Tools, RefusesAnOffLevelAboveTheOnLevelAsTheWindowAndTheModulesCheckDo) {
    ok("dsp3_status");
    const dsp3::SettingField& on = dsp3::setting_field("detection_on_level");
    const dsp3::SettingField& off = dsp3::setting_field("detection_off_level");
    for (int on_level = 1; on_level <= 4; ++on_level)
        for (int off_level = 1; off_level <= 4; ++off_level) {
            SCOPED_TRACE(testing::Message() << "ON " << on_level << ", OFF " << off_level);
            dsp3::DeviceSettings settings;
            on.apply(settings, 0, on_level);
            off.apply(settings, 0, off_level);
            const auto checked = dsp3::check_patch(
                {.detection_levels = dsp3::DetectionLevels{settings.detection_on_level, settings.detection_off_level}},
                Dsp3Model::Dsp3_213);
            const bool offered = dsp3::offered_range(off, settings).contains(off_level) &&
                                 dsp3::offered_range(on, settings).contains(on_level);
            const std::optional<std::string> refused =
                refusal(*this, "dsp3_settings",
                        sformat(R"({{"device": 1, "detection_on_level": {}, "detection_off_level": {}}})", on_level,
                                off_level));
            EXPECT_EQ(offered, !refused);
            EXPECT_EQ(checked.has_value(), !refused);
            if (refused) {
                EXPECT_EQ(*refused, dsp3::order_refusal(settings));
                EXPECT_EQ(checked.error().fmt(), "invalid argument: " + *refused);
            }
        }
}

TEST_F(Dsp3Tools, ClonesOnlyToModulesOfTheSameModel) {
    ok("dsp3_status");
    bus->plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0003", "/dev/hidraw3"));
    ASSERT_TRUE(frames_until([&] { return dsp3.link->devices().size() == 3; }));
    EXPECT_EQ(refused("dsp3_clone", R"({"from": 1, "to": ["2240A0002"]})"),
              "The DSP3-224 (serial 2240A0002) is a DSP3-224: it cannot take the settings of a DSP3-213.");
    EXPECT_EQ(refused("dsp3_clone", R"({"from": "2240A0002"})"), "No other DSP3-224 is connected to copy to.");
    EXPECT_EQ(refused("dsp3_clone", R"({"from": 1, "presets": [{"preset": 1}]})"),
              "presets: only for slave copies (slave: true).");
    bus->with("/dev/hidraw3", [](SimulatedModule& m) { m.status.auto_power_off_min = 90; });
    EXPECT_EQ(
        asked("dsp3_clone", R"({"from": "2130A0001", "slave": true, "presets": [{"preset": 2, "own_volume": true}]})"),
        "To: OEM DSP3-213 (serial 2130A0003)\nThe copies are slaves\nPreset 1: Auto detect\nPreset 2: Auto "
        "detect, Volume lock\nPreset 3: Auto detect\nCopied: device settings, input and equalizer of each "
        "preset, limiter, mixer or routing, IR remote.\nNot copied: the presets' filters (send the project to "
        "them), the password, the names.");
    const Reply copied = allow();
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_THAT(*copied, StartsWith("Done: the settings were copied to OEM DSP3-213 — 2130A0003. The presets' "
                                    "filters were not"));
    const StatusReport target = std::get<1>(held("/dev/hidraw3"));
    EXPECT_EQ(target.auto_power_off_min, std::get<1>(held("/dev/hidraw1")).auto_power_off_min);
    EXPECT_TRUE(target.slave || (target.settings_flags & slave_bit) != 0);
    EXPECT_NE(target.preset_config[1] & volume_lock_bit, 0);
}

TEST_F(Dsp3Tools, SendsOnlyAProjectAtTheModulesRate) {
    ok("dsp3_status");
    project.fs_idx = 4;
    EXPECT_EQ(refused("dsp3_upload", R"({"presets": [1]})"),
              "The project runs at 96000 Hz; the DSP3 runs at 93750 Hz. Set the project's sample rate to 93750 Hz "
              "(set_project) first.");
    // The server lets only whole numbers of 0 to 255 through; the window checks them again.
    for (const auto& [presets, reason] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"[0]", "preset 0: the DSP3 has presets 1, 2 and 3."},
             {"[1, 4]", "preset 4: the DSP3 has presets 1, 2 and 3."},
             {"[1, \"1\"]", "preset \"1\": the DSP3 has presets 1, 2 and 3."},
             {"[1.5]", "preset 1.5: the DSP3 has presets 1, 2 and 3."},
             {"[]", "presets: a list of preset numbers, 1 to 3, e.g. [1]."},
             {"1", "presets: a list of preset numbers, 1 to 3, e.g. [1]."}})
        EXPECT_EQ(call_unchecked("dsp3_upload", json(sformat(R"({{"presets": {}}})", presets))).error(), reason)
            << presets;
}

} // namespace
} // namespace korvel::agent
