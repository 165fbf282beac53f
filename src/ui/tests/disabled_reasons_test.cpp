#include "app/splice/splice_windows.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/new_project.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

/// A control that cannot be used now is greyed and says why under the pointer, in every window.
namespace korvel::ui {
namespace {

using namespace engine::fixtures;
using testing::IsEmpty;

bool is_control(gui::Role role) {
    using enum gui::Role;
    return role == Button || role == Switch || role == Choice || role == Combo || role == Number || role == TextField;
}

/// Opens every window that a project of this kind has, each filter window on its own tab.
void open_every_window(TestWindow& korvel, std::size_t iir_tab) {
    project::Project& project = korvel.app.project;
    for (project::Driver& driver : project.speakers) {
        driver.iir_filters.enabled = true;
        driver.iir_filter_tab = iir_tab;
    }
    project.global_iir.enabled = true;
    project.iir_filter_tab = iir_tab;
    app::WindowState& windows = korvel.app.windows;
    for (app::DriverFlags* flags :
         {&windows.iir_wins_open, &windows.lp_wins_open, &windows.hp_wins_open, &windows.corr_wins_open})
        flags->fill(true);
    windows.global_iir_win_open = windows.global_corr_win_open = true;
    windows.settings_open = windows.about_open = true;
    for (std::size_t driver = 0; driver < project.speakers.size(); ++driver)
        windows.speaker_ir_windows[driver] = {.is_open = true, .driver_index = driver};
    app::ExportDialogs& exports = korvel.app.exports;
    exports.export_fir_format_open = exports.export_iir_format_open = exports.export_convolver_open =
        exports.export_total_ir_open = true;
    exports.hfd.open = project.amplifier() != nullptr;
    korvel.app.bug_report.open = korvel.app.dsp3.open = korvel.app.analysis_windows.spectrogram.open = true;
    korvel.run_until_at_rest();
}

/// The greyed controls that do not say why, each once, with the window's title.
std::set<std::string> greyed_without_reason(const TestWindow& korvel) {
    std::set<std::string> found;
    for (const gui::Widget& widget : korvel.widgets())
        if (!widget.enabled && is_control(widget.role) && widget.disabled_reason.empty())
            found.insert(sformat("{} [{}], tooltip \"{}\"", widget.label, widget.value, widget.tooltip));
    return found;
}

TEST(GreyedControls, SayWhyTheyCannotBeUsed) {
    const std::pair<std::string_view, project::Project> projects[] = {
        {"new loudspeaker", project::new_project(project::LoudspeakerDesign{}, {})},
        {"measured two-way", two_way()},
        {"room", room({ringing_room(50, 0.5, 1)})},
        {"amplifier", project::new_project(project::HypexFusionAmp{}, {})}};
    constexpr std::size_t settings_tabs[] = {app::settings_tab::general,        app::settings_tab::graphs,
                                             app::settings_tab::audio,          app::settings_tab::calibration,
                                             app::settings_tab::rotation_table, app::settings_tab::assistant};
    for (const auto& [kind, opened] : projects)
        for (const std::size_t iir_tab : {std::size_t{0}, project::auto_eq_tab}) {
            SCOPED_TRACE(sformat("{} project, IIR tab {}", kind, iir_tab));
            TestWindow korvel;
            korvel.open(opened);
            open_every_window(korvel, iir_tab);
            std::set<std::string> found;
            for (const std::size_t tab : settings_tabs) {
                korvel.app.windows.settings_tab = tab;
                korvel.frame();
                found.merge(greyed_without_reason(korvel));
            }
            EXPECT_THAT(found, IsEmpty());
        }
}

TEST(GreyedControls, SayWhyInEveryStepOfTheSpliceWizard) {
    TestWindow korvel;
    project::Project spliced = two_way();
    app::splice_one_captured_cone(spliced.speakers[0]);
    korvel.open(spliced);
    std::set<std::string> found;
    for (std::uint8_t step = 0; step <= std::uint8_t(project::SpliceWizardStep::Done); ++step) {
        korvel.app.project.speakers[0].nearfield_splice->wizard_step = project::SpliceWizardStep{step};
        app::open_splice_window(korvel.app.splice_windows, korvel.app.project, 0);
        korvel.run_until_at_rest();
        found.merge(greyed_without_reason(korvel));
    }
    EXPECT_THAT(found, IsEmpty());
}

TEST(GreyedControls, SayWhyWhileAReportIsSent) {
    TestWindow korvel;
    korvel.open(two_way());
    korvel.app.bug_report.open = true;
    korvel.app.bug_report.active_send = std::make_shared<app::BugReportSend>();
    korvel.run_until_at_rest();
    EXPECT_THAT(greyed_without_reason(korvel), IsEmpty());
    EXPECT_TRUE(std::ranges::any_of(korvel.widgets(), [](const gui::Widget& widget) {
        return !widget.enabled && widget.disabled_reason == "Wait until the report is sent, or cancel it.";
    }));
}

TEST(GreyedControls, NameTheFilterToTurnOnBeforeItIsConfigured) {
    TestWindow korvel;
    korvel.open(two_way());
    korvel.app.project.speakers[0].has_lp_filter = false;
    korvel.frame();
    const gui::Widget configure = korvel.find("Configure");
    ASSERT_FALSE(configure.enabled);
    korvel.hover(configure);
    EXPECT_TRUE(korvel.shows("Turn on Low Pass first"));
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::French);
    korvel.frame();
    EXPECT_EQ(korvel.find("Configurer").disabled_reason, "Activez d'abord «\u00a0Passe-bas\u00a0»");
}

} // namespace
} // namespace korvel::ui
