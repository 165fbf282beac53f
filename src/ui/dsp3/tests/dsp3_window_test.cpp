#include "devices/dsp3/tests/support/simulated_link.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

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
            bus->plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1"));
            bus->plug(simulated_module(Dsp3Model::Dsp3_224, "2240A0002", "/dev/hidraw2"));
            this->bus = bus.get();
            return bus;
        };
    }
    ~Dsp3Window() override { app::stop_dsp3_link(app); }

    void open_manager() {
        korvel.menu({tr("View", "Affichage"), tr("Hypex DSP Manager", "Gestionnaire DSP Hypex")});
        ASSERT_TRUE(korvel.run_until([&] { return app.dsp3.link && app.dsp3.link->devices().size() == 2; }, 10));
        korvel.use_window(Window{windows::dsp3_manager}.id());
        korvel.frame();
    }

    bool idle() { return app.dsp3.link && !app.dsp3.link->pending() && !app.dsp3.upload.running(); }

    TestWindow korvel;
    app::TestApp& app = korvel.app;
    SimulatedBus* bus = nullptr;
};

TEST_F(Dsp3Window, ListsTheModulesAndDrivesTheChosenOne) {
    open_manager();
    EXPECT_TRUE(korvel.has("OEM DSP3-213 — 2130A0001"));
    EXPECT_TRUE(korvel.has("DSP3-224 — 2240A0002"));
    EXPECT_EQ(app.dsp3.chosen_key, "/dev/hidraw1");
    korvel.click("3", 1); // after the switch of output 3

    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.chosen()->status.preset == 3; }, 10))
        << (app.dsp3.message ? app.dsp3.message->text : "no message") << " / "
        << (app.dsp3.link->last_error() ? app.dsp3.link->last_error()->display() : "no error");
    korvel.frame();
    EXPECT_TRUE(korvel.shows("Preset 3 loaded."));
    korvel.toggle("All outputs");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.chosen()->status.global_mute; }, 10));
}

TEST_F(Dsp3Window, SendsTheProjectToTheTickedPresets) {
    open_manager();
    korvel.click("Send to preset 1");
    ASSERT_TRUE(korvel.run_until([&] { return idle() && app.dsp3.upload.last_outcome.has_value(); }, 10));
    EXPECT_TRUE(app.dsp3.upload.last_outcome->success) << app.dsp3.upload.last_outcome->text;
    EXPECT_EQ(app.dsp3.upload.last_outcome->text, "Project sent to preset 1 of: OEM DSP3-213 — 2130A0001.");
    bus->with("/dev/hidraw1", [](SimulatedModule& m) { EXPECT_THAT(m.writes, Contains("upload 1")); });
}

TEST_F(Dsp3Window, NothingIsClippedAtTheSmallestSizeInFrench) {
    set_language(Language::French);
    open_manager();
    korvel.resize({760, 420});
    korvel.frame();
    EXPECT_THAT(korvel.clipped_labels(), IsEmpty());
    set_language(Language::English);
}

// KORVEL_SCREENSHOTS=folder writes the manual's pictures of the window.
TEST(Dsp3WindowPictures, BothThemesAndDoubleScale) {
    const char* folder = std::getenv("KORVEL_SCREENSHOTS");
    if (folder == nullptr)
        GTEST_SKIP() << "KORVEL_SCREENSHOTS names no folder";
    struct Shot {
        const char* file;
        gui::DriverOptions options;
    };
    for (const Shot& shot : {Shot{"hypex-dsp3-dark.png", {.size = {1000, 700}, .dark = true}},
                             Shot{"hypex-dsp3-light.png", {.size = {1000, 700}, .dark = false}},
                             Shot{"hypex-dsp3-200.png", {.size = {1000, 700}, .scale = 2, .dark = true}}}) {
        struct Pictured : Dsp3Window {
            explicit Pictured(const gui::DriverOptions& options) : Dsp3Window(options) {}
            void TestBody() override {}
        } window(shot.options);
        window.open_manager();
        window.korvel.resize(shot.options.size);
        window.korvel.frame();
        window.korvel.screenshot(std::filesystem::path(folder) / shot.file);
    }
}

} // namespace
} // namespace korvel::ui
