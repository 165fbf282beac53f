#include "base/language.h"
#include "base/scope_exit.h"
#include "gui/plot/plot.h"
#include "gui/tests/support/driver.h"
#include "gui/widgets/containers.h"
#include "ui/graphs/model/room_overlay.h"
#include "ui/room_analysis/room_plots.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <span>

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

/// What the plot `id`, drawn by `draw`, shows on its first frame.
gui::PlotBounds shown_bounds(gui::Id id, const std::function<void(gui::Ui&)>& draw) {
    gui::PlotBounds shown;
    gui::Driver user([&](gui::Ui& ui) {
        gui::themed_central_panel(ui, [&] { draw(ui); });
        shown = gui::plot_memory(ui, id)->transform.bounds();
    });
    user.frame();
    return shown;
}

/// The range of values that the plot `id`, drawn by `draw`, shows on its first frame.
gui::PlotRange shown_values(gui::Id id, const std::function<void(gui::Ui&)>& draw) {
    return shown_bounds(id, draw).y;
}

TEST(RoomAnalysisPlots, ADecayPlotWithNoTimeOnItSpansNoNegativeTime) {
    // Every band's decay too short to read: a bare impulse's, at two positions.
    acoustics::RoomAnalysis analysis;
    for (const char* name : {"Seat 1", "Seat 2"})
        analysis.positions.push_back({.name = name, .bands = {{.centre_hz = 250.0}, {.centre_hz = 500.0}}});
    analysis.bands = {{250.0}, {500.0}};
    for (const acoustics::DecayMetric metric :
         {acoustics::DecayMetric::Edt, acoustics::DecayMetric::T20, acoustics::DecayMetric::T30}) {
        const gui::PlotRange shown = shown_values("decay_plot", [&](gui::Ui& ui) { decay_plot(ui, analysis, metric); });
        EXPECT_GE(shown.min, 0.0) << static_cast<int>(metric);
        EXPECT_GT(shown.max, shown.min);
    }
}

TEST(RoomAnalysisPlots, ADecayPlotOfALoneTimeSpansNoNegativeTime) {
    for (const double time_s : {0.12, 0.3, 1.2}) {
        acoustics::RoomAnalysis analysis;
        const acoustics::DecayTime t30{acoustics::DecayStatus::Valid, time_s};
        analysis.positions.push_back(
            {.name = "Seat 1", .bands = {{.centre_hz = 250.0}, {.centre_hz = 500.0, .decay = {{{}, {}, t30}}}}});
        analysis.bands = {{250.0}, {500.0, {std::nullopt, std::nullopt, acoustics::MeanDecay{time_s, 1}}}};
        const gui::PlotRange shown =
            shown_values("decay_plot", [&](gui::Ui& ui) { decay_plot(ui, analysis, acoustics::DecayMetric::T30); });
        // Only the plot's margin, a twentieth of its span, may lie under 0.
        EXPECT_GE(shown.min, -0.05 * shown.span()) << time_s;
        EXPECT_TRUE(shown.contains(time_s)) << time_s;
        EXPECT_LE(shown.span(), 0.5) << time_s;
    }
}

TEST(RoomAnalysisPlots, ABandPlotSpansItsBandsWhereOnlyOneHoldsAFigure) {
    // Two 16-bit files whose rounding leaves a T20 and a clarity only at 8 kHz: the axis is not zoomed onto that one
    // point, past the last band, but spans every band as the plots of more figures do.
    acoustics::RoomAnalysis analysis;
    const double decay_bands_hz[] = {16.0, 31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
    for (const char* name : {"Seat 1", "Seat 2"}) {
        acoustics::PositionAnalysis& position =
            analysis.positions.emplace_back(acoustics::PositionAnalysis{.name = name});
        for (const double centre_hz : decay_bands_hz)
            position.bands.push_back({.centre_hz = centre_hz});
    }
    analysis.positions[0].bands.back().decay[1] = {acoustics::DecayStatus::Valid, 0.58};
    for (const double centre_hz : decay_bands_hz)
        analysis.bands.push_back({centre_hz});
    analysis.bands.back().decay[1] = acoustics::MeanDecay{0.58, 1};
    for (const double centre_hz : std::span(decay_bands_hz).subspan(3))
        analysis.clarity.push_back({.centre_hz = centre_hz});
    analysis.clarity.back().mean = acoustics::Clarity{.c50_db = 4.1, .c80_db = 7.3, .d50 = 0.72};
    analysis.clarity.back().count = 1;

    struct Case {
        const char* plot;
        std::function<void(gui::Ui&)> draw;
        double lowest_hz;
    };
    const Case cases[] = {
        {"decay_plot", [&](gui::Ui& ui) { decay_plot(ui, analysis, acoustics::DecayMetric::T20); }, 16.0},
        {"clarity_plot", [&](gui::Ui& ui) { clarity_plot(ui, analysis); }, 125.0},
    };
    for (const Case& c : cases) {
        const gui::PlotRange shown = shown_bounds(c.plot, c.draw).x;
        const gui::PlotRange bands{gui::frequency_axis_x(c.lowest_hz), gui::frequency_axis_x(8000.0)};
        // The bands and the plot's margin, a twentieth of their span at each end, and no more.
        EXPECT_NEAR(shown.min, bands.min - 0.05 * bands.span(), 1e-3) << c.plot;
        EXPECT_NEAR(shown.max, bands.max + 0.05 * bands.span(), 1e-3) << c.plot;
    }
}

TEST(RoomAnalysisPlots, ACepstrumWithoutCopiesShowsItsRoundingNoiseFlatUnderTheListedLevel) {
    // A bare impulse's cepstrum: rounding noise of 1e-17 at most, as on the window.
    auto analysis = std::make_shared<acoustics::RoomAnalysis>();
    analysis->positions.push_back({.name = "Seat 1"});
    analysis->cepstrum = acoustics::Cepstrum{.interval_s = 1.0 / 48000.0};
    for (std::size_t i = 0; i < 2400; ++i)
        analysis->cepstrum->values.push_back(1e-17 * std::sin(0.7 * static_cast<double>(i)));
    const RoomDisplay display = room_display(analysis);
    ASSERT_THAT(display.peaks, testing::IsEmpty());
    const gui::PlotRange shown =
        shown_values("room_analysis_cepstrum", [&](gui::Ui& ui) { cepstrum_plot(ui, display); });
    EXPECT_LE(shown.min, -acoustics::listed_reflection_level);
    EXPECT_GE(shown.max, acoustics::listed_reflection_level);
}

TEST(RoomAnalysisPlots, TheDetailPlotDrawsEachPositionsDetailUnderTheModesTop) {
    // One position's detail with a mode's peak of +9 dB and a dip of -6 dB, the other's flat, the third without any.
    const auto detail = [](double peak_db, double dip_db) {
        dsp::Curve curve;
        for (double f = 15.0; f <= 600.0; f *= std::exp2(1.0 / 48.0))
            curve.push_back({f, f > 48.0 && f < 52.0 ? peak_db : f > 95.0 && f < 105.0 ? dip_db : 0.0});
        return curve;
    };
    auto analysis = std::make_shared<acoustics::RoomAnalysis>();
    analysis->positions = {{.name = "Seat 1", .lf_detail_db = detail(9.0, -6.0)},
                           {.name = "Seat 2", .lf_detail_db = detail(0.0, 0.0)},
                           {.name = "Seat 3"}};
    analysis->modes = {{50.0, 0.5, 0.0}};
    analysis->average_level_db = {{20.0, 0.0}, {20000.0, 0.0}};
    const RoomDisplay display = room_display(analysis);
    ASSERT_EQ(display.details.size(), 3u);
    EXPECT_TRUE(display.details[2].empty());
    // Over the span of the levels above it, up to the modes' top.
    for (const gui::PlotPoint& point : display.details[0]) {
        EXPECT_GE(gui::frequency_at_axis_x(point.x), 20.0 * (1 - 1e-9));
        EXPECT_LE(gui::frequency_at_axis_x(point.x), 300.0 * (1 + 1e-9));
    }
    const gui::PlotRange shown = shown_values("lf_detail_plot", [&](gui::Ui& ui) { lf_detail_plot(ui, display); });
    EXPECT_TRUE(shown.contains(9.0));
    EXPECT_TRUE(shown.contains(-6.0));
    // Room over the peak for the legend of the modes and the positions, not a span of levels.
    EXPECT_LE(shown.span(), 40.0);
}

TEST(RoomAnalysisPlots, AModesLineReadsAsTheMainWindowsGraphsWordIt) {
    // Two modes, one of them ringing longer than the room's T20 of 1.18 s above its modes, and the Schroeder
    // frequency, in both plots that draw them and in both languages; the words those of the main window's overlay.
    const ScopeExit english([] { set_language(Language::English); });
    auto analysis = std::make_shared<acoustics::RoomAnalysis>();
    analysis->positions = {{.name = "Seat 1", .lf_detail_db = dsp::Curve{{15.0, 0.0}, {600.0, 0.0}}}};
    analysis->modes = {{24.6, 1.51, 0.0}, {57.3, 0.42, -6.0}};
    analysis->average_level_db = {{20.0, -3.0}, {20000.0, 3.0}};
    for (const double centre : {250.0, 500.0, 1000.0})
        analysis->bands.push_back({centre, {std::nullopt, acoustics::MeanDecay{1.18, 1}, std::nullopt}});
    const RoomDisplay display = room_display(analysis);
    const RoomOverlay overlay{.schroeder_hz = 137.0, .analysis = analysis, .show_modes = true};
    struct Case {
        const char* plot;
        double freq_hz;
        Language language;
        const char* text;
    };
    const Case cases[] = {
        {"modes_plot", 24.6, Language::English, "Room mode 24.6 Hz: T60 1.51 s (the room 1.18 s)"},
        {"modes_plot", 57.3, Language::French, "Mode de la pièce 57,3 Hz\u00a0: T60 0,42 s (la pièce 1,18 s)"},
        {"modes_plot", 137.0, Language::English,
         "Schroeder frequency 137 Hz: the room's modes under it, a diffuse field above"},
        {"modes_plot", 137.0, Language::French,
         "Fréquence de Schroeder 137 Hz\u00a0: les modes de la pièce en dessous, un champ diffus au-dessus"},
        {"lf_detail_plot", 24.6, Language::French, "Mode de la pièce 24,6 Hz\u00a0: T60 1,51 s (la pièce 1,18 s)"},
        {"lf_detail_plot", 57.3, Language::English, "Room mode 57.3 Hz: T60 0.42 s (the room 1.18 s)"},
    };
    for (const Case& c : cases) {
        set_language(c.language);
        std::optional<gui::PlotTransform> shown;
        gui::Driver user([&](gui::Ui& ui) {
            gui::themed_central_panel(ui, [&] {
                if (std::string_view(c.plot) == "modes_plot")
                    modes_plot(ui, display, acoustics::SchroederFrequency{200.0, 137.0});
                else
                    lf_detail_plot(ui, display);
            });
            shown = gui::plot_memory(ui, c.plot)->transform;
        });
        user.frame();
        const double x = gui::frequency_axis_x(c.freq_hz);
        user.move_to({static_cast<float>(shown->screen_x(x)), static_cast<float>(shown->frame().center().y)});
        user.frame();
        const std::vector<gui::Widget> widgets = user.widgets();
        const auto readout = std::ranges::find(widgets, gui::Id("plot_readout"), &gui::Widget::id);
        ASSERT_NE(readout, widgets.end()) << c.plot << " at " << c.freq_hz;
        EXPECT_EQ(readout->label, c.text) << c.plot;
        EXPECT_EQ("\n" + readout->label, room_overlay_hover_text(overlay, x)) << c.plot;
    }
}

} // namespace
} // namespace korvel::ui
