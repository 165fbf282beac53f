#include "ui/graphs/model/ranges.h"

#include <gtest/gtest.h>

namespace korvel::ui {
namespace {

using gui::PlotRange;
using enum project::GraphType;

struct Ranges : testing::Test {
    app::DisplayModeState state;
    bool sync = true;
    PlotRange data_x{1, 4};
    PlotRange data_y{-10, 10};
    static constexpr PlotRange moved_x{2, 3};
    static constexpr PlotRange moved_y{0, 1};

    PlotRanges plot(project::GraphType kind) { return {state, kind, sync, data_x, data_y}; }
    void move(project::GraphType kind) { plot(kind).write_back({{moved_x, moved_y}, true, true}); }
    void reset(project::GraphType kind) { plot(kind).write_back({.reset = true}); }
};

TEST_F(Ranges, APlotFollowsHoldsAndFollowsAgain) {
    for (const bool synchronised : {true, false}) {
        for (const auto kind : project::default_graph_order) {
            SCOPED_TRACE(int(kind));
            state = {};
            sync = synchronised;
            plot(kind).impose();
            plot(kind).write_back({{moved_x, moved_y}});
            data_x.max += 1;
            data_y.max += 1;
            EXPECT_EQ(plot(kind).impose().x, data_x);
            EXPECT_EQ(plot(kind).impose().y, data_y);
            move(kind);
            EXPECT_EQ(plot(kind).impose().x, moved_x);
            EXPECT_EQ(plot(kind).impose().y, moved_y);
            reset(kind);
            data_y.max += 1;
            EXPECT_EQ(plot(kind).impose().x, data_x);
            EXPECT_EQ(plot(kind).impose().y, data_y);
        }
    }
}

TEST_F(Ranges, SynchronisedPlotsShareXWithTheirOwnKindOfAxisOnly) {
    move(Phase);
    EXPECT_EQ(plot(Frequency).impose().x, moved_x);
    EXPECT_EQ(plot(Frequency).impose().y, data_y);
    EXPECT_EQ(plot(Impulse).impose().x, data_x);
    reset(THD);
    EXPECT_EQ(plot(Phase).impose().x, data_x);
    EXPECT_EQ(plot(Phase).impose().y, moved_y);

    move(Step);
    EXPECT_EQ(plot(Impulse).impose().x, moved_x);
    EXPECT_EQ(plot(Etc).impose().x, moved_x);
    reset(Impulse);
    data_x = {0, 50};
    EXPECT_EQ(plot(Step).impose().x, data_x);

    sync = false;
    move(Phase);
    EXPECT_EQ(plot(Frequency).impose().x, data_x);
}

TEST_F(Ranges, WithoutCurvesAPlotKeepsWhatItHad) {
    move(Impulse);
    move(THD);
    data_x = data_y = {};
    reset(Impulse);
    EXPECT_EQ(plot(Impulse).impose().x, moved_x);
    reset(THD);
    EXPECT_EQ(plot(THD).impose().y, moved_y);
    EXPECT_FALSE(plot(Phase).impose().y);
}

TEST_F(Ranges, ATimePlotWithoutCurvesOrAChosenRangeShowsTheEmptyAxis) {
    for (const bool synchronised : {true, false}) {
        for (const auto kind : {Impulse, Step, Etc}) {
            SCOPED_TRACE(int(kind));
            state = {};
            sync = synchronised;
            data_x = {};
            EXPECT_EQ(plot(kind).impose().x, empty_time_axis_ms);
            data_x = {0, 900};
            EXPECT_EQ(plot(kind).impose().x, data_x);
            data_x = {};
            EXPECT_EQ(plot(kind).impose().x, empty_time_axis_ms) << "the curves that it followed are gone";
            move(kind);
            EXPECT_EQ(plot(kind).impose().x, moved_x) << "the user's own range stays";
        }
    }
}

} // namespace
} // namespace korvel::ui
