#include "app/commit.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "devices/dsp3/tests/support/simulated_link.h"
#include "dsp3/setting_fields.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvel::ui {
namespace {

using namespace testing;
using namespace devices::dsp3;

struct Dsp3Window : Test {
    explicit Dsp3Window(const gui::DriverOptions& options = {}) : korvel(options) {
        project::Project project = engine::fixtures::two_way();
        project.fs_idx = project::fusionamp_fs_idx;
        korvel.open(std::move(project));
        app.dsp3.timing = fast_link_timing();
        app.dsp3.make_bus = [this] {
            auto bus = std::make_unique<SimulatedBus>();
            for (const SimulatedModule& module : bus_modules)
                bus->plug(module);
            this->bus = bus.get();
            return bus;
        };
    }
    ~Dsp3Window() override { app::stop_dsp3_link(app.dsp3); }

    void open_manager() {
        korvel.menu({tr("View", "Affichage"), tr("Hypex DSP Manager", "Gestionnaire DSP Hypex")});
        ASSERT_TRUE(korvel.run_until(
            [&] { return app.dsp3.link && app.dsp3.link->devices().size() == bus_modules.size(); }, 10));
        korvel.use_window(Window{windows::dsp3_manager}.id());
        korvel.frame();
    }

    bool idle() { return app.dsp3.link && !app.dsp3.link->pending() && !app.dsp3.upload.running(); }

    TestWindow korvel;
    app::TestApp& app = korvel.app;
    /// What the bus holds when the link starts.
    std::vector<SimulatedModule> bus_modules{simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1"),
                                             simulated_module(Dsp3Model::Dsp3_224, "2240A0002", "/dev/hidraw2")};
    SimulatedBus* bus = nullptr;
};

TEST_F(Dsp3Window, ListsTheModulesAndDrivesTheChosenOne) {
    open_manager();
    EXPECT_TRUE(korvel.has("OEM DSP3-213 — 2130A0001"));
    EXPECT_TRUE(korvel.has("DSP3-224 — 2240A0002"));
    EXPECT_EQ(app.dsp3.chosen_key, "/dev/hidraw1");
    korvel.click("3", 1); // after the switch of output 3

    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.chosen()->status.preset == 3; }, 10))
        << (app.dsp3.message ? app.dsp3.message->text.en : "no message") << " / "
        << (app.dsp3.link->last_error() ? app.dsp3.link->last_error()->display() : "no error");
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Preset 3 loaded."));
    korvel.toggle("All outputs");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.chosen()->status.global_mute; }, 10));
}

TEST_F(Dsp3Window, LiveControlsSendTheVolumeToATenthAndShowWhatTheModuleApplies) {
    open_manager();
    korvel.enter(korvel.find("-40.0 dB"), "-12.34");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.chosen()->status.volume_db != -40.0; }, 10));
    bus->with("/dev/hidraw1", [](SimulatedModule& m) { EXPECT_DOUBLE_EQ(m.status.volume_db, -12.3); });

    const auto module_reports = [&](double volume_db, double actual_db) {
        bus->with("/dev/hidraw1", [&](SimulatedModule& m) {
            m.status.volume_db = volume_db;
            m.status.actual_volume_db = actual_db;
            m.status.preset_loading = true;
            m.status.input_setting = {3, 3}; // SUB in, without its board
        });
        EXPECT_TRUE(korvel.run_until([&] { return app.dsp3.chosen()->status.actual_volume_db == actual_db; }, 10));
        korvel.frame();
    };
    module_reports(-96.0, -95.96);
    EXPECT_TRUE(korvel.has("Actual volume"));
    EXPECT_TRUE(korvel.has("-96.0 dB"));
    EXPECT_TRUE(korvel.has("Loading…"));
    EXPECT_TRUE(korvel.shows("SUB in: the module reported no board for this input at power-up"));
    EXPECT_TRUE(korvel.has("All outputs"));
    EXPECT_EQ(korvel.find("2", 0).role, gui::Role::Switch) << "each output's switch is named by its number";
    module_reports(-96.0, -96.004);
    EXPECT_FALSE(korvel.has("Actual volume"));
}

TEST_F(Dsp3Window, TheVolumeFollowsTheModuleOnlyWhileTheFieldIsNotBeingTyped) {
    open_manager();
    const auto module_turns_to = [&](double volume_db) {
        bus->with("/dev/hidraw1", [&](SimulatedModule& m) { m.status.volume_db = volume_db; });
        ASSERT_TRUE(korvel.run_until([&] { return app.dsp3.chosen()->status.volume_db == volume_db; }, 10));
        korvel.frame();
    };
    korvel.click(korvel.find("-40.0 dB"));
    module_turns_to(-20.0);
    EXPECT_TRUE(app.dsp3.volume_held);
    EXPECT_DOUBLE_EQ(app.dsp3.volume_edit, -40.0) << "the field has the keyboard";
    korvel.key(gui::Key::Escape);
    module_turns_to(-25.0);
    EXPECT_FALSE(app.dsp3.volume_held);
    EXPECT_DOUBLE_EQ(app.dsp3.volume_edit, -25.0);
}

TEST_F(Dsp3Window, IdentifyPlaysTheNoiseOnlyOnAModuleThatHasIt) {
    bus_modules[0].identity.firmware = {5, 8};
    open_manager();
    const gui::Widget blocked = korvel.find("Identify");
    EXPECT_FALSE(blocked.enabled);
    korvel.hover(blocked);
    EXPECT_TRUE(
        korvel.shows("Firmware 5.8 has no noise generator: update it to 5.81 or later with Hypex Filter Design."));

    korvel.click("DSP3-224 — 2240A0002");
    ASSERT_TRUE(korvel.find("Identify").enabled);
    korvel.click("Identify");
    ASSERT_TRUE(korvel.run_until(
        [&] { return idle() && bus->with("/dev/hidraw2", [](SimulatedModule& m) { return !m.writes.empty(); }); }, 10));
    bus->with("/dev/hidraw2", [](SimulatedModule& m) { EXPECT_EQ(m.writes.front(), "noise on"); });
    bus->with("/dev/hidraw1", [](SimulatedModule& m) { EXPECT_TRUE(m.writes.empty()); });
}

TEST_F(Dsp3Window, ListsAModuleInBootloaderModeWithAWarningAndNoConnect) {
    open_manager();
    SimulatedModule stuck = simulated_module(Dsp3Model::Dsp3_224, "SN:2240A0009", "/dev/hidraw9");
    stuck.info.bootloader = true;
    stuck.info.product.clear();
    bus->plug(std::move(stuck));
    ASSERT_TRUE(korvel.run_until([&] { return app.dsp3.link->found().size() == 3; }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.has("DSP3-224 — 2240A0009 (bootloader)"));
    EXPECT_TRUE(korvel.has("A device is in bootloader mode: recover it with Hypex Filter Design."));
    EXPECT_FALSE(korvel.has("Connect"));
    EXPECT_EQ(app.dsp3.link->devices().size(), 2U);
}

TEST_F(Dsp3Window, AMessageStaysWhilePointedAtAndFadesOutInItsFifthSecond) {
    open_manager();
    const std::string text = "Preset 2 loaded.";
    app.dsp3.show_message(app::MessageKind::Success, Phrase::same(text), app.clock.now());
    korvel.frame();
    // The brightest channel of the label's pixels, which the fade scales down.
    const auto brightness = [&] {
        const gui::Image image = korvel.render();
        const gui::Rect rect = korvel.find(text).rect;
        int brightest = 0;
        for (int y = static_cast<int>(rect.min.y); y < static_cast<int>(rect.max.y); ++y)
            for (int x = static_cast<int>(rect.min.x); x < static_cast<int>(rect.max.x); ++x) {
                const gui::Color c = image.pixels.at(static_cast<std::size_t>(y * image.width + x));
                brightest = std::max({brightest, int{c.r}, int{c.g}, int{c.b}});
            }
        return brightest;
    };
    const int full = brightness();
    korvel.advance(4.5);
    EXPECT_LT(brightness(), full * 3 / 4);
    EXPECT_LE(korvel.next_frame_in().value_or(1), 0.04);
    korvel.hover(text);
    korvel.advance(3);
    EXPECT_EQ(brightness(), full) << "pointed at, it does not expire";
    korvel.move_to({1, 1});
    korvel.advance(4.5);
    EXPECT_TRUE(korvel.has(text));
    korvel.advance(0.6);
    EXPECT_FALSE(korvel.has(text));
}

TEST_F(Dsp3Window, ModulesTakeAsManyColumnsOfOneWidthAsFit) {
    bus_modules.push_back(simulated_module(Dsp3Model::Dsp3_213, "2130A0003", "/dev/hidraw3"));
    open_manager();
    korvel.resize({1000, 700});
    korvel.frame();
    // The second of each label is the module's checkbox in the Send tab, in the link's order.
    const auto place = [&](std::size_t position) {
        return korvel.find(app.dsp3.link->devices().at(position).label(), 1).rect.min;
    };
    EXPECT_FLOAT_EQ(place(1).y, place(0).y);
    EXPECT_GT(place(1).x, place(0).x);
    EXPECT_FLOAT_EQ(place(2).x, place(0).x) << "the third starts the next row";
    EXPECT_GT(place(2).y, place(0).y);
    korvel.resize({1800, 700});
    korvel.frame();
    EXPECT_FLOAT_EQ(place(2).y, place(0).y);
    EXPECT_THAT(korvel.clipped_labels(), IsEmpty());
}

TEST_F(Dsp3Window, SendsTheProjectToTheTickedPresets) {
    open_manager();
    korvel.click("Send to preset 1");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.upload.last_outcome.has_value(); }, 10));
    EXPECT_TRUE(app.dsp3.upload.last_outcome->success) << app.dsp3.upload.last_outcome->text.en;
    EXPECT_EQ(app.dsp3.upload.last_outcome->text.en, "Project sent to preset 1 of: OEM DSP3-213 — 2130A0001.");
    bus->with("/dev/hidraw1", [](SimulatedModule& m) { EXPECT_THAT(m.writes, Contains("upload 1")); });
}

TEST_F(Dsp3Window, ItsHeaderLineFollowsALanguageChosenWhileItShowsAndTheOutcomeKeepsBoth) {
    const ScopeExit english([] { set_language(Language::English); });
    open_manager();
    korvel.click("3", 1);
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.chosen()->status.preset == 3; }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Preset 3 loaded."));
    set_language(Language::French);
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Preset 3 chargé."));
    EXPECT_FALSE(korvel.shows("Preset 3 loaded."));

    // A send that ends while the user reads French: the window says it in French, and in English once switched back;
    // the assistant, which may be waiting for it, reads it in English.
    korvel.click("Envoyer dans le preset 1");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.upload.last_outcome.has_value(); }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Projet envoyé dans le preset 1 de\u00a0: OEM DSP3-213 — 2130A0001."));
    EXPECT_EQ(app.dsp3.upload.last_outcome->text.en, "Project sent to preset 1 of: OEM DSP3-213 — 2130A0001.");
    set_language(Language::English);
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Project sent to preset 1 of: OEM DSP3-213 — 2130A0001."));
}

TEST_F(Dsp3Window, TheAssistantSendsTheProjectToThePresetsItNamesOnceAllowed) {
    open_manager();
    app.dsp3.upload.options.presets = {false, true, false};
    const auto send = [&](Json::Object params) {
        auto replies = std::make_shared<Channel<agent::Reply>>();
        korvel.window.assistant().inbox()->send(
            {{.client = "Claude", .tool = "dsp3_upload", .params = std::move(params)}, agent::ReplySender(replies)});
        korvel.use_window(gui::main_window);
        EXPECT_TRUE(korvel.run_until([&] { return korvel.has("Allow"); }, 10));
        return replies;
    };
    const auto reply = [&](Channel<agent::Reply>& replies) {
        std::optional<agent::Reply> got;
        EXPECT_TRUE(korvel.run_until([&] { return (got = replies.try_receive()).has_value(); }, 20));
        return got.value_or(agent::Reply(fail("no reply")));
    };

    auto replies = send({{"presets", Json::Array{3, 1, 3}}});
    EXPECT_TRUE(korvel.has("“Claude” wants to send the project to presets 1, 3 of:"));
    EXPECT_TRUE(korvel.has("OEM DSP3-213 — 2130A0001:\n  Output 1: Driver 1\n  Output 2: Driver 2\n  Output 3: None "
                           "(silent)"));
    korvel.click("Refuse");
    EXPECT_FALSE(reply(*replies));
    EXPECT_EQ(app.dsp3.upload.options.presets, (std::array<bool, 3>{false, true, false}));

    replies = send({{"presets", Json::Array{3, 1, 3}}});
    korvel.click("Allow");
    const agent::Reply sent = reply(*replies);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, "Project sent to presets 1, 3 of: OEM DSP3-213 — 2130A0001.");
    EXPECT_EQ(app.dsp3.upload.options.presets, (std::array<bool, 3>{true, false, true}));
    bus->with("/dev/hidraw1", [](SimulatedModule& m) {
        EXPECT_THAT(m.writes, AllOf(Contains("upload 1"), Contains("upload 3"), Not(Contains("upload 2"))));
    });
    bus->with("/dev/hidraw2", [](SimulatedModule& m) { EXPECT_THAT(m.writes, IsEmpty()); });

    // Without presets, the ticks of the Send tab are sent and stay as they are.
    replies = send({});
    EXPECT_TRUE(korvel.has("“Claude” wants to send the project to presets 1, 3 of:"));
    korvel.click("Allow");
    ASSERT_TRUE(reply(*replies));
    EXPECT_EQ(app.dsp3.upload.options.presets, (std::array<bool, 3>{true, false, true}));

    // A module unplugged between the question and the yes is sent nothing.
    replies = send({{"presets", Json::Array{2}}});
    EXPECT_TRUE(korvel.has("“Claude” wants to send the project to preset 2 of:"));
    const std::size_t written = bus->with("/dev/hidraw1", [](SimulatedModule& m) { return m.writes.size(); });
    bus->unplug("/dev/hidraw1");
    ASSERT_TRUE(korvel.run_until([&] { return app.dsp3.link->device("/dev/hidraw1") == nullptr; }, 10));
    korvel.use_window(gui::main_window);
    korvel.click("Allow");
    EXPECT_EQ(reply(*replies).error(), "The DSP3 was disconnected.");
    bus->with("/dev/hidraw1", [&](SimulatedModule& m) { EXPECT_EQ(m.writes.size(), written); });
}

TEST_F(Dsp3Window, ASendRightAfterAnEditWritesTheFiltersOfTheEditedProject) {
    project::Project boxed = engine::fixtures::two_way_with_orbits();
    boxed.fs_idx = project::fusionamp_fs_idx;
    korvel.open(std::move(boxed));
    // What the assistant is answered, once the user has allowed what it asks.
    const auto call = [&](std::string_view tool, Json::Object params) {
        auto replies = std::make_shared<Channel<agent::Reply>>();
        korvel.window.assistant().inbox()->send(
            {{.client = "Claude", .tool = std::string(tool), .params = std::move(params)},
             agent::ReplySender(replies)});
        std::optional<agent::Reply> got;
        EXPECT_TRUE(korvel.run_until(
            [&] {
                korvel.use_window(gui::main_window);
                if (korvel.has("Allow"))
                    korvel.click("Allow");
                return (got = replies->try_receive()).has_value();
            },
            60))
            << tool;
        const agent::Reply reply = got.value_or(agent::Reply(fail("no reply")));
        EXPECT_TRUE(reply) << tool << ": " << reply.error();
    };
    const auto at_rest = [&] { ASSERT_TRUE(korvel.run_until([&] { return app::at_rest(app) && idle(); }, 60)); };
    const auto sent = [&] {
        return bus->with("/dev/hidraw1",
                         [](SimulatedModule& m) { return std::pair(m.presets[0].fir, m.presets[0].outputs); });
    };
    // A cone on the box's front face: the boundary elements solve the box again, and the tweeter's filters follow.
    const auto edit = [&](int v_mm) {
        call("set_driver_geometry",
             {{"driver", 2},
              {"radiators",
               Json::Array{Json::Object{{"kind", "cone"}, {"face", "front"}, {"v_mm", v_mm}, {"sd_cm2", 8}}}}});
        EXPECT_FALSE(app::curves_final(app.project, app.engine, app.editing)) << "the edit started no computation";
    };
    const auto click_send = [&] {
        korvel.use_window(Window{windows::dsp3_manager}.id());
        korvel.click("Send to preset 1");
    };
    call("set_enclosure", {{"enclosure", "new"}, {"drivers", Json::Array{1, 2}}});
    // The tweeter's FIR corrects its measured response, which the solve changes.
    call("set_correction", {{"driver", 2}, {"enabled", true}});
    open_manager();
    at_rest();
    click_send();
    at_rest();
    const auto before = sent();

    // From the window: the button waits, and shows it.
    edit(100);
    click_send();
    korvel.frame();
    EXPECT_TRUE(korvel.has("Waiting for the filters being computed…"));
    EXPECT_TRUE(app.dsp3.upload.running());
    at_rest();
    const auto from_window = sent();
    EXPECT_NE(from_window, before) << "the edit changes no filter that a send writes";
    click_send();
    at_rest();
    EXPECT_EQ(sent(), from_window);

    // From the assistant.
    edit(-60);
    call("dsp3_upload", {{"presets", Json::Array{1}}});
    const auto from_tool = sent();
    EXPECT_NE(from_tool.first, from_window.first);
    at_rest();
    call("dsp3_upload", {{"presets", Json::Array{1}}});
    EXPECT_EQ(sent(), from_tool);

    // A send that waits is dropped with the project it was to send.
    edit(40);
    click_send();
    ASSERT_TRUE(app.dsp3.upload.waiting());
    const std::size_t written = bus->with("/dev/hidraw1", [](SimulatedModule& m) { return m.writes.size(); });
    project::Project other = engine::fixtures::two_way();
    other.fs_idx = project::fusionamp_fs_idx;
    korvel.open(std::move(other));
    at_rest();
    EXPECT_FALSE(app.dsp3.upload.running());
    bus->with("/dev/hidraw1", [&](SimulatedModule& m) { EXPECT_EQ(m.writes.size(), written); });
}

TEST_F(Dsp3Window, EqualizerBandsAreEditedWrittenAndReadBackAsBands) {
    open_manager();
    korvel.click("Equalizer");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.eq_tab.bands.has_value(); }, 10));
    korvel.frame();
    EXPECT_TRUE(std::holds_alternative<dsp3::EqOff>(app.dsp3.eq_tab.bands->sections[4]));

    korvel.click("Default EQ");
    korvel.frame();
    korvel.enter(korvel.find("0.00 dB", 4), "6"); // band 5 sits at 1 kHz
    EXPECT_TRUE(app.dsp3.eq_tab.dirty);
    korvel.click("Upload to DSP");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && !app.dsp3.eq_tab.dirty; }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Equalizer uploaded to preset 1."));

    // Read again, the band is still a band, with the module's level at its frequency.
    app.dsp3.eq_tab.forget_bands();
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.eq_tab.bands.has_value(); }, 10));
    const auto* band = std::get_if<dsp3::EqBand>(&app.dsp3.eq_tab.bands->sections[4]);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(*band, (dsp3::EqBand{.freq_hz = 1000, .q = 0.7, .gain_db = 6}));
    EXPECT_NEAR(dsp3::biquad_magnitude_db(dsp3::eq_band_biquad(*band).value(), 1000.0), 6.0, 5e-4);
}

TEST_F(Dsp3Window, DraggingAPointUpWithTheRightButtonNarrowsTheBand) {
    open_manager();
    korvel.click("Equalizer");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.eq_tab.bands.has_value(); }, 10));
    korvel.click("Default EQ");
    korvel.frame();
    const gui::Widget point = korvel.find("EQ point 5");
    const gui::Vec2 at = point.rect.center();
    korvel.drag(at, {at.x, at.y - 60}, gui::MouseButton::Secondary);
    korvel.frame();
    const auto& band = std::get<dsp3::EqBand>(app.dsp3.eq_tab.bands->sections[4]);
    EXPECT_EQ(band.q, 1.4);
    EXPECT_EQ(band.freq_hz, 1000.0);
    EXPECT_EQ(band.gain_db, 0.0);
}

TEST_F(Dsp3Window, AnEqualizerWriteFromElsewhereIsReadAgainUnlessTheTabHoldsEdits) {
    open_manager();
    korvel.click("Equalizer");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.eq_tab.bands.has_value(); }, 10));
    dsp3::InputEq other = dsp3::default_input_eq();
    std::get<dsp3::EqBand>(other.sections[0]).gain_db = -3;
    const auto write_elsewhere = [&] {
        ASSERT_TRUE(app::post_dsp3_job(app.dsp3, app.clock, "/dev/hidraw1", job::WriteInputEq{other, false, 1}));
        ASSERT_TRUE(korvel.run_until([&] { return idle(); }, 10));
    };
    write_elsewhere();
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.eq_tab.bands.has_value(); }, 10));
    EXPECT_EQ(app.dsp3.eq_tab.bands->sections, other.sections) << "the tab shows what was written";

    korvel.click("Default EQ");
    write_elsewhere();
    korvel.frame();
    EXPECT_TRUE(app.dsp3.eq_tab.dirty) << "edits that were not written stay";
    EXPECT_EQ(app.dsp3.eq_tab.bands->sections, dsp3::default_input_eq().sections);
}

TEST_F(Dsp3Window, SettingsLimiterAndRoutingTabsWriteWhatWasEdited) {
    open_manager();
    korvel.click("Device settings");
    korvel.frame();
    EXPECT_FALSE(korvel.find("Save device configuration").enabled);
    korvel.enter(korvel.find("15 min."), "20");
    korvel.enter(korvel.find("20 min."), "15");
    korvel.frame();
    EXPECT_FALSE(korvel.find("Save device configuration").enabled) << "set back, nothing is left to save";
    EXPECT_FALSE(korvel.has("Discard"));
    korvel.enter(korvel.find("15 min."), "20");
    korvel.toggle("Master unit");
    korvel.frame();
    korvel.click("Save device configuration");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && !app.dsp3.settings_tab.changed; }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Device configuration saved."));
    bus->with("/dev/hidraw1", [](SimulatedModule& m) {
        EXPECT_EQ(m.status.auto_power_off_min, 20);
        EXPECT_NE(m.status.settings_flags & dsp3::slave_bit, 0);
    });

    // The DSP3-224: a limiter attack goes to the nearest code of the module's table, and a route to the mixer.
    korvel.click("DSP3-224 — 2240A0002");
    korvel.click("Limiter");
    korvel.frame();
    korvel.enter(korvel.find("18.00 ms", 1), "7.1");
    korvel.click("Update limiter");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && !app.dsp3.limiter_tab.edited; }, 10));
    bus->with("/dev/hidraw2", [](SimulatedModule& m) {
        EXPECT_EQ(std::get<dsp3::LimiterPerOutput>(m.hardware.limiter).outputs[1].attack_code, 141);
    });
    korvel.click("Routing");
    korvel.frame();
    EXPECT_FALSE(korvel.find("Write routing").enabled);
    std::vector<gui::Widget> routes;
    for (const gui::Widget& widget : korvel.widgets())
        if (widget.role == gui::Role::Combo && widget.value == "Left")
            routes.push_back(widget);
    ASSERT_EQ(routes.size(), 12U);
    korvel.click(routes[6]); // preset 2, output 3
    korvel.click("Mixer");
    korvel.click("Write routing");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && !app.dsp3.routing_tab.changed; }, 10));
    bus->with("/dev/hidraw2", [](SimulatedModule& m) {
        EXPECT_EQ(m.routing.presets[1].outputs[2].source, dsp3::RouteSource::Mixer);
        EXPECT_EQ(m.routing.presets[1].outputs[1].source, dsp3::RouteSource::Left);
    });
}

/// The label whose field shows each number of the Device settings tab.
constexpr std::pair<std::string_view, std::string_view> setting_places[] = {
    {"auto_power_off_min", "Off after"},
    {"detection_on_level", "Signal detection level ON"},
    {"detection_off_level", "Signal detection level OFF"},
    {"volume_offsets_db", "P1"},
    {"display_brightness", "max"},
    {"display_dimmed", "dimmed"},
    {"dac_sound_quality", "Sound quality"},
    {"dac_fir_mode", "FIR filter mode"},
    {"start_volume_db", "Volume on start"},
};

TEST_F(Dsp3Window, EachNumberOfTheSettingsAndTheLimiterIsKeptWithinItsRow) {
    // A module with a display and a SUBIN board shows every row of the settings.
    bus_modules[0].identity.option_flags = 0x14;
    open_manager();
    korvel.click("Device settings");
    korvel.frame();
    for (const dsp3::SettingField& field : dsp3::setting_fields()) {
        if (field.kind != dsp3::SettingKind::Number)
            continue;
        SCOPED_TRACE(field.key);
        const auto* place =
            std::ranges::find(setting_places, field.key, &std::pair<std::string_view, std::string_view>::first);
        ASSERT_NE(place, std::end(setting_places)) << "the tab shows it";
        const auto value = [&] { return field.value(*app.dsp3.settings_tab.edited, 0); };
        const double step = std::pow(10.0, -field.decimals);
        for (const bool low : {true, false}) {
            const ValueRange offered = dsp3::offered_range(field, *app.dsp3.settings_tab.edited);
            const double end = low ? offered.min : offered.max;
            korvel.enter(place->second, sformat("{}", low ? end - 10 * step : end + 10 * step));
            korvel.frame();
            EXPECT_EQ(value(), end) << "kept at the end of what the window offers";
            EXPECT_TRUE(field.range.contains(value()));
        }
        if (korvel.has("Discard")) // not when the last end is what the module holds
            korvel.click("Discard");
        korvel.frame();
    }
    // The levels keep the rule: OFF is never set above ON, nor ON below OFF, whichever is typed.
    korvel.enter("Signal detection level OFF", "3");
    korvel.enter("Signal detection level ON", "1");
    korvel.frame();
    for (const std::string_view level : {"detection_on_level", "detection_off_level"})
        EXPECT_EQ(dsp3::setting_field(level).value(*app.dsp3.settings_tab.edited, 0), 2) << level;

    korvel.click("Limiter");
    korvel.frame();
    const dsp3::LimiterNumber& power = dsp3::limiter_output_number("power_w");
    korvel.enter(korvel.find("100 W"), "5000");
    korvel.frame();
    EXPECT_EQ(power.value(*app.dsp3.limiter_tab.settings, 0), power.range(Dsp3Model::Dsp3_213).max);
    const dsp3::LimiterNumber& release = dsp3::limiter_timing_number("release_ms");
    korvel.enter(korvel.find("99.9 ms"), "1");
    korvel.frame();
    EXPECT_EQ(release.value(*app.dsp3.limiter_tab.settings, 0), release.range(Dsp3Model::Dsp3_213).min);
}

TEST_F(Dsp3Window, PasswordDialogProtectsTheModuleAndKeepsTheSecretsToItself) {
    open_manager();
    korvel.click("Change password…");
    korvel.frame();
    korvel.use_window(Window{windows::dsp3_password}.id());
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.password_dialog->stored_email.has_value(); }, 10));
    korvel.frame();
    EXPECT_FALSE(korvel.find("Save").enabled);
    EXPECT_FALSE(korvel.find("Volume").enabled) << "always changeable";
    korvel.enter("Password", "a b c");
    korvel.frame();
    EXPECT_FALSE(korvel.find("Save").enabled) << "typed once only";
    korvel.enter("Repeat", "a b c");
    korvel.enter("Recovery e-mail", " owner@example.org ");
    korvel.toggle("Equalizer");
    korvel.frame();
    korvel.click("Save");
    korvel.use_window(Window{windows::dsp3_manager}.id());
    ASSERT_TRUE(korvel.run_until([&] { return idle() && !app.dsp3.password_dialog; }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Password saved: the module locks at its next connection."));
    bus->with("/dev/hidraw1", [](SimulatedModule& m) {
        EXPECT_EQ(m.password, "a b c");
        EXPECT_EQ(m.recovery_email, "owner@example.org");
        EXPECT_NE(m.status.allowed & dsp3::protection_bit(dsp3::ProtectionItem::Equalizer), 0);
    });
}

TEST_F(Dsp3Window, CloneStopsAtTheFirstFailureAndLeavesTheRestUntouched) {
    app.dsp3.make_bus = [this] {
        auto owned = std::make_unique<SimulatedBus>();
        SimulatedModule source = simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1");
        source.password = "secret";
        source.status.is_protected = true;
        source.status.allowed = 0x0FFF;
        source.status.settings_flags |= dsp3::slave_bit;
        source.status.auto_power_off_min = 42;
        owned->plug(std::move(source));
        for (int n = 2; n <= 4; ++n)
            owned->plug(simulated_module(Dsp3Model::Dsp3_213, sformat("2130A000{}", n), sformat("/dev/hidraw{}", n)));
        bus = owned.get();
        return owned;
    };
    korvel.menu({tr("View", "Affichage"), tr("Hypex DSP Manager", "Gestionnaire DSP Hypex")});
    ASSERT_TRUE(korvel.run_until([&] { return app.dsp3.link && app.dsp3.link->devices().size() == 4; }, 10));
    korvel.use_window(Window{windows::dsp3_manager}.id());
    korvel.frame();
    bus->with("/dev/hidraw3", [](SimulatedModule& m) { m.fail_once["restore"] = "0x67 read-back differs"; });

    korvel.click("Clone device…");
    korvel.frame();
    korvel.use_window(Window{windows::dsp3_clone}.id());
    korvel.frame();
    korvel.toggle("Master unit"); // the source is a slave: make the copies masters
    korvel.click("Copy");
    korvel.use_window(Window{windows::dsp3_manager}.id());
    ASSERT_TRUE(korvel.run_until([&] { return idle() && !app.dsp3.clone.run; }, 10));
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Copying the settings to OEM DSP3-213 — 2130A0003 failed"));
    ASSERT_TRUE(app.dsp3.clone.last_outcome);
    EXPECT_EQ(app.dsp3.clone.last_outcome->copied, std::vector<std::string>{"OEM DSP3-213 — 2130A0002"});
    bus->with("/dev/hidraw2", [](SimulatedModule& m) {
        EXPECT_EQ(m.status.auto_power_off_min, 42);
        EXPECT_EQ(m.status.settings_flags & dsp3::slave_bit, 0);
        EXPECT_FALSE(m.status.global_mute) << "its own mutes back";
        EXPECT_THAT(m.writes, ElementsAre("mutes", "restore"));
        EXPECT_TRUE(m.password.empty());
    });
    bus->with("/dev/hidraw4", [](SimulatedModule& m) {
        EXPECT_THAT(m.writes, IsEmpty());
        EXPECT_EQ(m.status.auto_power_off_min, 15);
    });
    bus->with("/dev/hidraw1", [](SimulatedModule& m) { EXPECT_EQ(m.password, "secret"); });
}

TEST_F(Dsp3Window, NothingIsClippedAtTheSmallestSizeInFrench) {
    set_language(Language::French);
    open_manager();
    korvel.resize({760, 420});
    korvel.frame();
    EXPECT_THAT(korvel.clipped_labels(), IsEmpty());
    set_language(Language::English);
}

} // namespace
} // namespace korvel::ui
