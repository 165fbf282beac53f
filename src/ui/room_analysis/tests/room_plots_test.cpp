#include "base/language.h"
#include "base/scope_exit.h"
#include "gui/plot/plot.h"
#include "gui/tests/support/driver.h"
#include "gui/widgets/containers.h"
#include "ui/room_analysis/room_plots.h"

#include <gtest/gtest.h>

namespace korvel::ui {
namespace {

TEST(RoomAnalysisPlots, CepstrumReadOutNamesTheCurveThenTheDelayThePathAndTheSignedLevel) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        Language language;
        gui::PlotHover hover;
        const char* text;
    };
    const Case cases[] = {
        {Language::English, {{10.0, 1.25}, "Cepstrum"}, "Cepstrum\n10.00 ms: 3.43 m farther\nLevel +1.25"},
        {Language::French, {{10.0, 1.25}, "Cepstre"}, "Cepstre\n10,00 ms\u00a0: 3,43 m de plus\nNiveau +1,25"},
        // Away from a curve the first line is empty, which the plot leaves out.
        {Language::English, {{2.0, -3.0}}, "\n2.00 ms: 0.69 m farther\nLevel -3.00"},
        {Language::French, {{2.0, -3.0}}, "\n2,00 ms\u00a0: 0,69 m de plus\nNiveau -3,00"},
        {Language::English, {{50.0, 0.0}, "Reflections"}, "Reflections\n50.00 ms: 17.15 m farther\nLevel +0.00"},
    };
    for (const Case& c : cases) {
        set_language(c.language);
        EXPECT_EQ(cepstrum_hover_label(c.hover), c.text);
    }
}

TEST(RoomAnalysisPlots, ADecayPlotWithNoTimeOnItSpansNoNegativeTime) {
    // Every band's decay too short to read: a bare impulse's, at two positions.
    acoustics::RoomAnalysis analysis;
    for (const char* name : {"Seat 1", "Seat 2"})
        analysis.positions.push_back({.name = name, .bands = {{.centre_hz = 250.0}, {.centre_hz = 500.0}}});
    analysis.bands = {{250.0}, {500.0}};
    for (const acoustics::DecayMetric metric :
         {acoustics::DecayMetric::Edt, acoustics::DecayMetric::T20, acoustics::DecayMetric::T30}) {
        gui::PlotRange shown;
        gui::Driver user([&](gui::Ui& ui) {
            gui::themed_central_panel(ui, [&] { decay_plot(ui, analysis, metric); });
            shown = gui::plot_memory(ui, "decay_plot")->transform.bounds().y;
        });
        user.frame();
        EXPECT_GE(shown.min, 0.0) << static_cast<int>(metric);
        EXPECT_GT(shown.max, shown.min);
    }
}

} // namespace
} // namespace korvel::ui
